#pragma once

#include <QString>

struct GuiSettings;

// The reason Windows shows while a write holds back the end of the session: the window's own
// "writing firmware" status text (the settings' status_closingAfterWrite label) as one line of
// plain text.
QString sessionEndBlockReason(const GuiSettings &settings);
