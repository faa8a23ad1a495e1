// The transitions of the upgrade flow: which report of the worker, click or timeout leads from
// which state to which.

#include "flow/guardedtransition.h"
#include "flow/upgradeflow.h"
#include "worker/announceddevice.h"
#include "worker/deviceworker.h"

#include <QState>
#include <QTimer>

namespace {

using Step = UpgradeFlow::Step;

AnnouncedDevice deviceOf(const GuardedTransition::Arguments &arguments)
{
    return arguments.value(0).value<AnnouncedDevice>();
}

} // namespace

template <typename Signal>
void UpgradeFlow::addSignalTransition(
    Step from, const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal,
    Step to)
{
    state(from)->addTransition(sender, signal, state(to));
}

void UpgradeFlow::addButtonTransitions()
{
    for (Step offered : {Step::B2, Step::B7, Step::B9, Step::B11})
        addSignalTransition(offered, this, &UpgradeFlow::sig_DoDownload, Step::B3);
    addSignalTransition(Step::B5, restartTimer, &QTimer::timeout, Step::B10);
}

void UpgradeFlow::addDeviceTransition(Step from, const DeviceGuard &accepts, Step to,
                                      bool takesDevice)
{
    GuardedTransition::Action take;
    if (takesDevice)
        take = [this](const GuardedTransition::Arguments &arguments) {
            takeConnectedDevice(deviceOf(arguments));
        };
    auto *transition = new GuardedTransition(
        worker, &DeviceWorker::sig_DevConn,
        [accepts](const GuardedTransition::Arguments &arguments) {
            return accepts(deviceOf(arguments));
        },
        take);
    transition->setTargetState(state(to));
    state(from)->addTransition(transition);
}

void UpgradeFlow::addDeviceTransitions()
{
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
    // B12 keeps saying that the write was interrupted until a device is connected, which
    // is then judged as in B1.
    for (Step noDevice : {Step::B1, Step::B12}) {
        addDeviceTransition(noDevice, hasBlankOtp, Step::B9);
        addDeviceTransition(noDevice, hasInvalidType, Step::B8);
        addDeviceTransition(noDevice, hasOtherRevision, Step::B2);
        addDeviceTransition(noDevice, hasSameRevision, Step::B4);
    }
    // Any other device that shows up while the written one restarts ends the wait
    // unverified, and is judged only once it is connected again.
    addDeviceTransition(
        Step::B5, [](const AnnouncedDevice &device) { return !device.written; }, Step::B10, false);
    // B13 waits for the device whose check gave no verdict, to check it again.
    for (Step waiting : {Step::B5, Step::B10, Step::B13}) {
        addDeviceTransition(waiting, writtenHasBlankOtp, Step::B4);
        addDeviceTransition(waiting, hasBlankOtp, Step::B9);
        addDeviceTransition(waiting, hasInvalidType, Step::B8);
        addDeviceTransition(waiting, writtenHasOtherRevision, Step::B7);
        addDeviceTransition(waiting, hasOtherRevision, Step::B2);
        addDeviceTransition(waiting, hasSameRevision, Step::B4);
    }
}

void UpgradeFlow::addWorkerTransitions()
{
    addSignalTransition(Step::B2, worker, &DeviceWorker::sig_NoDevConn, Step::B1);
    addSignalTransition(Step::B3, worker, &DeviceWorker::sig_FwDownloaded, Step::B5);
    addSignalTransition(Step::B3, worker, &DeviceWorker::sig_FwDownloadFailed, Step::B11);
    // Nothing leaves B14: until the program is started again, nothing is written.
    addSignalTransition(Step::B3, worker, &DeviceWorker::sig_ImageChanged, Step::B14);
    addSignalTransition(Step::B3, worker, &DeviceWorker::sig_NoDevConn, Step::B1);
    addSignalTransition(Step::B4, worker, &DeviceWorker::sig_FwUploadedMatches, Step::B6);
    addSignalTransition(Step::B4, worker, &DeviceWorker::sig_FwUploadedDiffers, Step::B7);
    // B13 says why the check gave no verdict.
    auto *notCompleted =
        new GuardedTransition(worker, &DeviceWorker::sig_FwUploadFailed, GuardedTransition::Guard(),
                              [this](const GuardedTransition::Arguments &arguments) {
                                  checkProblem = arguments.value(0).value<ReadBackProblem>();
                              });
    notCompleted->setTargetState(state(Step::B13));
    state(Step::B4)->addTransition(notCompleted);
    // The worker gives up a verification whose device is gone before the read-back.
    for (Step connected : {Step::B4, Step::B6, Step::B7, Step::B8, Step::B9})
        addSignalTransition(connected, worker, &DeviceWorker::sig_NoDevConn, Step::B1);
    // A write that failed and a device that went away: whatever the tool wrote before it
    // failed, the device needs the firmware again, and the window says so until a device
    // is connected.
    addSignalTransition(Step::B11, worker, &DeviceWorker::sig_NoDevConn, Step::B12);
}
