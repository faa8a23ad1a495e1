#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <type_traits>

// Records a signal that another thread emits, like QSignalSpy, but on the thread that made the
// spy. QSignalSpy appends on the emitting thread while the test reads it unlocked on its own;
// this spy receives the signal through a queued connection, so only the test's thread touches the
// list. The test's event loop must run (QTRY_* does) for emissions to arrive.
class ThreadSignalSpy : public QObject, public QList<QList<QVariant>>
{
public:
    template <typename Sender, typename... Args>
    ThreadSignalSpy(const Sender *sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(
            sender, signal, this,
            [this](Args... arguments) {
                append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(arguments))...});
            },
            Qt::QueuedConnection);
    }
};
