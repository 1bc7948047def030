// The address list and the radio address reader against arbitrary text.
//
// Input: the text (Latin-1).
// Properties:
//   - ParseAddressList agrees with a plain reading of its rules (a line ends at LF, a CR before the LF
//     belongs to the line end, empty lines are skipped, other lines are kept as they are);
//   - every address ParseRadioAddress accepts has a host without blanks or control characters and a port
//     from 1 to 65535, and reads back the same from its ToString; a refusal always says why.
#include "loader/AddressList.h"
#include "loader/RadioAddress.h"

#include <QStringList>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

QStringList Reference(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            if (line.endsWith(u'\r'))
                line.chop(1);
            if (!line.isEmpty())
                lines << line;
            line.clear();
        } else {
            line += text[i];
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = ParseAddressList(text);
    Check(lines == Reference(text));

    for (const QString& line : lines.mid(0, 8)) {
        QString error;
        const std::optional<RadioAddress> address = ParseRadioAddress(line, &error);
        if (!address) {
            Check(!error.isEmpty());
            continue;
        }
        Check(error.isEmpty() && !address->host.isEmpty() && address->port >= 1);
        for (const QChar c : address->host)
            Check(!c.isSpace() && c.category() != QChar::Other_Control);
        const std::optional<RadioAddress> again = ParseRadioAddress(address->ToString());
        Check(again && again->host == address->host && again->port == address->port);
    }
    return 0;
}
