#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QVariant>

#include <memory>
#include <mutex>
#include <type_traits>

// Records a signal that another thread emits, like QSignalSpy, but safe to read from the test's
// thread. QSignalSpy appends on the emitting thread while the test reads it unlocked on its own.
// This spy too records on the emitting thread, where the signal's arguments live, but under a
// lock that every read takes. (A queued delivery instead would have the test's thread read the
// arguments out of Qt's event queue, whose lock ThreadSanitizer cannot see.)
//
// One lock serves all spies and is held while a spy connects and disconnects too: the emitting
// thread finds the connection through Qt's own lock, which ThreadSanitizer cannot see either.
class ThreadSignalSpy : public QObject
{
public:
    using Emission = QList<QVariant>;

    template <typename Sender, typename... Args>
    ThreadSignalSpy(const Sender *sender, void (Sender::*signal)(Args...))
    {
        std::lock_guard<std::mutex> lock(spyLock());
        // The connection holds the record too: an emission still running when the spy goes
        // away writes into it, not into freed memory.
        connection = QObject::connect(
            sender, signal, this,
            [record = record](Args... arguments) {
                std::lock_guard<std::mutex> lock(spyLock());
                record->append(Emission{QVariant::fromValue(std::decay_t<Args>(arguments))...});
            },
            Qt::DirectConnection);
    }

    ~ThreadSignalSpy() override
    {
        std::lock_guard<std::mutex> lock(spyLock());
        QObject::disconnect(connection);
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(spyLock());
        return record->size();
    }
    // The first and the newest emission; an empty one before any.
    Emission first() const
    {
        std::lock_guard<std::mutex> lock(spyLock());
        return record->isEmpty() ? Emission() : record->first();
    }
    Emission last() const
    {
        std::lock_guard<std::mutex> lock(spyLock());
        return record->isEmpty() ? Emission() : record->last();
    }

private:
    static std::mutex &spyLock()
    {
        static std::mutex lock;
        return lock;
    }

    const std::shared_ptr<QList<Emission>> record = std::make_shared<QList<Emission>>();
    QMetaObject::Connection connection;
};
