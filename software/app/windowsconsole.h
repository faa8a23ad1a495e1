#pragma once

// Windows: the program is a GUI program, which Windows starts without a console, and whose
// standard error goes nowhere. Started from a console (cmd), it attaches to that console and
// writes its log there, as it writes to the terminal on Linux; a standard error that was
// redirected (to a file or a pipe) stays as it is. Without a console the log window holds the
// log. installTerminationHandling does it first thing in main(), before anything is logged.
void attachToStartingConsole();
