/*
 * Checks LogWindowDialog by itself: outputMessage must write each message to standard error and to
 * the text area, and the save button must store the window's plain text as UTF-8, or warn and
 * leave an older file as it was. Messages go in through logToSink and are read back with
 * StderrCapture and textArea. For saving, SaveSeams replaces the dialog's two user prompts so that
 * nothing blocks, and makeSaveFile lets a test supply a file that fails. saveOnFullFileSystem runs
 * this program again inside a namespace with a full file system.
 */
#include "common/streamcapture.h"
#include "common/testmain.h"

#include "log/logwindowdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCodec>
#include <QTextCursor>

namespace {

// What save() asked and warned, answered without any modal dialog.
struct SaveSeams
{
    // Both functions hold a pointer to this object, so it must stay alive and in place for as long
    // as the dialog may call them. The answer is held by value; an empty one plays the part of a
    // cancelled file dialog.
    explicit SaveSeams(LogWindowDialog &dialog, const QString &answer)
    {
        dialog.askSaveFileName = [this, answer](QWidget *parent, const QString &caption,
                                                const QString &proposedFile,
                                                const QString &filter) {
            ++asked;
            askParent = parent;
            askCaption = caption;
            askProposedFile = proposedFile;
            askFilter = filter;
            return answer;
        };
        dialog.showWarning = [this](QWidget *parent, const QString &title, const QString &text) {
            ++warned;
            warningParent = parent;
            warningTitle = title;
            warningText = text;
        };
    }

    int asked = 0;
    QWidget *askParent = nullptr;
    QString askCaption;
    QString askProposedFile;
    QString askFilter;
    int warned = 0;
    QWidget *warningParent = nullptr;
    QString warningTitle;
    QString warningText;
};

// Restores the process's local 8-bit codec when a test has replaced it.
struct LocaleCodecGuard
{
    // The codec is process-wide and governs toLocal8Bit() and fromLocal8Bit(). codecForName()
    // returns null for an unknown name, and setting null selects the system's own codec again, so
    // a misspelt name would quietly test the wrong encoding; saveWritesUtf8 therefore checks the
    // name first.
    explicit LocaleCodecGuard(const char *name)
    {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(name));
    }
    // Running in a destructor, this also happens when a failed check returns early, so later tests
    // do not inherit the codec.
    ~LocaleCodecGuard() { QTextCodec::setCodecForLocale(nullptr); }
};

// The context every message of the program carries: no source location, category "default".
void logToSink(LogWindowDialog &dialog, QtMsgType type, const QString &text)
{
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    dialog.outputMessage(type, context, text);
}

QTextBrowser *textArea(LogWindowDialog &dialog)
{
    return dialog.findChild<QTextBrowser *>(QStringLiteral("textArea"));
}

QPushButton *button(LogWindowDialog &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

// Failure gives a marker instead of an empty array, so a missing file cannot pass for an empty one
// and the failed comparison shows the cause. The file is opened without the Text flag, so line
// ends are compared byte for byte.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

} // namespace

class TestLogWindowDialog : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndCaptions();
    void bothOutputs_data();
    void bothOutputs();
    void textOutsideLocalEncoding();
    void controlCharactersEscapedOnStandardError_data();
    void controlCharactersEscapedOnStandardError();
    void markupStaysText_data();
    void markupStaysText();
    void showingScrollsToNewestLine();
    void clearEmptiesAndRestartsFromTop();
    void hideLogKeepsContents();
    void escapeDoesNotClose_data();
    void escapeDoesNotClose();
    void closeHidesAndKeepsContents();
    void saveWritesPlainText_data();
    void saveWritesPlainText();
    void saveWritesUtf8_data();
    void saveWritesUtf8();
    void saveCancelled();
    void saveUnwritable_data();
    void saveUnwritable();
    void saveThatCannotBeCompleted_data();
    void saveThatCannotBeCompleted();
    void saveOnFullFileSystem_data();
    void saveOnFullFileSystem();
};

