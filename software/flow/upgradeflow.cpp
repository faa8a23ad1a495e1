#include "flow/upgradeflow.h"

#include "flow/guardedtransition.h"
#include "worker/deviceworker.h"

#include <QDebug>
#include <QSignalTransition>

namespace {

AnnouncedDevice deviceOf(const QList<QVariant> &arguments)
{
    return arguments.value(0).value<AnnouncedDevice>();
}

// A transition on the worker's sig_DevConn that fires when its guard accepts the device that the
// signal carries. When it fires, the flow takes that device, unless told not to.
class DeviceTransition : public GuardedTransition
{
public:
    using DeviceGuard = std::function<bool(const AnnouncedDevice &)>;

    DeviceTransition(UpgradeFlow *flow, DeviceWorker *worker, const DeviceGuard &accepts,
                     bool takesDevice)
        : GuardedTransition(
              worker, &DeviceWorker::sig_DevConn,
              [accepts](const QList<QVariant> &arguments) { return accepts(deviceOf(arguments)); }),
          flow(flow), takesDevice(takesDevice)
    {
    }

protected:
    void onTransition(QEvent *event) override
    {
        if (takesDevice)
            flow->takeConnectedDevice(
                deviceOf(static_cast<QStateMachine::SignalEvent *>(event)->arguments()));
    }

private:
    UpgradeFlow *flow;
    bool takesDevice;
};

// Keeps the reason that the worker's sig_FwUploadFailed carries, for the state it leads to.
class CheckNotCompletedTransition : public QSignalTransition
{
public:
    CheckNotCompletedTransition(DeviceWorker *worker, UpgradeFlow *flow)
        : QSignalTransition(worker, &DeviceWorker::sig_FwUploadFailed), flow(flow)
    {
    }

protected:
    void onTransition(QEvent *event) override
    {
        const auto *signal = static_cast<QStateMachine::SignalEvent *>(event);
        flow->checkProblem = signal->arguments().value(0).toInt();
    }

private:
    UpgradeFlow *flow;
};

QState *addNamedState(QStateMachine *machine, const char *name)
{
    auto *state = new QState();
    state->setObjectName(QString::fromLatin1(name));
    machine->addState(state);
    return state;
}

} // namespace

