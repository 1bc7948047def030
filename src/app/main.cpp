/*
 * Starts the program: it sets the application's name and version, reads the mode flags from the
 * command line, starts the local link, and fills in the form factories that the main window calls
 * to build its child windows. The factories capture mainPtr by reference, and it is assigned only
 * after the window is constructed, so no factory may run before that assignment. Start() runs
 * after it. The locals the factories capture are declared before mainWindow, so they are destroyed
 * after it.
 */
#include "app/MDIMain.h"
#include "core/ModeFlags.h"
#include "core/VersionInfo.h"
#include "dialogs/formPortSettings.h"
#include "linktest/formPingTest.h"
#include "linktest/formThroughputTest.h"
#include "loader/fmORBXLoader.h"
#include "platform/DialogPrompter.h"
#include "platform/LocalLinkHub.h"
#include "platform/SerialDeviceMap.h"
#include "platform/TerminationSignals.h"
#include "terminal/formHexText.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcApp, "otf.app", QtWarningMsg)

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrbexToolsField"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(VersionInfo::FileDescription));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(VersionInfo::Major)
                                            .arg(VersionInfo::Minor)
                                            .arg(VersionInfo::Revision));

    // The raw arguments: the mode keywords are case-sensitive words of the command line, not Qt options.
    QStringList arguments = QApplication::arguments();
    // Drops the first argument, the program path, so only the words after it reach FromArguments.
    arguments.removeFirst();
    const ModeFlags flags = ModeFlags::FromArguments(arguments);

    DialogPrompter prompter;

    // Terminals of two running instances hand lines to each other over the local link.
    LocalLinkHub linkHub(QStringLiteral("Vantrel"));
    QString linkError;
    // A failed start is only logged, and the program carries on without the link.
    if (!linkHub.Start(&linkError))
        qCWarning(lcApp) << "local link unavailable:" << linkError;

    // The factories run from Start(), when the main window and its port objects exist.
    MDIMain* mainPtr = nullptr;
    FormFactories factories;
    factories.terminal = [&mainPtr, &flags, &linkHub](int windowNumber) -> ChildForm* {
        return new formHexText(windowNumber, mainPtr->Primary(), mainPtr->Secondary(), flags, &linkHub);
    };
    factories.portSettings = [&mainPtr, &flags, &prompter](std::function<void()> onClosed) -> ChildForm* {
        // The hooks keep a reference to the device map the main window owns, and the form's path
        // lookups, path changes and device listing all go through it.
        SerialDeviceMap& devices = mainPtr->SerialDevices();
        SerialPathHooks paths{
            [&devices](int comNumber) { return devices.PathFor(comNumber); },
            [&devices](int comNumber, const QString& path) { devices.SetPath(comNumber, path); },
            [] { return SerialDeviceMap::PresentDevices(); }};
        return new formPortSettings(mainPtr->Primary(), mainPtr->Secondary(), flags, prompter,
                                    std::move(onClosed), std::move(paths));
    };
    factories.pingTest = [&mainPtr, &flags, &prompter]() -> ChildForm* {
        return new formPingTest(mainPtr->Primary(), flags, prompter);
    };
    factories.loader = [&prompter]() -> ChildForm* { return new fmORBXLoader(prompter); };
    factories.dataTest = [&mainPtr, &flags, &prompter]() -> DataTestForm* {
        // The form's callback hands its index to the main window's JumpToNextThroughputForm.
        return new formThroughputTest(flags, prompter,
                                      [&mainPtr](int index) { mainPtr->JumpToNextThroughputForm(index); });
    };
    MDIMain mainWindow(flags, prompter, std::move(factories));
    // Set before Start(), the first point at which a factory is called.
    mainPtr = &mainWindow;
    prompter.SetParent(&mainWindow);

    // SIGTERM and SIGINT close the program as File > Exit does, settings saved.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::TerminationRequested, &mainWindow, &QWidget::close);

    // Runs once, before the window is first shown.
    mainWindow.Start();
    mainWindow.show();
    qCInfo(lcApp) << "main window ready; settings file" << mainWindow.IniFileName();
    return QApplication::exec();
}
