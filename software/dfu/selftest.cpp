/*
 * Checks that the DFU tool starts and answers its version command with a known banner.
 * checkDfuTool runs the command, normalises the output, has isExpectedBanner judge it and gathers
 * the findings in a DfuToolCheck. The exit code and the banner are judged separately, and
 * testDfuTool passes only when both are good.
 */
#include "dfu/selftest.h"

#include "base/platform.h"
#include "dfu/dfurunner.h"
#include "dfu/toolbanner.h"

#include <QDebug>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/statvfs.h>
#endif

namespace {

bool onNoExecFileSystem(const QString &path)
{
#ifdef Q_OS_LINUX
    struct statvfs info;
    // The flags are asked of the folder that holds the program; if the query fails, the answer is
    // false and no noexec warning is given.
    return ::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info) == 0 &&
           (info.f_flag & ST_NOEXEC) != 0;
#else
    Q_UNUSED(path)
    return false;
#endif
}

} // namespace

const QString expectedVersionBanner =
    QStringLiteral("dfu-util 0.9\n"
                   "\n"
                   "Copyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n"
                   "Copyright 2010-2016 Tormod Volden and Stefan Schmidt\n"
                   "This program is Free Software and has ABSOLUTELY NO WARRANTY\n"
                   "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/\n"
                   "\n");

const QString buildToolBanner = QStringLiteral(UPGRADER_TOOL_BANNER);

bool isExpectedBanner(const QString &output)
{
    if (output == expectedVersionBanner)
        return true;
    // Needed before startsWith, which is true for an empty prefix and would accept whatever the
    // tool printed.
    if (buildToolBanner.isEmpty())
        return false;
    // With only the version line known, the text after it is not compared; otherwise the whole
    // output must be equal.
    if (UPGRADER_TOOL_BANNER_IS_VERSION_LINE)
        return output.startsWith(buildToolBanner);
    return output == buildToolBanner;
}

DfuToolCheck checkDfuTool(DfuRunner &runner)
{
    const DfuResult result = runner.run(version, {}, LateTool::End);
    QString output = result.output;
    // Windows line ends would break the comparison, as the expected banner has bare newlines.
    if (compiledPlatform() == Platform::Windows)
        output.remove(QLatin1Char('\r'));
    const bool matches = isExpectedBanner(output);
    const QString detail = matches ? QStringLiteral("as expected") : output;
    const char *status = result.exitCode == 0 ? "ok" : "bad";
    qInfo() << "Result of execution test: status was" << status << "and output:" << detail;
    DfuToolCheck check;
    check.ran = result.exitCode == 0;
    check.matches = matches;
    // A tool that started and then failed has another exit code, so it keeps started true and
    // skips the file system check below.
    check.started = result.exitCode != dfuNotStartedExitCode;
    if (!check.started && onNoExecFileSystem(runner.programPath(version))) {
        check.folderForbidsPrograms = true;
        qWarning() << "The DFU tool cannot be started: its folder"
                   << QFileInfo(runner.programPath(version)).absolutePath()
                   << "is on a file system that does not allow running programs (noexec)";
    }
    return check;
}

bool testDfuTool(DfuRunner &runner)
{
    const DfuToolCheck check = checkDfuTool(runner);
    return check.ran && check.matches;
}
