/*
 * Finds where the program's own file and folder are, where the per-user configuration folder is,
 * and whether a folder accepts new files. ProgramFilePath feeds the first two functions. It tries
 * the application object first, then on Linux the running executable, and otherwise returns an
 * empty string, which each caller replaces with its own default.
 */
#include "platform/AppLocations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace AppLocations {
namespace {

QString ProgramFilePath()
{
    // The application object's path is used whenever that object exists, so the /proc look-up only
    // runs before it is created.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
#ifdef Q_OS_LINUX
    // Settings may be looked up before the application object exists.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!running.isEmpty())
        return running;
#endif
    return QString();
}

} // namespace

QString ProgramFolder()
{
    const QString program = ProgramFilePath();
    // When no program path is known, the current working directory stands in for the program
    // folder.
    return program.isEmpty() ? QDir::currentPath() : QFileInfo(program).absolutePath();
}

QString ProgramBaseName()
{
    const QString name = QFileInfo(ProgramFilePath()).completeBaseName();
    // A program path without a base name, or no path at all, gives the fixed default name.
    return name.isEmpty() ? QStringLiteral("OrbexToolsField") : name;
}

QString UserConfigFolder()
{
#ifdef Q_OS_WIN
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#else
    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and is ignored.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
                             ? configHome
                             : QDir::homePath() + QStringLiteral("/.config");
#endif
    // cleanPath drops doubled or trailing separators, so a base of "/home/u/.config/" still gives
    // one clean path beneath it.
    return QDir::cleanPath(base + QStringLiteral("/OrbexToolsField"));
}

bool IsFolderWritable(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // QTemporaryFile replaces the XXXXXX with a unique suffix, so the probe never collides with a
    // file already in the folder.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open(); // removed again when probe goes
}

QChar PathSeparator()
{
    return QDir::separator();
}

} // namespace AppLocations
