#pragma once

// Collects what the process writes to its standard output (file descriptor 1, so C stdio
// included) between construction and text().

#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class StdoutCapture
{
public:
    StdoutCapture()
    {
        if (!file.open())
            return;
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        if (saved >= 0)
            ::dup2(file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    bool isActive() const { return saved >= 0; }

    // Ends the capture and returns what was written.
    QString text()
    {
        restore();
        QFile written(file.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLocal8Bit(written.readAll());
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};
