#pragma once

#include "app/terminationsignals.h"

class QAbstractNativeEventFilter;

// Windows: the end of the session (log off, shut down), as the windows' WM_QUERYENDSESSION and
// WM_ENDSESSION messages tell it. During a write the session end is refused, with the reason
// (reaction.blockReason) shown by Windows through reaction.window's handle, until the write has
// ended; the program then ends in order, after the write. Otherwise the session may end, and its
// end leads to the same orderly stop: the session end does not wait for it, so the runs that may
// be ended are ended right away (never a write).
//
// Installs the handling on the application; GUI thread, once the main window exists. Returns
// the filter (owned by the application's lifetime; tests remove it themselves).
QAbstractNativeEventFilter *installSessionEndHandling(TerminationReaction reaction);
