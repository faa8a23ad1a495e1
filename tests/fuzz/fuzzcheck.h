#pragma once

// Shared by the fuzz targets: a check that stops the run on a broken invariant, and a quiet
// message handler (the parsers log, and printing every line would slow the fuzzer down).

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Stops the run with a message naming the broken invariant; libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

inline void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Installs the quiet handler once; call it at the top of LLVMFuzzerTestOneInput.
inline void silenceLog()
{
    static const bool silenced = (qInstallMessageHandler(discardMessage), true);
    Q_UNUSED(silenced);
}

// Runs one input through a check, turning an escaped exception into a finding.
template <typename Check> int runChecked(Check check)
{
    silenceLog();
    try {
        check();
    } catch (...) {
        std::fprintf(stderr, "exception escaped the parser\n");
        std::abort();
    }
    return 0;
}
