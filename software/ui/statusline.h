#pragma once

// What the window's status line says: for each step of the upgrade flow, each problem with the
// device and each problem found at start-up, which label of the settings file is shown and with
// which values; which of them wins when several hold; and how a label's text is written into the
// line.

#include "base/platform.h"
#include "dfu/deviceproblem.h"
#include "identity/deviceinfo.h"
#include "ui/startupproblem.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QLabel;

// A status: the id of a label in the settings file, and the values for its %1, %2, ...
struct StatusText
{
    QString labelId;
    QStringList values;
};

// The status of each step of the flow. The device is the one the flow holds; the desired type
// and revision are the carried firmware's.
StatusText deviceConnectedStatus(const DeviceInfo &device);
// The device's firmware revision, or that it is unknown.
StatusText revisionStatus(const DeviceInfo &device);
StatusText restartingStatus(const DeviceInfo &device);
StatusText notBackStatus();
StatusText downloadFailedStatus();
StatusText writeInterruptedStatus();
StatusText programFilesChangedStatus();
// The read-back gave no verdict: the device could not be read, or there was no room for the file.
// Where the advice names the system's own means, the label is the one for the platform.
StatusText checkNotCompletedStatus(bool noSpaceForFile, Platform platform = compiledPlatform());
// The read-back matched: a device written with the service key has no identity that could name
// it, so the carried firmware names it.
StatusText matchesStatus(const DeviceInfo &device, std::uint8_t desiredType,
                         const QString &desiredRevision);
StatusText checkFailedStatus(const DeviceInfo &device, const QString &desiredRevision);
// Why the device is refused; nothing for a device that is not refused.
std::optional<StatusText> refusedStatus(const DeviceInfo &device, std::uint8_t desiredType);

// The label for a problem on the platform; an empty id for None. No access to the device and no
// work folder have a Windows label of their own (id + "_windows").
QString deviceProblemLabel(DeviceProblem problem, Platform platform = compiledPlatform());
QString startupProblemLabel(StartupProblem problem, Platform platform = compiledPlatform());

// What holds at once, kept by layer: the flow's step (or that it has no device); over it, a
// problem with the device the tool sees; in place of the step's "no device" hint, a problem found
// at start-up; over everything, the notice that the tool closes after writing.
struct StatusLayers
{
    bool stepIsNoDevice = true; // the window starts with the "no device" hint
    StatusText step;
    DeviceProblem deviceProblem = DeviceProblem::None;
    StartupProblem startupProblem = StartupProblem::None;
    bool closingAfterWrite = false;
};

// The status the line shows for the layers.
StatusText statusForLayers(const StatusLayers &layers);

// Writes a status text into the label: the template with %1, %2, ... replaced by the values in
// one pass. Values come from the device, so in a rich-text template they are escaped, and a
// plain template is shown as plain text: no value can add markup to the window.
void writeStatusText(QLabel *label, const QString &templateText, const QStringList &values = {});
