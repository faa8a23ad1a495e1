#pragma once

#include <functional>

class Program;

// The whole program: signal handling first, then the application object, set-up, the event loop
// and the shutdown; returns the exit code. afterSetup, if given, runs right before the event loop
// (tests drive the window through it).
int runProgram(int argc, char **argv, const std::function<void(Program &)> &afterSetup = {});
