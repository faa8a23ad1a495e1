#include "worker/deviceworker.h"

#include "base/threadhandoff.h"
#include "dfu/devicediscovery.h"
#include "dfu/devicereading.h"
#include "dfu/dfuresult.h"
#include "dfu/memoryoperations.h"
#include "payload/textfile.h"

#include <QDebug>

DeviceWorker::DeviceWorker(DfuRunner &runner, const QString &imagePath, const QString &readBackPath,
                           QObject *parent)
    : DeviceWorker(runner, imagePath, readBackPath, readFileBytes(imagePath), parent)
{
}

DeviceWorker::DeviceWorker(DfuRunner &runner, const QString &imagePath, const QString &readBackPath,
                           const QByteArray &carriedImage, QObject *parent)
    : QThread(parent), imagePath(imagePath), readBackPath(readBackPath), carriedImage(carriedImage),
      runner(runner)
{
    qRegisterMetaType<QString>();
    qRegisterMetaType<AnnouncedDevice>();
    qRegisterMetaType<DeviceProblem>();
    qRegisterMetaType<ReadBackProblem>();
    watchQueuedDeliveries();
    qDebug() << "SM_A created";
}

DeviceWorker::~DeviceWorker()
{
    requestStop();
    qDebug() << "SM_A: Waiting in dtor";
    wait();
    // Pairs with the end of run(): the thread's last accesses come before what is destroyed here.
    mailbox.fence();
}

void DeviceWorker::dropRequest(const QString &why)
{
    const WorkerRequest dropped = mailbox.drop();
    if (dropped != WorkerRequest::None)
        qInfo().noquote()
            << QStringLiteral("Dropped the %1 request: %2").arg(requestName(dropped), why);
}

void DeviceWorker::reportProblem(DeviceProblem problem, const QString &toolText)
{
    if (problemReport.update(problem, toolText))
        emit sig_DeviceProblem(problem);
}

bool DeviceWorker::stillConnected(const char *name)
{
    const DeviceListing listing = listDevices(runner);
    if (!recheck.isListed(name, listing)) {
        reportProblem(listing.problem, listing.toolText);
        return false;
    }
    return recheck.hasSameIdentity(name);
}

bool DeviceWorker::workCopyIsCarriedImage() const
{
    return !carriedImage.isEmpty() && readFileBytes(imagePath) == carriedImage;
}

void DeviceWorker::run()
{
    State state = State::Forget;
    while (state != State::End) {
        switch (state) {
        case State::Forget:
            state = forget();
            break;
        case State::Wait:
            state = waitForDevice();
            break;
        case State::Look:
            state = look();
            break;
        case State::Read:
            state = read();
            break;
        case State::Connected:
            state = connected();
            break;
        case State::Write:
            state = write();
            break;
        case State::Check:
            state = check();
            break;
        case State::LeaveAlone:
            state = leaveAlone();
            break;
        case State::End:
            break;
        }
    }
    // The last step of the thread: whoever takes the lock after wait() sees all it did.
    mailbox.fence();
}

// A0
DeviceWorker::State DeviceWorker::forget()
{
    emit sig_A0_entered();
    session.forget();
    dropRequest(QStringLiteral("the device is no longer connected"));
    return State::Wait;
}

// A1
DeviceWorker::State DeviceWorker::waitForDevice()
{
    emit sig_A1_entered();
    if (isStopRequested())
        return State::End;
    deviceInfo = DeviceInfo();
    emit sig_NoDevConn();
    const bool first = firstLook;
    firstLook = false;
    if (!first && mailbox.pauseUnlessStopped(noDeviceIntervalMs))
        return State::End;
    return State::Look;
}

// A2
DeviceWorker::State DeviceWorker::look()
{
    emit sig_A2_entered();
    emit sig_scanning();
    const DeviceListing listing = listDevices(runner);
    switch (session.sightingIn(listing)) {
    case Sighting::NoDevice:
        reportProblem(listing.problem, listing.toolText);
        return State::Forget;
    case Sighting::SameDevice:
        return State::Connected;
    case Sighting::NewDevice:
        break;
    }
    listedSerial = listing.serials.first();
    return State::Read;
}

// A3
DeviceWorker::State DeviceWorker::read()
{
    emit sig_readingInfo();
    emit sig_NoDevConn();
    if (!session.currentSerial().isEmpty())
        dropRequest(QStringLiteral("another device was connected"));
    session.beginReading(listedSerial);
    // Nothing of an earlier device may be shown or judged for this one.
    deviceInfo = DeviceInfo();
    QByteArray identityArea;
    const DfuResult result = readDeviceInfo(runner, deviceInfo, &identityArea);
    if (result.exitCode != 0) {
        dropRequest(QStringLiteral("the device could not be read"));
        session.readingFailed();
        const DeviceProblem problem = reportedProblem(result);
        reportProblem(problem == DeviceProblem::None ? DeviceProblem::ReadFailed : problem,
                      result.errorOutput);
        emit sig_DeviceError(result.output);
        return State::LeaveAlone;
    }
    session.readingSucceeded(identityArea);
    reportProblem(DeviceProblem::None, QString());
    emit sig_DevConn(session.announce(deviceInfo));
    return State::Connected;
}

