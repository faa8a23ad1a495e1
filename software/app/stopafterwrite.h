#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Holds a stop (Q, Escape, window close, a termination signal) back while the firmware is being
// written: a write is never cut by the program's own hand. The window stays open and answers
// events meanwhile; the stop runs as soon as the write has ended.
class StopAfterWrite : public QObject
{
    Q_OBJECT

public:
    // writing: whether the firmware is being written now (any thread may change it);
    // onHold: called once when a stop is first held back, to say so in the window.
    StopAfterWrite(std::function<bool()> writing, std::function<void()> onHold,
                   QObject *parent = nullptr);

    // Runs stop now when nothing is being written, else once the write has ended. Stops asked for
    // while one is held back run after it, in the order asked.
    void request(std::function<void()> stop);

    // Whether a stop is being held back now.
    bool holding() const { return !held.isEmpty(); }

    // How often the write is looked at while a stop is held back.
    static constexpr int pollMs = 100;

private:
    void poll();

    std::function<bool()> writing;
    std::function<void()> onHold;
    QList<std::function<void()>> held;
    QTimer timer;
};
