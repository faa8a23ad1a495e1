#include "ui/presentation.h"

#include "flow/sm_b.h"
#include "identity/productinfo.h"
#include "ui/guisettings.h"
#include "ui/installbutton.h"
#include "ui/mainwindow.h"
#include "ui/progressbar.h"

#include <QLabel>
#include <QPointer>
#include <QTextDocument>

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
    if (!revision.isEmpty())
        showStatus(window->statusLabel, label(window, "status_devRev"),
                   {deviceProductName(flow), revision});
    else
        showStatus(window->statusLabel, label(window, "status_devRevUnknown"),
                   {deviceProductName(flow)});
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
    const QPointer<MainWindow> target(window);

    QObject::connect(flow, &SM_B::sig_UpgradeImpossible, window, &MainWindow::disableDownload);
    QObject::connect(flow, &SM_B::sig_UpgradePossible, window, &MainWindow::enableDownload);
    QObject::connect(
        flow, &SM_B::sig_DeviceConnected, flow,
        [flow, target] {
            if (target)
                showStatus(target->statusLabel, label(target, "status_devConn"),
                           {deviceProductName(flow)});
        },
        Qt::DirectConnection);
    QObject::connect(
        flow, &SM_B::sig_DifferingRevision, flow,
        [flow, target] {
            if (target)
                showRevisionStatus(flow, target);
        },
        Qt::DirectConnection);
    QObject::connect(flow, &SM_B::sig_UpgradeImpossible, window, [window] {
        showStatus(window->statusLabel, label(window, "status_noDev"));
        // The bar is hidden while its timer may still run; it stops by itself.
        window->progressBar->setFormat(QStringLiteral("This text should not be visible!"));
        window->progressBar->hide();
    });
    QObject::connect(window->installButton, &QPushButton::clicked, flow, &SM_B::do_download);
    QObject::connect(
        flow, &SM_B::sig_DoDownload, flow,
        [target] {
            if (target)
                target->progressBar->startAutoProgress(QStringLiteral("Upgrading firmware"), 60);
        },
        Qt::DirectConnection);
    QObject::connect(
        flow, &SM_B::sig_UploadingVerifying, flow,
        [target] {
            if (target)
                target->progressBar->startAutoProgress(QStringLiteral("Uploading & verifying"),
                                                       0.5);
        },
        Qt::DirectConnection);
    QObject::connect(
        flow, &SM_B::sig_FwMatches, flow,
        [flow, target] {
            if (!target)
                return;
            ProgressBar *bar = target->progressBar;
            bar->autoTimer->stop();
            bar->setValue(bar->maximum());
            bar->setFormat(QStringLiteral("Done. Disconnect USB cable."));
            showRevisionStatus(flow, target);
        },
        Qt::DirectConnection);
    QObject::connect(
        flow, &SM_B::sig_FwDiffers, flow,
        [flow, target] {
            if (!target)
                return;
            showRevisionStatus(flow, target);
            ProgressBar *bar = target->progressBar;
            bar->autoTimer->stop();
            bar->setValue(bar->minimum());
            bar->setFormat(QStringLiteral("FW differs"));
            bar->hide();
        },
        Qt::DirectConnection);
}

void showStartupProblem(MainWindow *window, StartupProblem problem)
{
    const char *id = nullptr;
    switch (problem) {
    case StartupProblem::None:
        return;
    case StartupProblem::NoWorkDirectory:
        id = "status_noWorkDir";
        break;
    case StartupProblem::ToolCannotRun:
        id = "status_toolCannotRun";
        break;
    case StartupProblem::FirmwareUnusable:
        id = "status_firmwareUnusable";
        break;
    }
    showStatus(window->statusLabel, label(window, id));
}

void showClosingAfterWrite(MainWindow *window)
{
    showStatus(window->statusLabel, label(window, "status_closingAfterWrite"));
}
