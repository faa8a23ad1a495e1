// The whole program in this process, started as "velmora-upgrade -s -l" against the simulated
// device: a user clicks the install button and follows the upgrade in the window, the log window
// and on standard error, then presses Q.

#include "app/program.h"
#include "common/streamcapture.h"
#include "flow/upgradeflow.h"
#include "log/logwindow.h"
#include "log/logwindowdialog.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "worker/deviceworker.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

using Step = UpgradeFlow::Step;

namespace {

// What the user sees right after each signal of the flow.
struct Seen
{
    QString signal;
    QString status;
    bool buttonEnabled = false;
    bool barVisible = false;
    // Recorded even while the bar is hidden; the comparison uses it only when barVisible is set.
    QString barText;
};

// Reduces a label's rich text to what can be read: the document drops the markup, and simplified()
// turns line breaks and runs of blanks into single blanks. "<b>K20</b>  found" becomes "K20
// found".
QString plain(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText().simplified();
}

// The lines of text in which each of the wanted lines occurs, in order; fails on the first missing.
void expectInOrder(const QStringList &lines, const QStringList &wanted, const char *where)
{
    // Where the search stands; it never goes back. For the lines a, x, b the wanted a, b are found
    // at 0 and 2, while for b, a the search for a runs from 2 to the end, 3, and fails. Other
    // lines in between are allowed.
    int at = 0;
    for (const QString &line : wanted) {
        while (at < lines.size() && lines[at] != line)
            ++at;
        QVERIFY2(
            at < lines.size(),
            qPrintable(
                QStringLiteral("%1: missing or out of order: %2").arg(QLatin1String(where), line)));
    }
}

} // namespace

// The test functions share one running program and depend on their order: each goes on from the
// device, window and log the one before it left behind.
class TestWholeApplication : public QObject
{
    Q_OBJECT

    std::unique_ptr<Program> program;
    // Holds the simulator's state and the saved log, and has to last as long as the program, which
    // keeps running the simulator on it.
    QTemporaryDir scratch;
    std::unique_ptr<StderrCapture> standardError;
    QVector<Seen> seen;

    QTextBrowser *logText() const
    {
        return program->logWindow()->logDialog()->findChild<QTextBrowser *>(
            QStringLiteral("textArea"));
    }

    // Changes the simulated device behind the program's back, by running the simulator script
    // directly. The script inherits the state folder set in initTestCase(), so the program's next
    // tool run meets the new device. False if the script does not start, takes over 20 s or exits
    // with an error.
    bool selectConfiguration(const QString &name) const
    {
        QProcess configure;
        configure.start(QStringLiteral(SIMULATOR_DIR "/dfu-util_simulator.sh"),
                        {"--dfu-util-command", "setup_prepared_config", name});
        return configure.waitForFinished(20000) && configure.exitCode() == 0;
    }

    // What the simulated device holds now. Empty if the file cannot be read, so a caller must rule
    // out an empty result before comparing two of them.
    QByteArray simulatedFlash() const
    {
        QFile flash(scratch.filePath(QStringLiteral("simulator/flash.bin")));
        return flash.open(QIODevice::ReadOnly) ? flash.readAll() : QByteArray();
    }