// Size and captions are checked before the dialog is ever shown, so they must be in place once the
// constructor returns.
void TestLogWindowDialog::layoutAndCaptions()
{
    LogWindowDialog dialog;
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.size(), QSize(600, 400));
    QVERIFY(textArea(dialog));
    QVERIFY(textArea(dialog)->isReadOnly());
    QCOMPARE(button(dialog, "clearButton")->text(), QStringLiteral("clear"));
    QCOMPARE(button(dialog, "saveButton")->text(), QStringLiteral("save output"));
    QCOMPARE(button(dialog, "hideButton")->text(), QStringLiteral("hide log"));
}

// Each row gives one message and its two renderings. They differ in more than the source location:
// an info message has a prefix only on standard error, and a critical one is "CRITICAL: " in the
// window but "Critical: " on standard error.
void TestLogWindowDialog::bothOutputs_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("windowLine");
    QTest::addColumn<QByteArray>("standardError");

    // A null array, not merely an empty one: bothOutputs passes a null pointer for it, which comes
    // out as "(null)".
    const QByteArray none;
    QTest::newRow("debug") << int(QtDebugMsg) << "SM_A created" << none << 0 << none
                           << "Debug: SM_A created"
                           << QByteArray("Debug: SM_A created ((null):0, (null))\n");
    QTest::newRow("info has no prefix in the window")
        << int(QtInfoMsg) << "Starting sm_A" << none << 0 << none << "Starting sm_A"
        << QByteArray("Info: Starting sm_A ((null):0, (null))\n");
    QTest::newRow("warning keeps quotes")
        << int(QtWarningMsg) << "Extracted  \"firmware.dfu\"" << none << 0 << none
        << "Warning: Extracted  \"firmware.dfu\""
        << QByteArray("Warning: Extracted  \"firmware.dfu\" ((null):0, (null))\n");
    QTest::newRow("critical") << int(QtCriticalMsg) << "disk gone" << none << 0 << none
                              << "CRITICAL: disk gone"
                              << QByteArray("Critical: disk gone ((null):0, (null))\n");
    // If the text were put in by one arg() call and another followed, the second would replace the
    // %1 inside the message. The next row adds %s and %d, which would be read as conversions if
    // the text were used as a printf format.
    QTest::newRow("info placeholders are not expanded")
        << int(QtInfoMsg) << "100%1 of %2" << none << 0 << none << "100%1 of %2"
        << QByteArray("Info: 100%1 of %2 ((null):0, (null))\n");
    QTest::newRow("debug placeholders are not expanded")
        << int(QtDebugMsg) << "%1 %2 %s %d" << none << 0 << none << "Debug: %1 %2 %s %d"
        << QByteArray("Debug: %1 %2 %s %d ((null):0, (null))\n");
    QTest::newRow("source location when a context has one")
        << int(QtWarningMsg) << "odd" << QByteArray("main.cpp") << 42 << QByteArray("int main()")
        << "Warning: odd" << QByteArray("Warning: odd (main.cpp:42, int main())\n");
    // 17 is no value of QtMsgType, and such a message must leave both outputs empty.
    QTest::newRow("unknown type writes nothing")
        << 17 << "lost" << none << 0 << none << QString() << QByteArray();
}

void TestLogWindowDialog::bothOutputs()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QByteArray, function);
    QFETCH(QString, windowLine);
    QFETCH(QByteArray, standardError);

    LogWindowDialog dialog;
    // constData() of a null array points to an empty string, never to null, so the null case has
    // to be chosen by hand.
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line,
                                     function.isNull() ? nullptr : function.constData(), "default");
    StderrCapture capture;
    // Without this check, the row that expects no output would also pass when nothing was being
    // captured.
    QVERIFY(capture.isActive());
    dialog.outputMessage(static_cast<QtMsgType>(type), context, text);
    QCOMPARE(capture.take(), standardError);
    QCOMPARE(textArea(dialog)->toPlainText(), windowLine);
}

