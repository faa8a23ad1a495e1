#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The kinds have a fixed underlying type, so that any integer read as a kind (one outside 0-6
// included) is a value of the type; the runner gives such a kind the default entry.
enum DfuCommand : int
{
    version = 0,
    list = 1,
    upload_OTP = 2,
    upload_FW_info = 3,
    upload_FW = 4,
    download_FW = 5,
    setup_prepared_config = 6,
};

struct DfuInvocation
{
    QString program = QStringLiteral("dfu-util");
    QStringList arguments;
};

// The command line of every kind: the program and its fixed arguments; callers append theirs.
using DfuCommandTable = QMap<DfuCommand, DfuInvocation>;

// The table of the real tool, dfu-util by its name, every kind with its fixed arguments.
DfuCommandTable defaultCommandTable();

// The system's DFU tool, by its absolute path, in a build whose payload does not carry the tool
// (Debian's package runs Debian's dfu-util); empty when the payload carries it. Never looked up
// through PATH.
extern const QString systemDfuTool;

// The folder that the real DFU tool is started from: the system tool's folder, or the work
// directory that the carried tool is extracted into.
QString dfuToolDirectory(const QString &workDirectory);