    QStringList standardErrorLines()
    {
        return QString::fromLocal8Bit(standardError->written()).split(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
#ifdef Q_OS_WIN
        QSKIP("the whole program in simulator mode: the simulator is a bash script, and Wine has "
              "no Windows bash on PATH to run it");
#endif
        QVERIFY(scratch.isValid());
        // Set before the first run of the script, here or by the program, since processes take
        // over the environment when they start. simulatedFlash() relies on the same subfolder
        // name.
        qputenv("VELMORA_SIMULATOR_STATE", scratch.filePath("simulator").toUtf8());
        qputenv("VELMORA_SIMULATOR_FAST_PROGRESS", "1");
        QProcess configure;
        configure.start(QStringLiteral(SIMULATOR_DIR "/dfu-util_simulator.sh"),
                        {"--dfu-util-command", "setup_prepared_config", "default"});
        QVERIFY(configure.waitForFinished(20000));
        QCOMPARE(configure.exitCode(), 0);

        // In place before the program is set up, so that the messages of the start-up are captured
        // too.
        standardError = std::make_unique<StderrCapture>();
        QVERIFY(standardError->isActive());

        program = std::make_unique<Program>(*qApp);
        program->setUp();
        QVERIFY(program->window());
        QVERIFY(program->flow());
        // Generic in the signal's type, because the signals do not all share one pointer type. The
        // list below deduces a single type from its first pair; a signal with other parameters
        // needs a call of its own.
        const auto record = [this](auto signal, const char *name) {
            const QString signalName = QLatin1String(name);
            // Connected after the window's reactions, so this sees their result.
            connect(program->flow(), signal, this, [this, signalName] {
                MainWindow *window = program->window();
                seen.append({signalName, plain(window->statusLabel()->text()),
                             window->installButton()->isEnabled(),
                             window->progressBar()->isVisible(), window->progressBar()->format()});
            });
        };
        record(&UpgradeFlow::sig_DeviceConnected, "DeviceConnected");
        for (const auto &[signal, name] :
             {std::pair{&UpgradeFlow::sig_UpgradeImpossible, "UpgradeImpossible"},
              {&UpgradeFlow::sig_UpgradePossible, "UpgradePossible"},
              {&UpgradeFlow::sig_DifferingRevision, "DifferingRevision"},
              {&UpgradeFlow::sig_DoDownload, "DoDownload"},
              {&UpgradeFlow::sig_Downloading, "Downloading"},
              {&UpgradeFlow::sig_DeviceRestarting, "DeviceRestarting"},
              {&UpgradeFlow::sig_UploadingVerifying, "UploadingVerifying"},
              {&UpgradeFlow::sig_FwMatches, "FwMatches"},
              {&UpgradeFlow::sig_FwDiffers, "FwDiffers"}})
            record(signal, name);
    }

    // Runs first. Another product that reports the K20's serial takes its place while the
    // upgrade is offered: the listing cannot tell, the click reads the identity again, and
    // nothing is written into the other product, which is then read and refused.
    void sameSerialOtherProductGetsNoDownload()
    {
        MainWindow *window = program->window();
        QTRY_VERIFY_WITH_TIMEOUT(window->installButton()->isEnabled(), 30000);
        QVERIFY(selectConfiguration(QStringLiteral("other_product_same_serial")));
        const QByteArray otherFlash = simulatedFlash();
        // Two unreadable files would compare equal further down and prove nothing.
        QVERIFY(!otherFlash.isEmpty());
        // Listed meanwhile as the same device.
        QTest::qWait(1200);
        QVERIFY(window->installButton()->isEnabled());
        QTest::mouseClick(window->installButton(), Qt::LeftButton);
        // value(0) gives null for an empty configuration, so the wait simply goes on between
        // states.
        QTRY_COMPARE_WITH_TIMEOUT(program->flow()->configuration().values().value(0),
                                  program->flow()->state(Step::B8), 30000);
        QVERIFY(!window->installButton()->isEnabled());
        QCOMPARE(int(program->flow()->device().device_type), 3);
        QVERIFY(simulatedFlash() == otherFlash);
        QVERIFY(logText()->toPlainText().contains("Dropped the download request"));
        // The user unplugs it and connects the K20 again.
        QVERIFY(selectConfiguration(QStringLiteral("no_device")));
        // The flow must have noticed the loss before the K20 returns; a quick exchange could pass
        // as the same device still being connected.
        QTRY_COMPARE_WITH_TIMEOUT(program->flow()->configuration().values().value(0),
                                  program->flow()->state(Step::B1), 30000);
        QTest::qWait(1200);
        // Cleared before the K20 is selected: the next test needs its DeviceConnected, and nothing
        // from the refused product may remain in the record.
        seen.clear();
        QVERIFY(selectConfiguration(QStringLiteral("default")));
    }

    void clickAndFollowTheUpgrade()
    {
        MainWindow *window = program->window();
        // The K20 was selected at the end of the previous test and may not have been listed or
        // read yet.
        QTRY_VERIFY_WITH_TIMEOUT(window->installButton()->isEnabled(), 30000);
        QCOMPARE(plain(window->statusLabel()->text()),
                 QStringLiteral("Connected to a K20 with firmware version 2.3.0"));
        QVERIFY(!window->progressBar()->isVisible());

        QTest::mouseClick(window->installButton(), Qt::LeftButton);
        QTRY_VERIFY(window->progressBar()->isVisible());
        QCOMPARE(window->progressBar()->format(), QStringLiteral("Upgrading firmware"));
        QVERIFY(!window->installButton()->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(window->progressBar()->format(),
                                  QStringLiteral("Done. Disconnect USB cable."), 90000);
        QVERIFY(window->progressBar()->isVisible());
        QCOMPARE(window->progressBar()->value(), window->progressBar()->maximum());
        QCOMPARE(plain(window->statusLabel()->text()),
                 QStringLiteral("Connected to a K20 with firmware version 2.4.1"));
        QCOMPARE(program->flow()->configuration().values().value(0),
                 program->flow()->state(Step::B6));

        const QString noDevice =
            QStringLiteral("The USB cable must have a 'Type B' plug and a 'Type A' plug.");
        // One line of text for each recorded signal. A hidden bar contributes an empty text, which
        // is why the expected lines with "bar hidden " end in a blank.
        QStringList road;
        for (const Seen &step : seen)
            road << QStringLiteral("%1 | %2 | button %3 | bar %4 %5")
                        .arg(step.signal, step.status, step.buttonEnabled ? "on" : "off",
                             step.barVisible ? "shown" : "hidden",
                             step.barVisible ? step.barText : QString());
        const QStringList expected = {
            "DeviceConnected | Connected to a K20. | button off | bar hidden ",
            "UpgradePossible | Connected to a K20. | button on | bar hidden ",
            "DifferingRevision | Connected to a K20 with firmware version 2.3.0 | button on | bar "
            "hidden ",
            // The click asks; the bar shows once the flow reports the download, over a button
            // that is disabled.
            "DoDownload | Connected to a K20 with firmware version 2.3.0 | button on | bar hidden ",
            "Downloading | Connected to a K20 with firmware version 2.3.0 | button off | bar shown "
            "Upgrading firmware",
            // Written: the device restarts and is read again.
            "DeviceRestarting | Firmware written. The K20 is restarting: keep it connected until "
            "it has been checked. | button off | bar hidden ",
            "DeviceConnected | Connected to a K20. | button off | bar hidden ",
            "UploadingVerifying | Connected to a K20. | button off | bar shown Uploading & "
            "verifying",
            "FwMatches | Connected to a K20 with firmware version 2.4.1 | button off | bar shown "
            "Done. Disconnect USB cable."};
        // The road may start before the device shows up, with the no-device status.
        const int first = road.indexOf(expected.first());
        // indexOf() gives -1 when the device never showed up, and mid(-1) would not give a
        // meaningful tail to compare. From first on the road must match completely: an extra,
        // missing or repeated signal fails, and only no-device reports may come before it.
        QVERIFY2(first >= 0, qPrintable(road.join('\n')));
        QVERIFY2(road.mid(first) == expected, qPrintable(road.join(QLatin1Char('\n'))));
        for (int i = 0; i < first; ++i)
            QVERIFY(road[i].startsWith("UpgradeImpossible | " + noDevice));
    }

    void logWindowAndStandardErrorShowTheRoad()
    {
        // The window shows info messages bare and debug messages with a prefix. The inner quotes
        // belong to the text, as they do when a QString is streamed to qDebug().
        const QStringList roadInWindow = {
            "Starting sm_A",
            "Debug: \"SM_B: entered B2: Conn. to (DFU-SE) dev. with diff. FW rev.\"",
            "Install clicked",
            "Debug: \"SM_B: /sig_DoDownload\"",
            "Debug: \"SM_A: /sig_FwDownloading\"",
            "Debug: \"SM_A: /sig_FwDownloaded\"",
            "Debug: \"SM_B: entered B5: Waiting for dev. after download\"",
            "Debug: \"SM_B: entered B4: Uploading and verifying FW\"",
            "Debug: \"SM_A: /sig_FwUploading\"",
            "Debug: Uploaded FW matches",
            "Debug: \"SM_B: entered B6: FW in dev. matches\""};
        // Standard error has the prefix on info messages as well, followed by the message's
        // context: "Install clicked" becomes "Info: Install clicked ((null):0, (null))". This
        // expects a build in which Qt records no file, line or function for a message.
        QStringList roadOnStandardError;
        for (const QString &line : roadInWindow)
            roadOnStandardError << (line.startsWith("Debug: ") ? line : "Info: " + line) +
                                       " ((null):0, (null))";

        const QString windowText = logText()->toPlainText();
        const QStringList windowLines = windowText.split('\n');
        expectInOrder(windowLines, roadInWindow, "log window");
        // Set-up's first lines go to the default output: the option report and the font line.
        QVERIFY(!windowText.contains("Initial value of 'simulator::use'"));
        QVERIFY(!windowText.contains("Load/set default font"));
        QCOMPARE(windowLines.first(),
                 QStringLiteral("Will use simulator (i.e. option 'use_simulator)."));

        expectInOrder(standardErrorLines(), roadOnStandardError, "standard error");

        // Saving writes what the window shows.
        LogWindowDialog *dialog = program->logWindow()->logDialog();
        const QString saved = scratch.filePath("logfile.txt");
        // Replaces the question for a file name, so that the click below does not wait for a user.
        // The file can be read straight after the click, which saves before it returns.
        dialog->askSaveFileName = [saved](QWidget *, const QString &, const QString &,
                                          const QString &) { return saved; };
        dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList savedLines = QString::fromLocal8Bit(file.readAll()).split('\n');
        // Line for line the same, so even one additional line break at the end of the file would
        // fail here, as split() would give one more, empty line.
        QCOMPARE(savedLines, windowLines);
        expectInOrder(savedLines, roadInWindow, "saved log");
    }

    // Q first takes the message handler back and then stops the worker. Messages from then on
    // reach standard error in their bare form and no longer the log window, whose number of lines
    // must therefore stay the same.
    void quitWithQ()
    {
        const int windowLines = logText()->document()->blockCount();
        QTest::keyClick(program->window(), Qt::Key_Q);
        // No waiting here: the key press is handled within keyClick(), and the worker has to be
        // finished when that returns. The state machine stops through the event loop, hence the
        // wait for the flow.
        QVERIFY(program->worker()->isFinished());
        QTRY_VERIFY(!program->flow()->isRunning());
        qInfo() << "after Q";
        // Delivers whatever may still be queued for the log window, so that a late line would be
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(logText()->document()->blockCount(), windowLines);
        const QStringList err = standardErrorLines();
        // contains() compares whole lines. A match without prefix and context shows that the
        // message was written after the handler had been reset.
        QVERIFY(err.contains("Msg-handler reset"));
        QVERIFY(err.contains("Trying to stop sm_A"));
        QVERIFY(err.indexOf("Msg-handler reset") < err.indexOf("Trying to stop sm_A"));
        QVERIFY(err.contains("after Q"));
    }

    // The shutdown's waits happen out of sight: the window is gone before its pause begins.
    void cleanupTestCase()
    {
        // Nothing to shut down when the start-up was skipped or failed.
        if (!program)
            return;
        // Q stopped the worker but left the window open, so its disappearance below is the work of
        // shutDown().
        QVERIFY(program->window()->isVisible());
        // Static, because a message handler is a plain function pointer and its lambda can capture
        // nothing. It starts as true so that the test also fails if the message about the pause
        // never comes.
        static bool visibleDuringPause = true;
        static QtMessageHandler previous = nullptr;
        // A QPointer becomes null when the window is deleted, so the handler may ask after it at
        // any point of the shutdown.
        static QPointer<MainWindow> window;
        window = program->window();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (text == QLatin1String("Waiting 2 s before deleting objects"))
                    visibleDuringPause = window && window->isVisible();
                if (previous)
                    previous(type, context, text);
            });
        QCOMPARE(program->shutDown(0), 0);
        // Taken out again before the check, so that QtTest's own messages no longer pass through
        // the lambda.
        qInstallMessageHandler(previous);
        QVERIFY(!visibleDuringPause);
        standardError.reset();
    }
};

// Has its own main() because two command lines are needed: the application gets the options of the
// simulated start, while QtTest gets the real arguments, such as the names of test functions to
// run.
int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sends the standard paths to Qt's test locations, so that the run neither reads nor changes
    // the user's own settings files there.
    QStandardPaths::setTestModeEnabled(true);
    // QApplication keeps a reference to the count and the pointer to the arguments, so both have
    // to live as long as it does. The count leaves out the closing null pointer.
    int appArgc = 3;
    char name[] = "velmora-upgrade", simulator[] = "-s", logWindowOption[] = "-l";
    char *appArgv[] = {name, simulator, logWindowOption, nullptr};
    QApplication application(appArgc, appArgv);
    // Declared after the application and therefore destroyed before it: the Program it owns must
    // not outlive the QApplication.
    TestWholeApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wholeapplication.moc"
