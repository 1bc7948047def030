#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

// The simulated radio program, started for a test with the radios of a config text (one radio a line, as
// its --config file takes them). The program's path comes from the build (OTF_SIMRADIO_FILE).
class SimulatedRadios
{
public:
    ~SimulatedRadios()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool Start(const QString& configText)
    {
        if (!m_config.open())
            return false;
        m_config.write(configText.toUtf8());
        m_config.flush();
        return StartWith({QStringLiteral("--config"), m_config.fileName()});
    }

    bool StartWith(const QStringList& arguments)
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
};
