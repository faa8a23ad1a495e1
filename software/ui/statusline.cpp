/*
 * Chooses what the status line says and writes it. The functions named after an outcome return a
 * label id with its values and touch no widget; statusForLayers picks one of the competing
 * messages by rank. writeStatusText takes the template text itself, so the id has to be looked up
 * in between. The order of the values matters: the first fills %1, the second %2.
 */
#include "ui/statusline.h"

#include "base/platform.h"
#include "identity/productinfo.h"

#include <QLabel>
#include <QTextDocument>

namespace {

// Walks the template once and appends to a separate string, so inserted text is never scanned for
// placeholders. With two values, %1 and %2 are replaced, while %0, %3 and a % at the end stay as
// they are.
QString fillPlaceholders(const QString &templateText, const QStringList &values)
{
    QString text;
    text.reserve(templateText.size());
    for (int i = 0; i < templateText.size(); ++i) {
        const QChar c = templateText.at(i);
        if (c == QLatin1Char('%') && i + 1 < templateText.size()) {
            const int n = templateText.at(i + 1).digitValue();
            if (n >= 1 && n <= values.size()) {
                text += values.at(n - 1);
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

StatusText status(const char *id, const QStringList &values = QStringList())
{
    return StatusText{QString::fromLatin1(id), values};
}

// A label whose advice names the system's own means (its USB permissions, its temporary
// folder): Windows has a text of its own, under the id with "_windows" appended.
QString systemLabel(const char *id, Platform platform)
{
    QString label = QString::fromLatin1(id);
    // For example, status_noAccess becomes status_noAccess_windows, so a label passed through here
    // needs a settings entry under both ids.
    if (platform == Platform::Windows)
        label += QStringLiteral("_windows");
    return label;
}

// The device's product as its identity block names it.
QString productName(const DeviceInfo &device)
{
    return productShortName(device.otp.product.type);
}

} // namespace

StatusText deviceConnectedStatus(const DeviceInfo &device)
{
    return status("status_devConn", {productName(device)});
}

StatusText revisionStatus(const DeviceInfo &device)
{
    // An empty revision must not reach the two-value text, where it would leave a gap in place of
    // %2.
    if (!device.FW_revision.isEmpty())
        return status("status_devRev", {productName(device), device.FW_revision});
    return status("status_devRevUnknown", {productName(device)});
}

StatusText restartingStatus(const DeviceInfo &device)
{
    return status("status_restarting", {productName(device)});
}

StatusText notBackStatus()
{
    return status("status_notBack");
}

StatusText downloadFailedStatus()
{
    return status("status_downloadFailed");
}

StatusText writeInterruptedStatus()
{
    return status("status_writeInterrupted");
}

StatusText programFilesChangedStatus()
{
    return status("status_programFilesChanged");
}

StatusText checkNotCompletedStatus(bool noSpaceForFile, Platform platform)
{
    if (noSpaceForFile)
        return StatusText{systemLabel("status_checkNoSpace", platform), {}};
    return status("status_checkNotRead");
}

StatusText matchesStatus(const DeviceInfo &device, std::uint8_t desiredType,
                         const QString &desiredRevision)
{
    // A blank identity cannot name its product, so this text takes type and revision from the
    // desired firmware; any other device is described by its own data.
    if (refusalReason(device, desiredType) == RefusalReason::BlankIdentity)
        return status("status_serviceWriteMatches",
                      {productShortName(desiredType), desiredRevision});
    return revisionStatus(device);
}

StatusText checkFailedStatus(const DeviceInfo &device, const QString &desiredRevision)
{
    return status("status_checkFailed", {productName(device), desiredRevision});
}

// Works the reason out from the device and the desired type; nullopt means there is no refusal and
// so no text to show.
std::optional<StatusText> refusedStatus(const DeviceInfo &device, std::uint8_t desiredType)
{
    switch (refusalReason(device, desiredType)) {
    case RefusalReason::None:
        break;
    case RefusalReason::OtherProduct:
        return status("status_refusedOtherProduct",
                      {productName(device), productShortName(desiredType)});
    case RefusalReason::BlankIdentity:
        return status("status_refusedBlank", {productName(device)});
    case RefusalReason::UnusableIdentity:
        return status("status_refusedUnusable", {productName(device)});
    case RefusalReason::UnknownProductType:
        return status("status_refusedUnknownType", {productName(device)});
    }
    return std::nullopt;
}

// Returns only a label id. An empty one stands for no problem, which statusForLayers relies on to
// move on to the next layer; a value outside the enumerators ends there too.
QString deviceProblemLabel(DeviceProblem problem, Platform platform)
{
    switch (problem) {
    case DeviceProblem::None:
        break;
    case DeviceProblem::AccessDenied:
        return systemLabel("status_noAccess", platform);
    case DeviceProblem::Busy:
        return QStringLiteral("status_busy");
    case DeviceProblem::MultipleDevices:
        return QStringLiteral("status_multipleDevices");
    case DeviceProblem::ReadFailed:
        return QStringLiteral("status_readFailed");
    case DeviceProblem::UnusableSerial:
        return QStringLiteral("status_unusableSerial");
    case DeviceProblem::DriverMissing:
        return QStringLiteral("status_driverMissing");
    case DeviceProblem::NoSpaceForFile:
        return QStringLiteral("status_readNoSpace");
    }
    return QString();
}

// Follows the same convention as deviceProblemLabel: empty means no problem. Only the work
// directory's label depends on the platform.
QString startupProblemLabel(StartupProblem problem, Platform platform)
{
    switch (problem) {
    case StartupProblem::None:
        break;
    case StartupProblem::NoWorkDirectory:
        return systemLabel("status_noWorkDir", platform);
    case StartupProblem::ToolCannotRun:
        return QStringLiteral("status_toolCannotRun");
    case StartupProblem::FirmwareUnusable:
        return QStringLiteral("status_firmwareUnusable");
    case StartupProblem::ToolNotAllowed:
        return QStringLiteral("status_toolNotAllowed");
    case StartupProblem::SimulatorNeedsBash:
        return QStringLiteral("status_simulatorNeedsBash");
    }
    return QString();
}

// Ranks the messages: closing after a write, then a device problem, then the current step; only
// when that step is "no device" comes the startup problem or, without one, the plain no-device
// text. With ToolCannotRun set, a step about a connected device is still shown, and
// status_toolCannotRun appears once the step is "no device" again.
StatusText statusForLayers(const StatusLayers &layers)
{
    if (layers.closingAfterWrite)
        return status("status_closingAfterWrite");
    const QString problem = deviceProblemLabel(layers.deviceProblem);
    if (!problem.isEmpty())
        return StatusText{problem, {}};
    if (!layers.stepIsNoDevice)
        return layers.step;
    const QString startup = startupProblemLabel(layers.startupProblem);
    return startup.isEmpty() ? status("status_noDev") : StatusText{startup, {}};
}

void writeStatusText(QLabel *label, const QString &templateText, const QStringList &values)
{
    // A "status_noDev" entry that is not created leaves no status line to write to.
    if (!label)
        return;
    if (values.isEmpty()) {
        label->setTextFormat(Qt::AutoText);
        label->setText(templateText);
        return;
    }
    // The template alone decides the format, which is then set explicitly so that filled-in text
    // cannot change it. Values are escaped only for a rich template; in a plain one the escapes
    // would show up literally.
    const bool rich = Qt::mightBeRichText(templateText);
    QStringList shown = values;
    if (rich) {
        for (QString &value : shown)
            value = value.toHtmlEscaped();
    }
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setText(fillPlaceholders(templateText, shown));
}
