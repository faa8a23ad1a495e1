/*
 * Tests how the program unpacks its embedded firmware images and DFU tool, names them, marks the
 * tool runnable, and reads text files. Extraction is checked from three sides: the boolean result,
 * the files on disk and the exact log lines, so a change of log wording fails these tests too. The
 * work directory is process-wide state, which is why main() here does not create it and why the
 * test that does so runs first. Other extraction tests write into temporary folders of their own.
 * Two tests also register an extra resource file, which joins the same resource tree as the
 * built-in payload until it is unregistered.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "payload/payload.h"
#include "payload/textfile.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QResource>
#include <QScopeGuard>

// QList<PayloadFile> is a test data column below, and the metatype system handles a list once its
// element type is declared.
Q_DECLARE_METATYPE(PayloadFile)

namespace {

// The libraries this build itself carries beside its tool (the Windows build: libusb's DLL);
// each comes out with the tool, in name order, after it.
QStringList carriedToolLibraries()
{
    // A missing resource folder gives an empty list, so a build without libraries adds nothing.
    // The live resource tree is read, so the result grows while a test has its own library
    // registered.
    return QDir(QStringLiteral(":resources/dfu-tool-libraries")).entryList(QDir::Files, QDir::Name);
}

// The two spaces before the name and the quotes around it are part of the compared text.
QStringList extractedLines(const QStringList &names)
{
    QStringList lines;
    for (const QString &name : names)
        lines << QStringLiteral("debug: Extracted  \"%1\"").arg(name);
    return lines;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot ending in _data supplies the
// rows for the slot of the same name.
class TestPayload : public QObject
{
    Q_OBJECT

private slots:
    // Nothing is made before start-up asks for it; a temporary folder that cannot hold it
    // gives the reason, and nothing is made elsewhere in its place.
    void workDirectoryIsMadeWhenAsked()
    {
        // Holds only while nothing in this process has called createWorkDir(), so this test must
        // stay ahead of any that does.
        QVERIFY(!workDirValid());
        QVERIFY(workDirPath().isEmpty());

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QFile notAFolder(scratch.filePath(QStringLiteral("file")));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
        notAFolder.close();
        // The variables that name the temporary folder: TMP and TEMP on Windows.
#ifdef Q_OS_WIN
        const QList<const char *> tempVariables{"TMP", "TEMP"};
#else
        const QList<const char *> tempVariables{"TMPDIR"};
#endif
        QList<QByteArray> savedTemp;
        for (const char *variable : tempVariables)
            savedTemp << qgetenv(variable);
        const QString savedCurrent = QDir::currentPath();
        // A failing QVERIFY returns from the function at once; the guard then still puts back the
        // environment and the current folder for the tests that follow.
        auto restore = qScopeGuard([&] {
            for (int i = 0; i < tempVariables.size(); ++i)
                qputenv(tempVariables[i], savedTemp[i]);
            QDir::setCurrent(savedCurrent);
        });
        // With the scratch folder as current folder, a directory made there as a fallback would
        // show up in the listing below.
        QVERIFY(QDir::setCurrent(scratch.path()));
        // Two ways to fail: the temporary folder is a plain file, then it does not exist. Each
        // pass also shows that creation may be tried again after a failure.
        for (const QString &temp : {notAFolder.fileName(), scratch.filePath("no-such-folder")}) {
            for (const char *variable : tempVariables)
                qputenv(variable, QDir::toNativeSeparators(temp).toLocal8Bit());
            QVERIFY(!createWorkDir());
            QVERIFY(!workDirValid());
            QVERIFY(!workDirErrorString().isEmpty());
            LogCapture log;
            // Without a work directory even a non-strict extraction returns false. The three
            // requested files give one log line with the reason, not one line each.
            QVERIFY(!extractPayload({FirmwareDfu, FirmwareBin, DfuTool}, false));
            QCOMPARE(
                log.lines(),
                QStringList{QStringLiteral("info: Failed to create temporary directory: \"%1\"")
                                .arg(workDirErrorString())});
        }
        // The success part below needs the real temporary folder back now, not at the end of the
        // function, so the guard is dismissed and its work done by hand.
        restore.dismiss();
        for (int i = 0; i < tempVariables.size(); ++i)
            qputenv(tempVariables[i], savedTemp[i]);
        QVERIFY(QDir::setCurrent(savedCurrent));
        QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"file"});

        QVERIFY(createWorkDir());
        QVERIFY(workDirValid());
        QVERIFY(workDirErrorString().isEmpty());
        const QString path = workDirPath();
        const QFileInfo info(path);
        QVERIFY(info.isDir());
        QCOMPARE(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(
            QRegularExpression(QStringLiteral("^upgrade_.{6}$")).match(info.fileName()).hasMatch());
        QCOMPARE(dfuToolPath(), path + QStringLiteral("/") + dfuToolFileName);
        QVERIFY(!dfuToolPath().contains(QLatin1Char('\\')));
        // Made once: a second call keeps it.
        QVERIFY(createWorkDir());
        QCOMPARE(workDirPath(), path);
    }

    void fileNames()
    {
        // Pins the size of the table: a seventh entry fails here until this test is updated.
        QCOMPARE(payloadFileNames.size(), 6);
#ifdef Q_OS_WIN
        QCOMPARE(payloadFileNames.value(DfuTool), QStringLiteral("dfu-util.exe"));
#else
        QCOMPARE(payloadFileNames.value(DfuTool), QStringLiteral("dfu-util"));
#endif
        QCOMPARE(payloadFileNames.value(FirmwareDfu), QStringLiteral("firmware.dfu"));
        QCOMPARE(payloadFileNames.value(FirmwareBin), QStringLiteral("firmware.bin"));
        QCOMPARE(payloadFileNames.value(UploadedFw), QStringLiteral("uploaded_FW.bin"));
        QCOMPARE(payloadFileNames.value(UploadedFwInfo), QStringLiteral("uploaded_FW_info.bin"));
        QCOMPARE(payloadFileNames.value(UploadedOtp), QStringLiteral("uploaded_OTP.bin"));
    }

    void extractsTheCarriedFiles()
    {
        QTemporaryDir directory;
        LogCapture log;
        QVERIFY(extractPayloadInto(directory.path(), {FirmwareDfu, FirmwareBin, DfuTool}, true));
        // The listing is by name, while the log keeps the order of the request. Without libraries
        // on Linux the disk shows dfu-util, firmware.bin, firmware.dfu, but the log has
        // firmware.dfu, firmware.bin, dfu-util.
        QStringList files =
            QStringList{dfuToolFileName, "firmware.bin", "firmware.dfu"} + carriedToolLibraries();
        files.sort();
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files, QDir::Name), files);
        QCOMPARE(log.lines(),
                 extractedLines(QStringList{"firmware.dfu", "firmware.bin", dfuToolFileName} +
                                carriedToolLibraries()));
        // The exact size of the carried image; replacing firmware.bin means changing this number.
        QCOMPARE(QFileInfo(directory.filePath("firmware.bin")).size(), 403300);
        QVERIFY(QFileInfo(directory.filePath(dfuToolFileName)).size() > 10000);
        for (const QString &name :
             {QStringLiteral("firmware.dfu"), QStringLiteral("firmware.bin")}) {
            QFile carried(QStringLiteral(":resources/") + name);
            QFile extracted(directory.filePath(name));
            QVERIFY(carried.open(QIODevice::ReadOnly));
            QVERIFY(extracted.open(QIODevice::ReadOnly));
            QVERIFY2(extracted.readAll() == carried.readAll(), qPrintable(name));
        }

        // The carried tool becomes runnable and answers its version command.
        const QString tool = directory.filePath(dfuToolFileName);
        QVERIFY(makeExecutable(tool));
        const QFile::Permissions permissions = QFile::permissions(tool);
        QVERIFY(permissions & QFile::ExeUser);
        QVERIFY(permissions & QFile::ExeGroup);
        QVERIFY(permissions & QFile::ExeOther);
        QProcess process;
        process.start(tool, {"-V"});
        // Also false when the process could not be started, so a tool that does not run fails
        // here.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(process.readAllStandardOutput().startsWith("dfu-util "));
    }

    void existingFilesAreNotOverwritten()
    {
        QTemporaryDir directory;
        QFile existing(directory.filePath("firmware.bin"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        LogCapture log;
        // Strict: one file that cannot be written makes the result false, yet extraction goes on
        // to firmware.dfu, as the second log line shows. The next call meets the same obstacle
        // without the strict flag and returns true.
        QVERIFY(!extractPayloadInto(directory.path(), {FirmwareBin, FirmwareDfu}, true));
        QVERIFY(extractPayloadInto(directory.path(), {FirmwareBin}, false));
        QCOMPARE(log.lines().first(), QStringLiteral("info: Failed to extract  \"firmware.bin\""));
        QCOMPARE(log.lines().at(1), QStringLiteral("debug: Extracted  \"firmware.dfu\""));
        // Still the three bytes of "old".
        QCOMPARE(QFileInfo(existing).size(), 3);
    }

    // The Windows payload carries libusb-1.0.dll, which dfu-util.exe loads from its own folder:
    // whatever the payload carries as the tool's library comes out with the tool, and only then.
    void toolLibrariesComeWithTheTool_data()
    {
        QTest::addColumn<QList<PayloadFile>>("ids");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("logLines");
        // With the test's library registered beside the build's own ones.
        QStringList libraries = carriedToolLibraries() << "libexample.dll";
        // The test's library is not registered while the rows are built, so it is added by hand
        // and sorted into the place where extraction will reach it.
        libraries.sort();
        QStringList withTool = QStringList{dfuToolFileName, "firmware.bin"} + libraries;
        withTool.sort();
        QTest::newRow("with the tool")
            << QList<PayloadFile>{FirmwareBin, DfuTool} << withTool
            << extractedLines(QStringList{"firmware.bin", dfuToolFileName} + libraries);
        QTest::newRow("without the tool")
            << QList<PayloadFile>{FirmwareBin} << QStringList{"firmware.bin"}
            << QStringList{"debug: Extracted  \"firmware.bin\""};
    }
    void toolLibrariesComeWithTheTool()
    {
        QFETCH(QList<PayloadFile>, ids);
        QFETCH(QStringList, files);
        QFETCH(QStringList, logLines);
        QVERIFY(QResource::registerResource(QStringLiteral(TOOL_LIBRARY_RCC)));
        // Keeps the extra library out of later rows and tests, even when a check below returns
        // early.
        const auto unregister =
            qScopeGuard([] { QResource::unregisterResource(QStringLiteral(TOOL_LIBRARY_RCC)); });
        QTemporaryDir directory;
        LogCapture log;
        QVERIFY(extractPayloadInto(directory.path(), ids, true));
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files, QDir::Name), files);
        QCOMPARE(log.lines(), logLines);
        if (files.contains("libexample.dll")) {
            QFile extracted(directory.filePath("libexample.dll"));
            QFile source(QStringLiteral(TOOL_LIBRARY_SOURCE));
            QVERIFY(extracted.open(QIODevice::ReadOnly));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QCOMPARE(extracted.readAll(), source.readAll());
        }
    }

    void aToolLibraryThatCannotBeExtractedFailsAStrictExtraction()
    {
        QVERIFY(QResource::registerResource(QStringLiteral(TOOL_LIBRARY_RCC)));
        const auto unregister =
            qScopeGuard([] { QResource::unregisterResource(QStringLiteral(TOOL_LIBRARY_RCC)); });
        QTemporaryDir directory;
        QFile existing(directory.filePath("libexample.dll"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        LogCapture log;
        // The tool itself comes out; its library is blocked by the existing file, and that alone
        // makes the strict result false. The next call does not ask for the tool, so the blocked
        // library is not tried and the result is true.
        QVERIFY(!extractPayloadInto(directory.path(), {DfuTool}, true));
        QVERIFY(extractPayloadInto(directory.path(), {FirmwareBin}, true));
        // The build's own libraries still come out; the strict extraction fails all the same.
        // (The test's library is registered here, so it is among them.)
        QStringList expected = extractedLines({dfuToolFileName});
        for (const QString &name : carriedToolLibraries())
            expected << (name == "libexample.dll"
                             ? QStringLiteral("info: Failed to extract  \"libexample.dll\"")
                             : extractedLines({name}).first());
        expected << extractedLines({"firmware.bin"});
        QCOMPARE(log.lines(), expected);
        QCOMPARE(QFileInfo(existing).size(), 3);
    }

    void makeExecutableOfMissingFile()
    {
        LogCapture log;
        QVERIFY(!makeExecutable(QStringLiteral("/nonexistent/dfu-util")));
        QCOMPARE(log.lines(),
                 QStringList{"warning: Failed to mark file (doesn't exist) as executable: "
                             "\"/nonexistent/dfu-util\""});
    }

    void readTextFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("{\r\n}\r\n") << "{\r\n}\r\n";
        // The length is given because a QByteArray built from a plain literal would stop at the
        // NUL: 3 + 1 + 3 = 7 bytes go in, and the text read back ends before the NUL.
        QTest::newRow("NUL in the middle") << QByteArray("abc\0def", 7) << "abc";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("utf-8") << QByteArray("\xc3\xa9t\xc3\xa9")
                               << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
    }
    void readTextFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(content);
        file.close();
        // The leading :: is needed, since this slot has the same name and hides the free function.
        QCOMPARE(::readTextFile(file.fileName()), text);
    }

    void readTextFileRaisesForMissingFile()
    {
        try {
            ::readTextFile(QStringLiteral("/nonexistent/settings.json"));
            QFAIL("no error raised");
        } catch (const QString &error) {
            QCOMPARE(error, QStringLiteral("Couldn't open file: /nonexistent/settings.json"));
        }
    }
};

// Not the common test main: that makes the work directory, which these tests make themselves.
int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which loads the platform plugin. A value
    // given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    TestPayload test;
    // The exit code is the number of failed tests, so 0 means success.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_payload.moc"
