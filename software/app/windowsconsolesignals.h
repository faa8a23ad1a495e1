#pragma once

#include <functional>

// Windows: the console's control events (windowsconsolesignals.cpp) as termination requests.

// The first event's reaction; GUI thread. An event that came before waits for it.
void reactToConsoleEvents(std::function<void()> reaction);
