/*
 * Runs the upgrade steps as a state machine. The constructor creates the states first, since the
 * transitions added next look them up by step. A transition that takes a device stores it and its
 * connection through takeConnectedDevice(). Entering a state runs enter(), which announces the
 * step and, in B3 and B4, sends the worker a request for the stored connection. That connection
 * links the steps until forgetDevice() clears it.
 */
#include "flow/upgradeflow.h"

#include "worker/announceddevice.h"
#include "worker/deviceworker.h"

#include <QDebug>
#include <QState>
#include <QTimer>

namespace {

using Step = UpgradeFlow::Step;

// The states with their names in the log, in the order they are added to the machine.
struct StateName
{
    Step step;
    const char *name;
};

// The order here does not decide where a state is stored: B5 stands ninth, yet indexOf() gives it
// slot 4. A step without an entry would leave a null pointer in its slot.
const StateName stateNames[] = {
    {Step::B1, "B1: No (DFU-SE) dev. conn."},
    {Step::B2, "B2: Conn. to (DFU-SE) dev. with diff. FW rev."},
    {Step::B3, "B3: Upgrading FW"},
    {Step::B4, "B4: Uploading and verifying FW"},
    {Step::B6, "B6: FW in dev. matches"},
    {Step::B7, "B7: FW in dev. differs"},
    {Step::B8, "B8: Invalid (DFU-SE) dev. conn."},
    {Step::B9, "B9: Conn. to (DFU-SE) dev. with Empty OTP."},
    {Step::B5, "B5: Waiting for dev. after download"},
    {Step::B10, "B10: Dev. not back after download"},
    {Step::B11, "B11: Download failed"},
    {Step::B12, "B12: Write interrupted"},
    {Step::B13, "B13: Check not completed"},
    {Step::B14, "B14: Program files changed"},
};

std::size_t indexOf(Step step)
{
    // Steps count from 1 and slots from 0: B1 gives 0, B14 gives 13, the last of the 14 slots.
    return std::size_t(step) - 1;
}

} // namespace

UpgradeFlow::UpgradeFlow(DeviceWorker *worker, std::uint8_t desiredType,
                         const QString &desiredRevision, QObject *parent)
    : QStateMachine(parent), worker(worker), desiredType(desiredType),
      desiredRevision(desiredRevision), restartTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("SM_B"));
    restartTimer->setSingleShot(true);
    addStates();
    // A state tests its transitions in the order they were added and takes the first enabled
    // one; only the order within one state matters.
    addButtonTransitions();
    if (worker) {
        addDeviceTransitions();
        addWorkerTransitions();
        connect(worker, &DeviceWorker::sig_DeviceProblem, this, &UpgradeFlow::sig_DeviceProblem);
    }
}

UpgradeFlow::~UpgradeFlow() = default;

QState *UpgradeFlow::state(Step step) const
{
    return states.at(indexOf(step));
}

void UpgradeFlow::addStates()
{
    for (const StateName &entry : stateNames) {
        auto *state = new QState();
        state->setObjectName(QString::fromLatin1(entry.name));
        addState(state);
        states.at(indexOf(entry.step)) = state;
        const Step step = entry.step;
        connect(state, &QState::entered, this, [this, step] { enter(step); });
    }
    setInitialState(state(Step::B1));
    // Leaving B5 for any reason ends the countdown, so a device that came back is not followed by
    // a timeout.
    connect(state(Step::B5), &QState::exited, restartTimer, &QTimer::stop);
}

// What each state announces when it is entered, and what it asks of the worker.
void UpgradeFlow::enter(Step step)
{
    switch (step) {
    case Step::B1:
        emit sig_UpgradeImpossible();
        forgetDevice();
        break;
    case Step::B2:
        emit sig_UpgradePossible();
        emit sig_DifferingRevision();
        break;
    case Step::B3:
        if (worker)
            worker->setRequest(WorkerRequest::Download, connection);
        emit sig_Downloading();
        break;
    case Step::B4:
        emit sig_UploadingVerifying();
        // A device accepted in B1 can lead straight here. Qt runs a transition's action before it
        // enters the target state, so the connection is already that of the new device.
        if (worker)
            worker->setRequest(WorkerRequest::UploadVerify, connection);
        break;
    case Step::B5:
        // The limit is read on each entry, so a value set during a wait counts from the next one.
        // The default of 90000 ms is 90 seconds.
        restartTimer->start(restartLimitMs);
        emit sig_DeviceRestarting();
        break;
    case Step::B6:
        emit sig_FwMatches();
        break;
    case Step::B7:
        emit sig_UpgradePossible();
        emit sig_FwDiffers();
        break;
    case Step::B8:
        emit sig_InvalidProduct();
        emit sig_Refused();
        break;
    case Step::B9:
        emit sig_UpgradeImpossible();
        emit sig_DifferingRevision();
        emit sig_Refused();
        break;
    case Step::B10:
        qInfo() << "The device did not come back after writing: the firmware is not verified";
        emit sig_DeviceNotBack();
        break;
    case Step::B11:
        // The device and its connection are kept, so a new attempt from here makes its request for
        // the same connection.
        emit sig_UpgradePossible();
        emit sig_DownloadFailed();
        break;
    case Step::B12:
        emit sig_UpgradeImpossible();
        forgetDevice();
        qInfo() << "The device went away after a failed write: it needs the firmware again";
        emit sig_WriteInterrupted();
        break;
    case Step::B13:
        emit sig_UpgradeImpossible();
        // The transition from B4 stored the reason in its action, which ran before this entry.
        emit sig_CheckNotCompleted(checkProblem);
        break;
    case Step::B14:
        emit sig_UpgradeImpossible();
        emit sig_ProgramFilesChanged();
        break;
    }
}

void UpgradeFlow::forgetDevice()
{
    deviceInfo = DeviceInfo();
    connection = 0;
    if (worker)
        worker->dropRequest(QStringLiteral("the window no longer shows a device"));
}

void UpgradeFlow::takeConnectedDevice(const AnnouncedDevice &device)
{
    deviceInfo = device.info;
    connection = device.connection;
    qInfo().noquote() << "Device connected with:\n" << deviceInfo;
    emit sig_DeviceConnected(deviceInfo);
}

void UpgradeFlow::do_download()
{
    // The click is only a signal: it moves the machine when the current state has a transition on
    // it, and is otherwise ignored.
    emit sig_DoDownload();
}
