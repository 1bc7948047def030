/*
 * Turns the program's arguments into a list of RadioConfig, one per simulated radio. ApplyOptions
 * sets fields on a shared base and collects the --listen and --config values. ParseRadioConfigs
 * then copies that base for each listen address and for each config-file line, and applies the
 * line's own options over its copy. FillDefaults runs last and numbers radios from 1 in list
 * order: command-line listens first, then file lines in file order. Any error empties the whole
 * result and leaves its message in error.
 */
#include "RadioConfig.h"

#include <QFile>
#include <QProcess>

namespace {

bool ParseListen(const QString& text, RadioConfig& radio)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535 || !radio.address.setAddress(text.left(colon))) {
        return false;
    }
    radio.port = static_cast<quint16>(port);
    return true;
}

bool ParseNeighbor(const QString& text, RadioNeighbor& neighbor)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() < 2 || parts.size() > 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
        return false;
    }
    neighbor.rfIp = parts[0].toLatin1();
    neighbor.ethIp = parts[1].toLatin1();
    neighbor.nextHop = parts.size() == 3 ? parts[2].toLatin1() : RfMacOf(neighbor.rfIp);
    return true;
}

// Applies options to radio; --listen and --config are collected for the caller.
bool ApplyOptions(const QStringList& args, RadioConfig& radio, QStringList* listens, QStringList* configs,
                  QString& error)
{
    // Options may come in any order, and a later one overrides an earlier one for the same field;
    // --neighbor appends instead. Flags can only be switched one way, never back.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& option = args[i];
        // Consumes the following argument by advancing i, so a value is never read again as an
        // option; if the list ends first, error is set and the option fails.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(option);
                return false;
            }
            out = args[++i];
            return true;
        };
        QString text;
        if (option == QLatin1String("--caps")) {
            radio.caps = true;
        } else if (option == QLatin1String("--chunks")) {
            radio.chunks = true;
        } else if (option == QLatin1String("--silent")) {
            radio.silent = true;
        } else if (option == QLatin1String("--close-in-login")) {
            radio.closeInLogin = true;
        } else if (option == QLatin1String("--telnet-options")) {
            radio.telnetOptions = true;
        } else if (option == QLatin1String("--router")) {
            radio.router = true;
        } else if (option == QLatin1String("--no-rf")) {
            radio.rf = false;
        } else if (option == QLatin1String("--long-labels")) {
            radio.labels = LabelLayout::Long;
        } else if (option == QLatin1String("--mixed-labels")) {
            radio.labels = LabelLayout::Mixed;
        } else if (option == QLatin1String("--delay")) {
            bool ok = false;
            // The comma expression stores the number before testing it. A missing value also ends
            // here, with this message replacing the lambda's, and a negative delay is refused.
            if (!value(text) || (radio.delayMs = text.toInt(&ok), !ok || radio.delayMs < 0)) {
                error = QStringLiteral("--delay needs a number of milliseconds");
                return false;
            }
        } else if (option == QLatin1String("--neighbor")) {
            RadioNeighbor neighbor;
            if (!value(text) || !ParseNeighbor(text, neighbor)) {
                error = QStringLiteral("--neighbor needs RF_IP/ETH_IP[/NEXT_HOP_RF_MAC]");
                return false;
            }
            radio.neighbors.append(neighbor);
        } else if (option == QLatin1String("--listen") && listens) {
            if (!value(text)) {
                return false;
            }
            listens->append(text);
        } else if (option == QLatin1String("--config") && configs) {
            if (!value(text)) {
                return false;
            }
            configs->append(text);
        } else {
            struct TextOption
            {
                const char* name;
                QByteArray RadioConfig::*field;
            };
            // Each entry maps an option to a QByteArray member through a pointer to member, and
            // the value is stored as Latin-1; --files is handled apart because its field is a
            // QString.
            static const TextOption textOptions[] = {
                {"--password", &RadioConfig::password}, {"--user", &RadioConfig::user},
                {"--name", &RadioConfig::stationName},  {"--catalog", &RadioConfig::catalogNumber},
                {"--eth-ip", &RadioConfig::ethIp},      {"--eth-mac", &RadioConfig::ethMac},
                {"--rf-ip", &RadioConfig::rfIp},
            };
            bool known = false;
            for (const TextOption& entry : textOptions) {
                if (option == QLatin1String(entry.name)) {
                    if (!value(text)) {
                        return false;
                    }
                    radio.*entry.field = text.toLatin1();
                    known = true;
                }
            }
            if (option == QLatin1String("--files")) {
                if (!value(radio.filesDir)) {
                    return false;
                }
                known = true;
            }
            if (!known) {
                error = QStringLiteral("unknown option %1").arg(option);
                return false;
            }
        }
    }
    return true;
}

