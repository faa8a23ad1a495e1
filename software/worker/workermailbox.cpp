/*
 * Guards one request slot and a stop flag with one mutex, so callers on different threads see each
 * change whole. The slot is no queue: a second post replaces the first.
 */
#include "worker/workermailbox.h"

#include <chrono>

void WorkerMailbox::post(WorkerRequest kind, quint64 connection)
{
    const std::lock_guard<std::mutex> locker(lock);
    request = Request{kind, connection};
}

WorkerMailbox::Request WorkerMailbox::peek()
{
    const std::lock_guard<std::mutex> locker(lock);
    return request;
}

WorkerMailbox::Request WorkerMailbox::take()
{
    const std::lock_guard<std::mutex> locker(lock);
    const Request taken = request;
    // Cleared under the same lock as the read, so two callers cannot take one request.
    request = Request();
    return taken;
}

WorkerRequest WorkerMailbox::drop()
{
    return take().kind;
}

void WorkerMailbox::requestStop()
{
    {
        const std::lock_guard<std::mutex> locker(lock);
        stopFlag = true;
    }
    stopAskedFor.notify_all();
}

bool WorkerMailbox::isStopRequested()
{
    const std::lock_guard<std::mutex> locker(lock);
    return stopFlag;
}

bool WorkerMailbox::pauseUnlessStopped(unsigned long ms)
{
    std::unique_lock<std::mutex> locker(lock);
    // A stop asked for earlier returns true without waiting.
    return stopAskedFor.wait_for(locker, std::chrono::milliseconds(ms),
                                 [this] { return stopFlag; });
}

void WorkerMailbox::fence()
{
    const std::lock_guard<std::mutex> locker(lock);
}
