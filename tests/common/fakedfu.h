#pragma once

// The scripted fake tool (tests/fakes/worker_fake_dfu.cpp) set up for one test function: the
// object's DFU tool runs it for every kind, and the setters say what every kind of run answers.

#include "common/fakedevicefolder.h"
#include "common/faketooltable.h"
#include "dfu/dfurunner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class FakeDfu
{
public:
    bool isValid() const { return device.isValid(); }
    QString path(const QString &name) const { return device.filePath(name); }

    // The device's OTP area and flash; without them an upload writes nothing.
    void setOtp(const QByteArray &bytes) { device.put(QStringLiteral("otp.bin"), bytes); }
    void setFlash(const QByteArray &bytes) { device.put(QStringLiteral("flash.bin"), bytes); }
    // Printed by every run.
    void setStdout(const QByteArray &text) { putForEveryKind("out-", text); }
    void setStderr(const QByteArray &text) { putForEveryKind("err-", text); }
    // operations: comma-separated, of list, otp, flash, download.
    void failOn(const QByteArray &operations, int exitCode = 1)
    {
        for (const QByteArray &kind : operations.split(',')) {
            device.put(QStringLiteral("fail-") + QString::fromLatin1(kind), QByteArray());
            device.put(QStringLiteral("exit-") + QString::fromLatin1(kind),
                       QByteArray::number(exitCode));
        }
    }

    // The arguments of every run so far, in order.
    QList<QStringList> invocations() const
    {
        QList<QStringList> out;
        for (const QStringList &run : device.runs())
            out << run.mid(1);
        return out;
    }

private:
    void putForEveryKind(const char *prefix, const QByteArray &text)
    {
        for (const char *kind : {"list", "otp", "flash", "download", "other"})
            device.put(QLatin1String(prefix) + QLatin1String(kind), text);
    }

    FakeDeviceFolder device;

public:
    // Every run of the code under test goes through it.
    DfuRunner tool{tableRunning(FakeDeviceFolder::programPath())};
};
