/*
 * Checks that messages logged through Qt reach both the text area of a LogWindow's dialog and
 * standard error, and that they are dropped when no relay can take them. HandlerInstalled connects
 * logMessageHandler to a relay for one scope, StderrCapture collects what goes to descriptor 2,
 * and windowLines reads the window, so both results can be compared. A fatal message ends the
 * process, so fatalAbortsAfterBothOutputs starts this same program again to run fatalChild and
 * judges it by its output and its end.
 */
#include "common/streamcapture.h"
#include "common/testmain.h"

#include "app/options.h"
#include "log/logmessagehandler.h"
#include "log/logwindow.h"
#include "log/logwindowdialog.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBrowser>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// Set in a child run of this program: which fatal path the child takes before it dies.
const char fatalChildVariable[] = "LOG_TEST_FATAL_CHILD";

QTextBrowser *textArea(LogWindow &relay)
{
    return relay.logDialog()->findChild<QTextBrowser *>(QStringLiteral("textArea"));
}

// A message that holds a line feed counts as two lines here. Splitting an empty text would give
// one empty string, so an empty window is turned into an empty list.
QStringList windowLines(LogWindow &relay)
{
    const QString text = textArea(relay)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Installs logMessageHandler with a relay for one test; restores the previous state after it.
class HandlerInstalled
{
public:
    // The relay is set before the handler goes in, so the first message already finds it. Null
    // gives the state without a log window. The relay is not owned.
    explicit HandlerInstalled(LogWindow *relay)
    {
        setLogMessageRelay(relay);
        previous = qInstallMessageHandler(logMessageHandler);
    }
    ~HandlerInstalled()
    {
        qInstallMessageHandler(previous);
        setLogMessageRelay(nullptr);
    }
    HandlerInstalled(const HandlerInstalled &) = delete;
    HandlerInstalled &operator=(const HandlerInstalled &) = delete;

private:
    QtMessageHandler previous = nullptr;
};

// The context fields of every message that reaches it.
struct RecordedContext
{
    QByteArray file;
    QByteArray function;
    QByteArray category;
    int line = -1;
    // A QByteArray made from a null pointer equals an empty one, so the null itself has to be
    // noted apart.
    bool fileIsNull = false;
    bool functionIsNull = false;
};
// Global because a Qt message handler is a plain function with no place for user data.
QList<RecordedContext> recordedContexts;

void recordingHandler(QtMsgType, const QMessageLogContext &context, const QString &)
{
    recordedContexts.append({context.file, context.function, context.category, context.line,
                             context.file == nullptr, context.function == nullptr});
}

// Logs one message each time it is asked, on the thread it lives in.
// A thread that logs "worker <n>" for each number it is handed, until it is handed 0. The
// hand-over uses standard locking, which ThreadSanitizer sees (Qt's event queue it cannot).
class Talker
{
public:
    Talker() : thread([this] { run(); }) {}
    // The 0 joins the end of the queue, so numbers handed over earlier are still logged before the
    // thread ends. Without the join, destroying the running std::thread would terminate the
    // program.
    ~Talker()
    {
        talk(0);
        thread.join();
    }
    Talker(const Talker &) = delete;
    Talker &operator=(const Talker &) = delete;

    void talk(int number)
    {
        const std::lock_guard<std::mutex> locker(mutex);
        numbers.push_back(number);
        handedOver.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::unique_lock<std::mutex> locker(mutex);
            handedOver.wait(locker, [this] { return !numbers.empty(); });
            const int number = numbers.front();
            numbers.pop_front();
            locker.unlock();
            if (number == 0)
                return;
            qDebug() << "worker" << number;
        }
    }

    std::mutex mutex;
    std::condition_variable handedOver;
    std::deque<int> numbers;
    // Must stay last: members are built in this order, and run() uses the mutex, the condition and
    // the queue as soon as the thread starts.
    std::thread thread;
};

} // namespace

class TestLogMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void libraryMessagesCarryNoSourceLocation();
    void messageReachesBothOutputs();
    void deviceTextReachesBothOutputsAsText();
    void dropsWithoutLogWindow_data();
    void dropsWithoutLogWindow();
    void workerMessagesInterleaveWithGuiMessages();
    void fatalAbortsAfterBothOutputs_data();
    void fatalAbortsAfterBothOutputs();
    void fatalChild();
};