// Fills what was not given so that every radio of a run differs: name, addresses and MACs follow the
// radio's place in the list.
void FillDefaults(RadioConfig& radio, int number)
{
    if (radio.password.isEmpty()) {
        radio.password = kFactoryPassword;
    }
    if (radio.stationName.isEmpty()) {
        radio.stationName = "Radio-" + QByteArray::number(number);
    }
    if (radio.ethIp.isEmpty()) {
        // The Ethernet address defaults to the address the radio listens on.
        radio.ethIp = radio.address.toString().toLatin1();
    }
    const QByteArray high = QByteArray::number((number >> 8) & 0xff);
    const QByteArray low = QByteArray::number(number & 0xff);
    if (radio.rfIp.isEmpty()) {
        radio.rfIp = "10.0." + high + "." + low;
    }
    if (radio.ethMac.isEmpty()) {
        radio.ethMac = QByteArray("00:0F:A5:00:%1:%2")
                           .replace("%1", QByteArray::number((number >> 8) & 0xff, 16).rightJustified(2, '0'))
                           .replace("%2", QByteArray::number(number & 0xff, 16).rightJustified(2, '0'))
                           .toUpper();
    }
}

} // namespace

QByteArray RfMacOf(const QByteArray& rfIp)
{
    const QHostAddress address(QString::fromLatin1(rfIp));
    return QByteArray::number(address.toIPv4Address(), 16).rightJustified(8, '0').toUpper();
}

QList<RadioConfig> ParseRadioConfigs(const QStringList& arguments, QString& error)
{
    // The whole command line is applied to one base first, so an option counts for every radio
    // wherever it stands relative to the --listen options.
    RadioConfig common;
    QStringList listens;
    QStringList configs;
    if (!ApplyOptions(arguments, common, &listens, &configs, error)) {
        return {};
    }
    QList<RadioConfig> radios;
    for (const QString& listen : listens) {
        RadioConfig radio = common;
        if (!ParseListen(listen, radio)) {
            error = QStringLiteral("--listen needs ADDRESS:PORT, not %1").arg(listen);
            return {};
        }
        radios.append(radio);
    }
    // A config file: one radio a line, its listen address first, then its own options on top of the
    // command line's. Blank lines and lines starting with "#" are skipped.
    for (const QString& path : configs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            error = QStringLiteral("cannot read %1").arg(path);
            return {};
        }
        // Skipped blank and comment lines are counted too, so messages name the file's real line,
        // such as "radios.txt:4: ".
        int lineNumber = 0;
        while (!file.atEnd()) {
            ++lineNumber;
            const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
                continue;
            }
            // splitCommand honours double quotes, so a value with blanks can be quoted. The copy
            // means the line's options override the command line's for this radio only, and a
            // --neighbor on the line adds to the neighbours given on the command line.
            QStringList words = QProcess::splitCommand(line);
            RadioConfig radio = common;
            const QString where = QStringLiteral("%1:%2: ").arg(path).arg(lineNumber);
            if (words.isEmpty() || !ParseListen(words.takeFirst(), radio)) {
                error = where + QStringLiteral("a line starts with ADDRESS:PORT");
                return {};
            }
            if (!ApplyOptions(words, radio, nullptr, nullptr, error)) {
                error.prepend(where);
                return {};
            }
            radios.append(radio);
        }
    }
    if (radios.isEmpty()) {
        error = QStringLiteral("no radio: give --listen ADDRESS:PORT or --config FILE");
        return {};
    }
    // Defaults are filled only once every radio is known, so numbering follows the final order.
    for (qsizetype i = 0; i < radios.size(); ++i) {
        FillDefaults(radios[i], static_cast<int>(i + 1));
    }
    return radios;
}
