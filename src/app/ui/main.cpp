#include "app/ModeFlags.h"
#include "app/VersionInfo.h"
#include "app/ui/MDIMain.h"
#include "platform/DialogPrompter.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcApp, "otf.app", QtWarningMsg)

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrbexToolsField"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(VersionInfo::FileDescription));
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(VersionInfo::Major).arg(VersionInfo::Minor).arg(VersionInfo::Revision));

    // The raw arguments: the mode keywords are case-sensitive words of the command line, not Qt options.
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const ModeFlags flags = ModeFlags::FromArguments(arguments);

    DialogPrompter prompter;
    FormFactories factories; // windows join their slots here as they are built
    MDIMain mainWindow(flags, prompter, std::move(factories));
    prompter.SetParent(&mainWindow);

    // SIGTERM and SIGINT close the program as File > Exit does, settings saved.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::TerminationRequested, &mainWindow, &QWidget::close);

    mainWindow.Start();
    mainWindow.show();
    qCInfo(lcApp) << "main window ready; settings file" << mainWindow.IniFileName();
    return QApplication::exec();
}