// The handler is put back before the first check, since a failed QVERIFY returns at once and would
// leave recordingHandler installed.
void TestLogMessageHandler::libraryMessagesCarryNoSourceLocation()
{
    recordedContexts.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordingHandler);
    logModeLine(false);
    QString error;
    const bool parsed = parseOptionList({QStringLiteral("program")}, nullptr, &error);
    qInstallMessageHandler(previous);

    QVERIFY(parsed);
    QVERIFY(recordedContexts.size() >= 2);
    for (const RecordedContext &context : qAsConst(recordedContexts)) {
        QVERIFY(context.fileIsNull);
        QVERIFY(context.functionIsNull);
        QCOMPARE(context.line, 0);
        QCOMPARE(context.category, QByteArray("default"));
    }
}

// The expected standard error is built from the window's line, so the wording is left open. What
// is fixed is that both outputs carry the same text and that the window omits the prefix "Info: ".
void TestLogMessageHandler::messageReachesBothOutputs()
{
    LogWindow relay;
    StderrCapture capture;
    {
        const HandlerInstalled installed(&relay);
        logModeLine(false);
    }
    const QStringList lines = windowLines(relay);
    QCOMPARE(lines.size(), 1);
    QVERIFY(!lines.first().isEmpty());
    QCOMPARE(capture.take(),
             QByteArray("Info: ") + lines.first().toLocal8Bit() + " ((null):0, (null))\n");
}

void TestLogMessageHandler::deviceTextReachesBothOutputsAsText()
{
    // A serial read from a device, logged unquoted as the identity texts are.
    const QString serial = QStringLiteral("<b>SN\x1b]0;owned\x07\x1b[2J</b>");
    LogWindow relay;
    StderrCapture capture;
    {
        const HandlerInstalled installed(&relay);
        // QDebug puts a space between items, hence the one before the line feed in both
        // expectations. Escape and bell turn into \x1b and \x07 on standard error but stay raw in
        // the window.
        qInfo().noquote() << "Serial:" << serial << "\nnext line";
    }
    QCOMPARE(capture.take(),
             QByteArray("Info: Serial: <b>SN\\x1b]0;owned\\x07\\x1b[2J</b> \nnext line "
                        "((null):0, (null))\n"));
    QCOMPARE(windowLines(relay),
             QStringList({QStringLiteral("Serial: ") + serial + QStringLiteral(" "),
                          QStringLiteral("next line")}));
}

void TestLogMessageHandler::dropsWithoutLogWindow_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("never set") << false;
    QTest::newRow("relay deleted") << true;
}

void TestLogMessageHandler::dropsWithoutLogWindow()
{
    QFETCH(bool, deleted);
    auto *relay = new LogWindow;
    StderrCapture capture;
    {
        // In the "relay deleted" row the relay dies while still registered, so the handler must
        // cope with its absence. Both rows expect silence on standard error too.
        const HandlerInstalled installed(deleted ? relay : nullptr);
        if (deleted)
            delete relay;
        qWarning() << "dropped";
        qInfo() << "also dropped";
    }
    if (!deleted)
        delete relay;
    QCOMPARE(capture.take(), QByteArray());
}

void TestLogMessageHandler::workerMessagesInterleaveWithGuiMessages()
{
    LogWindow relay;
    StderrCapture capture;
    QStringList expected;
    {
        const HandlerInstalled installed(&relay);
        // Declared after the installed handler, so its thread is joined before the handler is
        // taken out.
        Talker talker;
        for (int i = 1; i <= 5; ++i) {
            talker.talk(i);
            expected << QStringLiteral("Debug: worker %1").arg(i);
            // A worker's message gets to the window through the event loop, which this wait runs.
            // Logging on the GUI thread only after it has arrived fixes the order; otherwise "gui
            // 1" could come before "worker 1".
            QTRY_COMPARE_WITH_TIMEOUT(windowLines(relay), expected, 10000);
            qInfo() << "gui" << i;
            expected << QStringLiteral("gui %1").arg(i);
            QCOMPARE(windowLines(relay), expected);
        }
    }
    QByteArray standardError;
    for (int i = 1; i <= 5; ++i)
        standardError += "Debug: worker " + QByteArray::number(i) +
                         " ((null):0, (null))\nInfo: gui " + QByteArray::number(i) +
                         " ((null):0, (null))\n";
    QCOMPARE(capture.take(), standardError);
}

