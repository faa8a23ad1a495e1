/*
 * Turns the upgrade flow's signals into what the window shows, and the button's click into a
 * download request. connectPresentation wires the signals to reactions that run inside the emit
 * and pass steps, texts and button states to the window's StepPresentation, while the progress bar
 * is driven directly. Texts come from the settings by label id, and their placeholders are filled
 * with device or firmware data read when the signal arrives. showStatus does the writing into a
 * label.
 */
#include "ui/presentation.h"

#include "flow/upgradeflow.h"
#include "identity/deviceinfo.h"
#include "identity/productinfo.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "ui/steppresentation.h"
#include "worker/deviceworker.h"

#include <QLabel>
#include <QTextDocument>
#include <QTimer>

namespace {

// Replaces %1 to %9 in a single pass, so a value that itself holds a placeholder is copied and not
// expanded again, as it would be by chained QString::arg calls. With the values A%2 and 7, the
// template %1/%2 gives A%2/7. A number without a value stays as written, and %12 is read as %1
// followed by 2.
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

QString deviceProductName(const UpgradeFlow *flow)
{
    return productShortName(flow->deviceInfo.otp.product.type);
}

QString label(const MainWindow *window, const char *id)
{
    return labelText(window->context.settings, QString::fromLatin1(id));
}

void showRevisionStatus(const UpgradeFlow *flow, MainWindow *window)
{
    // An empty revision selects a text of its own that gets only the product name.
    const QString &revision = flow->deviceInfo.FW_revision;
    StepPresentation *step = StepPresentation::of(window);
    if (!revision.isEmpty())
        step->showStep(label(window, "status_devRev"), {deviceProductName(flow), revision});
    else
        step->showStep(label(window, "status_devRevUnknown"), {deviceProductName(flow)});
}

} // namespace

void showStatus(QLabel *label, const QString &templateText, const QStringList &values)
{
    // A "status_noDev" entry that is not created leaves no status line to write to.
    if (!label)
        return;
    // Without values the template goes out unchanged, so a %1 in it would stay visible, and Qt
    // picks plain or rich text itself.
    if (values.isEmpty()) {
        label->setTextFormat(Qt::AutoText);
        label->setText(templateText);
        return;
    }
    // Judged on the template alone, before the values go in. Leaving the label on AutoText would
    // let Qt judge the filled text, where a value that looks like markup could turn a plain
    // template into rich text.
    const bool rich = Qt::mightBeRichText(templateText);
    QStringList shown = values;
    if (rich) {
        for (QString &value : shown)
            value = value.toHtmlEscaped();
    }
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setText(fillPlaceholders(templateText, shown));
}

