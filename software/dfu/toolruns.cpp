#include "dfu/toolruns.h"

#include "dfu/toolprocess.h"

#include <thread>

ToolRuns::Registration::Registration(ToolRuns &runs, ToolProcess &process, bool writes)
{
    for (Slot &candidate : runs.runSlots) {
        long long free = 0;
        if (candidate.processId.compare_exchange_strong(free, -1)) {
            candidate.writes = writes;
            candidate.process = &process;
            candidate.processId = process.processId();
            slot = &candidate;
            return;
        }
    }
}

ToolRuns::Registration::~Registration()
{
    if (!slot)
        return;
    slot->processId = -1;
    // A thread that has seen the run may be ending its tool: the process must live until it is
    // done (a kill or a job's end, which takes no time).
    while (slot->enders.load() > 0)
        std::this_thread::yield();
    slot->process = nullptr;
    slot->processId = 0;
}

int ToolRuns::inProgress() const
{
    int running = 0;
    for (const Slot &slot : runSlots)
        if (slot.processId.load() > 0)
            ++running;
    return running;
}

int ToolRuns::endAllButWrites()
{
    int ended = 0;
    for (Slot &slot : runSlots) {
        ++slot.enders;
        if (slot.processId.load() > 0 && !slot.writes.load()) {
            slot.process.load()->endRun();
            ++ended;
        }
        --slot.enders;
    }
    return ended;
}
