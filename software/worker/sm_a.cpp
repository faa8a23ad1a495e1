#include "worker/sm_a.h"

#include "dfu/devicediscovery.h"
#include "dfu/devicereading.h"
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
    DeviceProblem problem = DeviceProblem::None;
    QString toolText;
    int serials = 0;
};

Found listedDevice()
{
    const DeviceListing listing = listDevices();
    Found found;
    found.device = listing.status == 0 && listing.serials.size() == 1;
    if (found.device)
        found.serial = listing.serials.first();
    found.problem = listing.problem;
    found.toolText = listing.problem == DeviceProblem::UnusableSerial ? listing.lineWithoutSerial
                                                                      : listing.errorOutput;
    found.serials = listing.serials.size();
    return found;
}

QString requestName(WorkerRequest request)
{
    switch (request) {
    case WorkerRequest::Download:
        return QStringLiteral("download");
    case WorkerRequest::UploadVerify:
        return QStringLiteral("verification");
    case WorkerRequest::None:
        break;
    }
    return QStringLiteral("no");
}

QString problemName(DeviceProblem problem)
{
    switch (problem) {
    case DeviceProblem::AccessDenied:
        return QStringLiteral("no permission to open the USB device");
    case DeviceProblem::Busy:
        return QStringLiteral("the device is used by another program");
    case DeviceProblem::MultipleDevices:
        return QStringLiteral("more than one device in DFU mode");
    case DeviceProblem::ReadFailed:
        return QStringLiteral("the device could not be read");
    case DeviceProblem::UnusableSerial:
        return QStringLiteral("its serial number is not the boot loader's");
    case DeviceProblem::None:
        break;
    }
    return QStringLiteral("none");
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
    requestStop();
    qDebug() << "SM_A: Waiting in dtor";
    wait();
    // Pairs with the end of run(): the thread's last accesses come before what is destroyed here.
    const std::lock_guard<std::mutex> locker(lock);
}

void SM_A::setRequest(WorkerRequest newRequest, quint64 forConnection)
{
    const std::lock_guard<std::mutex> locker(lock);
    request = Request{newRequest, forConnection};
}

void SM_A::setRequest(WorkerRequest newRequest)
{
    setRequest(newRequest, announcedDevice.connection);
}

WorkerRequest SM_A::pendingRequest()
{
    const std::lock_guard<std::mutex> locker(lock);
    return request.kind;
}

void SM_A::dropRequest(const QString &why)
{
    WorkerRequest dropped;
    {
        const std::lock_guard<std::mutex> locker(lock);
        dropped = request.kind;
        request = Request();
    }
    if (dropped != WorkerRequest::None)
        qInfo().noquote()
            << QStringLiteral("Dropped the %1 request: %2").arg(requestName(dropped), why);
}

SM_A::Request SM_A::takeRequest()
{
    const std::lock_guard<std::mutex> locker(lock);
    const Request taken = request;
    request = Request();
    return taken;
}

void SM_A::requestStop()
{
    {
        const std::lock_guard<std::mutex> locker(lock);
        stopFlag = true;
    }
    stopAskedFor.notify_all();
}

bool SM_A::pauseUnlessStopped(unsigned long ms)
{
    std::unique_lock<std::mutex> locker(lock);
    return stopAskedFor.wait_for(locker, std::chrono::milliseconds(ms),
                                 [this] { return stopFlag; });
}

bool SM_A::isStopRequested()
{
    const std::lock_guard<std::mutex> locker(lock);
    return stopFlag;
}

void SM_A::announceDevice()
{
    const std::lock_guard<std::mutex> locker(lock);
    handOver.enqueue(Announcement{deviceInfo, currentSerial,
                                  !writtenSerial.isEmpty() && currentSerial == writtenSerial,
                                  connection});
}

