#include "dfu/selftest.h"

#include "app/platform.h"
#include "dfu/dfurunner.h"

#include <QDebug>

const QString expectedVersionBanner =
    QStringLiteral("dfu-util 0.9\n"
                   "\n"
                   "Copyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n"
                   "Copyright 2010-2016 Tormod Volden and Stefan Schmidt\n"
                   "This program is Free Software and has ABSOLUTELY NO WARRANTY\n"
                   "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/\n"
                   "\n");

DfuToolCheck checkDfuTool()
{
    const DfuResult result = runDfuTool(version, {}, LateTool::End);
    QString output = result.output;
    if (compiledPlatform() == Platform::Windows)
        output.remove(QLatin1Char('\r'));
    const bool matches = output == expectedVersionBanner;
    const QString detail = matches ? QStringLiteral("as expected") : output;
    const char *status = result.exitCode == 0 ? "ok" : "bad";
    qInfo() << "Result of execution test: status was" << status << "and output:" << detail;
    return {result.exitCode == 0, matches};
}

bool testDfuTool()
{
    const DfuToolCheck check = checkDfuTool();
    return check.ran && check.matches;
}