// Omega and the check mark do not exist in ISO-8859-1, so standard error gets "?" for each, while
// the two German letters become the single bytes fc and df. The window works with the QString
// itself and loses nothing.
void TestLogWindowDialog::textOutsideLocalEncoding()
{
    const LocaleCodecGuard latin1("ISO-8859-1");
    LogWindowDialog dialog;
    const QString text = QStringLiteral("\u03a9 gr\u00fc\u00dfe \u2713");

    StderrCapture capture;
    QVERIFY(capture.isActive());
    logToSink(dialog, QtWarningMsg, text);
    // The literal is split after \xdf because the letter e is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    QCOMPARE(capture.take(), QByteArray("Warning: ? gr\xfc\xdf"
                                        "e ? ((null):0, (null))\n"));
    QCOMPARE(textArea(dialog)->toPlainText(), QStringLiteral("Warning: ") + text);
}

// The rows pin down one rule: line feed, tab and a lone carriage return pass through, CR LF
// shrinks to a line feed, and other control characters, including DEL and the C1 range, become \x
// with two hexadecimal digits. Printable text is left to the local encoding.
void TestLogWindowDialog::controlCharactersEscapedOnStandardError_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("colour escape sequence")
        << QStringLiteral("\x1b[31mred\x1b[0m") << QByteArray("\\x1b[31mred\\x1b[0m");
    QTest::newRow("window title sequence")
        << QStringLiteral("\x1b]0;title\x07") << QByteArray("\\x1b]0;title\\x07");
    // The tool redraws its progress line with a lone carriage return, and ends its lines with
    // CR LF on Windows: neither is an escape on the terminal.
    QTest::newRow("lone carriage return, as the tool wrote it")
        << QStringLiteral("\rUpload\t[====   ]  50%\rUpload\t[=======] 100%")
        << QByteArray("\rUpload\t[====   ]  50%\rUpload\t[=======] 100%");
    QTest::newRow("CR LF, a line end") << QStringLiteral("dfu-util 0.11\r\n\r\nCopyright\r\n")
                                       << QByteArray("dfu-util 0.11\n\nCopyright\n");
    // The carriage return passes even directly before an escape character, which is still
    // replaced: only a following line feed makes it disappear.
    QTest::newRow("escape after a carriage return")
        << QStringLiteral("a\r\x1b[2Kb") << QByteArray("a\r\\x1b[2Kb");
    QTest::newRow("tab of a record, written as it is")
        << QStringLiteral("DeviceInfo:\n\tserial: 1") << QByteArray("DeviceInfo:\n\tserial: 1");
    QTest::newRow("vertical tab and form feed")
        << QStringLiteral("a\vb\fc") << QByteArray("a\\x0bb\\x0cc");
    // The length is given because the text holds a NUL, at which a plain conversion would stop.
    // The five characters are a, backspace, b, NUL and c.
    QTest::newRow("backspace and NUL")
        << QString::fromLatin1("a\bb\0c", 5) << QByteArray("a\\x08b\\x00c");
    QTest::newRow("DEL") << QStringLiteral("x\x7fy") << QByteArray("x\\x7fy");
    QTest::newRow("C1 control sequence introducer")
        << QStringLiteral("\u009b2J") << QByteArray("\\x9b2J");
    QTest::newRow("line feed of a message of several lines")
        << QStringLiteral("Device connected with:\n serial")
        << QByteArray("Device connected with:\n serial");
    // The expectation goes through toLocal8Bit() as well, so the row holds under different
    // locales.
    QTest::newRow("printable text outside ASCII")
        << QStringLiteral("gr\u00fc\u00dfe") << QStringLiteral("gr\u00fc\u00dfe").toLocal8Bit();
}

void TestLogWindowDialog::controlCharactersEscapedOnStandardError()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    LogWindowDialog dialog;
    StderrCapture capture;
    QVERIFY(capture.isActive());
    logToSink(dialog, QtWarningMsg, text);
    QCOMPARE(capture.take(), QByteArray("Warning: ") + written + " ((null):0, (null))\n");
}

void TestLogWindowDialog::markupStaysText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("unclosed bold") << QStringLiteral("serial <b>A1 and after");
    QTest::newRow("comment start") << QStringLiteral("revision 1.0<!-- rest of the line");
    QTest::newRow("image") << QStringLiteral("<img src=\"x\"> serial");
    QTest::newRow("entity") << QStringLiteral("A &amp; B &lt;");
    QTest::newRow("comparison") << QStringLiteral("a < b > c");
    QTest::newRow("table") << QStringLiteral("<table><tr><td>cell</td></tr></table>");
}

