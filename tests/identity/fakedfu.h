/*
 * Swaps two process-wide settings, commandTable and toolDirectory, for the life of the object and
 * talks to the fake through environment variables. Bytes for an upload go into files in a
 * temporary directory whose paths are put in the environment, and the fake's record of its runs is
 * read back from the same directory. Construct the object before the code under test starts the
 * tool. Lifetimes must not overlap: the destructor of one clears the variables another still
 * needs.
 */
#pragma once

// Points the DFU command table at the fake tool tests/fakes/identity_fake_dfu.cpp for the life of
// one object, and sets what the fake answers. One per test function (the environment is the
// process's).

#include "dfu/dfucommand.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

class FakeDfu
{
public:
    FakeDfu()
    {
        // Both copies are taken before anything is changed, or the destructor would put the fake
        // back instead of the real table.
        savedTable = commandTable;
        savedToolDirectory = toolDirectory;
        toolDirectory.clear();
        // Only the program is replaced; the rest of each entry stays as the table has it.
        for (const DfuCommand command : {list, upload_OTP, upload_FW_info, upload_FW, download_FW})
            commandTable[command].program = programPath();
        for (const char *name : variables)
            qunsetenv(name);
        // Has to follow the loop above, which clears this variable along with the others.
        qputenv("IDENTITY_FAKE_RECORD", QFile::encodeName(recordPath()));
    }
    ~FakeDfu()
    {
        // The body runs before the members are destroyed, so the variables are gone by the time
        // the temporary directory is removed.
        commandTable = savedTable;
        toolDirectory = savedToolDirectory;
        for (const char *name : variables)
            qunsetenv(name);
    }
    FakeDfu(const FakeDfu &) = delete;
    FakeDfu &operator=(const FakeDfu &) = delete;

    static QString programPath() { return QStringLiteral(FAKES_BUILD_DIR "/identity_fake_dfu"); }

    bool isValid() const { return directory.isValid(); }
    QString path(const QString &name) const { return directory.filePath(name); }

    // The device's OTP area and flash; without them an upload writes nothing.
    void setOtp(const QByteArray &bytes) { setSource("IDENTITY_FAKE_OTP", "otp.bin", bytes); }
    void setFlash(const QByteArray &bytes) { setSource("IDENTITY_FAKE_FLASH", "flash.bin", bytes); }
    void setStdout(const QByteArray &text) { qputenv("IDENTITY_FAKE_STDOUT", text); }
    void setStderr(const QByteArray &text) { qputenv("IDENTITY_FAKE_STDERR", text); }
    // operations: comma-separated, of list, otp, flash, download.
    void failOn(const QByteArray &operations, int exitCode = 1)
    {
        qputenv("IDENTITY_FAKE_FAIL", operations);
        qputenv("IDENTITY_FAKE_EXIT_CODE", QByteArray::number(exitCode));
    }

    // The arguments of every run so far, in order.
    QList<QStringList> invocations() const
    {
        QList<QStringList> runs;
        QFile file(recordPath());
        // No record file means that nothing has run yet, and the list is empty.
        if (!file.open(QIODevice::ReadOnly))
            return runs;
        // A final newline leaves an empty last piece, which is skipped; a run recorded as an empty
        // line is skipped too. The line "a<tab>b" becomes the list a, b.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                runs << QString::fromLocal8Bit(line).split(QLatin1Char('\t'));
        return runs;
    }

private:
    // Constructor and destructor both clear by this list, so a variable added to a setter must be
    // added here, or its value reaches the next test.
    static constexpr const char *variables[] = {"IDENTITY_FAKE_RECORD",   "IDENTITY_FAKE_STDOUT",
                                                "IDENTITY_FAKE_STDERR",   "IDENTITY_FAKE_OTP",
                                                "IDENTITY_FAKE_FLASH",    "IDENTITY_FAKE_FAIL",
                                                "IDENTITY_FAKE_EXIT_CODE"};

    QString recordPath() const { return directory.filePath(QStringLiteral("runs.txt")); }
    void setSource(const char *variable, const char *name, const QByteArray &bytes)
    {
        const QString file = directory.filePath(QString::fromLatin1(name));
        QFile out(file);
        // Truncate lets a second call in the same test replace longer bytes without leaving their
        // tail.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
        qputenv(variable, QFile::encodeName(file));
    }

    QTemporaryDir directory;
    QMap<DfuCommand, DfuInvocation> savedTable;
    QString savedToolDirectory;
};
