#pragma once

// The scripted device of tests/fakes/worker_fake_dfu.cpp: a folder whose files say what the
// fake tool lists, prints, holds in its memories and fails with (see that file).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// What dfu-util lists for devices in the boot loader, one line per alternate setting.
inline QByteArray fakeListing(const QStringList &serials, int alternateSettings = 4)
{
    static const char *names[] = {"@Device Feature/0xFFFF0000/01*004 e",
                                  "@OTP Memory /0x1FFF7800/01*512 e,01*016 e",
                                  "@Option Bytes  /0x1FFFC000/01*016 e",
                                  "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"};
    QByteArray out = "dfu-util 0.11\n\n";
    int devnum = 7;
    for (const QString &serial : serials) {
        for (int i = 0; i < alternateSettings; ++i)
            out += QStringLiteral("Found DFU: [0483:df11] ver=2200, devnum=%1, cfg=1, intf=0, "
                                  "path=\"1-2.3\", alt=%2, name=\"%3\", serial=\"%4\"\n")
                       .arg(devnum)
                       .arg(3 - i)
                       .arg(QLatin1String(names[i % 4]), serial)
                       .toUtf8();
        ++devnum;
    }
    return out;
}

class FakeDeviceFolder
{
public:
    // The fake tool, for a test's command table (tableRunning).
    static QString programPath() { return QStringLiteral(FAKES_BUILD_DIR "/worker_fake_dfu"); }

    FakeDeviceFolder() { qputenv("FAKE_DFU_DIR", QFile::encodeName(folder.path())); }

    bool isValid() const { return folder.isValid(); }
    QString filePath(const QString &name) const { return folder.filePath(name); }

    void put(const QString &name, const QByteArray &data)
    {
        QFile file(filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), qint64(data.size()));
    }

    // Runs the image builder (an OTP area or a flash image into this folder).
    void build(const QStringList &arguments)
    {
        QProcess builder;
        builder.start(QStringLiteral(IMAGEBUILDER_PATH), arguments);
        QVERIFY(builder.waitForFinished(10000));
        QCOMPARE(builder.exitCode(), 0);
    }

    // A K20 (OTP type 140) whose flash holds firmware of the given revision.
    void buildK20(const QString &revision = QStringLiteral("2.3.0"))
    {
        build({"--otp", filePath(QStringLiteral("otp.bin")), "--otp-type", "140"});
        build({"--bin", filePath(QStringLiteral("flash.bin")), "--revision", revision});
    }

    // The tool's runs of one kind ("list", "otp", "flash", "download", "other"), as
    // "<kind> <arguments>".
    QStringList calls(const QString &kind) const
    {
        QStringList out;
        for (const QStringList &run : runs())
            if (run.first() == kind)
                out << run.join(QLatin1Char(' '));
        return out;
    }

    // Every run so far, in order: its kind, then its arguments.
    QList<QStringList> runs() const
    {
        QFile file(filePath(QStringLiteral("calls.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> out;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                out << QString::fromUtf8(line).split(QLatin1Char('\t'));
        return out;
    }

private:
    QTemporaryDir folder;
};
