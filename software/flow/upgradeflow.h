#pragma once

#include "dfu/deviceproblem.h"
#include "identity/deviceinfo.h"
#include "worker/readbackproblem.h"

#include <QStateMachine>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class DeviceWorker;
class QState;
class QTimer;
struct AnnouncedDevice;

// The upgrade flow on the GUI side: follows the worker's reports, decides what to do with a
// connected device and announces every step through its signals.
class UpgradeFlow : public QStateMachine
{
    Q_OBJECT

public:
    // The flow's states; their numbers name them in the log.
    enum class Step
    {
        B1 = 1, // no device
        B2,     // a device with another firmware revision
        B3,     // downloading
        B4,     // reading back and verifying
        B5,     // the written device restarts; waiting for it to come back
        B6,     // the firmware in the device matches
        B7,     // the firmware in the device differs
        B8,     // a device of another product
        B9,     // a device with a blank identity
        B10,    // the written device did not come back in time
        B11,    // the DFU tool failed before the image was written
        B12,    // the device went away after a failed write: it needs the firmware
        B13,    // the read-back failed: no verdict; waiting for the device
        B14,    // the program's work copy of the image was changed: nothing is written
    };

    // Without a worker (window tests) only the install button moves the flow.
    UpgradeFlow(DeviceWorker *worker, std::uint8_t desiredType, const QString &desiredRevision,
                QObject *parent = nullptr);
    ~UpgradeFlow() override;

    void connectDebugOutput();

    QState *state(Step step) const;
    // The connected device, as the flow took it from sig_DevConn; invalid while none is.
    const DeviceInfo &device() const { return deviceInfo; }
    // The worker's connection in which that device was read (every request is made for it);
    // 0 while no device is connected.
    quint64 deviceConnection() const { return connection; }
    // How long B5 waits for the written device to come back before it says that it did not.
    void setRestartLimit(int ms) { restartLimitMs = ms; }

signals:
    void sig_UpgradeImpossible();
    void sig_UpgradePossible();
    void sig_DifferingRevision();
    void sig_DoDownload();
    void sig_UploadingVerifying();
    void sig_FwMatches();
    void sig_FwDiffers();
    // The flow took a newly read device: the one that the following steps are about.
    void sig_DeviceConnected(const DeviceInfo &device);
    void sig_InvalidProduct();
    // A download is requested or running (B3): the only time the bar shows "Upgrading firmware".
    void sig_Downloading();
    // The image was written; the device restarts and must stay connected (B5).
    void sig_DeviceRestarting();
    // The written device did not come back within the limit: not verified (B10).
    void sig_DeviceNotBack();
    // The DFU tool reported an error before the image was written; offered again (B11).
    void sig_DownloadFailed();
    // The device went away after a failed write (B12).
    void sig_WriteInterrupted();
    // The read-back gave no verdict (B13), for the reason given.
    void sig_CheckNotCompleted(ReadBackProblem problem);
    // The work copy of the image no longer holds the carried firmware: nothing was written, and
    // the program must be started again (B14).
    void sig_ProgramFilesChanged();
    // The connected device is refused (B8, B9); refusalReason of the device says why.
    void sig_Refused();
    // Forwarded from the worker: what keeps a seen device from being used.
    void sig_DeviceProblem(DeviceProblem problem);

public slots:
    void do_download();

private:
    using DeviceGuard = std::function<bool(const AnnouncedDevice &)>;

    void addStates();
    void addButtonTransitions();
    void addWorkerTransitions();
    void addDeviceTransitions();
    // A transition on the worker's sig_DevConn, taken when the guard accepts the device that the
    // signal carries; when taken, the flow takes that device, unless told not to.
    void addDeviceTransition(Step from, const DeviceGuard &accepts, Step to,
                             bool takesDevice = true);
    template <typename Signal>
    void addSignalTransition(Step from,
                             const typename QtPrivate::FunctionPointer<Signal>::Object *sender,
                             Signal signal, Step to);
    void enter(Step step);
    // Forgets the device, and drops any request made for it.
    void forgetDevice();
    // Copies the device that a transition accepted, logs it and emits sig_DeviceConnected.
    void takeConnectedDevice(const AnnouncedDevice &device);

    std::array<QState *, 14> states{};
    DeviceWorker *const worker;
    // The carried firmware's product type and revision, which the guards judge a device by.
    const std::uint8_t desiredType;
    const QString desiredRevision;
    DeviceInfo deviceInfo;
    quint64 connection = 0;
    // Why the last check gave no verdict, for B13.
    ReadBackProblem checkProblem = ReadBackProblem::DeviceNotRead;
    int restartLimitMs = 90000;
    QTimer *restartTimer = nullptr;
};
