#pragma once

#include <QDialog>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class QPushButton;
class QSaveFile;
class QTextBrowser;

// The log window: shows every message as plain text, one paragraph per message, echoes it to
// standard error, and can clear and save the log. When shown it scrolls to the newest line.
class LogWindowDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LogWindowDialog(QWidget *parent = nullptr);
    ~LogWindowDialog() override;

    // The two modal questions of save(), replaceable so that tests can answer them.
    std::function<QString(QWidget *parent, const QString &caption, const QString &proposedFile,
                          const QString &filter)>
        askSaveFileName;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> showWarning;
    // The file that save() writes through: written beside the chosen one and renamed into place
    // only when every byte was written. Replaceable so that tests can make writing fail.
    std::function<std::unique_ptr<QSaveFile>(const QString &fileName)> makeSaveFile;

public slots:
    // The log sink: one line in the window and one on standard error per message; aborts the
    // process after a fatal message. GUI thread only.
    void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

protected slots:
    void save();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QString windowLineTemplate(QtMsgType type);
    void appendPlainLine(const QString &line);

    QTextBrowser *textArea = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *hideButton = nullptr;
};
