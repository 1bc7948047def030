#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The four addresses of a radio's "ipconfig" report, as the loader's address labels show them.
struct AddressReport
{
    QString ethIp;
    QString ethMac;
    QString rfIp;  // "N/A" when the radio has no RF section
    QString rfMac; // "N/A" likewise
};

// Reads the report in its four label layouts (short labels, long MAC labels without RF, long labels with
// RF, short labels with RF). Nothing when the text matches none of them: the labels then stay as they were.
std::optional<AddressReport> ParseAddressReport(const QByteArray& text);
