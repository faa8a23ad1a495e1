#pragma once

// The devices a worker announced with sig_DevConn, as the GUI thread receives them.

#include "worker/deviceworker.h"

#include <QList>
#include <QObject>

class AnnouncedDevices : public QObject
{
public:
    explicit AnnouncedDevices(DeviceWorker &worker)
    {
        // Queued to this object's thread, as the flow receives them.
        connect(&worker, &DeviceWorker::sig_DevConn, this,
                [this](const AnnouncedDevice &device) { received << device; });
    }

    int count() const { return received.size(); }
    // The newest one; a default record before the first.
    AnnouncedDevice last() const
    {
        return received.isEmpty() ? AnnouncedDevice() : received.last();
    }
    quint64 connection() const { return last().connection; }

private:
    QList<AnnouncedDevice> received;
};
