#pragma once

#include "dfu/deviceproblem.h"
#include "identity/deviceinfo.h"
#include "worker/announceddevice.h"
#include "worker/deviceproblemreport.h"
#include "worker/devicerecheck.h"
#include "worker/devicesession.h"
#include "worker/readbackproblem.h"
#include "worker/workermailbox.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

class DfuRunner;

// What became of the firmware written in this run, as far as the worker has seen it.
enum class WriteOutcome
{
    NoWrite = 0,
    Written = 1,  // written; no complete read-back of that device yet
    Verified = 2, // the read-back of the written device matched
    Differs = 3,  // the complete read-back of the written device differed
};

// The device worker: a thread whose run loop polls the DFU tool for the device, reads each new
// device, and downloads or verifies on request. It reports only through its signals. Its states
// keep their numbers A0-A7 in the log and in the sig_A*_entered signals.
class DeviceWorker : public QThread
{
    Q_OBJECT

public:
    // The image the worker writes and checks against is carriedImage: the bytes the program
    // carries. The work copy at imagePath, which the DFU tool is given, is written only while it
    // holds exactly those bytes. Without carriedImage, the work copy as it is now is taken. Every
    // tool run goes through runner, which must outlive the worker.
    DeviceWorker(DfuRunner &runner, const QString &imagePath, const QString &readBackPath,
                 QObject *parent = nullptr);
    DeviceWorker(DfuRunner &runner, const QString &imagePath, const QString &readBackPath,
                 const QByteArray &carriedImage, QObject *parent = nullptr);
    ~DeviceWorker() override;

    // A request belongs to one device: the one read in the connection given (an announced
    // device's connection). The worker carries it out only while that device is still the one
    // connected, and drops it, with a log line, as soon as it is not.
    void setRequest(WorkerRequest request, quint64 connection)
    {
        mailbox.post(request, connection);
    }
    WorkerRequest pendingRequest() { return mailbox.peek().kind; }
    // Drops a pending request; logs which one and why when there was one.
    void dropRequest(const QString &why);
    void requestStop() { mailbox.requestStop(); }
    bool isStopRequested() { return mailbox.isStopRequested(); }

    // Any thread: whether the DFU tool is writing the firmware into the device right now. Such a
    // run must never be cut: a stop waits for it to end.
    bool isWriting() const { return writing.load(); }
    // Any thread: the outcome of the last write, set by the worker as it happens, so that it is
    // right also when nothing handles the worker's signals any more (at exit).
    WriteOutcome writeOutcome() const { return WriteOutcome(outcome.load()); }
    // The serial of the device the worker works with; read it only while the thread does not run.
    const QString &currentSerial() const { return session.currentSerial(); }
    // The DFU tool the worker runs, for whoever must stop its runs or know its limits.
    DfuRunner &dfuRunner() const { return runner; }

    const QString imagePath;
    const QString readBackPath;
    const QByteArray carriedImage;
    unsigned long noDeviceIntervalMs = 200;
    unsigned long connectedIntervalMs = 200;

signals:
    void sig_NoDevConn();
    // A device was read; the value is the device as read, for the receivers to judge.
    void sig_DevConn(const AnnouncedDevice &device);
    void sig_scanning();
    void sig_readingInfo();
    void sig_DeviceError(QString message);
    void sig_FwDownloading();
    void sig_FwDownloaded();
    // The tool failed before the image was written; the device is still the current one.
    void sig_FwDownloadFailed(QString message);
    // The work copy of the image (the file named) no longer holds the carried bytes: nothing
    // was written, and nothing will be until the program is started again.
    void sig_ImageChanged(QString path);
    void sig_FwUploading();
    void sig_FwUploadedDiffers();
    void sig_FwUploadedMatches();
    // The read-back failed: no verdict. The worker then leaves the device alone until it is
    // gone or replaced, and a device read after that is judged anew.
    void sig_FwUploadFailed(ReadBackProblem problem);
    void sig_A0_entered();
    void sig_A1_entered();
    void sig_A2_entered();
    void sig_A3_entered();
    void sig_A4_entered();
    void sig_A5_entered();
    void sig_A6_entered();
    void sig_A7_entered();
    // What keeps the device the tool sees from being used; emitted when it changes, None once a
    // device is read or none is seen.
    void sig_DeviceProblem(DeviceProblem problem);

protected:
    void run() override;

private:
    enum class State
    {
        Forget,     // A0: no device; forget the last one
        Wait,       // A1: pause before the next look
        Look,       // A2: list the devices
        Read,       // A3: read a new device
        Connected,  // A4: pause, then carry out a request or look again
        Write,      // A5: download the firmware
        Check,      // A6: read the flash back and compare
        LeaveAlone, // A7: a device that could not be read or checked, until it is gone
        End,        // the thread ends
    };

    State forget();
    State waitForDevice();
    State look();
    State read();
    State connected();
    State write();
    State check();
    State leaveAlone();

    void reportProblem(DeviceProblem problem, const QString &toolText);
    // Right before the tool acts on the device, the listing must show exactly the device the
    // request was made for, and its identity area must read as when it was judged; anything
    // else drops the request.
    bool stillConnected(const char *requestName);
    bool workCopyIsCarriedImage() const;

    DfuRunner &runner;
    WorkerMailbox mailbox;
    // Worker thread only.
    DeviceSession session;
    DeviceRecheck recheck{runner, session};
    DeviceInfo deviceInfo;
    QString listedSerial;
    bool firstLook =
        true; // the first look of a worker comes at once, every later one after a pause
    DeviceProblemReport problemReport;
    std::atomic<bool> writing{false};
    std::atomic<int> outcome{int(WriteOutcome::NoWrite)};
};
