#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

// A progress bar driven by the clock: started with a caption and an expected duration, it fills
// linearly with the elapsed time and then stays full. The transfers it stands for report no
// progress of their own.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent = nullptr);
    ~ProgressBar() override;

    int steps = 1;
    int minIntervalMs = 50;
    QTimer *autoTimer = nullptr;
    QElapsedTimer clock;
    int durationMs = 10000;

signals:
    void finished();

public slots:
    // Restarts with this caption and, when duration (in seconds) is not negative, this duration.
    void startAutoProgress(const QString &format, double duration = -1);
    // Restarts with the current caption and duration.
    void startAutoProgress();
    void increase();
};
