/*
 * Checks what the main window shows for the flow's signals: status text, install button and
 * progress bar. A Fixture builds window and flow and joins them with connectPresentation; a test
 * then stores device data in the flow and invokes the flow's signals by name. The connected-device
 * texts are built from that stored data, so device() has to come before emitSignals(). The table
 * replays each state on a fresh window, while upgradeRoad carries one window through several
 * states. The remaining tests cover a hidden running bar, clicks, escaping of device text, missing
 * texts and a window that no longer exists.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "flow/sm_b.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/presentation.h"
#include "ui/progressbar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>

#include <memory>

namespace {

// Status texts are compared character for character, so the line break after the opening tag is
// part of the expected value. It stands before noDevice, which is initialised from it.
const QString span = QStringLiteral("<span style=\"color:#000000; font-size:9pt\">\r\n");
const QString noDevice =
    span + QStringLiteral("The USB cable must have a 'Type B' plug and a 'Type A' plug.</span>");

// A null name leaves a gap, "Connected to a .", which is what the table expects for a type without
// a catalogue entry.
QString connected(const QString &name)
{
    return span + QStringLiteral("Connected to a ") + name + QStringLiteral(".</span>");
}

// The revision is inserted as given, so a test with markup in it has to pass the escaped form.
// Unlike the other texts this one ends without a full stop.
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

// What a bar shows; format empty: not checked.
struct Bar
{
    bool visible;
    QString format;
    int value; // -1: not checked
    // Whether the timer is active, independent of visible: back in B1 the bar is hidden while its
    // timer still runs.
    bool running;
};

} // namespace

// Lets a Bar travel through the QVariant columns of the test table. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Bar)

// A window built from the embedded settings and a flow without worker, wired as start-up wires
// them. The flow is not started: the tests emit its signals as its states would.
struct Fixture
{
    explicit Fixture(const GuiSettings &settings = GuiSettings())
    {
        // Settings not marked valid, such as the default argument, are replaced by the embedded
        // ones. A test that passes its own JSON therefore depends on it parsing as valid;
        // otherwise it would run against the embedded texts.
        context.settings = settings.valid
                               ? settings
                               : loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
        context.desiredType = 140;
        context.desiredRevision = QStringLiteral("2.5.0");
        window.reset(createMainWindow(context, nullptr, false));
        flow = std::make_unique<SM_B>(nullptr, context.desiredType, context.desiredRevision);
        // Comes last because it needs both objects.
        connectPresentation(flow.get(), window.get());
    }
    // Changes the flow's data without emitting anything, so the window follows only with the next
    // signal. The type goes into both type fields and is cut to eight bits, so it has to stay
    // within 0 to 255.
    void device(int type, const QString &revision)
    {
        flow->deviceInfo.valid = true;
        flow->deviceInfo.otp.product.type = std::uint8_t(type);
        flow->deviceInfo.device_type = std::uint8_t(type);
        flow->deviceInfo.FW_revision = revision;
    }
    // Invokes each signal through the meta-object, since the tables hold signal names as text. A
    // name the flow does not have makes invokeMethod return false; QVERIFY2 then records the
    // failure and leaves this helper, skipping the remaining names, but the calling test goes on.
    void emitSignals(const QStringList &signalNames)
    {
        for (const QString &name : signalNames)
            QVERIFY2(QMetaObject::invokeMethod(flow.get(), qPrintable(name), Qt::DirectConnection),
                     qPrintable(name));
    }
    QString status() const { return window->statusLabel->text(); }
    ProgressBar *bar() const { return window->progressBar; }

    // Members are destroyed in reverse order: the flow goes first, then the window wired to it,
    // then the context.
    GuiContext context;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SM_B> flow;
};

class TestPresentation : public QObject
{
    Q_OBJECT

private slots:
    void stateTable_data();
    void stateTable();
    void upgradeRoad();
    void barHiddenInB1KeepsRunningUnseen();
    void clickStartsDownloadThroughTheFlow();
    void deviceTextIsEscaped_data();
    void deviceTextIsEscaped();
    void plainTemplateShowsDeviceTextAsPlainText();
    void missingStatusTextWarnsAndEmpties();
    void withoutStatusLineNothingIsWritten();
    void destroyedWindowIsLeftAlone();
};

void TestPresentation::stateTable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<Bar>("bar");

    const QString k20 = QStringLiteral("K20");
    // Each list replays the whole path from the beginning, because every row gets a fresh window.
    // b7, for example, unfolds to sig_UpgradeImpossible, sig_DeviceConnected,
    // sig_UploadingVerifying, sig_UpgradePossible, sig_FwDiffers.
    const QStringList b1 = {"sig_UpgradeImpossible"};
    const QStringList leaveB1 = b1 + QStringList{"sig_DeviceConnected"};
    const QStringList b2 = leaveB1 + QStringList{"sig_UpgradePossible", "sig_DifferingRevision"};
    const QStringList b4 = leaveB1 + QStringList{"sig_UploadingVerifying"};
    const QStringList b7 = b4 + QStringList{"sig_UpgradePossible", "sig_FwDiffers"};
    // The null format and the -1 switch two checks off, so only the visibility and the stopped
    // timer are compared.
    const Bar hidden{false, QString(), -1, false};

    QTest::newRow("B1 no device") << 140 << "" << b1 << noDevice << false << hidden;
    QTest::newRow("leaving B1") << 140 << "1.0" << leaveB1 << connected(k20) << false << hidden;
    QTest::newRow("leaving B1, type without catalogue entry")
        << 7 << "1.0" << leaveB1 << connected(QString()) << false << hidden;
    QTest::newRow("B2 other revision")
        << 140 << "1.0" << b2 << withRevision(k20, "1.0") << true << hidden;
    QTest::newRow("B2 no revision") << 140 << "" << b2 << unknownRevision(k20) << true << hidden;
    // The order matters here: sig_UpgradeImpossible brings back the no-device text, and
    // sig_DifferingRevision then replaces it with the device text. Without sig_UpgradePossible the
    // button stays disabled.
    QTest::newRow("B9 blank OTP") << 0 << ""
                                  << leaveB1 + QStringList{"sig_UpgradeImpossible",
                                                           "sig_DifferingRevision"}
                                  << unknownRevision("N/A") << false << hidden;
    QTest::newRow("B8 other product") << 43 << "3.0" << leaveB1 + QStringList{"sig_InvalidProduct"}
                                      << connected("Q7") << false << hidden;
    QTest::newRow("B2 click") << 140 << "1.0" << b2 + QStringList{"sig_DoDownload"}
                              << withRevision(k20, "1.0") << true
                              << Bar{true, "Upgrading firmware", 0, true};
    // The download signal alone starts the bar; it touches neither the status text nor the button.
    QTest::newRow("download without device (A key)")
        << 140 << "" << b1 + QStringList{"sig_DoDownload"} << noDevice << false
        << Bar{true, "Upgrading firmware", 0, true};
    // The bar is hidden and its caption replaced, yet its run is not stopped. The value is left
    // unchecked.
    QTest::newRow("B3 device restarts: back in B1")
        << 140 << "1.0" << b2 + QStringList{"sig_DoDownload", "sig_UpgradeImpossible"} << noDevice
        << false << Bar{false, "This text should not be visible!", -1, true};
    QTest::newRow("B4 verifying") << 140 << "2.5.0" << b4 << connected(k20) << false
                                  << Bar{true, "Uploading & verifying", 0, true};
    QTest::newRow("B6 matches") << 140 << "2.5.0" << b4 + QStringList{"sig_FwMatches"}
                                << withRevision(k20, "2.5.0") << false
                                << Bar{true, "Done. Disconnect USB cable.", 100, false};
    // Unlike a match, a difference hides the bar, puts it back to 0 and leaves the button enabled
    // for another attempt.
    QTest::newRow("B7 differs") << 140 << "2.5.0" << b7 << withRevision(k20, "2.5.0") << true
                                << Bar{false, "FW differs", 0, false};
    QTest::newRow("B7 click again")
        << 140 << "2.5.0" << b7 + QStringList{"sig_DoDownload"} << withRevision(k20, "2.5.0")
        << true << Bar{true, "Upgrading firmware", 0, true};
    // Hiding does not reset the bar: the 100 from the match is still there.
    QTest::newRow("B6 unplugged") << 140 << "2.5.0"
                                  << b4 + QStringList{"sig_FwMatches", "sig_UpgradeImpossible"}
                                  << noDevice << false
                                  << Bar{false, "This text should not be visible!", 100, false};
}

void TestPresentation::stateTable()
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
    QCOMPARE(f.window->downloadMode, buttonEnabled);
    QCOMPARE(f.window->installButton->isEnabled(), buttonEnabled);
    QCOMPARE(f.bar()->isVisible(), bar.visible);
    if (!bar.format.isEmpty())
        QCOMPARE(f.bar()->format(), bar.format);
    // No event loop runs between the signals and this check, so the timer of a bar that was just
    // started has not ticked and the value is still 0.
    if (bar.value >= 0)
        QCOMPARE(f.bar()->value(), bar.value);
    QCOMPARE(f.bar()->autoTimer->isActive(), bar.running);
}

// Walks one window from no device through download, restart and verification to the match, so
// whatever one state leaves behind is still there when the next begins.
void TestPresentation::upgradeRoad()
{
    Fixture f;
    QCOMPARE(f.status(), noDevice);

    f.emitSignals({"sig_UpgradeImpossible"});
    QCOMPARE(f.status(), noDevice);
    QVERIFY(!f.window->installButton->isEnabled());

    f.device(140, QStringLiteral("1.0"));
    f.emitSignals({"sig_DeviceConnected", "sig_UpgradePossible", "sig_DifferingRevision"});
    QCOMPARE(f.status(), withRevision("K20", "1.0"));
    QVERIFY(f.window->installButton->isEnabled());
    QVERIFY(f.bar()->isHidden());

    f.emitSignals({"sig_DoDownload"});
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->text(), QStringLiteral("Upgrading firmware"));
    QCOMPARE(f.bar()->durationMs, 60000);

    // device() marks the data valid even here; the no-device text below follows from the signal,
    // not from that flag.
    f.device(0, QString()); // the flow resets its copy in B1
    f.emitSignals({"sig_UpgradeImpossible"});
    QCOMPARE(f.status(), noDevice);
    QVERIFY(f.bar()->isHidden());
    QVERIFY(f.bar()->autoTimer->isActive());

    f.device(140, QStringLiteral("2.5.0"));
    f.emitSignals({"sig_DeviceConnected"});
    QCOMPARE(f.status(), connected("K20"));
    f.emitSignals({"sig_UploadingVerifying"});
    // The 60 s run was still active behind the hidden bar, so the new start has to replace its
    // value, caption and duration.
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->value(), 0);
    QCOMPARE(f.bar()->text(), QStringLiteral("Uploading & verifying"));
    QCOMPARE(f.bar()->durationMs, 500);
    // 500 ms in 100 steps would mean a tick every 5 ms; the interval is held at the floor of 50
    // ms.
    QCOMPARE(f.bar()->autoTimer->interval(), 50);

    f.emitSignals({"sig_FwMatches"});
    QCOMPARE(f.status(), withRevision("K20", "2.5.0"));
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->value(), 100);
    QCOMPARE(f.bar()->text(), QStringLiteral("Done. Disconnect USB cable."));
    QVERIFY(!f.window->installButton->isEnabled());
}

// A 0.1 s run is hidden at once and must still reach its end: finished arrives, the timer stops,
// and the bar does not reappear.
void TestPresentation::barHiddenInB1KeepsRunningUnseen()
{
    Fixture f;
    QSignalSpy finished(f.bar(), &ProgressBar::finished);
    f.bar()->startAutoProgress(QStringLiteral("short"), 0.1);
    f.emitSignals({"sig_UpgradeImpossible"});
    QVERIFY(f.bar()->isHidden());
    QVERIFY(f.bar()->autoTimer->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QVERIFY(!f.bar()->autoTimer->isActive());
    QVERIFY(f.bar()->isHidden());
}

void TestPresentation::clickStartsDownloadThroughTheFlow()
{
    Fixture f;
    QSignalSpy download(f.flow.get(), &SM_B::sig_DoDownload);
    LogCapture log;

    // Before sig_UpgradePossible a click must have no effect, neither a signal from the flow nor a
    // bar.
    QTest::mouseClick(f.window->installButton, Qt::LeftButton);
    QCOMPARE(download.count(), 0);
    QVERIFY(f.bar()->isHidden());

    f.emitSignals({"sig_UpgradePossible"});
    QTest::mouseClick(f.window->installButton, Qt::LeftButton);
    QCOMPARE(download.count(), 1);
    QVERIFY(f.bar()->isVisible());
    QCOMPARE(f.bar()->text(), QStringLiteral("Upgrading firmware"));
    // The capture was in place before both clicks, so a count of one also shows that the first
    // click logged nothing.
    QCOMPARE(log.texts(QStringLiteral("info")).count(QStringLiteral("Install clicked")), 1);
}

void TestPresentation::deviceTextIsEscaped_data()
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
    // Device text that looks like a template placeholder must come out unchanged, not be filled in
    // by a later substitution.
    QTest::newRow("placeholder") << "%1%2"
                                 << "%1%2";
}

void TestPresentation::deviceTextIsEscaped()
{
    QFETCH(QString, revision);
    QFETCH(QString, shown);

    Fixture f;
    f.device(140, revision);
    f.emitSignals({"sig_UpgradeImpossible", "sig_DeviceConnected", "sig_UpgradePossible",
                   "sig_DifferingRevision"});
    QCOMPARE(f.status(), withRevision("K20", shown));
    QCOMPARE(f.window->statusLabel->textFormat(), Qt::RichText);

    // What the label renders is the revision as the device holds it.
    QTextDocument document;
    // Rendering the text undoes the escaping: "&lt;b&gt;" comes back as the characters of the tag.
    // trimmed() drops white space at the ends, such as that from the line break after the opening
    // tag.
    document.setHtml(f.status());
    QCOMPARE(document.toPlainText().trimmed(),
             QStringLiteral("Connected to a K20 with firmware version ") + revision);

    // The match writes the revision text by a second route, which has to escape it as well.
    f.emitSignals({"sig_UploadingVerifying", "sig_FwMatches"});
    QCOMPARE(f.status(), withRevision("K20", shown));
}

// With a template free of markup the device text is inserted unescaped, and the label is switched
// to plain text so that tags in it appear as characters. Escaping here would show the entities
// themselves.
void TestPresentation::plainTemplateShowsDeviceTextAsPlainText()
{
    Fixture f(parseGuiSettings(
        R"({"labels": [{"id": "status_noDev", "text": "<b>no device</b>"},
                       {"id": "status_devRev", "create": false, "text": "%1 has %2"}]})"));
    f.device(140, QStringLiteral("<b>9</b>"));
    f.emitSignals({"sig_DifferingRevision"});
    QCOMPARE(f.status(), QStringLiteral("K20 has <b>9</b>"));
    QCOMPARE(f.window->statusLabel->textFormat(), Qt::PlainText);

    // The no-device text is shown as the settings give it, rich or not.
    f.emitSignals({"sig_UpgradeImpossible"});
    QCOMPARE(f.status(), QStringLiteral("<b>no device</b>"));
    // The plain format set for the device text must not stick, or the markup of this text would be
    // displayed literally.
    QCOMPARE(f.window->statusLabel->textFormat(), Qt::AutoText);
}

void TestPresentation::missingStatusTextWarnsAndEmpties()
{
    Fixture f(parseGuiSettings(R"({"labels": [{"id": "status_noDev", "text": "none"}]})"));
    f.device(140, QStringLiteral("1.0"));
    // Created after the window is built, so that only the warnings caused by the two signals are
    // compared, in their order.
    LogCapture log;
    f.emitSignals({"sig_DeviceConnected"});
    QVERIFY(f.status().isEmpty());
    f.emitSignals({"sig_DifferingRevision"});
    QVERIFY(f.status().isEmpty());
    QCOMPARE(log.texts(QStringLiteral("warning")),
             QStringList({R"(No matching label with id "status_devConn" found)",
                          R"(No matching label with id "status_devRev" found)"}));
}

// With "create" false for status_noDev the window has no status label, so the pointer is null and
// status() must not be called here. Button and bar have to react all the same.
void TestPresentation::withoutStatusLineNothingIsWritten()
{
    Fixture f(parseGuiSettings(
        R"({"labels": [{"id": "status_noDev", "create": false, "text": "none"},
                       {"id": "status_devConn", "create": false, "text": "%1"}]})"));
    QCOMPARE(f.window->statusLabel, nullptr);
    f.device(140, QStringLiteral("1.0"));
    f.emitSignals(
        {"sig_UpgradeImpossible", "sig_DeviceConnected", "sig_UpgradePossible", "sig_DoDownload"});
    QVERIFY(f.window->installButton->isEnabled());
    QVERIFY(f.bar()->isVisible());
}

// The window goes before the flow, the reverse of the fixture's own order. From then on bar() and
// status() would dereference a null pointer, so only the flow is used.
void TestPresentation::destroyedWindowIsLeftAlone()
{
    Fixture f;
    f.device(140, QStringLiteral("1.0"));
    f.window.reset();
    f.emitSignals({"sig_UpgradeImpossible", "sig_DeviceConnected", "sig_UpgradePossible",
                   "sig_DifferingRevision", "sig_DoDownload", "sig_UploadingVerifying",
                   "sig_FwMatches", "sig_FwDiffers"});
    // Getting this far is the real check: no handler may have touched the deleted window.
    QVERIFY(f.flow);
}

UPGRADER_TEST_MAIN(TestPresentation)
#include "tst_presentation.moc"
