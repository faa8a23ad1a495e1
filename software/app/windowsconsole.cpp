#include "app/windowsconsole.h"

#include <cstdio>

#include <windows.h>

namespace {

bool leadsSomewhere(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void attachToStartingConsole()
{
    if (leadsSomewhere(STD_ERROR_HANDLE))
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The C library's streams were set up at start, without a console: point them at it. Qt's
    // own message output, which looks for a console window at its first message, then writes
    // there too.
    if (std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (!leadsSomewhere(STD_OUTPUT_HANDLE))
        std::freopen("CONOUT$", "w", stdout);
}
