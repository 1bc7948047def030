// orbex-simradio: simulated radios for trying and testing the loader. Each --listen ADDRESS:PORT (or line
// of a --config file) is one radio with its own state; see the README.

#include "RadioListener.h"

#include <QCoreApplication>
#include <QTextStream>

#include <memory>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.contains(QLatin1String("--help"))) {
        out << "usage: orbex-simradio --listen ADDRESS:PORT [--listen ...] [--config FILE] [options]\n"
               "  --caps --chunks --delay MS --silent --close-in-login --telnet-options\n"
               "  --user NAME --password TEXT --router --no-rf --long-labels --mixed-labels\n"
               "  --name TEXT --catalog TEXT --eth-ip IP --eth-mac MAC --rf-ip IP\n"
               "  --neighbor RF_IP/ETH_IP[/NEXT_HOP] (repeatable) --files DIR\n"
               "A --config line is ADDRESS:PORT followed by options for that radio only.\n";
        return 0;
    }
    QString error;
    const QList<RadioConfig> configs = ParseRadioConfigs(arguments, error);
    if (configs.isEmpty()) {
        err << "orbex-simradio: " << error << "\n";
        return 2;
    }
    std::vector<std::unique_ptr<RadioListener>> radios;
    for (const RadioConfig& config : configs) {
        radios.push_back(std::make_unique<RadioListener>(config));
        if (!radios.back()->Listen(error)) {
            err << "orbex-simradio: " << error << "\n";
            return 1;
        }
        out << "radio " << config.stationName << " listening on " << config.address.toString() << ":"
            << config.port << "\n";
    }
    // Tests wait for this line before they connect.
    out << "orbex-simradio: ready\n";
    out.flush();
    return application.exec();
}
