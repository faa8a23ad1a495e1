#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <memory>
#include <mutex>
#include <type_traits>

// Records a signal that another thread emits, like QSignalSpy, but safe to read from the test's
// thread. QSignalSpy appends on the emitting thread while the test reads it unlocked on its own.
// This spy too records on the emitting thread, where the signal's arguments live, but under a
// lock that every read takes; a queued delivery instead would have the test's thread read the
// arguments through Qt's event queue, whose lock ThreadSanitizer cannot see.
class ThreadSignalSpy : public QObject
{
public:
    using Emission = QList<QVariant>;

    template <typename Sender, typename... Args>
    ThreadSignalSpy(const Sender *sender, void (Sender::*signal)(Args...))
    {
        // The connection holds the record too: an emission still running when the spy goes
        // away writes into it, not into freed memory.
        QObject::connect(
            sender, signal, this,
            [record = record](Args... arguments) {
                const Emission emission{QVariant::fromValue(std::decay_t<Args>(arguments))...};
                std::lock_guard<std::mutex> lock(record->mutex);
                record->emissions.append(emission);
            },
            Qt::DirectConnection);
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        return record->emissions.size();
    }
    // The first and the newest emission; an empty one before any.
    Emission first() const
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        return record->emissions.isEmpty() ? Emission() : record->emissions.first();
    }
    Emission last() const
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        return record->emissions.isEmpty() ? Emission() : record->emissions.last();
    }

private:
    struct Record
    {
        std::mutex mutex;
        QList<Emission> emissions;
    };
    const std::shared_ptr<Record> record = std::make_shared<Record>();
};
