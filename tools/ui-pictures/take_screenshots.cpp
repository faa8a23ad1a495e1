// Takes the README's screenshots of the main window: the window is built from the embedded
// settings as start-up builds it, then the upgrade flow's signals are emitted as its states
// emit them (device problems and start-up problems included), and each state is written as a
// PNG into the folder given on the command line.
// Run it through tools/screenshots, which starts it under Xvfb.

#include "dfu/deviceproblem.h"
#include "flow/upgradeflow.h"
#include "identity/fwinfo.h"
#include "identity/productinfo.h"
#include "ui/brandfont.h"
#include "ui/flowpresentation.h"
#include "ui/guisettings.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

// Produces a set of still pictures by replaying lists of signals on a window, with no device
// attached. main loads the settings and the carried firmware's identity, builds signal lists on
// top of one another and describes each picture as a Shot. take then creates a new window and flow
// for each Shot, so no state passes from one picture to the next. Within a Shot the order of
// signals matters, because the window shows the result of the whole sequence. The first failure
// ends the run and leaves the pictures written so far.
enum class Identity
{
    Usable,
    Blank,    // an OTP area never programmed
    Unusable, // an OTP area without a usable identity block; the type byte is kept
};

// An aggregate, so table rows fill it by position and may leave out the last two members, which
// then take their defaults. The two text pointers are not owned: what they point to must outlive
// the table.
struct Shot
{
    const char *file;
    int deviceType; // product type in the device's OTP block
    const char *deviceRevision;
    // The flow's signals in order; "sig_DeviceProblem:N" emits that signal with problem N,
    // "sig_DeviceConnected" carries the device described here.
    QStringList signalNames;
    std::function<void(MainWindow *)> finish; // optional touch for a still picture
    Identity identity = Identity::Usable;
    StartupProblem startupProblem = StartupProblem::None;
};

