#include "terminal/LinkAddress.h"

namespace {

// The text after key up to the next space, when the key is there; text ends in a space.
void TakeField(const QString& text, QLatin1StringView key, QString& field)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return;
    const qsizetype start = at + key.size();
    const qsizetype space = text.indexOf(u' ', start);
    if (space >= 0)
        field = text.mid(start, space - start);
}

} // namespace

QString LinkAddressText(const LinkAddress& address)
{
    return QStringLiteral("App=") + address.application + QStringLiteral(" Topic=") + address.topic +
           QStringLiteral(" Item=") + address.item;
}

void TakeLinkAddress(const QString& text, LinkAddress& address)
{
    const QString spaced = text + u' '; // the last value ends at the end of the text
    TakeField(spaced, QLatin1StringView("App="), address.application);
    TakeField(spaced, QLatin1StringView("Topic="), address.topic);
    TakeField(spaced, QLatin1StringView("Item="), address.item);
}
