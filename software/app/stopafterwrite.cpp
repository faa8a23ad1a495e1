/*
 * Queues stop callbacks while a write runs; a timer started by the first one polls until the write
 * ends, then runs them in order.
 */
#include "app/stopafterwrite.h"

#include <QDebug>

StopAfterWrite::StopAfterWrite(std::function<bool()> writing, std::function<void()> onHold,
                               QObject *parent)
    : QObject(parent), writing(std::move(writing)), onHold(std::move(onHold))
{
    timer.setInterval(pollMs);
    connect(&timer, &QTimer::timeout, this, &StopAfterWrite::poll);
}

void StopAfterWrite::request(std::function<void()> stop)
{
    // A stop arriving after the write ended but before the next poll still queues, so it can't
    // overtake earlier ones.
    if (held.isEmpty() && !writing()) {
        stop();
        return;
    }
    held.append(std::move(stop));
    if (held.size() == 1) {
        qInfo() << "Firmware is being written: the tool closes when writing has finished";
        if (onHold)
            onHold();
        timer.start();
    }
}

void StopAfterWrite::poll()
{
    if (writing())
        return;
    timer.stop();
    qInfo() << "Writing has finished: closing";
    // Emptied before the calls, so a stop that calls request() again doesn't change the list being
    // iterated.
    const QList<std::function<void()>> stops = std::exchange(held, {});
    for (const auto &stop : stops)
        stop();
}
