#include "loader/AddressList.h"

QStringList ParseAddressList(const QString& text)
{
    // A line ends at LF; a CR right before it belongs to the line end. A lone CR (also one that ends the
    // text) is part of its line, as the loader has always taken it.
    QStringList addresses;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = size;
        qsizetype lineEnd = end;
        if (end < size && lineEnd > start && text.at(lineEnd - 1) == u'\r')
            --lineEnd;
        if (lineEnd > start)
            addresses.append(text.mid(start, lineEnd - start));
        start = end + 1;
    }
    return addresses;
}

bool ScriptContainsStationReset(const QString& script)
{
    return script.contains(QLatin1String("stationreset"), Qt::CaseInsensitive);
}
