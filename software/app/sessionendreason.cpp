#include "app/sessionendreason.h"

#include "ui/guisettings.h"

#include <QTextDocumentFragment>

QString sessionEndBlockReason(const GuiSettings &settings)
{
    const QString html = labelText(settings, QStringLiteral("status_closingAfterWrite"));
    // Line breaks become spaces: Windows shows the reason in a line of its own list.
    return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}
