/*
 * Checks LogWindow as the relay between logging threads and its dialog: a message from the GUI
 * thread is shown within the call, while one from another thread is queued with copies of its
 * context and shown once events are processed. The tests call outputMessage directly, without
 * installing a Qt message handler. The last two cover how the dialog is opened and closed, by
 * toggle_visibility and by the shortcut that addLogWindowShortcuts sets up.
 */
#include "common/streamcapture.h"
#include "common/testmain.h"

#include "log/logmessagehandler.h"
#include "log/logshortcuts.h"
#include "log/logwindow.h"
#include "log/logwindowdialog.h"

#include <QMainWindow>
#include <QSemaphore>
#include <QTextBrowser>
#include <QThread>

#include <cstring>

namespace {

QTextBrowser *textArea(LogWindow &relay)
{
    return relay.logDialog()->findChild<QTextBrowser *>(QStringLiteral("textArea"));
}

QStringList windowLines(LogWindow &relay)
{
    const QString text = textArea(relay)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The null file and function make standard error end in "((null):0, (null))".
void relayInfo(LogWindow &relay, const QString &text)
{
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    relay.outputMessage(QtInfoMsg, context, text);
}

} // namespace

class TestLogWindow : public QObject
{
    Q_OBJECT

private slots:
    void ownsHiddenDialog();
    void guiThreadMessageIsShownAtOnce();
    void otherThreadKeepsOrder();
    void otherThreadCarriesCopiesOfContext();
    void toggleOpensBesideMainWindow();
    void ctrlLTogglesFromEitherWindow();
};

// The dialog has no parent that could delete it, so it must go with the relay. QPointer turns null
// when its object is destroyed, which makes that visible.
void TestLogWindow::ownsHiddenDialog()
{
    auto *relay = new LogWindow(nullptr);
    QPointer<LogWindowDialog> dialog = relay->logDialog();
    QVERIFY(dialog);
    QVERIFY(!dialog->parent());
    QVERIFY(!dialog->isVisible());
    delete relay;
    QVERIFY(!dialog);
}

void TestLogWindow::guiThreadMessageIsShownAtOnce()
{
    LogWindow relay;
    StderrCapture capture;
    relayInfo(relay, QStringLiteral("now"));
    // No event processing in between: the sink runs inside the call.
    QCOMPARE(windowLines(relay), QStringList{QStringLiteral("now")});
    QCOMPARE(capture.take(), QByteArray("Info: now ((null):0, (null))\n"));
}

// wait() runs no events, so all 500 worker messages are still queued when "gui" is logged and
// shown first. Processing events then brings the window to 501 lines, with the worker's in the
// order they were sent.
void TestLogWindow::otherThreadKeepsOrder()
{
    constexpr int count = 500;
    LogWindow relay;
    StderrCapture capture;
    QThread *worker = QThread::create([&relay] {
        for (int i = 1; i <= count; ++i)
            relayInfo(relay, QStringLiteral("worker %1").arg(i));
    });
    worker->start();
    QVERIFY(worker->wait(30000));
    delete worker;

    // The worker's messages are queued to this thread, so they come after this one.
    relayInfo(relay, QStringLiteral("gui"));
    QCOMPARE(windowLines(relay), QStringList{QStringLiteral("gui")});

    QTRY_COMPARE_WITH_TIMEOUT(windowLines(relay).size(), count + 1, 10000);
    QStringList expected{QStringLiteral("gui")};
    for (int i = 1; i <= count; ++i)
        expected << QStringLiteral("worker %1").arg(i);
    QCOMPARE(windowLines(relay), expected);
}

// The context points into arrays on the worker's stack, which are overwritten after the call and
// gone when the thread ends. A relay that kept the pointers could show "XXXXXXXXXX" in place of
// "worker.cpp". The fills leave the final zero alone, so the arrays remain valid strings.
void TestLogWindow::otherThreadCarriesCopiesOfContext()
{
    LogWindow relay;
    struct Seen
    {
        int version = -1;
        QByteArray category;
    } seen;
    connect(&relay, &LogWindow::sendMessage, this,
            [&seen](QtMsgType, const QMessageLogContext &context, const QString &) {
                seen.version = context.version;
                seen.category = context.category;
            });

    StderrCapture capture;
    QThread *worker = QThread::create([&relay] {
        char file[] = "worker.cpp";
        char function[] = "void work()";
        char category[] = "devices";
        {
            const QMessageLogContext context(file, 42, function, category);
            relay.outputMessage(QtWarningMsg, context, QStringLiteral("queued"));
        }
        // The logging call has returned: whatever the context pointed at may change now.
        std::memset(file, 'X', sizeof file - 1);
        std::memset(function, 'Y', sizeof function - 1);
        std::memset(category, 'Z', sizeof category - 1);
    });
    worker->start();
    QVERIFY(worker->wait(30000));
    delete worker;

    QTRY_COMPARE_WITH_TIMEOUT(windowLines(relay), QStringList{QStringLiteral("Warning: queued")},
                              10000);
    QCOMPARE(capture.take(), QByteArray("Warning: queued (worker.cpp:42, void work())\n"));
    QCOMPARE(seen.category, QByteArray("devices"));
    // The version must survive the copying too, and match what a new context carries.
    QCOMPARE(seen.version, QMessageLogContext().version);
}

void TestLogWindow::toggleOpensBesideMainWindow()
{
    LogWindow relay;
    LogWindowDialog *dialog = relay.logDialog();
    QMainWindow mainWindow;
    mainWindow.setGeometry(40, 30, 320, 240);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    const QRect mainGeometry = mainWindow.geometry();

    relay.toggle_visibility(&mainWindow);
    QVERIFY(dialog->isVisible());
    // QRect::right() is left + width - 1, so a main window left at x 40 with width 320 puts the
    // dialog at x 359. The geometry is read back after showing because the window system may place
    // the window elsewhere.
    const QRect expected(mainGeometry.right(), mainGeometry.top(), 600, 400);
    QCOMPARE(dialog->geometry(), expected);

    relay.toggle_visibility(&mainWindow);
    QVERIFY(!dialog->isVisible());

    // Moving the main window while the dialog is hidden shows that the position is worked out anew
    // at each opening.
    mainWindow.move(100, 90);
    const QRect moved = mainWindow.geometry();
    relay.toggle_visibility(&mainWindow);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->geometry(), QRect(moved.right(), moved.top(), 600, 400));
}

void TestLogWindow::ctrlLTogglesFromEitherWindow()
{
    LogWindow relay;
    LogWindowDialog *dialog = relay.logDialog();
    QMainWindow mainWindow;
    mainWindow.setGeometry(10, 20, 300, 200);
    addLogWindowShortcuts(&mainWindow, &relay);
    mainWindow.show();
    mainWindow.activateWindow();
    // A shortcut fires only in the active window, so each change of window waits for activation
    // before the key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));

    QTest::keyClick(&mainWindow, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->geometry().topLeft(), QPoint(mainWindow.geometry().right(), 20));

    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(dialog, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(!dialog->isVisible());

    mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    QTest::keyClick(&mainWindow, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(dialog->isVisible());
    QTest::keyClick(&mainWindow, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(!dialog->isVisible());
}

UPGRADER_TEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