void SM_A::takeAnnouncedDevice()
{
    const std::lock_guard<std::mutex> locker(lock);
    // Emitted by hand while the thread does not run (tests): the record itself is current.
    announcedDevice =
        handOver.isEmpty()
            ? Announcement{deviceInfo, currentSerial,
                           !writtenSerial.isEmpty() && currentSerial == writtenSerial, connection}
            : handOver.dequeue();
    announced = announcedDevice.info;
}

void SM_A::forgetDevice(const QString &why)
{
    currentSerial.clear();
    connection = 0;
    dropRequest(why);
}

void SM_A::reportProblem(DeviceProblem problem, const QString &toolText)
{
    if (problem == problemShown)
        return;
    problemShown = problem;
    // The device line itself, as the listing gave it; only when it first shows.
    if (problem == DeviceProblem::UnusableSerial)
        qDebug() << toolText;
    if (problem != DeviceProblem::None)
        qInfo().noquote()
            << QStringLiteral("Device seen but not usable: %1").arg(problemName(problem))
            << toolText.trimmed();
    emit sig_DeviceProblem(int(problem));
}

// Right before the tool acts on the device, the listing must show exactly the device the request
// was made for: one device, with the current serial. Anything else drops the request.
bool SM_A::stillConnected(const char *name)
{
    const Found found = listedDevice();
    if (found.device && found.serial == currentSerial)
        return true;
    QString seen;
    if (found.device)
        seen = QStringLiteral("another device (serial %1)").arg(found.serial);
    else if (found.serials > 1)
        seen = QStringLiteral("%1 devices").arg(found.serials);
    else
        seen = QStringLiteral("no usable device");
    qInfo().noquote() << QStringLiteral("Dropped the %1 request: right before acting, the listing "
                                        "showed %2 instead of the device with serial %3")
                             .arg(QLatin1String(name), seen, currentSerial);
    reportProblem(found.problem, found.toolText);
    return false;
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
    runStates();
    // The last step of the thread: whoever takes the lock after wait() sees all it did, in a
    // way ThreadSanitizer can follow (QThread::wait's own hand-over is invisible to it).
    const std::lock_guard<std::mutex> locker(lock);
}

