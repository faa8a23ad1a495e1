#pragma once

#include <QElapsedTimer>
#include <QProgressBar>

class QTimer;

// A progress bar driven by the clock: started with a caption and an expected duration, it fills
// linearly with the elapsed time and then stays full. The transfers it stands for report no
// progress of their own.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    // The shortest time between two updates.
    static constexpr int minIntervalMs = 50;

    explicit ProgressBar(QWidget *parent = nullptr);
    ~ProgressBar() override;

    // The duration of the current (or last) run; 10 s until one is given.
    int durationMs() const { return runMs; }
    // Whether the bar is filling: started, and neither full nor stopped yet.
    bool isRunning() const;
    // The time between two updates of the current run.
    int tickIntervalMs() const;
    // The time since the last start; -1 before the first.
    qint64 elapsedMs() const;

signals:
    void finished();

public slots:
    // Restarts with this caption and, when duration (in seconds) is not negative, this duration.
    void startAutoProgress(const QString &format, double duration = -1);
    // Restarts with the current caption and duration.
    void startAutoProgress();
    // Stops filling; the bar keeps its value until it is started again.
    void stopAutoProgress();
    void increase();

private:
    int steps = 1;
    QTimer *autoTimer = nullptr;
    QElapsedTimer clock;
    int runMs = 10000;
};
