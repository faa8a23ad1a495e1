/*
 * Tests how the signals of an UpgradeFlow turn into what the main window shows: status line,
 * install button and progress bar. A Fixture builds a window and an idle flow and joins them
 * through connectPresentation(); a test then fills the fixture's DeviceInfo, emits signals by name
 * and compares the widgets with expected texts. Order counts, since a device must be set before
 * sig_DeviceConnected carries it and a later signal may overwrite what an earlier one showed.
 * Further tests cover clicks, start-up problems, escaping of device text, missing labels and a
 * window destroyed before its flow.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "base/platform.h"
#include "dfu/deviceproblem.h"
#include "flow/upgradeflow.h"
#include "identity/productinfo.h"
#include "ui/flowpresentation.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>

#include <memory>

namespace {

// Stands before noDevice, which is built from it: constants of one file are initialised in the
// order of their definition. The line break belongs to the text, because the label's text is
// compared character by character.
const QString span = QStringLiteral("<span style=\"color:#000000; font-size:9pt\">\r\n");
const QString noDevice =
    span + QStringLiteral("The USB cable must have a 'Type B' plug and a 'Type A' plug.</span>");

// An empty name is allowed and gives "Connected to a .", the text expected for a type without
// catalogue entry.
QString connected(const QString &name)
{
    return span + QStringLiteral("Connected to a ") + name + QStringLiteral(".</span>");
}

// The revision goes in as given, so a test with markup in it must pass the escaped form,
// "&lt;b&gt;" for "<b>".
QString withRevision(const QString &name, const QString &revision)
{
    return span + QStringLiteral("Connected to a ") + name +
           QStringLiteral(" with firmware version ") + revision + QStringLiteral("</span>");
}

QString unknownRevision(const QString &name)
{
    return span + QStringLiteral("Connected to a ") + name +
           QStringLiteral(" with unknown firmware version.</span>");
}

// A label text of the embedded settings with its values filled in, as the status line shows it
// (the device's values escaped for the rich-text templates).
QString embeddedStatus(const char *id, const QStringList &values = QStringList())
{
    // Loaded on the first call and shared by the later ones, so the many table rows do not parse
    // the file again.
    static const GuiSettings settings =
        loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
    QString text = labelText(settings, QString::fromLatin1(id));
    // Placeholders count from 1: {"K20", "2.5.0"} puts K20 for %1 and then 2.5.0 for %2. As %1 is
    // filled first, a value must not contain a later placeholder itself.
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), values.at(i).toHtmlEscaped());
    return text;
}

// The embedded text of a label whose advice names the system's own means: Windows shows its own
// label (tests/ui/tst_statusline.cpp checks that choice for every system).
QString embeddedSystemStatus(const char *id)
{
    // The id is copied so that the suffix can be added; the copy lives until embeddedStatus() has
    // returned and keeps the pointer passed below valid.
    QByteArray systemId(id);
    if (compiledPlatform() == Platform::Windows)
        systemId += "_windows";
    return embeddedStatus(systemId.constData());
}

// What a bar shows; format empty: not checked.
struct Bar
{
    bool visible;
    QString format;
    int value; // -1: not checked
    // Independent of visible: a bar hidden in mid-run is expected as not visible but still
    // running.
    bool running;
};

} // namespace

// Test data travels through QVariant, so a type used with addColumn() and QFETCH() has to be known
// to the meta-type system. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Bar)

// A window built from the embedded settings and a flow without worker, wired as start-up wires
// them. The flow is not started: the tests emit its signals as its states would.
struct Fixture
{
    // Settings that are not valid are replaced by the embedded ones, so a plain "Fixture f" runs
    // on the real texts while a test of special labels passes its own parsed JSON.
    explicit Fixture(const GuiSettings &settings = GuiSettings())
    {
        context.settings = settings.valid
                               ? settings
                               : loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
        // The upgrade target of all tests here: type 140, which the status texts name K20, and
        // revision 2.5.0. A device with type 43 is therefore another product, one with revision
        // "1.0" an upgrade candidate.
        context.desiredType = 140;
        context.desiredRevision = QStringLiteral("2.5.0");
        window.reset(createMainWindow(context, nullptr, false));
        flow = std::make_unique<UpgradeFlow>(nullptr, context.desiredType, context.desiredRevision);
        // Has to come last, when both objects exist. It gets plain pointers; ownership stays with
        // the two unique_ptr members.
        connectPresentation(flow.get(), window.get());
    }
    // The device that "sig_DeviceConnected" carries.
    void device(int type, const QString &revision)
    {
        deviceInfo.valid = true;
        deviceInfo.otp.valid = true;
        deviceInfo.otp.product.type = std::uint8_t(type);
        deviceInfo.device_type = std::uint8_t(type);
        deviceInfo.FW_revision = revision;
    }
    // A device whose identity block is blank, unusable or names no catalogue product.
    void refusedIdentity(bool blank, int typeByte)
    {
        // Goes first, because it marks the identity as valid and the lines below take that back.
        // deviceInfo.valid stays true: the device itself was found, just its identity block cannot
        // be used.
        device(typeByte, QString());
        deviceInfo.otp.blank = blank;
        deviceInfo.otp.valid = false;
        deviceInfo.otp.product = ProductInfo(std::uint8_t(typeByte), 0, 0, 0);
        // Taken from the product and not from typeByte, so that the two fields agree whatever
        // ProductInfo makes of the byte.
        deviceInfo.device_type = deviceInfo.otp.product.type;
    }
    // Signal names; "sig_DeviceProblem:N" and "sig_CheckNotCompleted:N" emit that signal with
    // the problem N, "sig_DeviceConnected" carries the fixture's device.
    void emitSignals(const QStringList &signalNames)
    {
        for (const QString &name : signalNames) {
            if (name.startsWith(QStringLiteral("sig_DeviceProblem:"))) {
                // The part after the colon is the enum's number: "sig_DeviceProblem:1" gives 1,
                // access denied, and "sig_DeviceProblem:0" reports that the problem has cleared.
                emit flow->sig_DeviceProblem(
                    DeviceProblem(name.section(QLatin1Char(':'), 1).toInt()));
                continue;
            }
            if (name.startsWith(QStringLiteral("sig_CheckNotCompleted:"))) {
                emit flow->sig_CheckNotCompleted(
                    ReadBackProblem(name.section(QLatin1Char(':'), 1).toInt()));
                continue;
            }
            if (name == QLatin1String("sig_DeviceConnected")) {
                emit flow->sig_DeviceConnected(deviceInfo);
                continue;
            }
            // Signals can be invoked by name like slots. The direct call runs directly connected
            // receivers before it returns, so the next signal meets their result. A misspelt name
            // makes invokeMethod() return false and fails the test with that name.
            QVERIFY2(QMetaObject::invokeMethod(flow.get(), qPrintable(name), Qt::DirectConnection),
                     qPrintable(name));
        }
    }
    // Lets the events of a click be handled, the window's own reactions to it included.
    static void settle()
    {
        bool handled = false;
        // The flag is set from the event loop and not by this call, so the wait below cannot end
        // before the loop has turned. Reactions that the window or a test has queued get their
        // chance to run.
        QTimer::singleShot(0, [&handled] { handled = true; });
        QTRY_VERIFY(handled);
    }
    // Needs a living window with a status line. withoutStatusLineNothingIsWritten() has a null
    // label and destroyedWindowIsLeftAlone() no window, so neither may call this.
    QString status() const { return window->statusLabel()->text(); }
    ProgressBar *bar() const { return window->progressBar(); }

    GuiContext context;
    DeviceInfo deviceInfo;
    std::unique_ptr<MainWindow> window;
    // Declared last and so destroyed first: the flow goes before the window it is joined to, and
    // context and deviceInfo outlive both.
    std::unique_ptr<UpgradeFlow> flow;
};

class TestFlowPresentation : public QObject
{
    Q_OBJECT

private slots:
    void stateTable_data();
    void stateTable();
    void upgradeRoad();
    void barHiddenInB1KeepsRunningUnseen();
    void clickStartsDownloadThroughTheFlow();
    void answerAfterTheClickStillCounts();
    void clickWithoutDownloadGivesTheStepBack_data();
    void clickWithoutDownloadGivesTheStepBack();
    void refusals_data();
    void refusals();
    void startupProblemSticks_data();
    void startupProblemSticks();
    void closingNoticeStays();
    void deviceTextIsEscaped_data();
    void deviceTextIsEscaped();
    void plainTemplateShowsDeviceTextAsPlainText();
    void missingStatusTextWarnsAndEmpties();
    void withoutStatusLineNothingIsWritten();
    void destroyedWindowIsLeftAlone();
};

// Each row names a device, the signals to replay on a new window and what must be seen after the
// last of them. The signals in between are not checked here; upgradeRoad() looks at the steps one
// by one.
void TestFlowPresentation::stateTable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<Bar>("bar");

    const QString k20 = QStringLiteral("K20");
    // The lists grow out of one another, so a row passes through the earlier steps as a real run
    // would: b2 is b1, the device's arrival and the two signals of the offer, four in all, and b3
    // below adds request and start of the download.
    const QStringList b1 = {"sig_UpgradeImpossible"};
    const QStringList leaveB1 = b1 + QStringList{"sig_DeviceConnected"};
    const QStringList b2 = leaveB1 + QStringList{"sig_UpgradePossible", "sig_DifferingRevision"};
    const QStringList b4 = leaveB1 + QStringList{"sig_UploadingVerifying"};
    const QStringList b7 = b4 + QStringList{"sig_UpgradePossible", "sig_FwDiffers"};
    // Compares only that the bar is neither visible nor running; text and value are left open by
    // "" and -1.
    const Bar hidden{false, QString(), -1, false};

    QTest::newRow("B1 no device") << 140 << "" << b1 << noDevice << false << hidden;
    QTest::newRow("leaving B1") << 140 << "1.0" << leaveB1 << connected(k20) << false << hidden;
    QTest::newRow("leaving B1, type without catalogue entry")
        << 7 << "1.0" << leaveB1 << connected(QString()) << false << hidden;
    QTest::newRow("B2 other revision")
        << 140 << "1.0" << b2 << withRevision(k20, "1.0") << true << hidden;
    QTest::newRow("B2 no revision") << 140 << "" << b2 << unknownRevision(k20) << true << hidden;
    // sig_UpgradeImpossible arrives although a device is connected. The signal after it must write
    // the device's line again, or the no-device hint would stay. The blank identity shows as "N/A"
    // and the button remains disabled.
    QTest::newRow("B9 blank OTP") << 0 << ""
                                  << leaveB1 + QStringList{"sig_UpgradeImpossible",
                                                           "sig_DifferingRevision"}
                                  << unknownRevision("N/A") << false << hidden;
    // Type 43 is not the wanted 140, so no upgrade is offered. The revision "3.0" is known but not
    // part of the text for this step.
    QTest::newRow("B8 other product") << 43 << "3.0" << leaveB1 + QStringList{"sig_InvalidProduct"}
                                      << connected("Q7") << false << hidden;
    const QStringList b3 = b2 + QStringList{"sig_DoDownload", "sig_Downloading"};
    const Bar downloading{true, "Upgrading firmware", 0, true};
    // Turns the enum into the text form that emitSignals() takes apart again, because a row
    // carries its signals as strings.
    const auto problem = [](DeviceProblem p) {
        return QStringLiteral("sig_DeviceProblem:%1").arg(int(p));
    };

    // The bar shows "Upgrading firmware" only once the flow reports the download, and the button
    // it covers is disabled.
    QTest::newRow("B2 click, no answer yet") << 140 << "1.0" << b2 + QStringList{"sig_DoDownload"}
                                             << withRevision(k20, "1.0") << true << hidden;
    // The status line keeps the offer's text during the download; only button and bar change.
    QTest::newRow("B3 download running")
        << 140 << "1.0" << b3 << withRevision(k20, "1.0") << false << downloading;
    // The request alone changes nothing: without sig_Downloading the step's own presentation
    // stays.
    QTest::newRow("click without device (A key)")
        << 140 << "" << b1 + QStringList{"sig_DoDownload"} << noDevice << false << hidden;
    // Going back to B1 hides the bar and replaces its text but does not stop it. Its value is left
    // open with -1, since progress goes on unseen.
    QTest::newRow("B3 device gone: back in B1")
        << 140 << "1.0" << b3 + QStringList{"sig_UpgradeImpossible"} << noDevice << false
        << Bar{false, "This text should not be visible!", -1, true};
    // Here the bar is stopped as well as hidden, unlike on the way back to B1. Its text is not
    // checked.
    QTest::newRow("B5 device restarting")
        << 140 << "1.0" << b3 + QStringList{"sig_DeviceRestarting"}
        << embeddedStatus("status_restarting", {k20}) << false << Bar{false, "", -1, false};
    QTest::newRow("B10 device not back")
        << 140 << "1.0" << b3 + QStringList{"sig_DeviceRestarting", "sig_DeviceNotBack"}
        << embeddedStatus("status_notBack") << false << Bar{false, "", -1, false};
    // sig_UpgradePossible comes before the failure, so the button is enabled and the user can try
    // again.
    QTest::newRow("B11 download failed")
        << 140 << "1.0" << b3 + QStringList{"sig_UpgradePossible", "sig_DownloadFailed"}
        << embeddedStatus("status_downloadFailed") << true << Bar{false, "", -1, false};
    // The failure text stays while the second attempt runs, because the start of a download does
    // not write the status line. The bar begins at 0 again.
    QTest::newRow("B11 tried again")
        << 140 << "1.0"
        << b3 + QStringList{"sig_UpgradePossible", "sig_DownloadFailed", "sig_DoDownload",
                            "sig_Downloading"}
        << embeddedStatus("status_downloadFailed") << false << downloading;
    // The work copy of the image was changed: nothing is written, the bar stops and the window
    // says to start the program again.
    QTest::newRow("B14 program files changed")
        << 140 << "1.0" << b3 + QStringList{"sig_UpgradeImpossible", "sig_ProgramFilesChanged"}
        << embeddedStatus("status_programFilesChanged") << false
        << Bar{false, "This text should not be visible!", -1, false};
    // The read-back gave no verdict: the window says why, and the bar stops unseen.
    const auto notCompleted = [&b4](ReadBackProblem p) {
        return b4 + QStringList{"sig_UpgradeImpossible",
                                QStringLiteral("sig_CheckNotCompleted:%1").arg(int(p))};
    };
    QTest::newRow("B13 device not read")
        << 140 << "2.5.0" << notCompleted(ReadBackProblem::DeviceNotRead)
        << embeddedStatus("status_checkNotRead") << false
        << Bar{false, "This text should not be visible!", -1, false};
    QTest::newRow("B13 no space for the read-back file")
        << 140 << "2.5.0" << notCompleted(ReadBackProblem::NoSpaceForFile)
        << embeddedSystemStatus("status_checkNoSpace") << false
        << Bar{false, "This text should not be visible!", -1, false};
    // The status line still shows the plain connection text: the revision is added when the check
    // has ended, as in the next row.
    QTest::newRow("B4 verifying") << 140 << "2.5.0" << b4 << connected(k20) << false
                                  << Bar{true, "Uploading & verifying", 0, true};
    QTest::newRow("B6 matches") << 140 << "2.5.0" << b4 + QStringList{"sig_FwMatches"}
                                << withRevision(k20, "2.5.0") << false
                                << Bar{true, "Done. Disconnect USB cable.", 100, false};
    // A failed check hides the bar, sets it back to 0 and enables the button, so that the row
    // after this one can install again from the same step.
    QTest::newRow("B7 check failed")
        << 140 << "2.5.0" << b7 << embeddedStatus("status_checkFailed", {k20, "2.5.0"}) << true
        << Bar{false, "FW differs", 0, false};
    QTest::newRow("B7 install again")
        << 140 << "2.5.0" << b7 + QStringList{"sig_DoDownload", "sig_Downloading"}
        << embeddedStatus("status_checkFailed", {k20, "2.5.0"}) << false << downloading;
    // The match has already stopped the bar at 100. Unplugging hides it and changes the text but
    // leaves the value, which is why 100 is expected from a hidden bar.
    QTest::newRow("B6 unplugged") << 140 << "2.5.0"
                                  << b4 + QStringList{"sig_FwMatches", "sig_UpgradeImpossible"}
                                  << noDevice << false
                                  << Bar{false, "This text should not be visible!", 100, false};

    // A device the tool sees but cannot use: the problem shows over the step, and the step's
    // own presentation comes back when it clears.
    QTest::newRow("no access") << 140 << ""
                               << b1 + QStringList{problem(DeviceProblem::AccessDenied)}
                               << embeddedSystemStatus("status_noAccess") << false << hidden;
    QTest::newRow("busy") << 140 << "" << b1 + QStringList{problem(DeviceProblem::Busy)}
                          << embeddedStatus("status_busy") << false << hidden;
    QTest::newRow("two devices") << 140 << ""
                                 << b1 + QStringList{problem(DeviceProblem::MultipleDevices)}
                                 << embeddedStatus("status_multipleDevices") << false << hidden;
    QTest::newRow("read failed") << 140 << ""
                                 << b1 + QStringList{problem(DeviceProblem::ReadFailed)}
                                 << embeddedStatus("status_readFailed") << false << hidden;
    QTest::newRow("temporary folder full while reading")
        << 140 << "" << b1 + QStringList{problem(DeviceProblem::NoSpaceForFile)}
        << embeddedStatus("status_readNoSpace") << false << hidden;
    // Entering B1 would normally write the no-device hint; while a problem is reported its text
    // has to win.
    QTest::newRow("problem stays while B1 is entered again")
        << 140 << "" << b1 + QStringList{problem(DeviceProblem::AccessDenied)} + b1
        << embeddedSystemStatus("status_noAccess") << false << hidden;
    QTest::newRow("problem cleared in B1: no-device hint")
        << 140 << ""
        << b1 + QStringList{problem(DeviceProblem::AccessDenied), problem(DeviceProblem::None)}
        << noDevice << false << hidden;
    // A problem covers only the status text. The button keeps the state of the step below, enabled
    // in this row and disabled in the B1 rows.
    QTest::newRow("problem over the offer")
        << 140 << "1.0" << b2 + QStringList{problem(DeviceProblem::Busy)}
        << embeddedStatus("status_busy") << true << hidden;
    QTest::newRow("problem cleared: offer back")
        << 140 << "1.0"
        << b2 + QStringList{problem(DeviceProblem::Busy), problem(DeviceProblem::None)}
        << withRevision(k20, "1.0") << true << hidden;
    // The steps go on while their text is covered. When the problem clears, the latest step must
    // appear, here the offer for "1.0", and not the B1 hint that was covered at first.
    QTest::newRow("step changes under the problem")
        << 140 << "1.0"
        << b1 + QStringList{problem(DeviceProblem::ReadFailed)} +
               QStringList{"sig_DeviceConnected", "sig_UpgradePossible", "sig_DifferingRevision",
                           problem(DeviceProblem::None)}
        << withRevision(k20, "1.0") << true << hidden;
}

void TestFlowPresentation::stateTable()
{
    QFETCH(int, type);
    QFETCH(QString, revision);
    QFETCH(QStringList, signalNames);
    QFETCH(QString, status);
    QFETCH(bool, buttonEnabled);
    QFETCH(Bar, bar);

    Fixture f;
    f.device(type, revision);
    f.emitSignals(signalNames);
    QCOMPARE(f.status(), status);
    // The window's mode and the button itself are compared separately, so that the two cannot
    // drift apart unnoticed.
    QCOMPARE(f.window->downloadMode(), buttonEnabled);
    QCOMPARE(f.window->installButton()->isEnabled(), buttonEnabled);
    // isVisible() is true only if the window is shown as well, whereas isHidden() in other tests
    // asks just whether the bar itself was hidden.
    QCOMPARE(f.bar()->isVisible(), bar.visible);
    if (!bar.format.isEmpty())
        QCOMPARE(f.bar()->format(), bar.format);
    // The event loop does not run between the signals and this check, so a bar that has just
    // started still stands at 0.
    if (bar.value >= 0)
        QCOMPARE(f.bar()->value(), bar.value);
    QCOMPARE(f.bar()->isRunning(), bar.running);
}

// One complete, successful upgrade on a single window, checked after every step. It shows that no
// step leaves something behind that spoils the next.
void TestFlowPresentation::upgradeRoad()
{
    Fixture f;
    // The hint is there before any signal, so the window is never without a text while the flow
    // has yet to report.
    QCOMPARE(f.status(), noDevice);

    f.emitSignals({"sig_UpgradeImpossible"});
    QCOMPARE(f.status(), noDevice);
    QVERIFY(!f.window->installButton()->isEnabled());

    f.device(140, QStringLiteral("1.0"));
    f.emitSignals({"sig_DeviceConnected", "sig_UpgradePossible", "sig_DifferingRevision"});
    QCOMPARE(f.status(), withRevision("K20", "1.0"));
    QVERIFY(f.window->installButton()->isEnabled());
    QVERIFY(f.bar()->isHidden());

    // The first signal is the user's request, the second the flow's answer. The flow was not
    // started, so the test has to emit both.
    f.emitSignals({"sig_DoDownload", "sig_Downloading"});
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->text(), QStringLiteral("Upgrading firmware"));
    QCOMPARE(f.bar()->durationMs(), 60000);
    QVERIFY(!f.window->installButton()->isEnabled());

    f.emitSignals({"sig_DeviceRestarting"});
    QCOMPARE(f.status(), embeddedStatus("status_restarting", {"K20"}));
    QVERIFY(f.bar()->isHidden());
    QVERIFY(!f.bar()->isRunning());
    QVERIFY(!f.window->installButton()->isEnabled());

    // The device returns from its restart with the wanted revision. The data must be changed
    // before the signal, which carries the fixture's current device.
    f.device(140, QStringLiteral("2.5.0"));
    f.emitSignals({"sig_DeviceConnected"});
    QCOMPARE(f.status(), connected("K20"));
    f.emitSignals({"sig_UploadingVerifying"});
    QVERIFY(f.bar()->isVisible());
    // The bar was used for the download before; the check has to start from 0 and not from where
    // that run stopped.
    QCOMPARE(f.bar()->value(), 0);
    QCOMPARE(f.bar()->text(), QStringLiteral("Uploading & verifying"));
    QCOMPARE(f.bar()->durationMs(), 500);
    // 500 ms in ticks of 50 ms make ten ticks for the whole check.
    QCOMPARE(f.bar()->tickIntervalMs(), 50);

    f.emitSignals({"sig_FwMatches"});
    QCOMPARE(f.status(), withRevision("K20", "2.5.0"));
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->value(), 100);
    QCOMPARE(f.bar()->text(), QStringLiteral("Done. Disconnect USB cable."));
    QVERIFY(!f.window->installButton()->isEnabled());
}

void TestFlowPresentation::barHiddenInB1KeepsRunningUnseen()
{
    Fixture f;
    // The spy is attached before the start, so that even a very early end of the short run is
    // counted.
    QSignalSpy finished(f.bar(), &ProgressBar::finished);
    f.bar()->startAutoProgress(QStringLiteral("short"), 0.1);
    f.emitSignals({"sig_UpgradeImpossible"});
    QVERIFY(f.bar()->isHidden());
    QVERIFY(f.bar()->isRunning());
    // The signal has to arrive although the bar is hidden: hiding must not pause the run. The end
    // must not bring the bar back into view either.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QVERIFY(!f.bar()->isRunning());
    QVERIFY(f.bar()->isHidden());
}

void TestFlowPresentation::clickStartsDownloadThroughTheFlow()
{
    Fixture f;
    QSignalSpy download(f.flow.get(), &UpgradeFlow::sig_DoDownload);
    // The flow in B2 answers the request by starting the download.
    QObject::connect(f.flow.get(), &UpgradeFlow::sig_DoDownload, f.flow.get(),
                     &UpgradeFlow::sig_Downloading);
    LogCapture log;

    // No device has been offered yet and the button is disabled, so this click must neither reach
    // the flow nor show the bar.
    QTest::mouseClick(f.window->installButton(), Qt::LeftButton);
    QCOMPARE(download.count(), 0);
    QVERIFY(f.bar()->isHidden());

    f.device(140, QStringLiteral("1.0"));
    f.emitSignals({"sig_DeviceConnected", "sig_UpgradePossible", "sig_DifferingRevision"});
    QTest::mouseClick(f.window->installButton(), Qt::LeftButton);
    QCOMPARE(download.count(), 1);
    Fixture::settle();
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->text(), QStringLiteral("Upgrading firmware"));
    QVERIFY(!f.window->installButton()->isEnabled());
    QCOMPARE(f.status(), withRevision("K20", "1.0"));
    // The capture covers both clicks. One entry means that the click on the disabled button was
    // not logged.
    QCOMPARE(log.texts(QStringLiteral("info")).count(QStringLiteral("Install clicked")), 1);
}

void TestFlowPresentation::answerAfterTheClickStillCounts()
{
    Fixture f;
    // The flow may handle the request only after the click's own emission has returned.
    QObject::connect(f.flow.get(), &UpgradeFlow::sig_DoDownload, f.flow.get(),
                     &UpgradeFlow::sig_Downloading, Qt::QueuedConnection);
    f.device(140, QStringLiteral("1.0"));
    f.emitSignals({"sig_DeviceConnected", "sig_UpgradePossible", "sig_DifferingRevision"});
    QTest::mouseClick(f.window->installButton(), Qt::LeftButton);
    Fixture::settle();
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->format(), QStringLiteral("Upgrading firmware"));
    QVERIFY(f.bar()->isRunning());
    QVERIFY(!f.window->installButton()->isEnabled());
}

// Steps in which the button is disabled and a click leads to no download. The last two columns
// give what must be back on the window afterwards, the same as before the click.
void TestFlowPresentation::clickWithoutDownloadGivesTheStepBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<QString>("status");
    QTest::addColumn<Bar>("bar");

    const QStringList b1 = {"sig_UpgradeImpossible"};
    const QStringList leaveB1 = b1 + QStringList{"sig_DeviceConnected"};
    const Bar hidden{false, QString(), -1, false};
    QTest::newRow("B1 no device") << 140 << "" << b1 << noDevice << hidden;
    // The text has two placeholders: the connected product, Q7 for type 43, and the wanted one,
    // K20 for type 140.
    QTest::newRow("B8 refused") << 43 << "3.0"
                                << leaveB1 + QStringList{"sig_InvalidProduct", "sig_Refused"}
                                << embeddedStatus("status_refusedOtherProduct", {"Q7", "K20"})
                                << hidden;
    // The one row with a visible bar: enabling the button by hand hides it, and it must come back
    // with its text and the value 100.
    QTest::newRow("B6 done: the full bar comes back")
        << 140 << "2.5.0" << leaveB1 + QStringList{"sig_UploadingVerifying", "sig_FwMatches"}
        << withRevision("K20", "2.5.0") << Bar{true, "Done. Disconnect USB cable.", 100, false};
    QTest::newRow("B10 not back") << 140 << "1.0" << leaveB1 + QStringList{"sig_UpgradePossible",
                                                                           "sig_DifferingRevision",
                                                                           "sig_DoDownload",
                                                                           "sig_Downloading",
                                                                           "sig_DeviceRestarting",
                                                                           "sig_DeviceNotBack"}
                                  << embeddedStatus("status_notBack") << hidden;
}

void TestFlowPresentation::clickWithoutDownloadGivesTheStepBack()
{
    QFETCH(int, type);
    QFETCH(QString, revision);
    QFETCH(QStringList, signalNames);
    QFETCH(QString, status);
    QFETCH(Bar, bar);

    Fixture f;
    f.device(type, revision);
    f.emitSignals(signalNames);
    // Lets reactions to the row's own signals finish first; the B10 row already contains a request
    // and a download.
    Fixture::settle();
    // Created after the row's signals on purpose: the B10 list emits sig_DoDownload itself, which
    // would otherwise make the count below 2.
    QSignalSpy download(f.flow.get(), &UpgradeFlow::sig_DoDownload);

    // The A key enables the button by hand; enabling it uncovers it.
    QTest::keyClick(f.window.get(), Qt::Key_A);
    QVERIFY(f.window->installButton()->isEnabled());
    QVERIFY(f.bar()->isHidden());
    // The request goes out, but nothing is connected here that answers it with sig_Downloading, so
    // the window has to return to the step it showed before.
    QTest::mouseClick(f.window->installButton(), Qt::LeftButton);
    QCOMPARE(download.count(), 1);
    // An answer may still come after the click, so the result is judged once the event loop has
    // run.
    Fixture::settle();

    QCOMPARE(f.status(), status);
    QVERIFY(!f.window->installButton()->isEnabled());
    QVERIFY(!f.window->downloadMode());
    QCOMPARE(f.bar()->isVisible(), bar.visible);
    // Holds for each row: the download text must not be on view when no download was reported.
    QVERIFY(!(f.bar()->isVisible() && f.bar()->format() == QStringLiteral("Upgrading firmware")));
    if (!bar.format.isEmpty())
        QCOMPARE(f.bar()->format(), bar.format);
    if (bar.value >= 0)
        QCOMPARE(f.bar()->value(), bar.value);
}

// The four reasons to refuse a device. Columns give the identity to build, the signals, the first
// line as plain text and the complete status text with the reason.
void TestFlowPresentation::refusals_data()
{
    QTest::addColumn<bool>("blank");
    QTest::addColumn<bool>("identityUsable");
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("status");

    const QStringList leaveB1 = {"sig_UpgradeImpossible", "sig_DeviceConnected"};
    const QStringList b8 = leaveB1 + QStringList{"sig_InvalidProduct", "sig_Refused"};
    // A blank device does not come through sig_InvalidProduct but through the signals of B9;
    // sig_Refused then adds the reason in both cases.
    const QStringList b9 =
        leaveB1 + QStringList{"sig_UpgradeImpossible", "sig_DifferingRevision", "sig_Refused"};
    QTest::newRow("other product")
        << false << true << 0x03 << b8 << "Connected to a Kest-10."
        << embeddedStatus("status_refusedOtherProduct", {"Kest-10", "K20"});
    QTest::newRow("blank identity")
        << true << false << 0x00 << b9 << "Connected to a N/A with unknown firmware version."
        << embeddedStatus("status_refusedBlank", {"N/A"});
    // Has the same type byte as the blank row and the same name "N/A". The blank flag and the
    // signals make the difference in the reason shown.
    QTest::newRow("unusable identity") << false << false << 0x00 << b8 << "Connected to a N/A."
                                       << embeddedStatus("status_refusedUnusable", {"N/A"});
    // With an unusable identity, a type missing from the catalogue is named "unknown". The valid
    // identity of type 7 in stateTable_data() gives an empty name instead.
    QTest::newRow("unknown product type")
        << false << false << 0x77 << b8 << "Connected to a unknown."
        << embeddedStatus("status_refusedUnknownType", {"unknown"});
}

void TestFlowPresentation::refusals()
{
    QFETCH(bool, blank);
    QFETCH(bool, identityUsable);
    QFETCH(int, typeByte);
    QFETCH(QStringList, signalNames);
    QFETCH(QString, firstLine);
    QFETCH(QString, status);

    Fixture f;
    // A usable identity needs device(), which marks it valid; refusedIdentity() would clear that
    // flag and lead to another reason.
    if (identityUsable)
        f.device(typeByte, QStringLiteral("3.0"));
    else
        f.refusedIdentity(blank, typeByte);
    f.emitSignals(signalNames);

    QCOMPARE(f.status(), status);
    // The first line is the one shown before the reason was given; a reason follows it.
    QTextDocument document;
    document.setHtml(f.status());
    // The plain text has the markup removed and line breaks as '\n'. Trimming first keeps white
    // space at either end from counting as a line of its own.
    const QStringList lines = document.toPlainText().trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).trimmed(), firstLine);
    QVERIFY(!lines.at(1).trimmed().isEmpty());
    QVERIFY(!f.window->installButton()->isEnabled());
    QVERIFY(f.bar()->isHidden());
}

void TestFlowPresentation::startupProblemSticks_data()
{
    // The enum is carried as int, which QTest can store without a meta-type declaration; the test
    // casts it back.
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("shown");

    // A call with None has to leave the ordinary hint in place.
    QTest::newRow("none: the no-device hint") << int(StartupProblem::None) << noDevice;
    QTest::newRow("no work folder")
        << int(StartupProblem::NoWorkDirectory) << embeddedSystemStatus("status_noWorkDir");
    QTest::newRow("DFU tool cannot run")
        << int(StartupProblem::ToolCannotRun) << embeddedStatus("status_toolCannotRun");
    QTest::newRow("carried firmware unusable")
        << int(StartupProblem::FirmwareUnusable) << embeddedStatus("status_firmwareUnusable");
}

void TestFlowPresentation::startupProblemSticks()
{
    QFETCH(int, problem);
    QFETCH(QString, shown);

    Fixture f;
    // The problem text takes the place of the no-device hint, so from here on each return to a
    // window without device has to show it again.
    showStartupProblem(f.window.get(), static_cast<StartupProblem>(problem));
    QCOMPARE(f.status(), shown);
    f.emitSignals({"sig_UpgradeImpossible"});
    QCOMPARE(f.status(), shown);

    // A device's own steps are shown as ever; leaving them brings the problem back.
    f.device(140, QStringLiteral("1.0"));
    f.emitSignals({"sig_DeviceConnected", "sig_UpgradePossible", "sig_DifferingRevision"});
    QCOMPARE(f.status(), withRevision("K20", "1.0"));
    f.emitSignals({"sig_UpgradeImpossible"});
    QCOMPARE(f.status(), shown);
    QVERIFY(!f.window->installButton()->isEnabled());

    // A blank device's step overwrites the "no device" status of its first signal.
    f.device(0, QString());
    f.emitSignals({"sig_DeviceConnected", "sig_UpgradeImpossible", "sig_DifferingRevision"});
    QCOMPARE(f.status(), unknownRevision("N/A"));

    // The device's problem lies over the start-up problem. When it clears, the start-up text must
    // come back and not the plain hint.
    f.emitSignals({"sig_UpgradeImpossible", "sig_DeviceProblem:1"});
    QCOMPARE(f.status(), embeddedSystemStatus("status_noAccess"));
    f.emitSignals({"sig_DeviceProblem:0"});
    QCOMPARE(f.status(), shown);
}

void TestFlowPresentation::closingNoticeStays()
{
    Fixture f;
    f.device(140, QStringLiteral("1.0"));
    // Brings the window into a running download, the situation in which the notice is shown.
    f.emitSignals({"sig_UpgradeImpossible", "sig_DeviceConnected", "sig_UpgradePossible",
                   "sig_DifferingRevision", "sig_DoDownload", "sig_Downloading"});
    showClosingAfterWrite(f.window.get());
    const QString closing = embeddedStatus("status_closingAfterWrite");
    QCOMPARE(f.status(), closing);
    // These signals would each change the status line in an ordinary run. After the closing notice
    // none may replace it, neither a step nor a device problem.
    f.emitSignals({"sig_DeviceRestarting", "sig_DeviceProblem:2", "sig_UpgradeImpossible"});
    QCOMPARE(f.status(), closing);
}

// The first column is the revision as the device reports it, the second the form in which it must
// stand in the label's rich text.
void TestFlowPresentation::deviceTextIsEscaped_data()
{
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ordinary") << "1.2.3"
                              << "1.2.3";
    QTest::newRow("markup") << "<b>9</b>"
                            << "&lt;b&gt;9&lt;/b&gt;";
    QTest::newRow("image") << "<img src=\"x\">"
                           << "&lt;img src=&quot;x&quot;&gt;";
    QTest::newRow("ampersand") << "A&B"
                               << "A&amp;B";
    // A revision that looks like placeholders has to come out unchanged. Filling the text a second
    // time after the revision was inserted would turn its %1 into K20.
    QTest::newRow("placeholder") << "%1%2"
                                 << "%1%2";
}

void TestFlowPresentation::deviceTextIsEscaped()
{
    QFETCH(QString, revision);
    QFETCH(QString, shown);

    Fixture f;
    f.device(140, revision);
    f.emitSignals({"sig_UpgradeImpossible", "sig_DeviceConnected", "sig_UpgradePossible",
                   "sig_DifferingRevision"});
    QCOMPARE(f.status(), withRevision("K20", shown));
    // The format is fixed as rich text, so the label does not have to guess from the content
    // whether to resolve the escapes.
    QCOMPARE(f.window->statusLabel()->textFormat(), Qt::RichText);

    // What the label renders is the revision as the device holds it.
    QTextDocument document;
    document.setHtml(f.status());
    QCOMPARE(document.toPlainText().trimmed(),
             QStringLiteral("Connected to a K20 with firmware version ") + revision);

    // The matching step writes the revision as well, so it has to escape it in the same way as the
    // offer.
    f.emitSignals({"sig_UploadingVerifying", "sig_FwMatches"});
    QCOMPARE(f.status(), withRevision("K20", shown));
}

void TestFlowPresentation::plainTemplateShowsDeviceTextAsPlainText()
{
    // status_noDev supplies the status line itself; the entries with "create": false serve only as
    // texts. The two device templates hold no markup, which is what this test depends on.
    Fixture f(parseGuiSettings(
        R"({"labels": [{"id": "status_noDev", "text": "<b>no device</b>"},
                       {"id": "status_devConn", "create": false, "text": "%1"},
                       {"id": "status_devRev", "create": false, "text": "%1 has %2"}]})"));
    f.device(140, QStringLiteral("<b>9</b>"));
    f.emitSignals({"sig_DeviceConnected", "sig_DifferingRevision"});
    // Nothing is escaped here. A plain text label shows the tags as characters, and escaping would
    // put "&lt;" on the screen.
    QCOMPARE(f.status(), QStringLiteral("K20 has <b>9</b>"));
    QCOMPARE(f.window->statusLabel()->textFormat(), Qt::PlainText);

    // The no-device text is shown as the settings give it, rich or not.
    f.emitSignals({"sig_UpgradeImpossible"});
    QCOMPARE(f.status(), QStringLiteral("<b>no device</b>"));
    // The format must be set back too. If PlainText were left over from the device's step, the
    // tags of this text would be shown instead of bold type.
    QCOMPARE(f.window->statusLabel()->textFormat(), Qt::AutoText);
}

void TestFlowPresentation::missingStatusTextWarnsAndEmpties()
{
    Fixture f(parseGuiSettings(R"({"labels": [{"id": "status_noDev", "text": "none"}]})"));
    f.device(140, QStringLiteral("1.0"));
    // Made after the fixture, so that messages from building the window do not enter the exact
    // comparison below.
    LogCapture log;
    f.emitSignals({"sig_DeviceConnected"});
    // The line showed "none" before. With no text for the new step it has to be emptied, as the
    // old text would be untrue for a connected device.
    QVERIFY(f.status().isEmpty());
    f.emitSignals({"sig_DifferingRevision"});
    QVERIFY(f.status().isEmpty());
    QCOMPARE(log.texts(QStringLiteral("warning")),
             QStringList({R"(No matching label with id "status_devConn" found)",
                          R"(No matching label with id "status_devRev" found)"}));
}

void TestFlowPresentation::withoutStatusLineNothingIsWritten()
{
    Fixture f(parseGuiSettings(
        R"({"labels": [{"id": "status_noDev", "create": false, "text": "none"},
                       {"id": "status_devConn", "create": false, "text": "%1"}]})"));
    // With "create": false on status_noDev no label exists, so all later steps run against a null
    // status line.
    QCOMPARE(f.window->statusLabel(), nullptr);
    f.device(140, QStringLiteral("1.0"));
    f.emitSignals({"sig_UpgradeImpossible", "sig_DeviceConnected", "sig_UpgradePossible"});
    QVERIFY(f.window->installButton()->isEnabled());
    // Includes a device problem, which is pure status text: it must pass without effect while
    // button and bar still follow the flow.
    f.emitSignals({"sig_DoDownload", "sig_Downloading", "sig_DeviceProblem:1"});
    QVERIFY(!f.window->installButton()->isEnabled());
    QVERIFY(f.bar()->isVisible());
}

void TestFlowPresentation::destroyedWindowIsLeftAlone()
{
    Fixture f;
    f.device(140, QStringLiteral("1.0"));
    // The flow outlives the window here, the reverse of the fixture's own order of destruction.
    // From now on status() and bar() must not be called.
    f.window.reset();
    f.emitSignals({"sig_UpgradeImpossible", "sig_DeviceConnected", "sig_UpgradePossible",
                   "sig_DifferingRevision", "sig_DoDownload", "sig_Downloading",
                   "sig_DeviceRestarting", "sig_DeviceNotBack", "sig_DownloadFailed", "sig_Refused",
                   "sig_DeviceProblem:1", "sig_UploadingVerifying", "sig_FwMatches",
                   "sig_FwDiffers"});
    // Calls queued by the signals above would run here, so one aimed at the destroyed window would
    // show up. The test passes by getting through; the last check just confirms that the flow is
    // still there.
    Fixture::settle();
    QVERIFY(f.flow);
}

UPGRADER_TEST_MAIN(TestFlowPresentation)
#include "tst_flowpresentation.moc"
