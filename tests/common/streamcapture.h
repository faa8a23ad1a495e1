#pragma once

// Catches what the process writes to its standard output or standard error (the file
// descriptor, so C stdio and child-free writes included) while an instance lives, in a temporary
// file of its own.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define STREAM_CAPTURE_DUP _dup
#define STREAM_CAPTURE_DUP2 _dup2
#define STREAM_CAPTURE_CLOSE _close
#else
#include <unistd.h>
#define STREAM_CAPTURE_DUP dup
#define STREAM_CAPTURE_DUP2 dup2
#define STREAM_CAPTURE_CLOSE close
#endif

class StreamCapture
{
public:
    StreamCapture(std::FILE *stream, int descriptor) : stream(stream), descriptor(descriptor)
    {
        if (!file.open())
            return;
        std::fflush(stream);
        saved = STREAM_CAPTURE_DUP(descriptor);
        if (saved >= 0 && STREAM_CAPTURE_DUP2(file.handle(), descriptor) < 0) {
            STREAM_CAPTURE_CLOSE(saved);
            saved = -1;
        }
    }
    ~StreamCapture() { restore(); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    bool isActive() const { return saved >= 0; }

    // Everything written so far; the capture goes on.
    QByteArray written()
    {
        std::fflush(stream);
        QFile content(file.fileName());
        if (!content.open(QIODevice::ReadOnly))
            return QByteArray("<capture file unreadable>");
        return content.readAll();
    }

    // Everything written so far; ends the capture.
    QByteArray take()
    {
        restore();
        QFile written(file.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return QByteArray("<capture file unreadable>");
        return written.readAll();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stream);
        STREAM_CAPTURE_DUP2(saved, descriptor);
        STREAM_CAPTURE_CLOSE(saved);
        saved = -1;
    }

    std::FILE *stream;
    int descriptor;
    QTemporaryFile file;
    int saved = -1;
};

class StdoutCapture : public StreamCapture
{
public:
    StdoutCapture() : StreamCapture(stdout, 1) {}

    // Ends the capture and returns what was written, as text.
    QString text() { return QString::fromLocal8Bit(take()); }
};

class StderrCapture : public StreamCapture
{
public:
    StderrCapture() : StreamCapture(stderr, 2) {}
};
