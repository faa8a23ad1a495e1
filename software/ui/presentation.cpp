#include "ui/presentation.h"

#include "flow/sm_b.h"
#include "identity/deviceinfo.h"
#include "identity/productinfo.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"
#include "ui/statusline.h"

#include <QLabel>
#include <QTextDocument>
#include <QTimer>

namespace {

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

QString deviceProductName(const SM_B *flow)
{
    return productShortName(flow->deviceInfo.otp.product.type);
}

QString label(const MainWindow *window, const char *id)
{
    return labelText(window->context.settings, QString::fromLatin1(id));
}

void showRevisionStatus(const SM_B *flow, MainWindow *window)
{
    const QString &revision = flow->deviceInfo.FW_revision;
    StatusLine *line = StatusLine::of(window);
    if (!revision.isEmpty())
        line->showStep(label(window, "status_devRev"), {deviceProductName(flow), revision});
    else
        line->showStep(label(window, "status_devRevUnknown"), {deviceProductName(flow)});
}

} // namespace

void showStatus(QLabel *label, const QString &templateText, const QStringList &values)
{
    // A "status_noDev" entry that is not created leaves no status line to write to.
    if (!label)
        return;
    if (values.isEmpty()) {
        label->setTextFormat(Qt::AutoText);
        label->setText(templateText);
        return;
    }
    const bool rich = Qt::mightBeRichText(templateText);
    QStringList shown = values;
    if (rich) {
        for (QString &value : shown)
            value = value.toHtmlEscaped();
    }
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setText(fillPlaceholders(templateText, shown));
}

void connectPresentation(SM_B *flow, MainWindow *window)
{
    // Every reaction has the window's status line as its context: a destroyed window takes its
    // reactions with it.
    StatusLine *const line = StatusLine::of(window);
    const auto react = [flow, line](auto signal, auto reaction) {
        QObject::connect(flow, signal, line, reaction, Qt::DirectConnection);
    };
    const auto name = [flow] { return deviceProductName(flow); };
    const auto stopBar = [window](bool hide) {
        window->progressBar->autoTimer->stop();
        if (hide)
            window->progressBar->hide();
    };

    react(&SM_B::sig_UpgradeImpossible, [line] { line->setButtonEnabled(false); });
    react(&SM_B::sig_UpgradePossible, [line] {
        line->setDownloading(false);
        line->setButtonEnabled(true);
    });
    react(&SM_B::sig_DeviceConnected, [window, line, name] {
        line->setDownloading(false);
        line->showStep(label(window, "status_devConn"), {name()});
    });
    react(&SM_B::sig_DifferingRevision, [flow, window] { showRevisionStatus(flow, window); });
    react(&SM_B::sig_UpgradeImpossible, [window, line] {
        line->setDownloading(false);
        line->setStepShowsBar(false);
        line->showNoDevice();
        // The bar is hidden while its timer may still run; it stops by itself.
        window->progressBar->setFormat(QStringLiteral("This text should not be visible!"));
        window->progressBar->hide();
    });
    QObject::connect(window->installButton, &QPushButton::clicked, flow, &SM_B::do_download);
    // The flow answers a click that it accepts with sig_Downloading, within the click or soon
    // after it; once the events of the click are handled, a click without a download gives the
    // step's presentation back.
    react(&SM_B::sig_DoDownload, [line] {
        QTimer::singleShot(0, line, [line] { line->restoreStepUnlessDownloading(); });
    });
    react(&SM_B::sig_Downloading, [window, line] {
        line->setDownloading(true);
        line->setStepShowsBar(true);
        // The bar covers the button, so the button must not stay enabled under it.
        line->setButtonEnabled(false);
        window->progressBar->startAutoProgress(QStringLiteral("Upgrading firmware"), 60);
    });
    react(&SM_B::sig_DeviceRestarting, [window, line, name, stopBar] {
        line->setDownloading(false);
        line->setStepShowsBar(false);
        line->setButtonEnabled(false);
        stopBar(true);
        line->showStep(label(window, "status_restarting"), {name()});
    });
    react(&SM_B::sig_DeviceNotBack, [window, line, stopBar] {
        line->setDownloading(false);
        line->setStepShowsBar(false);
        line->setButtonEnabled(false);
        stopBar(true);
        line->showStep(label(window, "status_notBack"));
    });
    react(&SM_B::sig_DownloadFailed, [window, line, stopBar] {
        line->setDownloading(false);
        line->setStepShowsBar(false);
        stopBar(true);
        line->showStep(label(window, "status_downloadFailed"));
    });
    react(&SM_B::sig_UploadingVerifying, [window, line] {
        line->setDownloading(false);
        line->setStepShowsBar(true);
        window->progressBar->startAutoProgress(QStringLiteral("Uploading & verifying"), 0.5);
    });
    react(&SM_B::sig_FwMatches, [flow, window, line, stopBar] {
        line->setDownloading(false);
        line->setStepShowsBar(true);
        ProgressBar *bar = window->progressBar;
        stopBar(false);
        bar->setValue(bar->maximum());
        bar->setFormat(QStringLiteral("Done. Disconnect USB cable."));
        showRevisionStatus(flow, window);
    });
    react(&SM_B::sig_FwDiffers, [window, line, name, stopBar] {
        line->setDownloading(false);
        line->setStepShowsBar(false);
        line->showStep(label(window, "status_checkFailed"),
                       {name(), window->context.desiredRevision});
        ProgressBar *bar = window->progressBar;
        stopBar(false);
        bar->setValue(bar->minimum());
        bar->setFormat(QStringLiteral("FW differs"));
        bar->hide();
    });
    react(&SM_B::sig_Refused, [flow, window, line, name] {
        line->setDownloading(false);
        switch (refusalReason(flow->deviceInfo, window->context.desiredType)) {
        case RefusalReason::None:
            break;
        case RefusalReason::OtherProduct:
            line->showStep(label(window, "status_refusedOtherProduct"),
                           {name(), productShortName(window->context.desiredType)});
            break;
        case RefusalReason::BlankIdentity:
            line->showStep(label(window, "status_refusedBlank"), {name()});
            break;
        case RefusalReason::UnusableIdentity:
            line->showStep(label(window, "status_refusedUnusable"), {name()});
            break;
        case RefusalReason::UnknownProductType:
            line->showStep(label(window, "status_refusedUnknownType"), {name()});
            break;
        }
    });
    react(&SM_B::sig_DeviceProblem,
          [line](int problem) { line->setDeviceProblem(static_cast<DeviceProblem>(problem)); });
}

void showStartupProblem(MainWindow *window, StartupProblem problem)
{
    StatusLine::of(window)->setStartupProblem(problem);
}

void showClosingAfterWrite(MainWindow *window)
{
    StatusLine::of(window)->setClosingAfterWrite();
}
