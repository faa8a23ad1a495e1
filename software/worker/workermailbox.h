#pragma once

#include "worker/workerrequest.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// What the GUI thread asks of the worker: one pending request, made for one device reading (its
// connection number), and the stop flag. Either thread may call any function.
class WorkerMailbox
{
public:
    struct Request
    {
        WorkerRequest kind = WorkerRequest::None;
        quint64 connection = 0;
    };

    void post(WorkerRequest kind, quint64 connection);
    Request peek();
    Request take();
    // Empties the box; returns what was in it.
    WorkerRequest drop();

    void requestStop();
    bool isStopRequested();
    // Pauses the calling thread for the given time, or until a stop is asked for; true when a
    // stop was asked for.
    bool pauseUnlessStopped(unsigned long ms);

    // Takes and releases the lock: what one thread did before it is seen by the other thread
    // after it, in a way ThreadSanitizer can follow (QThread::wait's own hand-over is invisible
    // to it).
    void fence();

private:
    std::mutex lock; // a plain pthread mutex, which ThreadSanitizer understands
    Request request;
    bool stopFlag = false;
    std::condition_variable stopAskedFor; // wakes a pause when stopFlag is set
};
