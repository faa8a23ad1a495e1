/*
 * Holds the fixed part of each DFU tool command line and the choice of folder the tool is started
 * from. A run looks up its entry by kind and appends its own arguments at the end, so the order
 * inside an entry matters.
 */
#include "dfu/dfucommand.h"

#include <QFileInfo>

namespace {

DfuInvocation dfuUtil(const QStringList &arguments)
{
    DfuInvocation invocation;
    invocation.arguments = arguments;
    return invocation;
}

} // namespace

DfuCommandTable defaultCommandTable()
{
    // Entries ending in -U or -D expect the file path as the first appended argument. With -s,
    // "0x1FFF7800:512" means 512 bytes from that address. upload_FW fixes neither range nor file,
    // so its caller has to supply both.
    return {
        {version, dfuUtil({QStringLiteral("-V")})},
        {list, dfuUtil({QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-l")})},
        {upload_OTP, dfuUtil({QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                              QStringLiteral("2"), QStringLiteral("-s"),
                              QStringLiteral("0x1FFF7800:512"), QStringLiteral("-U")})},
        {upload_FW_info, dfuUtil({QStringLiteral("-d"), QStringLiteral("0483"),
                                  QStringLiteral("-a"), QStringLiteral("0"), QStringLiteral("-s"),
                                  QStringLiteral("0x08000000:2048"), QStringLiteral("-U")})},
        {upload_FW, dfuUtil({QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                             QStringLiteral("0")})},
        {download_FW, dfuUtil({QStringLiteral("-d"), QStringLiteral("0483"), QStringLiteral("-a"),
                               QStringLiteral("0"), QStringLiteral("-s"),
                               QStringLiteral("0x08000000:leave"), QStringLiteral("-D")})},
        {setup_prepared_config, dfuUtil({})},
    };
}

const QString systemDfuTool = QStringLiteral(UPGRADER_SYSTEM_DFU_TOOL);

QString dfuToolDirectory(const QString &workDirectory)
{
    // Only the folder part is kept: /usr/bin/dfu-util would give /usr/bin.
    if (!systemDfuTool.isEmpty())
        return QFileInfo(systemDfuTool).path();
    return workDirectory;
}