void SM_A::runStates()
{
    State state = State::A0;
    QString listedSerial;
    for (;;) {
        switch (state) {
        case State::A0:
            emit sig_A0_entered();
            forgetDevice(QStringLiteral("the device is no longer connected"));
            state = State::A1;
            break;

        case State::A1:
            emit sig_A1_entered();
            if (isStopRequested())
                return;
            deviceInfo = DeviceInfo();
            emit sig_NoDevConn();
            if (!firstNoDevicePass.exchange(false) && pauseUnlessStopped(noDeviceIntervalMs))
                return;
            state = State::A2;
            break;

        case State::A2: {
            emit sig_A2_entered();
            emit sig_scanning();
            const Found found = listedDevice();
            listedSerial = found.serial;
            if (!found.device) {
                reportProblem(found.problem, found.toolText);
                state = State::A0;
            } else if (found.serial == currentSerial) {
                state = State::A4;
            } else {
                state = State::A3;
            }
            break;
        }

        case State::A3: {
            emit sig_readingInfo();
            emit sig_NoDevConn();
            if (!currentSerial.isEmpty())
                dropRequest(QStringLiteral("another device was connected"));
            currentSerial = listedSerial;
            connection = ++lastConnection;
            // Nothing of an earlier device may be shown or judged for this one.
            deviceInfo = DeviceInfo();
            const DfuResult result = readDeviceInfo(deviceInfo);
            if (result.exitCode != 0) {
                dropRequest(QStringLiteral("the device could not be read"));
                connection = 0;
                const DeviceProblem problem = reportedProblem(result);
                reportProblem(problem == DeviceProblem::None ? DeviceProblem::ReadFailed : problem,
                              result.errorOutput);
                emit sig_DeviceError(result.output);
                state = State::A7;
            } else {
                reportProblem(DeviceProblem::None, QString());
                announceDevice();
                emit sig_DevConn();
                state = State::A4;
            }
            break;
        }

        case State::A4: {
            emit sig_A4_entered();
            // A stop asked for before or during the pause wins over any request.
            if (isStopRequested() || pauseUnlessStopped(connectedIntervalMs))
                return;
            Request next;
            {
                const std::lock_guard<std::mutex> locker(lock);
                next = request;
            }
            if (next.kind != WorkerRequest::None && next.connection != connection) {
                dropRequest(QStringLiteral("it was made for another device"));
                next = Request();
            }
            switch (next.kind) {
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
        }

        case State::A5: {
            takeRequest();
            if (!stillConnected("download")) {
                state = State::A0;
                break;
            }
            // Once the write has begun it is never cut: a stop asked for until now wins.
            if (isStopRequested()) {
                qInfo() << "Dropped the download request: the tool is stopping";
                return;
            }
            emit sig_A5_entered();
            emit sig_FwDownloading();
            writing.store(true);
            const DfuResult result = runFirmwareDownload(imagePath);
            writing.store(false);
            // A non-zero exit code alone proves nothing: the tool also reports an error when the
            // chip resets before it answers the leave request, with the image written. Only a
            // run that ended before the image was written is a failed download.
            if (imageWasWritten(result)) {
                writtenSerial = currentSerial;
                outcome = int(WriteOutcome::Written);
                emit sig_FwDownloaded();
                state = State::A0;
            } else {
                qInfo() << "Download failed, the firmware was not written";
                emit sig_FwDownloadFailed(result.errorOutput.isEmpty() ? result.output
                                                                       : result.errorOutput);
                // The device stays the current one: it is offered again while it stays.
                state = State::A2;
            }
            break;
        }

        case State::A6: {
            takeRequest();
            if (!stillConnected("verification")) {
                state = State::A0;
                break;
            }
            emit sig_A6_entered();
            emit sig_FwUploading();
            const bool ofWrittenDevice = !writtenSerial.isEmpty() && currentSerial == writtenSerial;
            const ReadBackVerdict verdict = readBackVerdict(imagePath, readBackPath);
            if (verdict == ReadBackVerdict::Matches) {
                if (ofWrittenDevice)
                    outcome = int(WriteOutcome::Verified);
                qDebug() << "Uploaded FW matches";
                emit sig_FwUploadedMatches();
                state = State::A2;
            } else if (isStopRequested()) {
                // The stop may have ended the read-back half-way: that proves no difference.
                qInfo() << "Verification cut short by the stop: no verdict";
                return;
            } else if (verdict == ReadBackVerdict::Differs) {
                if (ofWrittenDevice)
                    outcome = int(WriteOutcome::Differs);
                qDebug() << "Uploaded FW does not match";
                emit sig_FwUploadedDiffers();
                state = State::A2;
            } else {
                // Nothing was compared: the device is checked again once it is connected anew.
                const ReadBackProblem problem = verdict == ReadBackVerdict::NoSpaceForFile
                                                    ? ReadBackProblem::NoSpaceForFile
                                                    : ReadBackProblem::DeviceNotRead;
                qInfo().noquote()
                    << QStringLiteral("Verification not completed, no verdict: %1")
                           .arg(problem == ReadBackProblem::NoSpaceForFile
                                    ? QStringLiteral("no space for the read-back file in %1")
                                          .arg(readBackPath)
                                    : QStringLiteral("the device could not be read back"));
                emit sig_FwUploadFailed(int(problem));
                state = State::A7;
            }
            break;
        }

        case State::A7:
            emit sig_A7_entered();
            emit sig_scanning();
            // Leave the unreadable device alone until it is gone or replaced. A stop request is
            // honoured here too, so that a device left plugged in cannot hold up the exit.
            for (;;) {
                if (isStopRequested() || pauseUnlessStopped(connectedIntervalMs))
                    return;
                const Found found = listedDevice();
                if (!(found.device && found.serial == currentSerial))
                    break;
            }
            state = State::A0;
            break;
        }
    }
}
