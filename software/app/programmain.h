#pragma once

#include <functional>

class Program;

// The whole program: signal handling first, then the application object, set-up, the event loop
// and the shutdown; returns the exit code. afterSetup, if given, runs right before the event loop
// (tests drive the window through it).
int runProgram(int argc, char **argv, const std::function<void(Program &)> &afterSetup = {});

// Without a choice of the user's (QT_XCB_GL_INTEGRATION unset), Qt's X11 platform is told to load
// no OpenGL integration: the windows draw nothing with OpenGL, and the GLX integration alone would
// load Mesa, which costs start-up time and memory. Must run before the application object exists;
// does nothing where X11 is not the platform.
void chooseOpenGlIntegration();