UpgradeFlow::UpgradeFlow(DeviceWorker *worker, std::uint8_t desiredType,
                         const QString &desiredRevision)
    : worker(worker), desiredType(desiredType), desiredRevision(desiredRevision)
{
    setObjectName(QStringLiteral("SM_B"));

    B1 = addNamedState(this, "B1: No (DFU-SE) dev. conn.");
    B2 = addNamedState(this, "B2: Conn. to (DFU-SE) dev. with diff. FW rev.");
    B3 = addNamedState(this, "B3: Upgrading FW");
    B4 = addNamedState(this, "B4: Uploading and verifying FW");
    B6 = addNamedState(this, "B6: FW in dev. matches");
    B7 = addNamedState(this, "B7: FW in dev. differs");
    B8 = addNamedState(this, "B8: Invalid (DFU-SE) dev. conn.");
    B9 = addNamedState(this, "B9: Conn. to (DFU-SE) dev. with Empty OTP.");
    B5 = addNamedState(this, "B5: Waiting for dev. after download");
    B10 = addNamedState(this, "B10: Dev. not back after download");
    B11 = addNamedState(this, "B11: Download failed");
    B12 = addNamedState(this, "B12: Write interrupted");
    B13 = addNamedState(this, "B13: Check not completed");
    B14 = addNamedState(this, "B14: Program files changed");
    setInitialState(B1);

    restartTimer = new QTimer(this);
    restartTimer->setSingleShot(true);

    // A state tests its transitions in the order they were added and takes the first enabled
    // one; only the order within one state matters. Without a worker (window tests) only the
    // install button's transitions exist.
    B2->addTransition(this, &UpgradeFlow::sig_DoDownload, B3);
    B7->addTransition(this, &UpgradeFlow::sig_DoDownload, B3);
    B9->addTransition(this, &UpgradeFlow::sig_DoDownload, B3);
    B11->addTransition(this, &UpgradeFlow::sig_DoDownload, B3);
    B5->addTransition(restartTimer, &QTimer::timeout, B10);
    if (worker) {
        const std::uint8_t type = desiredType;
        const QString revision = desiredRevision;
        const auto hasBlankOtp = [type](const AnnouncedDevice &device) {
            return device_has_blank_otp(device.info, type);
        };
        const auto hasInvalidType = [type](const AnnouncedDevice &device) {
            return device_has_invalid_type(device.info, type);
        };
        const auto hasOtherRevision = [type, revision](const AnnouncedDevice &device) {
            return device_has_other_revision(device.info, type, revision);
        };
        const auto hasSameRevision = [type, revision](const AnnouncedDevice &device) {
            return device_has_same_revision(device.info, type, revision);
        };
        // After a download only the device that was written continues the road: it is checked,
        // or found to differ when it comes back with another revision. Checked silently, before
        // the guards that print, so that the written device coming back is judged with the same
        // printed lines as any device.
        const auto writtenHasOtherRevision = [type, revision](const AnnouncedDevice &device) {
            return device.written && device_is_of_type(device.info, type) &&
                   device.info.FW_revision != revision;
        };
        // A device written with the service key (its identity is blank) is checked like any
        // other written device, although it is refused when it is connected anew.
        const auto writtenHasBlankOtp = [hasBlankOtp](const AnnouncedDevice &device) {
            return device.written && hasBlankOtp(device);
        };
        const auto guarded =
            [this, worker](QState *from, const DeviceTransition::DeviceGuard &guard, QState *to) {
                auto *transition = new DeviceTransition(this, worker, guard, true);
                transition->setTargetState(to);
                from->addTransition(transition);
            };
        // B12 keeps saying that the write was interrupted until a device is connected, which
        // is then judged as in B1.
        for (QState *noDevice : {B1, B12}) {
            guarded(noDevice, hasBlankOtp, B9);
            guarded(noDevice, hasInvalidType, B8);
            guarded(noDevice, hasOtherRevision, B2);
            guarded(noDevice, hasSameRevision, B4);
        }
        // Any other device that shows up while the written one restarts ends the wait
        // unverified, and is judged only once it is connected again.
        auto *otherDevice = new DeviceTransition(
            this, worker, [](const AnnouncedDevice &device) { return !device.written; }, false);
        otherDevice->setTargetState(B10);
        B5->addTransition(otherDevice);
        // B13 waits for the device whose check gave no verdict, to check it again.
        for (QState *waiting : {B5, B10, B13}) {
            guarded(waiting, writtenHasBlankOtp, B4);
            guarded(waiting, hasBlankOtp, B9);
            guarded(waiting, hasInvalidType, B8);
            guarded(waiting, writtenHasOtherRevision, B7);
            guarded(waiting, hasOtherRevision, B2);
            guarded(waiting, hasSameRevision, B4);
        }
        B2->addTransition(worker, &DeviceWorker::sig_NoDevConn, B1);
        B3->addTransition(worker, &DeviceWorker::sig_FwDownloaded, B5);
        B3->addTransition(worker, &DeviceWorker::sig_FwDownloadFailed, B11);
        // Nothing leaves B14: until the program is started again, nothing is written.
        B3->addTransition(worker, &DeviceWorker::sig_ImageChanged, B14);
        B3->addTransition(worker, &DeviceWorker::sig_NoDevConn, B1);
        B4->addTransition(worker, &DeviceWorker::sig_FwUploadedMatches, B6);
        B4->addTransition(worker, &DeviceWorker::sig_FwUploadedDiffers, B7);
        auto *notCompleted = new CheckNotCompletedTransition(worker, this);
        notCompleted->setTargetState(B13);
        B4->addTransition(notCompleted);
        // The worker gives up a verification whose device is gone before the read-back.
        B4->addTransition(worker, &DeviceWorker::sig_NoDevConn, B1);
        B6->addTransition(worker, &DeviceWorker::sig_NoDevConn, B1);
        B7->addTransition(worker, &DeviceWorker::sig_NoDevConn, B1);
        B8->addTransition(worker, &DeviceWorker::sig_NoDevConn, B1);
        B9->addTransition(worker, &DeviceWorker::sig_NoDevConn, B1);
        // A write that failed and a device that went away: whatever the tool wrote before it
        // failed, the device needs the firmware again, and the window says so until a device
        // is connected.
        B11->addTransition(worker, &DeviceWorker::sig_NoDevConn, B12);
        connect(worker, &DeviceWorker::sig_DeviceProblem, this, &UpgradeFlow::sig_DeviceProblem);
    }

    connect(B1, &QState::entered, [this] {
        emit sig_UpgradeImpossible();
        deviceInfo = DeviceInfo();
        deviceConnection = 0;
        if (this->worker)
            this->worker->dropRequest(QStringLiteral("the window no longer shows a device"));
    });
    connect(B12, &QState::entered, [this] {
        emit sig_UpgradeImpossible();
        deviceInfo = DeviceInfo();
        deviceConnection = 0;
        if (this->worker)
            this->worker->dropRequest(QStringLiteral("the window no longer shows a device"));
        qInfo() << "The device went away after a failed write: it needs the firmware again";
        emit sig_WriteInterrupted();
    });
    connect(B13, &QState::entered, [this] {
        emit sig_UpgradeImpossible();
        emit sig_CheckNotCompleted();
    });
    connect(B14, &QState::entered, [this] {
        emit sig_UpgradeImpossible();
        emit sig_ProgramFilesChanged();
    });
    connect(B2, &QState::entered, [this] {
        emit sig_UpgradePossible();
        emit sig_DifferingRevision();
    });
    connect(B3, &QState::entered, [this] {
        if (this->worker)
            this->worker->setRequest(WorkerRequest::Download, deviceConnection);
        emit sig_Downloading();
    });
    connect(B4, &QState::entered, [this] {
        emit sig_UploadingVerifying();
        if (this->worker)
            this->worker->setRequest(WorkerRequest::UploadVerify, deviceConnection);
    });
    connect(B5, &QState::entered, [this] {
        restartTimer->start(restartLimitMs);
        emit sig_DeviceRestarting();
    });
    connect(B5, &QState::exited, restartTimer, &QTimer::stop);
    connect(B6, &QState::entered, [this] { emit sig_FwMatches(); });
    connect(B7, &QState::entered, [this] {
        emit sig_UpgradePossible();
        emit sig_FwDiffers();
    });
    connect(B8, &QState::entered, [this] {
        emit sig_InvalidProduct();
        emit sig_Refused();
    });
    connect(B9, &QState::entered, [this] {
        emit sig_UpgradeImpossible();
        emit sig_DifferingRevision();
        emit sig_Refused();
    });
    connect(B10, &QState::entered, [this] {
        qInfo() << "The device did not come back after writing: the firmware is not verified";
        emit sig_DeviceNotBack();
    });
    connect(B11, &QState::entered, [this] {
        emit sig_UpgradePossible();
        emit sig_DownloadFailed();
    });
}

