/*
 * Logs a selection of the flow's signals and state entries. It needs the states and their names,
 * which the constructor has made, and a second call would double each line.
 */
#include "flow/upgradeflow.h"

#include <QDebug>
#include <QState>

void UpgradeFlow::connectDebugOutput()
{
    qInfo() << "SM_B: Add connections to show emitted signals";
    // The receiving lambda takes no parameters, so signals that carry values, such as
    // sig_DeviceConnected, fit too; the values are not logged.
    const auto show = [this](auto signal, const char *name) {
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
    // The entries of B9 are not logged.
    for (Step step : {Step::B1, Step::B2, Step::B3, Step::B4, Step::B6, Step::B7, Step::B8,
                      Step::B5, Step::B10, Step::B11, Step::B12, Step::B13, Step::B14}) {
        const QString text = QStringLiteral("SM_B: entered %1").arg(state(step)->objectName());
        // Connected after the constructor's own handler, so this line follows those of the signals
        // that enter() emits.
        connect(state(step), &QState::entered, this, [text] { qDebug() << text; });
    }
}