// A4
DeviceWorker::State DeviceWorker::connected()
{
    emit sig_A4_entered();
    // A stop asked for before or during the pause wins over any request.
    if (isStopRequested() || mailbox.pauseUnlessStopped(connectedIntervalMs))
        return State::End;
    WorkerMailbox::Request next = mailbox.peek();
    if (next.kind != WorkerRequest::None && next.connection != session.connection()) {
        dropRequest(QStringLiteral("it was made for another device"));
        next = WorkerMailbox::Request();
    }
    switch (next.kind) {
    case WorkerRequest::Download:
        return State::Write;
    case WorkerRequest::UploadVerify:
        return State::Check;
    case WorkerRequest::None:
        break;
    }
    return State::Look;
}

// A5
DeviceWorker::State DeviceWorker::write()
{
    mailbox.take();
    if (!stillConnected("download"))
        return State::Forget;
    // Once the write has begun it is never cut: a stop asked for until now wins.
    if (isStopRequested()) {
        qInfo() << "Dropped the download request: the tool is stopping";
        return State::End;
    }
    // The tool writes the work copy: only the very bytes the program carries go into a device.
    if (!workCopyIsCarriedImage()) {
        qWarning().noquote() << QStringLiteral(
                                    "Dropped the download request: the file %1 no longer holds "
                                    "the firmware this program carries; nothing was written. "
                                    "Start the program again.")
                                    .arg(imagePath);
        emit sig_ImageChanged(imagePath);
        return State::Look;
    }
    emit sig_A5_entered();
    emit sig_FwDownloading();
    writing.store(true);
    const DfuResult result = runFirmwareDownload(runner, imagePath);
    writing.store(false);
    // A non-zero exit code alone proves nothing: the tool also reports an error when the chip
    // resets before it answers the leave request, with the image written. Only a run that ended
    // before the image was written is a failed download.
    if (imageWasWritten(result)) {
        session.markWritten();
        outcome = int(WriteOutcome::Written);
        emit sig_FwDownloaded();
        return State::Forget;
    }
    // The tool may have erased and written part of the flash before it failed.
    qInfo() << "Download failed, the firmware was not written completely";
    emit sig_FwDownloadFailed(result.errorOutput.isEmpty() ? result.output : result.errorOutput);
    // The device stays the current one: it is offered again while it stays.
    return State::Look;
}

// A6
DeviceWorker::State DeviceWorker::check()
{
    mailbox.take();
    if (!stillConnected("verification"))
        return State::Forget;
    emit sig_A6_entered();
    emit sig_FwUploading();
    const bool ofWrittenDevice = session.isWrittenDevice();
    const ReadBackVerdict verdict = readBackVerdict(runner, carriedImage, readBackPath);
    if (verdict == ReadBackVerdict::Matches) {
        if (ofWrittenDevice)
            outcome = int(WriteOutcome::Verified);
        qDebug() << "Uploaded FW matches";
        emit sig_FwUploadedMatches();
        return State::Look;
    }
    if (isStopRequested()) {
        // The stop may have ended the read-back half-way: that proves no difference.
        qInfo() << "Verification cut short by the stop: no verdict";
        return State::End;
    }
    if (verdict == ReadBackVerdict::Differs) {
        if (ofWrittenDevice)
            outcome = int(WriteOutcome::Differs);
        qDebug() << "Uploaded FW does not match";
        emit sig_FwUploadedDiffers();
        return State::Look;
    }
    // Nothing was compared: the device is checked again once it is connected anew.
    const ReadBackProblem problem = verdict == ReadBackVerdict::NoSpaceForFile
                                        ? ReadBackProblem::NoSpaceForFile
                                        : ReadBackProblem::DeviceNotRead;
    const QString why =
        problem == ReadBackProblem::NoSpaceForFile
            ? QStringLiteral("no space for the read-back file in %1").arg(readBackPath)
            : QStringLiteral("the device could not be read back");
    qInfo().noquote() << QStringLiteral("Verification not completed, no verdict: %1").arg(why);
    emit sig_FwUploadFailed(problem);
    return State::LeaveAlone;
}

// A7
DeviceWorker::State DeviceWorker::leaveAlone()
{
    emit sig_A7_entered();
    emit sig_scanning();
    // Leave the device alone until it is gone or replaced. A stop request is honoured here too,
    // so that a device left plugged in cannot hold up the exit.
    for (;;) {
        if (isStopRequested() || mailbox.pauseUnlessStopped(connectedIntervalMs))
            return State::End;
        if (!listDevices(runner).showsOnly(session.currentSerial()))
            return State::Forget;
    }
}