void TestLogMessageHandler::fatalAbortsAfterBothOutputs_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QByteArray>("standardError");
    QTest::addColumn<QByteArray>("windowLine");

    QTest::newRow("sink called directly")
        << "sink" << QByteArray("Fatal: the end ((null):0, (null))\n")
        << QByteArray("window: FATAL: the end\n");
    QTest::newRow("qFatal on the GUI thread")
        << "gui" << QByteArray("Fatal: the end ((null):0, (null))\n")
        << QByteArray("window: FATAL: the end\n");
    // The process dies before a queued hand-over could reach the window; standard error still
    // tells why.
    QTest::newRow("qFatal on another thread")
        << "worker" << QByteArray("Fatal: the end ((null):0, (null))\n") << QByteArray();
}

void TestLogMessageHandler::fatalAbortsAfterBothOutputs()
{
    QFETCH(QString, variant);
    QFETCH(QByteArray, standardError);
    QFETCH(QByteArray, windowLine);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(fatalChildVariable), variant);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Runs just fatalChild. With its crash handler off, QtTest does not step in when the process
    // aborts.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-nocrashhandler"), QStringLiteral("fatalChild")});
    QVERIFY(child.waitForStarted(30000));
    QVERIFY(child.waitForFinished(60000));

    QByteArray output = child.readAllStandardOutput();
    QByteArray errors = child.readAllStandardError();
#ifdef Q_OS_WIN
    // abort() on Windows ends the process with an exit code (3), not by a signal, and standard
    // error is a text stream there: each line ends in CR LF.
    QVERIFY2(child.exitCode() != 0, errors.constData());
    output.replace("\r\n", "\n");
    errors.replace("\r\n", "\n");
#else
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
#endif
    // The outputs are searched, not compared whole, because the child's test framework writes
    // lines of its own. "before" proves that the child reached its fatal path, so an earlier crash
    // is not taken for success.
    QVERIFY2(errors.contains(standardError), errors.constData());
    QVERIFY2(output.contains("before\n"), output.constData());
    QVERIFY2(!output.contains("survived"), output.constData());
    if (!windowLine.isEmpty())
        QVERIFY2(output.contains(windowLine), output.constData());
}

// Runs only as the child of fatalAbortsAfterBothOutputs: logs a fatal message and must not
// live on.
void TestLogMessageHandler::fatalChild()
{
    const QByteArray variant = qgetenv(fatalChildVariable);
    if (variant.isEmpty())
        QSKIP("Runs only as a child process of fatalAbortsAfterBothOutputs");
#ifdef Q_OS_UNIX
    const rlimit noCoreFile{0, 0};
    setrlimit(RLIMIT_CORE, &noCoreFile);
#endif

    auto *relay = new LogWindow;
    QTextBrowser *window = textArea(*relay);
    // Prints the window's text at the moment it changes, since the abort leaves no later chance.
    // abort() need not flush stdio buffers, hence the explicit flush.
    connect(window, &QTextBrowser::textChanged, window, [window] {
        std::printf("window: %s\n", qPrintable(window->toPlainText()));
        std::fflush(stdout);
    });
    setLogMessageRelay(relay);
    qInstallMessageHandler(logMessageHandler);
    std::printf("before\n");
    std::fflush(stdout);

    if (variant == "sink") {
        const QMessageLogContext context(nullptr, 0, nullptr, "default");
        relay->logDialog()->outputMessage(QtFatalMsg, context, QStringLiteral("the end"));
    } else if (variant == "gui") {
        qFatal("the end");
    } else {
        // wait() blocks the GUI thread, so a message queued to it cannot be shown while the worker
        // dies. The lines after it are reached only if the worker's fatal message did not end the
        // process.
        QThread *worker = QThread::create([] { qFatal("the end"); });
        worker->start();
        worker->wait();
        QCoreApplication::processEvents();
    }
    std::printf("survived\n");
    std::fflush(stdout);
}

UPGRADER_TEST_MAIN(TestLogMessageHandler)
#include "tst_logmessagehandler.moc"