// The text stands between two plain messages because markup read as such could also harm its
// neighbours: an unclosed comment, for one, could swallow "after". The saved file must match the
// window, so the text is checked on both ways out.
void TestLogWindowDialog::markupStaysText()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.txt"));

    LogWindowDialog dialog;
    SaveSeams seams(dialog, path);
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("before"));
    logToSink(dialog, QtDebugMsg, text);
    logToSink(dialog, QtInfoMsg, QStringLiteral("after"));

    const QString expected = QStringLiteral("before\nDebug: ") + text + QStringLiteral("\nafter");
    QCOMPARE(textArea(dialog)->toPlainText(), expected);
    button(dialog, "saveButton")->click();
    QCOMPARE(readFile(path), expected.toUtf8());
}

void TestLogWindowDialog::showingScrollsToNewestLine()
{
    LogWindowDialog dialog;
    StderrCapture capture;
    const auto log = [&dialog](int from, int count) {
        for (int i = from; i < from + count; ++i)
            logToSink(dialog, QtInfoMsg, QStringLiteral("line %1").arg(i));
    };
    QScrollBar *scrollBar = textArea(dialog)->verticalScrollBar();

    // News that arrived while the window was hidden.
    log(0, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With no range to scroll, value and maximum would both be 0 and the next check would prove
    // nothing.
    QVERIFY(scrollBar->maximum() > 0);
    // Retried while events run, because layout and scrolling may finish only after the window is
    // exposed.
    QTRY_COMPARE(scrollBar->value(), scrollBar->maximum());

    // Shown again after the user had scrolled back and more arrived meanwhile.
    scrollBar->setValue(0);
    dialog.hide();
    log(300, 300);
    dialog.show();
    QTRY_COMPARE(scrollBar->value(), scrollBar->maximum());
    // Looks up the text 2 pixels in from the left and 6 above the bottom edge of the visible area.
    // This proves that the newest line is really in view, which the scroll bar's numbers alone do
    // not.
    const QTextCursor last = textArea(dialog)->cursorForPosition(
        textArea(dialog)->viewport()->rect().bottomLeft() - QPoint(-2, 6));
    QCOMPARE(last.block().text(), QStringLiteral("line 599"));

    // While shown at the end, new lines keep it there.
    log(600, 50);
    // Compared without processing events, so the view must have followed within the logging calls
    // themselves.
    QCOMPARE(scrollBar->value(), scrollBar->maximum());
}

void TestLogWindowDialog::clearEmptiesAndRestartsFromTop()
{
    LogWindowDialog dialog;
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("first"));
    logToSink(dialog, QtInfoMsg, QStringLiteral("second"));
    button(dialog, "clearButton")->click();
    QVERIFY(textArea(dialog)->toPlainText().isEmpty());

    // The text must be exactly this line: an empty line left in front by clearing would show as a
    // leading line feed.
    logToSink(dialog, QtDebugMsg, QStringLiteral("third"));
    QCOMPARE(textArea(dialog)->toPlainText(), QStringLiteral("Debug: third"));
}

