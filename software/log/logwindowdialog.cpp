#include "log/logwindowdialog.h"

#include "log/standarderrorline.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

QString askWithFileDialog(QWidget *parent, const QString &caption, const QString &proposedFile,
                          const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, proposedFile, filter);
}

void warnWithMessageBox(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

} // namespace

LogWindowDialog::LogWindowDialog(QWidget *parent)
    : QDialog(parent), askSaveFileName(askWithFileDialog), showWarning(warnWithMessageBox),
      makeSaveFile([](const QString &fileName) { return std::make_unique<QSaveFile>(fileName); })
{
    setObjectName(QStringLiteral("logWindowDialog"));
    auto *layout = new QVBoxLayout(this);

    textArea = new QTextBrowser(this);
    textArea->setObjectName(QStringLiteral("textArea"));
    layout->addWidget(textArea);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    buttons->addStretch(10);

    clearButton = new QPushButton(QStringLiteral("clear"), this);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    buttons->addWidget(clearButton);
    connect(clearButton, &QPushButton::clicked, textArea, &QTextBrowser::clear);

    saveButton = new QPushButton(QStringLiteral("save output"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    buttons->addWidget(saveButton);
    connect(saveButton, &QPushButton::clicked, this, &LogWindowDialog::save);

    hideButton = new QPushButton(QStringLiteral("hide log"), this);
    hideButton->setObjectName(QStringLiteral("hideButton"));
    buttons->addWidget(hideButton);
    connect(
        hideButton, &QPushButton::clicked, hideButton, [this] { hide(); }, Qt::DirectConnection);

    resize(600, 400);
}

LogWindowDialog::~LogWindowDialog() = default;

QString LogWindowDialog::windowLineTemplate(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return tr("Debug: %1");
    case QtWarningMsg:
        return tr("Warning: %1");
    case QtCriticalMsg:
        return tr("CRITICAL: %1");
    case QtFatalMsg:
        return tr("FATAL: %1");
    case QtInfoMsg:
        return tr("%1");
    }
    return QString();
}

void LogWindowDialog::outputMessage(QtMsgType type, const QMessageLogContext &context,
                                    const QString &msg)
{
    const QString lineTemplate = windowLineTemplate(type);
    if (lineTemplate.isEmpty())
        return;
    // One substitution only: placeholders inside the message stay as they are.
    appendPlainLine(lineTemplate.arg(msg));
    writeStandardErrorLine(type, context, msg);
    if (type == QtFatalMsg)
        std::abort();
}

void LogWindowDialog::appendPlainLine(const QString &line)
{
    // Messages carry text from the device and the DFU tool: shown as plain text, so that
    // nothing in them is read as markup. Like append(), the view follows the end when it was
    // there.
    QScrollBar *scrollBar = textArea->verticalScrollBar();
    const bool atEnd = scrollBar->value() >= scrollBar->maximum();
    QTextCursor cursor(textArea->document());
    cursor.movePosition(QTextCursor::End);
    if (!textArea->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
    if (atEnd)
        scrollBar->setValue(scrollBar->maximum());
}

void LogWindowDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Lines that arrived while the window was hidden are the news: show the newest.
    textArea->moveCursor(QTextCursor::End);
    textArea->ensureCursorVisible();
    textArea->verticalScrollBar()->setValue(textArea->verticalScrollBar()->maximum());
}

void LogWindowDialog::save()
{
    const QString filter = tr("Text Files (*.txt);;All Files (*)");
    const QString proposedFile = tr("%1/logfile.txt").arg(QDir::homePath());
    const QString fileName = askSaveFileName(this, tr("Save Log Output"), proposedFile, filter);
    if (fileName.isEmpty())
        return;

    // The name is the user's text, shown inside rich text: as it is, never as markup.
    const QString shownName = fileName.toHtmlEscaped();
    const std::unique_ptr<QSaveFile> file = makeSaveFile(fileName);
    if (!file->open(QIODevice::WriteOnly)) {
        showWarning(this, tr("Error"),
                    tr("<nobr>File '%1'<br/>cannot be opened for writing.<br/><br/>"
                       "The log output could <b>not</b> be saved!</nobr>")
                        .arg(shownName));
        return;
    }
    // UTF-8 on every system, without a byte-order mark; line feeds unchanged. The log carries
    // names and texts in any script, which a Windows code page would turn into question marks.
    const QByteArray bytes = textArea->toPlainText().toUtf8();
    // A write into the file's buffer succeeds on a full disk; only the flush tells, and commit()
    // would rename the short file over the user's old one.
    bool written = file->write(bytes) == bytes.size() && file->flush();
    QString reason = file->errorString();
    if (!written)
        file->cancelWriting();
    // Renames the written file into place; after a failed write it only removes it, and a file
    // that was there before stays as it was.
    if (!file->commit() && written) {
        written = false;
        reason = file->errorString();
    }
    if (!written)
        showWarning(this, tr("Error"),
                    tr("<nobr>File '%1'<br/>could not be written: %2<br/><br/>"
                       "The log output could <b>not</b> be saved!</nobr>")
                        .arg(shownName, reason.toHtmlEscaped()));
}

void LogWindowDialog::keyPressEvent(QKeyEvent *event)
{
    // Keeps Escape from closing the log window; shortcuts such as Ctrl+L are handled earlier.
    event->ignore();
}

void LogWindowDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
}
