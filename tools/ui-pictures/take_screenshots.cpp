// Takes the README's screenshots of the main window: the window is built from the embedded
// settings as start-up builds it, then the upgrade flow's signals are emitted as its states
// emit them, and each state is written as a PNG into the folder given on the command line.
// Run it through tools/screenshots, which starts it under Xvfb.

#include "flow/sm_b.h"
#include "identity/fwinfo.h"
#include "ui/brandfont.h"
#include "ui/guisettings.h"
#include "ui/mainwindow.h"
#include "ui/presentation.h"
#include "ui/progressbar.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

struct Shot
{
    const char *file;
    int deviceType; // product type in the device's OTP block
    const char *deviceRevision;
    QStringList signalNames;
    std::function<void(MainWindow *)> finish; // optional touch for a still picture
};

bool take(const Shot &shot, const QString &folder)
{
    std::unique_ptr<MainWindow> window(createMainWindow(guiContext, nullptr, false));
    window->setWindowTitle(QStringLiteral("Velmora Firmware Upgrade Tool"));
    mainWindow = window.get();
    SM_B flow(nullptr, guiContext.desiredType, guiContext.desiredRevision);
    connectPresentation(&flow, window.get());

    flow.deviceInfo.valid = true;
    flow.deviceInfo.otp.product.type = std::uint8_t(shot.deviceType);
    flow.deviceInfo.device_type = std::uint8_t(shot.deviceType);
    flow.deviceInfo.FW_revision = QString::fromLatin1(shot.deviceRevision);
    for (const QString &name : shot.signalNames)
        QMetaObject::invokeMethod(&flow, qPrintable(name), Qt::DirectConnection);
    if (shot.finish)
        shot.finish(window.get());

    window->show();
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
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "Cannot create " << folder << '\n';
        return 1;
    }

    setDefaultFont();
    const FW_Info carried = readFwInfo(QStringLiteral(":resources/firmware.bin"));
    guiContext.settings = loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
    guiContext.desiredType = carried.product.type;
    guiContext.desiredRevision = carried.revision;
    const int type = carried.product.type;
    const char *older = "1.0.0";
    const char *current = "";
    const QByteArray carriedRevision = carried.revision.toLatin1();
    current = carriedRevision.constData();

    const QStringList b1 = {"sig_UpgradeImpossible"};
    const QStringList leaveB1 = b1 + QStringList{"sig_DeviceConnected"};
    const QVector<Shot> shots = {
        {"1-no-device.png", 0, "", b1, {}},
        {"2-upgrade-offered.png",
         type,
         older,
         leaveB1 + QStringList{"sig_UpgradePossible", "sig_DifferingRevision"},
         {}},
        {"3-upgrading.png", type, older,
         leaveB1 + QStringList{"sig_UpgradePossible", "sig_DifferingRevision", "sig_DoDownload"},
         // A still of the running bar, about 40 % into the download.
         [](MainWindow *window) {
             window->progressBar->autoTimer->stop();
             window->progressBar->setValue(40);
         }},
        {"4-done.png",
         type,
         current,
         leaveB1 + QStringList{"sig_UploadingVerifying", "sig_FwMatches"},
         {}},
        {"5-refused-other-product.png",
         43,
         "3.1.0",
         leaveB1 + QStringList{"sig_InvalidProduct"},
         {}},
    };
    for (const Shot &shot : shots) {
        if (!take(shot, folder))
            return 1;
    }
    return 0;
}
