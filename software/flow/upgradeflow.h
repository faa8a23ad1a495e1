#pragma once

#include "identity/deviceinfo.h"
#include "worker/announceddevice.h"

#include <QState>
#include <QStateMachine>
#include <QString>
#include <QTimer>

#include <cstdint>

class DeviceWorker;

// The upgrade flow on the GUI side: follows the worker's reports, decides what to do with a
// connected device and announces every step through its signals.
class UpgradeFlow : public QStateMachine
{
    Q_OBJECT

public:
    UpgradeFlow(DeviceWorker *worker, std::uint8_t desiredType, const QString &desiredRevision);
    ~UpgradeFlow() override;

    void connectDebugOutput();

    QState *B1 = nullptr;
    QState *B2 = nullptr;
    QState *B3 = nullptr;
    QState *B4 = nullptr;
    QState *B5 = nullptr; // the written device restarts; waiting for it to come back
    QState *B6 = nullptr;
    QState *B7 = nullptr;
    QState *B8 = nullptr;
    QState *B9 = nullptr;
    QState *B10 = nullptr; // the written device did not come back in time
    QState *B11 = nullptr; // the DFU tool failed before the image was written
    QState *B12 = nullptr; // the device went away after a failed write: it needs the firmware
    QState *B13 = nullptr; // the read-back failed: no verdict; waiting for the device
    QState *B14 = nullptr; // the program's work copy of the image was changed: nothing is written

    // The connected device, as the flow took it from sig_DevConn; reset while none is connected.
    DeviceInfo deviceInfo;
    // The worker's connection in which that device was read: every request is made for it.
    quint64 deviceConnection = 0;
    DeviceWorker *worker = nullptr;
    // The carried firmware's product type and revision, which the guards judge a device by.
    const std::uint8_t desiredType;
    const QString desiredRevision;
    // Why the last check gave no verdict (a ReadBackProblem), for B13.
    int checkProblem = 0;
    // How long B5 waits for the written device to come back before it says that it did not.
    int restartLimitMs = 90000;

    // Takes the device that a transition on sig_DevConn accepted: copies it, logs it and emits
    // sig_DeviceConnected.
    void takeConnectedDevice(const AnnouncedDevice &device);

private:
    QTimer *restartTimer = nullptr;

signals:
    void sig_UpgradeImpossible();
    void sig_UpgradePossible();
    void sig_DifferingRevision();
    void sig_DoDownload();
    void sig_UploadingVerifying();
    void sig_FwMatches();
    void sig_FwDiffers();
    void sig_DeviceConnected();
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
    // The read-back gave no verdict (B13); checkProblem says why.
    void sig_CheckNotCompleted();
    // The work copy of the image no longer holds the carried firmware: nothing was written, and
    // the program must be started again (B14).
    void sig_ProgramFilesChanged();
    // The connected device is refused (B8, B9); refusalReason of deviceInfo says why.
    void sig_Refused();
    // Forwarded from the worker: what keeps a seen device from being used (a DeviceProblem).
    void sig_DeviceProblem(int problem);

public slots:
    void do_download();
};
