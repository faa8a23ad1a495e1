/*
 * Makes the DFU tool's commands run a simulator shell script instead of the real program. The
 * script's folder is looked for in the installation first and then in the source tree behind a
 * build. setupSimulator rewrites the runner's table entry by entry through useSimulatorFor, after
 * which ordinary runs of those commands reach the script. The folder is cached for the life of the
 * process.
 */
#include "dfu/simulatorsetup.h"

#include "dfu/dfurunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const char simulatorScript[] = "dfu-util_simulator.sh";

} // namespace

QString installedSimulatorFolder()
{
    return QString::fromUtf8(UPGRADER_INSTALLED_SIMULATOR_FOLDER);
}

QString sourceTreeOfBuild(const QString &executableFolder)
{
    // An empty folder would make the first path below "/CMakeCache.txt", at the root of the file
    // system.
    if (executableFolder.isEmpty())
        return QString();
    // CMake records the source tree in the build tree's cache; the program is built into a
    // folder of the build tree, one level below its top.
    const QByteArray key = QByteArrayLiteral(UPGRADER_CMAKE_PROJECT "_SOURCE_DIR:STATIC=");
    // For /b/bin this tries /b/bin/CMakeCache.txt, then /b/CMakeCache.txt; a cache that lacks the
    // key does not stop the search.
    for (const QString &folder :
         {executableFolder, QDir::cleanPath(executableFolder + QStringLiteral("/.."))}) {
        QFile cache(folder + QStringLiteral("/CMakeCache.txt"));
        if (!cache.open(QIODevice::ReadOnly))
            continue;
        while (!cache.atEnd()) {
            // Trimming drops the line end, which would otherwise become part of the returned path.
            const QByteArray line = cache.readLine().trimmed();
            if (line.startsWith(key))
                return QString::fromUtf8(line.mid(key.size()));
        }
    }
    return QString();
}

QString simulatorFolderFor(const QString &executableFolder)
{
    const QString script = QLatin1Char('/') + QLatin1String(simulatorScript);
    const QString installed =
        QDir::cleanPath(executableFolder + QLatin1Char('/') + installedSimulatorFolder());
    // The script itself is tested, not just the folder, so an installed folder without it does not
    // hide the one in the source tree.
    if (QFileInfo(installed + script).isFile())
        return installed;
    const QString sourceTree = sourceTreeOfBuild(executableFolder);
    if (!sourceTree.isEmpty()) {
        const QString folder = sourceTree + QStringLiteral("/simulator");
        if (QFileInfo(folder + script).isFile())
            return folder;
    }
    // Missing: the script then fails to start, which the self-test reports.
    return installed;
}

QString simulatorFolder()
{
    // The first call fixes the answer, so it has to come after the application object is created;
    // before that the lookup runs with an empty executable folder and that result stays.
    static const QString folder = simulatorFolderFor(
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    return folder;
}

QString simulatorPath(const QString &fileName)
{
    return simulatorFolder() + QLatin1Char('/') + fileName;
}

QString simulatorShell()
{
#ifdef Q_OS_WIN
    return QStandardPaths::findExecutable(QStringLiteral("bash"));
#else
    return QString();
#endif
}

bool simulatorCanRun()
{
#ifdef Q_OS_WIN
    return !simulatorShell().isEmpty();
#else
    return true;
#endif
}

void useSimulatorFor(DfuRunner &runner, DfuCommand command, const QString &name, bool fastProgress)
{
    // Starting from the present entry keeps whatever else it holds; only the program and the
    // arguments are replaced.
    DfuInvocation entry = runner.invocation(command);
    QStringList arguments{QStringLiteral("--dfu-util-command"), name};
    if (fastProgress)
        arguments << QStringLiteral("--fast-progress");
    const QString script = simulatorPath(QString::fromLatin1(simulatorScript));
    const QString shell = simulatorShell();
    // Without a shell the script is the program. With one, bash is the program and the script must
    // be its first argument, giving "bash script --dfu-util-command list" and then the rest.
    if (shell.isEmpty()) {
        entry.program = script;
    } else {
        entry.program = shell;
        arguments.prepend(script);
    }
    // The prefix goes ahead of whatever the entry already holds, including a prefix from an
    // earlier call for the same command.
    entry.arguments = arguments + entry.arguments;
    runner.setInvocation(command, entry);
}

void setupSimulator(DfuRunner &runner, bool fastProgress)
{
    useSimulatorFor(runner, list, QStringLiteral("list"), fastProgress);
    useSimulatorFor(runner, version, QStringLiteral("version"), fastProgress);
    useSimulatorFor(runner, upload_OTP, QStringLiteral("upload_OTP"), fastProgress);
    // Both flash uploads share one name; the script tells them apart by their "-s" argument.
    useSimulatorFor(runner, upload_FW_info, QStringLiteral("upload_FW"), fastProgress);
    useSimulatorFor(runner, upload_FW, QStringLiteral("upload_FW"), fastProgress);
    useSimulatorFor(runner, download_FW, QStringLiteral("download_FW"), fastProgress);
    useSimulatorFor(runner, setup_prepared_config, QStringLiteral("setup_prepared_config"),
                    fastProgress);
}

int setupPreparedConfig(DfuRunner &runner, const QString &name)
{
    const DfuResult result = runner.run(setup_prepared_config, {name});
    // A failure is only logged here; the caller has to act on the returned code.
    if (result.exitCode != 0)
        qInfo() << "Failed to setup simulation config " << name << "with code" << result.exitCode;
    return result.exitCode;
}
