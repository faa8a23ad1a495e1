#pragma once

#include "dfu/deviceproblem.h"
#include "identity/deviceinfo.h"

#include <QQueue>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

// What became of the firmware written in this run, as far as the worker has seen it.
enum class WriteOutcome
{
    NoWrite = 0,
    Written = 1,  // written; no complete read-back of that device yet
    Verified = 2, // the read-back of the written device matched
    Differs = 3,  // the complete read-back of the written device differed
};

// Why a verification gave no verdict (sig_FwUploadFailed).
enum class ReadBackProblem
{
    DeviceNotRead = 0,  // the tool failed, was ended, or read less than the image
    NoSpaceForFile = 1, // the temporary folder is too full for the read-back file
};

enum class WorkerRequest
{
    None = 0,
    Download = 1,
    UploadVerify = 2
};

// The device worker: a thread whose run loop polls the DFU tool for the device, reads each new
// device, and downloads or verifies on request. It reports only through its signals.
class SM_A : public QThread
{
    Q_OBJECT

public:
    SM_A(const QString &imagePath, const QString &readBackPath, QObject *parent = nullptr);
    ~SM_A() override;

    // A request belongs to one device: the one read in the connection given (see
    // announcedConnection). The worker carries it out only while that device is still the one
    // connected, and drops it, with a log line, as soon as it is not.
    void setRequest(WorkerRequest request, quint64 connection);
    // For the device last announced to the GUI thread.
    void setRequest(WorkerRequest request);
    WorkerRequest pendingRequest();
    // Drops a pending request; logs which one and why when there was one.
    void dropRequest(const QString &why);
    void requestStop();
    bool isStopRequested();

    void connectDebugOutput();

    // Any thread: whether the DFU tool is writing the firmware into the device right now. Such a
    // run must never be cut: a stop waits for it to end.
    bool isWriting() const { return writing.load(); }
    // Any thread: the outcome of the last write, set by the worker as it happens, so that it is
    // right also when nothing handles the worker's signals any more (at exit).
    WriteOutcome writeOutcome() const { return WriteOutcome(outcome.load()); }

    // GUI thread: the record as the worker had filled it when it emitted the sig_DevConn that is
    // being handled now. Each sig_DevConn hands over its own copy, so a device that is replaced
    // before the GUI gets to it never shows through an older signal.
    const DeviceInfo &announcedDeviceInfo() const { return announced; }
    // GUI thread: the serial of that device, and whether it is the device that was written last.
    const QString &announcedSerial() const { return announcedDevice.serial; }
    bool announcedWasWritten() const { return announcedDevice.written; }
    // GUI thread: the connection in which that device was read; a new one for every reading.
    quint64 announcedConnection() const { return announcedDevice.connection; }

    // Owned by the worker thread while it runs.
    DeviceInfo deviceInfo;
    const QString imagePath;
    const QString readBackPath;
    QString currentSerial;
    QString writtenSerial; // the device the firmware was last written into
    unsigned long noDeviceIntervalMs = 200;
    unsigned long connectedIntervalMs = 200;

signals:
    void sig_NoDevConn();
    void sig_DevConn();
    void sig_scanning();
    void sig_readingInfo();
    void sig_DeviceError(QString message);
    void sig_FwDownloading();
    void sig_FwDownloaded();
    // The tool failed before the image was written; the device is still the current one.
    void sig_FwDownloadFailed(QString message);
    void sig_FwUploading();
    void sig_FwUploadedDiffers();
    void sig_FwUploadedMatches();
    // The read-back failed (a ReadBackProblem): no verdict. The worker then leaves the device
    // alone until it is gone or replaced, and a device read after that is judged anew.
    void sig_FwUploadFailed(int problem);
    void sig_A0_entered();
    void sig_A1_entered();
    void sig_A2_entered();
    void sig_A3_entered();
    void sig_A4_entered();
    void sig_A5_entered();
    void sig_A6_entered();
    void sig_A7_entered();
    // What keeps the device the tool sees from being used (a DeviceProblem); emitted when it
    // changes, None once a device is read or none is seen.
    void sig_DeviceProblem(int problem);

protected:
    void run() override;

private:
    struct Request
    {
        WorkerRequest kind = WorkerRequest::None;
        quint64 connection = 0;
    };

    void runStates();
    void announceDevice();
    void takeAnnouncedDevice();
    Request takeRequest();
    void forgetDevice(const QString &why);
    void reportProblem(DeviceProblem problem, const QString &toolText);
    bool stillConnected(const char *requestName);
    // Pauses the worker thread for the given time, or until a stop is asked for; true when a
    // stop was asked for.
    bool pauseUnlessStopped(unsigned long ms);

    std::mutex lock;       // a plain pthread mutex, which ThreadSanitizer understands
    Request request;       // guarded by lock
    bool stopFlag = false; // guarded by lock
    std::condition_variable stopAskedFor; // wakes a pause when stopFlag is set
    // Worker thread only.
    quint64 connection = 0;     // the reading the current device came from; 0: none
    quint64 lastConnection = 0; // the newest connection number handed out
    DeviceProblem problemShown = DeviceProblem::None;
    struct Announcement
    {
        DeviceInfo info;
        QString serial;
        bool written = false;
        quint64 connection = 0;
    };
    QQueue<Announcement> handOver; // guarded by lock
    DeviceInfo announced;          // GUI thread only
    Announcement announcedDevice;  // GUI thread only
    std::atomic<bool> writing{false};
    std::atomic<int> outcome{int(WriteOutcome::NoWrite)};
};

// The one worker of the process, created by start-up.
extern SM_A *sm_A;