void TestLogWindowDialog::hideLogKeepsContents()
{
    LogWindowDialog dialog;
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("kept"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    button(dialog, "hideButton")->click();
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QCOMPARE(textArea(dialog)->toPlainText(), QStringLiteral("kept"));
}

void TestLogWindowDialog::escapeDoesNotClose_data()
{
    QTest::addColumn<bool>("toTextArea");
    QTest::newRow("pressed on the dialog") << false;
    QTest::newRow("pressed in the focused text area") << true;
}

// QDialog by default answers Escape with reject(), which hides it and emits rejected. Both signs
// are checked, once with the key sent to the dialog and once to the text area, from where an
// unhandled key travels up to the parent.
void TestLogWindowDialog::escapeDoesNotClose()
{
    QFETCH(bool, toTextArea);
    LogWindowDialog dialog;
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The cast gives both branches a common type; a QTextBrowser pointer and a LogWindowDialog
    // pointer do not convert to each other.
    QWidget *target = toTextArea ? static_cast<QWidget *>(textArea(dialog)) : &dialog;
    QTest::keyClick(target, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(rejected.count(), 0);
}

// The dialog is made on the heap and watched by a QPointer, so that a deletion caused by closing
// would be noticed.
void TestLogWindowDialog::closeHidesAndKeepsContents()
{
    QPointer<LogWindowDialog> dialog = new LogWindowDialog;
    StderrCapture capture;
    logToSink(*dialog, QtInfoMsg, QStringLiteral("still here"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    QVERIFY(dialog->close());
    QVERIFY(!dialog->isVisible());
    // A dialog set to delete itself on closing does so through a deferred event. Delivering such
    // events now makes the deletion happen here, if there is one, and the next check would then
    // find a null pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog);
    dialog->show();
    QCOMPARE(textArea(*dialog)->toPlainText(), QStringLiteral("still here"));
    delete dialog;
}

void TestLogWindowDialog::saveWritesPlainText_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("new file") << QByteArray();
    // Much longer than the log that replaces it, so any old bytes left behind would show up as
    // trailing x characters.
    QTest::newRow("longer existing file is truncated") << QByteArray(4096, 'x');
}

void TestLogWindowDialog::saveWritesPlainText()
{
    QFETCH(QByteArray, existing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    // A null array means that no file is created beforehand. Otherwise the file object closes at
    // the end of the block, which puts its bytes on disk before the dialog saves over them.
    if (!existing.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(existing), qint64(existing.size()));
    }

    LogWindowDialog dialog;
    SaveSeams seams(dialog, path);
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("Starting sm_A"));
    logToSink(dialog, QtWarningMsg, QStringLiteral("<b>bold</b> &amp; plain"));
    logToSink(dialog, QtDebugMsg, QStringLiteral("Extracted  \"firmware.dfu\""));
    const QString before = textArea(dialog)->toPlainText();

    button(dialog, "saveButton")->click();

    QCOMPARE(seams.asked, 1);
    QCOMPARE(seams.askParent, &dialog);
    QCOMPARE(seams.askCaption, QStringLiteral("Save Log Output"));
    QCOMPARE(seams.askProposedFile, QDir::homePath() + QStringLiteral("/logfile.txt"));
    QCOMPARE(seams.askFilter, QStringLiteral("Text Files (*.txt);;All Files (*)"));
    QCOMPARE(seams.warned, 0);
    // Lines are joined by single line feeds with none after the last, and markup, entities and
    // double spaces come out as they were logged.
    QCOMPARE(readFile(path), QByteArray("Starting sm_A\n"
                                        "Warning: <b>bold</b> &amp; plain\n"
                                        "Debug: Extracted  \"firmware.dfu\""));
    QCOMPARE(textArea(dialog)->toPlainText(), before);
}

void TestLogWindowDialog::saveWritesUtf8_data()
{
    QTest::addColumn<QByteArray>("localeCodec");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");

    // The Cyrillic letters and the Polish L take two bytes each in UTF-8, and the Chinese
    // character takes three. Under either one-byte code page a conversion through the locale would
    // turn them into question marks.
    const QString names = QStringLiteral("\u042e\u043b\u0438\u044f \u674e \u0141ukasz");
    const QByteArray namesUtf8("\xd0\xae\xd0\xbb\xd0\xb8\xd1\x8f \xe6\x9d\x8e \xc5\x81ukasz");
    // One-byte code pages, as a Windows system has one: Cyrillic, Chinese and the Polish L are
    // outside both.
    QTest::newRow("ISO-8859-1 locale") << QByteArray("ISO-8859-1") << names << namesUtf8;
    QTest::newRow("windows-1252 locale") << QByteArray("windows-1252") << names << namesUtf8;
    // Letters the code page has are written as UTF-8 too, not as its bytes.
    QTest::newRow("ISO-8859-1 locale, letters it has")
        << QByteArray("ISO-8859-1") << QStringLiteral("gr\u00fc\u00dfe")
        << QByteArray("gr\xc3\xbc\xc3\x9f"
                      "e");
    QTest::newRow("UTF-8 locale") << QByteArray("UTF-8") << names << namesUtf8;
}

// The saved log is UTF-8 whatever the locale's code page: no letter is lost.
void TestLogWindowDialog::saveWritesUtf8()
{
    QFETCH(QByteArray, localeCodec);
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);
    // An unknown name would make the guard select the system's codec, and the row would then pass
    // without testing its own.
    QVERIFY(QTextCodec::codecForName(localeCodec));
    const LocaleCodecGuard locale(localeCodec.constData());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    LogWindowDialog dialog;
    SaveSeams seams(dialog, path);
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("Device owner: ") + text);
    logToSink(dialog, QtWarningMsg, text);

    button(dialog, "saveButton")->click();
    QCOMPARE(seams.warned, 0);
    QCOMPARE(readFile(path), QByteArray("Device owner: ") + utf8 + "\nWarning: " + utf8);
}

