#pragma once

#include "support/UnusedPorts.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

// The simulated radio program, started for a test: one radio on 127.0.0.1 and a free port, the radios of a
// config text (one radio a line, as its --config file takes them), or any arguments. The program's path
// comes from the build (OTF_SIMRADIO_FILE).
class SimulatedRadios
{
public:
    ~SimulatedRadios()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool StartOne(const QStringList& options = {})
    {
        m_port = UnusedTcpPort();
        return Start(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port)} +
                     options);
    }
    // The port of the radio StartOne started.
    quint16 Port() const { return m_port; }

    bool StartFromConfig(const QString& configText)
    {
        if (!m_config.open())
            return false;
        m_config.write(configText.toUtf8());
        m_config.flush();
        return Start({QStringLiteral("--config"), m_config.fileName()});
    }

    bool Start(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(OTF_SIMRADIO_FILE), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        while (!output.contains("orbex-simradio: ready") && timer.elapsed() < 10000) {
            if (!m_process.waitForReadyRead(200) && m_process.state() != QProcess::Running)
                return false;
            output += m_process.readAllStandardOutput();
        }
        return output.contains("orbex-simradio: ready");
    }

private:
    QProcess m_process;
    QTemporaryFile m_config;
    quint16 m_port = 0;
};
