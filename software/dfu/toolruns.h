#pragma once

#include <atomic>

class ToolProcess;

// The tool runs in progress and the switch that stops them, for any thread: at most one run per
// thread that runs tools (the worker, and the self-test on the GUI thread before the worker
// starts), and a thread that handles a signal may end them. Atomics only, no lock: a signal
// handler may interrupt the thread of a run anywhere.
class ToolRuns
{
    struct Slot;

public:
    ToolRuns() = default;
    ToolRuns(const ToolRuns &) = delete;
    ToolRuns &operator=(const ToolRuns &) = delete;

    // A run's place among the runs in progress, from the moment its tool has started until the
    // object goes; freed however the run ends, also when its thread is ended by force (the stack
    // is unwound then). The process must outlive it.
    class Registration
    {
    public:
        Registration(ToolRuns &runs, ToolProcess &process, bool writes);
        ~Registration();
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

    private:
        Slot *slot = nullptr; // none when every slot was taken
    };

    // How many runs are in progress now.
    int inProgress() const;
    // Ends the tool of every run in progress, except one that writes the firmware into the
    // device. Returns how many it ended.
    int endAllButWrites();

    // The stop switch: once set, no tool starts. A run checks it before its tool starts, and
    // again once it is registered: whichever of the two sides comes second sees the other, so a
    // run that starts while the runs are being stopped is ended as well.
    void stop() { runsStopped = true; }
    void allow() { runsStopped = false; }
    bool stopped() const { return runsStopped; }

private:
    struct Slot
    {
        // 0: free; -1: being taken; else the tool's process id.
        std::atomic<long long> processId{0};
        std::atomic<bool> writes{false};
        std::atomic<ToolProcess *> process{nullptr};
        // Threads ending this slot's tool right now; the run waits for them before its process
        // goes.
        std::atomic<int> enders{0};
    };

    Slot runSlots[4];
    std::atomic<bool> runsStopped{false};
};
