#include "worker/sm_a.h"

#include "dfu/devicediscovery.h"
#include "dfu/memoryoperations.h"

#include <QDebug>

#include <atomic>

SM_A *sm_A = nullptr;

namespace {

// The very first scan of the process starts at once; every later one pauses first.
std::atomic<bool> firstNoDevicePass{true};

// Whether the signal the debug output handled last repeats while nothing changes; two such
// signals in a row are not logged again, so a search without a device logs one line.
std::atomic<bool> lastSignalRepetitive{false};

enum class State
{
    A0,
    A1,
    A2,
    A3,
    A4,
    A5,
    A6,
    A7
};

struct Found
{
    bool device = false;
    QString serial;
};

Found listedDevice()
{
    const DeviceListing listing = listDevices();
    Found found;
    found.device = listing.status == 0 && listing.serials.size() == 1;
    if (found.device)
        found.serial = listing.serials.first();
    return found;
}

} // namespace

SM_A::SM_A(const QString &imagePath, const QString &readBackPath, QObject *parent)
    : QThread(parent), imagePath(imagePath), readBackPath(readBackPath)
{
    qRegisterMetaType<QString>();
    // Queued to this object's (the GUI) thread when emitted by the worker, and connected before
    // anything else listens to sig_DevConn, so every receiver there sees the matching record.
    connect(this, &SM_A::sig_DevConn, this, &SM_A::takeAnnouncedDevice);
    qDebug() << "SM_A created";
}

SM_A::~SM_A()
{
    {
        const std::lock_guard<std::mutex> locker(lock);
        stopFlag = true;
    }
    qDebug() << "SM_A: Waiting in dtor";
    wait();
}

void SM_A::setRequest(WorkerRequest newRequest)
{
    const std::lock_guard<std::mutex> locker(lock);
    request = newRequest;
}

WorkerRequest SM_A::pendingRequest()
{
    const std::lock_guard<std::mutex> locker(lock);
    return request;
}

void SM_A::requestStop()
{
    const std::lock_guard<std::mutex> locker(lock);
    stopFlag = true;
}

bool SM_A::isStopRequested()
{
    const std::lock_guard<std::mutex> locker(lock);
    return stopFlag;
}

void SM_A::announceDevice()
{
    const std::lock_guard<std::mutex> locker(lock);
    handOver.enqueue(Announcement{deviceInfo, currentSerial, false});
}

void SM_A::takeAnnouncedDevice()
{
    const std::lock_guard<std::mutex> locker(lock);
    // Emitted by hand while the thread does not run (tests): the record itself is current.
    announcedDevice = handOver.isEmpty() ? Announcement{deviceInfo, currentSerial, false}
                                         : handOver.dequeue();
    announced = announcedDevice.info;
}

void SM_A::connectDebugOutput()
{
    qInfo() << "SM_A: Adding connections to show debug output (state transitions)";
    const auto show = [this](void (SM_A::*signal)(), const char *name, bool repetitive) {
        const QString text = QStringLiteral("SM_A: /sig_") + QLatin1String(name);
        connect(
            this, signal, this,
            [text, repetitive] {
                if (!(lastSignalRepetitive.load() && repetitive))
                    qDebug() << text;
                lastSignalRepetitive.store(repetitive);
            },
            Qt::DirectConnection);
    };
    show(&SM_A::sig_NoDevConn, "NoDevConn", true);
    show(&SM_A::sig_scanning, "scanning", true);
    show(&SM_A::sig_readingInfo, "readingInfo", false);
    show(&SM_A::sig_DevConn, "DevConn", false);
    show(&SM_A::sig_FwDownloading, "FwDownloading", false);
    show(&SM_A::sig_FwDownloaded, "FwDownloaded", false);
    show(&SM_A::sig_FwUploading, "FwUploading", false);
    show(&SM_A::sig_FwUploadedDiffers, "FwUploadedDiffers", false);
    show(&SM_A::sig_FwUploadedMatches, "FwUploadedMatches", false);
}

void SM_A::run()
{
    State state = State::A0;
    QString listedSerial;
    for (;;) {
        switch (state) {
        case State::A0:
            emit sig_A0_entered();
            currentSerial.clear();
            state = State::A1;
            break;

        case State::A1:
            emit sig_A1_entered();
            if (isStopRequested())
                return;
            deviceInfo = DeviceInfo();
            emit sig_NoDevConn();
            if (!firstNoDevicePass.exchange(false))
                msleep(noDeviceIntervalMs);
            state = State::A2;
            break;

        case State::A2: {
            emit sig_A2_entered();
            emit sig_scanning();
            const Found found = listedDevice();
            listedSerial = found.serial;
            if (!found.device)
                state = State::A0;
            else if (found.serial == currentSerial)
                state = State::A4;
            else
                state = State::A3;
            break;
        }

        case State::A3: {
            emit sig_readingInfo();
            emit sig_NoDevConn();
            currentSerial = listedSerial;
            const DfuResult result = readDeviceInfo(deviceInfo);
            if (result.exitCode != 0) {
                emit sig_DeviceError(result.output);
                state = State::A7;
            } else {
                announceDevice();
                emit sig_DevConn();
                state = State::A4;
            }
            break;
        }

        case State::A4:
            emit sig_A4_entered();
            if (isStopRequested())
                return;
            msleep(connectedIntervalMs);
            switch (pendingRequest()) {
            case WorkerRequest::Download:
                state = State::A5;
                break;
            case WorkerRequest::UploadVerify:
                state = State::A6;
                break;
            case WorkerRequest::None:
                state = State::A2;
                break;
            }
            break;

        case State::A5:
            setRequest(WorkerRequest::None);
            emit sig_A5_entered();
            emit sig_FwDownloading();
            // The exit code says nothing reliable: the tool may report an error after the device
            // left DFU mode with the image written. The read-back verification decides.
            downloadFirmware(imagePath);
            emit sig_FwDownloaded();
            state = State::A0;
            break;

        case State::A6:
            setRequest(WorkerRequest::None);
            emit sig_A6_entered();
            emit sig_FwUploading();
            if (verifyFirmware(imagePath, readBackPath)) {
                qDebug() << "Uploaded FW matches";
                emit sig_FwUploadedMatches();
            } else {
                qDebug() << "Uploaded FW does not match";
                emit sig_FwUploadedDiffers();
            }
            state = State::A2;
            break;

        case State::A7:
            emit sig_A7_entered();
            emit sig_scanning();
            // Leave the unreadable device alone until it is gone or replaced. A stop request is
            // honoured here too, so that a device left plugged in cannot hold up the exit.
            for (;;) {
                if (isStopRequested())
                    return;
                msleep(connectedIntervalMs);
                const Found found = listedDevice();
                if (!(found.device && found.serial == currentSerial))
                    break;
            }
            state = State::A0;
            break;
        }
    }
}
