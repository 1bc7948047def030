#pragma once

#include <QString>

// The address of a terminal's linked item as terminals tell it to each other in an execute request:
// "App=<application> Topic=<topic> Item=<item>".
struct LinkAddress
{
    QString application;
    QString topic;
    QString item;
};

// The request text for address.
QString LinkAddressText(const LinkAddress& address);

// Takes from text the value after the first "App=", "Topic=" and "Item=", each up to the next space or the
// end of the text (case-sensitive, wherever the key stands). A key the text does not hold leaves its
// field as it was.
void TakeLinkAddress(const QString& text, LinkAddress& address);