void connectPresentation(UpgradeFlow *flow, MainWindow *window)
{
    // Every reaction has the window's step presentation as its context: a destroyed window takes
    // its reactions with it.
    StepPresentation *const step = StepPresentation::of(window);
    // DirectConnection runs the reaction inside the flow's emit, so the flow's fields are read as
    // they are at that moment, and several reactions to one signal run in the order they are
    // connected.
    const auto react = [flow, step](auto signal, auto reaction) {
        QObject::connect(flow, signal, step, reaction, Qt::DirectConnection);
    };
    // A function and not a stored string: the device information is looked up at each signal, not
    // once while connecting.
    const auto name = [flow] { return deviceProductName(flow); };
    // The timer has to stop before a caller sets a value of its own, or the next tick would
    // overwrite it with one computed from the clock. With hide = false the bar's visibility is
    // left alone.
    const auto stopBar = [window](bool hide) {
        window->progressBar->autoTimer->stop();
        if (hide)
            window->progressBar->hide();
    };

    // This signal has a second reaction further down; this one is connected earlier and so runs
    // first, disabling the button before the status changes.
    react(&UpgradeFlow::sig_UpgradeImpossible, [step] { step->setButtonEnabled(false); });
    react(&UpgradeFlow::sig_UpgradePossible, [step] {
        step->beginStep(false);
        step->setButtonEnabled(true);
    });
    react(&UpgradeFlow::sig_DeviceConnected, [window, step, name] {
        step->beginStep(false);
        step->showStep(label(window, "status_devConn"), {name()});
    });
    react(&UpgradeFlow::sig_DifferingRevision,
          [flow, window] { showRevisionStatus(flow, window); });
    react(&UpgradeFlow::sig_UpgradeImpossible, [window, step] {
        step->beginStep(false);
        step->showNoDevice();
        // The bar is hidden while its timer may still run; it stops by itself.
        window->progressBar->setFormat(QStringLiteral("This text should not be visible!"));
        window->progressBar->hide();
    });
    QObject::connect(window->installButton, &QPushButton::clicked, flow, &UpgradeFlow::do_download);
    // The flow answers a click that it accepts with sig_Downloading, within the click or soon
    // after it; once the events of the click are handled, a click without a download gives the
    // step's presentation back.
    react(&UpgradeFlow::sig_DoDownload, [step] {
        // The step is the timer's context as well, so the call is dropped if the step is destroyed
        // before the event loop gets to it.
        QTimer::singleShot(0, step, [step] { step->restoreStepUnlessDownloading(); });
    });
    react(&UpgradeFlow::sig_Downloading, [window, step] {
        step->beginDownload();
        // The bar covers the button, so the button must not stay enabled under it.
        step->setButtonEnabled(false);
        // The 60 s are an expected length, not a limit: after them the bar stays full until a
        // further signal changes it.
        window->progressBar->startAutoProgress(QStringLiteral("Upgrading firmware"), 60);
    });
    react(&UpgradeFlow::sig_DeviceRestarting, [window, step, name, stopBar] {
        step->beginStep(false);
        step->setButtonEnabled(false);
        stopBar(true);
        step->showStep(label(window, "status_restarting"), {name()});
    });
    react(&UpgradeFlow::sig_DeviceNotBack, [window, step, stopBar] {
        step->beginStep(false);
        step->setButtonEnabled(false);
        stopBar(true);
        step->showStep(label(window, "status_notBack"));
    });
    react(&UpgradeFlow::sig_DownloadFailed, [window, step, stopBar] {
        step->beginStep(false);
        stopBar(true);
        step->showStep(label(window, "status_downloadFailed"));
    });
    react(&UpgradeFlow::sig_WriteInterrupted, [window, step, stopBar] {
        step->beginStep(false);
        stopBar(true);
        step->showStep(label(window, "status_writeInterrupted"));
    });
    react(&UpgradeFlow::sig_CheckNotCompleted, [flow, window, step, stopBar] {
        step->beginStep(false);
        stopBar(true);
        // The flow holds the problem as an int; any value other than NoSpaceForFile gets the
        // general text.
        const bool noSpace = flow->checkProblem == int(ReadBackProblem::NoSpaceForFile);
        step->showStep(label(window, noSpace ? "status_checkNoSpace" : "status_checkNotRead"));
    });
    react(&UpgradeFlow::sig_UploadingVerifying, [window, step] {
        step->beginStep(true);
        window->progressBar->startAutoProgress(QStringLiteral("Uploading & verifying"), 0.5);
    });
    react(&UpgradeFlow::sig_FwMatches, [flow, window, step, stopBar] {
        step->beginStep(true);
        ProgressBar *bar = window->progressBar;
        stopBar(false);
        bar->setValue(bar->maximum());
        bar->setFormat(QStringLiteral("Done. Disconnect USB cable."));
        // Written with the service key: the device has no identity that could name it.
        if (refusalReason(flow->deviceInfo, window->context.desiredType) ==
            RefusalReason::BlankIdentity)
            step->showStep(
                label(window, "status_serviceWriteMatches"),
                {productShortName(window->context.desiredType), window->context.desiredRevision});
        else
            showRevisionStatus(flow, window);
    });
    react(&UpgradeFlow::sig_FwDiffers, [window, step, name, stopBar] {
        step->beginStep(false);
        step->showStep(label(window, "status_checkFailed"),
                       {name(), window->context.desiredRevision});
        ProgressBar *bar = window->progressBar;
        stopBar(false);
        bar->setValue(bar->minimum());
        bar->setFormat(QStringLiteral("FW differs"));
        bar->hide();
    });
    react(&UpgradeFlow::sig_Refused, [flow, window, step, name] {
        step->beginStep(false);
        // The reason is worked out here from the device information and the carried product type;
        // None writes no text.
        switch (refusalReason(flow->deviceInfo, window->context.desiredType)) {
        case RefusalReason::None:
            break;
        case RefusalReason::OtherProduct:
            step->showStep(label(window, "status_refusedOtherProduct"),
                           {name(), productShortName(window->context.desiredType)});
            break;
        case RefusalReason::BlankIdentity:
            step->showStep(label(window, "status_refusedBlank"), {name()});
            break;
        case RefusalReason::UnusableIdentity:
            step->showStep(label(window, "status_refusedUnusable"), {name()});
            break;
        case RefusalReason::UnknownProductType:
            step->showStep(label(window, "status_refusedUnknownType"), {name()});
            break;
        }
    });
    // The signal carries the problem as a plain int, which has to be the value of a DeviceProblem
    // enumerator.
    react(&UpgradeFlow::sig_DeviceProblem,
          [step](int problem) { step->setDeviceProblem(static_cast<DeviceProblem>(problem)); });
}

void showStartupProblem(MainWindow *window, StartupProblem problem)
{
    StepPresentation::of(window)->setStartupProblem(problem);
}

void showClosingAfterWrite(MainWindow *window)
{
    StepPresentation::of(window)->setClosingAfterWrite();
}