void UpgradeFlow::takeConnectedDevice(const AnnouncedDevice &device)
{
    deviceInfo = device.info;
    deviceConnection = device.connection;
    qInfo().noquote() << "Device connected with:\n" << deviceInfo;
    emit sig_DeviceConnected();
}

UpgradeFlow::~UpgradeFlow() = default;

void UpgradeFlow::do_download()
{
    emit sig_DoDownload();
}

void UpgradeFlow::connectDebugOutput()
{
    qInfo() << "SM_B: Add connections to show emitted signals";
    const auto show = [this](void (UpgradeFlow::*signal)(), const char *name) {
        const QString text = QStringLiteral("SM_B: /sig_%1").arg(QLatin1String(name));
        connect(this, signal, this, [text] { qDebug() << text; });
    };
    show(&UpgradeFlow::sig_UpgradeImpossible, "UpgradeImpossible");
    show(&UpgradeFlow::sig_UpgradePossible, "UpgradePossible");
    show(&UpgradeFlow::sig_DifferingRevision, "DifferingRevision");
    show(&UpgradeFlow::sig_DoDownload, "DoDownload");
    show(&UpgradeFlow::sig_UploadingVerifying, "UploadingVerifying");
    show(&UpgradeFlow::sig_FwMatches, "FwMatches");
    show(&UpgradeFlow::sig_FwDiffers, "FwDiffers");
    show(&UpgradeFlow::sig_DeviceConnected, "DeviceConnected");
    show(&UpgradeFlow::sig_InvalidProduct, "InvalidProduct");
    for (QState *state : {B1, B2, B3, B4, B6, B7, B8, B5, B10, B11, B12, B13, B14}) {
        const QString text = QStringLiteral("SM_B: entered %1").arg(state->objectName());
        connect(state, &QState::entered, this, [text] { qDebug() << text; });
    }
}