// An empty file name is what Qt's file dialog returns when the user cancels. That is no error, so
// no warning may follow and the window keeps its text.
void TestLogWindowDialog::saveCancelled()
{
    LogWindowDialog dialog;
    SaveSeams seams(dialog, QString());
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("unsaved"));

    button(dialog, "saveButton")->click();
    QCOMPARE(seams.asked, 1);
    QCOMPARE(seams.warned, 0);
    QCOMPARE(textArea(dialog)->toPlainText(), QStringLiteral("unsaved"));
}

void TestLogWindowDialog::saveUnwritable_data()
{
    // Tests may run as root, who can write into any folder: these paths fail for everyone.
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("parent is a regular file") << QStringLiteral("plain.txt/logfile.txt");
    QTest::newRow("folder does not exist") << QStringLiteral("missing/logfile.txt");
    QTest::newRow("the path is a folder") << QStringLiteral("folder");
    // The folder is missing here too; what the row adds is a name that has to appear escaped in
    // the warning, with <b> as &lt;b&gt; and &amp; as &amp;amp;.
    QTest::newRow("name with markup, shown as text")
        << QStringLiteral("missing/<b>log</b> &amp; <img src=x>.txt");
}

void TestLogWindowDialog::saveUnwritable()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // Creates the empty regular file that the first row uses as if it were a folder. The
        // folder made after it serves the third row.
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relativePath);

    LogWindowDialog dialog;
    SaveSeams seams(dialog, path);
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("<i>kept</i>"));
    logToSink(dialog, QtInfoMsg, QStringLiteral("also kept"));
    // Taken as HTML, so a change in formatting would be noticed as well as one in the text.
    const QString before = textArea(dialog)->toHtml();

    button(dialog, "saveButton")->click();

    QCOMPARE(seams.warned, 1);
    QCOMPARE(seams.warningParent, &dialog);
    QCOMPARE(seams.warningTitle, QStringLiteral("Error"));
    // The warning is itself rich text, so the path must be escaped while the tags around it are
    // not.
    QCOMPARE(seams.warningText, QStringLiteral("<nobr>File '") + path.toHtmlEscaped() +
                                    QStringLiteral("'<br/>cannot be opened for writing.<br/><br/>"
                                                   "The log output could <b>not</b> be "
                                                   "saved!</nobr>"));
    // isFile() is false for a folder, so the check also holds in the row whose path is one.
    QVERIFY(!QFileInfo(path).isFile());
    QCOMPARE(textArea(dialog)->toHtml(), before);
}

