#pragma once

class QProcess;

// A Windows job object for one DFU tool run: the tool and every process it starts belong to it,
// so that ending the run ends all of them. The tool starts suspended, is put into the job and
// only then runs, so nothing it starts can escape; it gets no console window of its own.
class ToolJob
{
public:
    enum class OnProgramEnd
    {
        EndRun,      // the job ends its processes when this program ends, even when it crashes
        KeepRunning, // a write: it goes on when this program ends
    };

    explicit ToolJob(OnProgramEnd onProgramEnd);
    ~ToolJob();
    ToolJob(const ToolJob &) = delete;
    ToolJob &operator=(const ToolJob &) = delete;

    // Before process.start(): the process is made suspended and without a console window.
    void prepare(QProcess &process);
    // Right after the process has started: puts it into the job, then lets it run; from then on
    // end() ends it. False (logged) when it could not be put into the job; it runs all the same.
    bool holdStarted();

    // Any thread, once holdStarted has returned, while the job lives: ends everything in the job.
    // False when the process is not in the job.
    bool end();

private:
    void *job = nullptr;
    // Qt's PROCESS_INFORMATION of the run, as CreateProcess fills it in.
    void *processInformation = nullptr;
    bool held = false;
};