// Returns false only when the picture cannot be written. The window is declared before the flow,
// so the flow is destroyed first and sends nothing to a window that is gone.
bool take(const GuiContext &context, const Shot &shot, const QString &folder)
{
    std::unique_ptr<MainWindow> window(createMainWindow(context, nullptr, false));
    window->setWindowTitle(QStringLiteral("Velmora Firmware Upgrade Tool"));
    UpgradeFlow flow(nullptr, context.desiredType, context.desiredRevision);
    // Must come before the signals are emitted; a signal sent without a connection is lost and
    // would leave no trace in the picture.
    connectPresentation(&flow, window.get());

    showStartupProblem(window.get(), shot.startupProblem);

    DeviceInfo device;
    device.valid = true;
    // Usable sets only valid and Blank sets only blank. Unusable leaves both false, while the type
    // byte is filled in for all three.
    device.otp.valid = shot.identity == Identity::Usable;
    device.otp.blank = shot.identity == Identity::Blank;
    device.otp.product = ProductInfo(std::uint8_t(shot.deviceType), 0, 0, 0);
    device.device_type = device.otp.product.type;
    device.FW_revision = QString::fromLatin1(shot.deviceRevision);
    for (const QString &name : shot.signalNames) {
        // Signals with arguments need a typed emit, so they are picked out by name. For the text
        // sig_DeviceProblem:3, section returns 3, which is converted back to the enum value.
        if (name.startsWith(QStringLiteral("sig_DeviceProblem:")))
            emit flow.sig_DeviceProblem(DeviceProblem(name.section(QLatin1Char(':'), 1).toInt()));
        else if (name == QLatin1String("sig_DeviceConnected"))
            emit flow.sig_DeviceConnected(device);
        else if (name == QLatin1String("sig_CheckNotCompleted"))
            emit flow.sig_CheckNotCompleted(ReadBackProblem::DeviceNotRead);
        else
            QMetaObject::invokeMethod(&flow, qPrintable(name), Qt::DirectConnection);
    }
    // Runs after the signals so that it has the last word on what they set. An empty function
    // means no touch is needed.
    if (shot.finish)
        shot.finish(window.get());

    window->show();
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(QString::fromLatin1(shot.file));
    if (!window->grab().save(path, "PNG")) {
        QTextStream(stderr) << "Cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << "Wrote " << path << '\n';
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (application.arguments().size() != 2) {
        QTextStream(stderr) << "Usage: take_screenshots <output folder>\n";
        return 2;
    }
    const QString folder = application.arguments().at(1);
    // Creates missing parent folders as well, and succeeds if the folder already exists.
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "Cannot create " << folder << '\n';
        return 1;
    }

    // Set before the first window is created, so that each window starts out with it.
    setDefaultFont();
    const FW_Info carried = readFwInfo(QStringLiteral(":resources/firmware.bin"));
    GuiContext context;
    context.settings = loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
    // The expected type and revision come from the embedded firmware, so the pictures follow it
    // when it is replaced.
    context.desiredType = carried.product.type;
    context.desiredRevision = carried.revision;
    const int type = carried.product.type;
    const char *older = "1.0.0";
    const char *current = "";
    // The named array keeps the characters alive. Taking constData from a temporary would leave
    // the table's revision pointers dangling once the statement ended.
    const QByteArray carriedRevision = carried.revision.toLatin1();
    current = carriedRevision.constData();

    // Each list is a complete history from the start, not a step. b3, for instance, expands to six
    // signals: upgrade impossible, connected, upgrade possible, differing revision, do download,
    // downloading. A change to b1 or leaveB1 therefore reaches the lists built on it.
    const QStringList b1 = {"sig_UpgradeImpossible"};
    const QStringList leaveB1 = b1 + QStringList{"sig_DeviceConnected"};
    const QStringList b2 = leaveB1 + QStringList{"sig_UpgradePossible", "sig_DifferingRevision"};
    const QStringList b3 = b2 + QStringList{"sig_DoDownload", "sig_Downloading"};
    const QStringList b8 = leaveB1 + QStringList{"sig_InvalidProduct", "sig_Refused"};
    const QStringList b9 =
        leaveB1 + QStringList{"sig_UpgradeImpossible", "sig_DifferingRevision", "sig_Refused"};
    // Packs the problem's number into the text that take unpacks, so both sides must keep the same
    // prefix and colon.
    const auto problem = [&b1](DeviceProblem p) {
        return b1 + QStringList{QStringLiteral("sig_DeviceProblem:%1").arg(int(p))};
    };
    // The file names carry the running number, and each must be unique or a later picture would
    // overwrite an earlier one. Rows that use type show a device matching the carried firmware;
    // the fixed types 43 and 0x77 are for refused devices.
    const QVector<Shot> shots = {
        {"1-no-device.png", 0, "", b1, {}},
        {"2-upgrade-offered.png", type, older, b2, {}},
        {"3-upgrading.png", type, older, b3,
         // A still of the running bar, about 40 % into the download.
         [](MainWindow *window) {
             window->progressBar()->stopAutoProgress();
             window->progressBar()->setValue(40);
         }},
        {"4-done.png",
         type,
         current,
         leaveB1 + QStringList{"sig_UploadingVerifying", "sig_FwMatches"},
         {}},
        {"5-refused-other-product.png", 43, "3.1.0", b8, {}},
        {"6-no-access.png", 0, "", problem(DeviceProblem::AccessDenied), {}},
        {"7-two-devices.png", 0, "", problem(DeviceProblem::MultipleDevices), {}},
        {"8-check-failed.png",
         type,
         current,
         leaveB1 + QStringList{"sig_UploadingVerifying", "sig_UpgradePossible", "sig_FwDiffers"},
         {}},
        {"9-restarting.png", type, older, b3 + QStringList{"sig_DeviceRestarting"}, {}},
        {"10-not-back.png",
         type,
         older,
         b3 + QStringList{"sig_DeviceRestarting", "sig_DeviceNotBack"},
         {}},
        {"11-download-failed.png",
         type,
         older,
         b3 + QStringList{"sig_UpgradePossible", "sig_DownloadFailed"},
         {}},
        {"12-refused-blank.png", 0x00, "", b9, {}, Identity::Blank},
        {"13-refused-unusable.png", 0x00, "", b8, {}, Identity::Unusable},
        {"14-refused-unknown-type.png", 0x77, "", b8, {}, Identity::Unusable},
        {"15-startup-problem.png", 0, "", b1, {}, Identity::Usable, StartupProblem::ToolCannotRun},
        {"16-write-interrupted.png",
         type,
         older,
         b3 + QStringList{"sig_UpgradePossible", "sig_DownloadFailed", "sig_UpgradeImpossible",
                          "sig_WriteInterrupted"},
         {}},
        {"17-check-not-completed.png",
         type,
         current,
         leaveB1 + QStringList{"sig_UploadingVerifying", "sig_UpgradeImpossible",
                               "sig_CheckNotCompleted"},
         {}},
        {"18-service-write-checked.png",
         0x00,
         "",
         leaveB1 + QStringList{"sig_UploadingVerifying", "sig_FwMatches"},
         {},
         Identity::Blank},
        {"19-unusable-serial.png", 0, "", problem(DeviceProblem::UnusableSerial), {}},
        {"20-temporary-folder-noexec.png",
         0,
         "",
         b1,
         {},
         Identity::Usable,
         StartupProblem::ToolNotAllowed},
        {"21-program-files-changed.png",
         type,
         older,
         b3 + QStringList{"sig_UpgradeImpossible", "sig_ProgramFilesChanged"},
         {}},
        {"22-temporary-folder-full.png", 0, "", problem(DeviceProblem::NoSpaceForFile), {}},
    };
    // Stops at the first picture that cannot be written, so that the exit status reports an
    // incomplete set.
    for (const Shot &shot : shots) {
        if (!take(context, shot, folder))
            return 1;
    }
    return 0;
}