namespace {

// A file whose writes fail after the first bytes, as on a full file system.
class FullFileSystem : public QSaveFile
{
public:
    using QSaveFile::QSaveFile;

protected:
    // Takes at most 8 bytes and fails from then on. A write of 54 bytes returns 8, and the next
    // call returns -1 with the reason set. The first call is thus a short write and not an error,
    // which a caller notices only by comparing the count or by writing the rest.
    qint64 writeData(const char *data, qint64 size) override
    {
        if (written >= 8) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 part = QSaveFile::writeData(data, qMin<qint64>(size, 8));
        written += part;
        return part;
    }

private:
    qint64 written = 0;
};

// A file whose writes succeed but which cannot take the chosen name at the end: a folder takes
// that name while it is written.
class NameTakenWhileWriting : public QSaveFile
{
public:
    using QSaveFile::QSaveFile;

protected:
    // QSaveFile writes to a temporary file and takes the final name only on commit, so a folder
    // can occupy that name meanwhile and make the rename fail. Further calls change nothing: the
    // folder cannot be removed as a file and already exists for mkdir.
    qint64 writeData(const char *data, qint64 size) override
    {
        QFile::remove(fileName());
        QDir().mkdir(fileName());
        return QSaveFile::writeData(data, size);
    }
};

// A file name that reads as markup: the dialogs must show it as text. Windows allows no angle
// brackets in a file name, so there only the entity is left.
QString markupFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("log&amp;.txt");
#else
    return QStringLiteral("<b>log<br>&amp;.txt");
#endif
}

} // namespace

void TestLogWindowDialog::saveThatCannotBeCompleted_data()
{
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("write fails, new file") << true << QByteArray();
    QTest::newRow("write fails, existing file kept") << true << QByteArray("the previous log\n");
    // This row starts without an existing file, since NameTakenWhileWriting would remove it.
    QTest::newRow("rename fails at the end") << false << QByteArray();
}

// Every write and the final rename are checked: a save that cannot be completed says so and
// leaves no partial file; a file that was there before stays as it was.
void TestLogWindowDialog::saveThatCannotBeCompleted()
{
    QFETCH(bool, writeFails);
    QFETCH(QByteArray, existing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(markupFileName());
    if (!existing.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(existing), qint64(existing.size()));
    }

    LogWindowDialog dialog;
    SaveSeams seams(dialog, path);
    // The return type is spelled out because the two branches create different classes, from which
    // no common type could be deduced.
    dialog.makeSaveFile = [writeFails](const QString &fileName) -> std::unique_ptr<QSaveFile> {
        if (writeFails)
            return std::make_unique<FullFileSystem>(fileName);
        return std::make_unique<NameTakenWhileWriting>(fileName);
    };
    StderrCapture capture;
    logToSink(dialog, QtInfoMsg, QStringLiteral("a line longer than the first few bytes"));
    logToSink(dialog, QtInfoMsg, QStringLiteral("and another one"));

    button(dialog, "saveButton")->click();

    QCOMPARE(seams.warned, 1);
    QCOMPARE(seams.warningParent, &dialog);
    QCOMPARE(seams.warningTitle, QStringLiteral("Error"));
    // The wording differs from that for a file that cannot be opened, so this also shows that the
    // save got past opening.
    const QString expectedStart = QStringLiteral("<nobr>File '") + path.toHtmlEscaped() +
                                  QStringLiteral("'<br/>could not be written: ");
    QVERIFY2(seams.warningText.startsWith(expectedStart), qPrintable(seams.warningText));
    QVERIFY2(seams.warningText.endsWith(
                 QStringLiteral("<br/><br/>The log output could <b>not</b> be saved!</nobr>")),
             qPrintable(seams.warningText));
    // Followed by the file system's reason.
    QVERIFY2(!seams.warningText.mid(expectedStart.size()).startsWith(QStringLiteral("<br/>")),
             qPrintable(seams.warningText));
    // Nothing half-written anywhere in the folder.
    QStringList expectedEntries;
    // One entry is expected in two cases: the older file that was kept, or the folder that took
    // its name. After a failed write to a new file the list stays empty.
    if (!existing.isEmpty() || !writeFails)
        expectedEntries << markupFileName();
    // Hidden entries are listed too, so a leftover temporary file is found whatever its name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             expectedEntries);
    if (!existing.isEmpty())
        QCOMPARE(readFile(path), existing);
    if (!writeFails)
        QVERIFY(QFileInfo(path).isDir());
}

UPGRADER_TEST_MAIN(TestLogWindowDialog)
#include "tst_logwindowdialog.moc"

void TestLogWindowDialog::saveOnFullFileSystem_data()
{
    QTest::addColumn<int>("logBytes");
    // Under the file's 16 KiB buffer, the write itself succeeds and only the flush fails; over
    // it, the write fails.
    QTest::newRow("3 KB log") << 3000;
    QTest::newRow("20 KB log") << 20000;
}

// A save over an existing file on a file system that is full: the old file stays as it was and
// the user is told. Runs itself again in a mount namespace with a small full tmpfs.
void TestLogWindowDialog::saveOnFullFileSystem()
{
    // Without the folder variable this run prepares the namespace, starts itself again and judges
    // the result; with it, this run is the inner one and does the actual save.
    QFETCH(int, logBytes);
    const QString fullFolder = qEnvironmentVariable("LOG_SAVE_FULL_FOLDER");
    const QByteArray previous("the previous log\n");
    if (fullFolder.isEmpty()) {
#ifndef Q_OS_LINUX
        QSKIP("needs Linux's user and mount namespaces to mount a small full file system");
#else
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        QProcess probe;
        // Tries the same options on a command that does nothing: -r maps the user to root inside a
        // new user namespace and -m adds a private mount namespace. Some systems or containers
        // forbid this, and the test is then skipped.
        probe.start(unshare, {QStringLiteral("-rm"), QStringLiteral("true")});
        if (unshare.isEmpty() || !probe.waitForFinished(10000) || probe.exitCode() != 0)
            QSKIP("no user and mount namespaces here to mount a small full file system");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The old log is written, then the rest of the file system is filled up.
        const QString script = QStringLiteral(
            "mount -t tmpfs -o size=64k tmpfs \"$LOG_SAVE_FULL_FOLDER\" || exit 97\n"
            "printf 'the previous log\\n' >\"$LOG_SAVE_FULL_FOLDER/logfile.txt\" || exit 98\n"
            "dd if=/dev/zero of=\"$LOG_SAVE_FULL_FOLDER/filler\" bs=1024 2>/dev/null\n"
            "exec \"$0\" \"$1\"\n");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Names the mount point and at the same time tells the child to take the other branch,
        // which keeps it from starting yet another child.
        environment.insert(QStringLiteral("LOG_SAVE_FULL_FOLDER"), dir.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // After -c and the script, sh takes the next two arguments as $0 and $1: this program and
        // the test function with its current row, such as "saveOnFullFileSystem:3 KB log". The dd
        // command runs until no space is left, so its failure is expected and not checked. Exit
        // codes 97 and 98 tell a failed mount and a failed first write from a failed test.
        child.start(unshare, {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                              script, QCoreApplication::applicationFilePath(),
                              QStringLiteral("saveOnFullFileSystem:") +
                                  QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output));
        // A skipped test also ends with exit code 0, so the PASS line is required as proof that
        // the save was really tried.
        QVERIFY2(
            output.contains(QStringLiteral("PASS   : TestLogWindowDialog::saveOnFullFileSystem")),
            qPrintable(output));
        return;
#endif
    }

    const QString path = fullFolder + QStringLiteral("/logfile.txt");
    // Makes sure that the old log was there and whole before the save, or the same comparison at
    // the end would mean little.
    QCOMPARE(readFile(path), previous);
    LogWindowDialog dialog;
    SaveSeams seams(dialog, path);
    StderrCapture capture;
    const QString line(99, QLatin1Char('x'));
    // Each message adds 99 characters and a line feed, so 3000 gives 30 messages and 20000 gives
    // 200. The saved text has no final line feed and comes to 2999 or 19999 bytes, on either side
    // of 16384.
    for (int written = 0; written < logBytes; written += line.size() + 1)
        logToSink(dialog, QtInfoMsg, line);

    button(dialog, "saveButton")->click();

    QCOMPARE(seams.warned, 1);
    QVERIFY2(seams.warningText.contains(QStringLiteral("could not be written: ")),
             qPrintable(seams.warningText));
    // The old log is compared again after the failed save. The two files expected in the folder
    // are this one and the filler.
    QCOMPARE(readFile(path), previous);
    // No half-written copy is left beside it.
    QCOMPARE(QDir(fullFolder).entryList(QDir::Files).size(), 2);
}
