/*
 * Fills a progress bar from elapsed time. Starting a run fixes its length, resets the value and
 * starts timer and clock together; each timeout then calls increase, which ends the run once the
 * time is over. Stopping the timer freezes the bar, but the clock runs on, so elapsedMs keeps
 * growing.
 */
#include "ui/progressbar.h"

#include <QTimer>

#include <climits>
#include <cmath>

namespace {

const char styleSheetText[] = "\n"
                              "QProgressBar {\n"
                              "    border: 2px solid grey;\n"
                              "    border-radius: 5px;\n"
                              "    text-align: center;\n"
                              "}\n"
                              "\n"
                              "QProgressBar::chunk {\n"
                              "    background-color: rgba(160,240,140,100%);\n"
                              "    width: 5px;\n"
                              "}\n";

} // namespace

ProgressBar::ProgressBar(QWidget *parent) : QProgressBar(parent), autoTimer(new QTimer(this))
{
    setRange(0, 100);
    setStyleSheet(QString::fromLatin1(styleSheetText));
    connect(autoTimer, &QTimer::timeout, this, &ProgressBar::increase);
}

ProgressBar::~ProgressBar() = default;

bool ProgressBar::isRunning() const
{
    return autoTimer->isActive();
}

int ProgressBar::tickIntervalMs() const
{
    return autoTimer->interval();
}

qint64 ProgressBar::elapsedMs() const
{
    return clock.isValid() ? clock.elapsed() : -1;
}

void ProgressBar::stopAutoProgress()
{
    autoTimer->stop();
}

void ProgressBar::startAutoProgress(const QString &format, double duration)
{
    autoTimer->stop();
    setValue(minimum());
    setFormat(format);
    // NaN fails the comparison and keeps the duration, like a negative one.
    if (duration >= 0) {
        const double ms = std::trunc(duration * 1000.0);
        // Kept within 1 to INT_MAX, because runMs is a divisor in increase and the cast to int
        // needs a value in range: 0.5 s gives 500, 0 gives 1.
        runMs = ms >= 1.0 ? (ms < double(INT_MAX) ? int(ms) : INT_MAX) : 1;
    }
    startAutoProgress();
}

void ProgressBar::startAutoProgress()
{
    steps = maximum() - minimum();
    if (steps <= 0)
        steps = 1;
    setValue(minimum());
    // With 100 steps, 60000 ms gives a tick every 600 ms; 500 ms would give 5 and is raised to 50,
    // so the bar moves about 10 points per tick.
    autoTimer->setInterval(qMax(runMs / steps, minIntervalMs));
    autoTimer->start();
    clock.start();
    show();
}

void ProgressBar::increase()
{
    // Computed from the clock, not counted per tick, so late ticks do not slow the bar down.
    setValue(int(double(clock.elapsed()) / runMs * steps));
    if (clock.elapsed() > runMs) {
        autoTimer->stop();
        // Needed because QProgressBar ignores values above its maximum: a tick at 540 ms of a 500
        // ms run computes 108, which changes nothing.
        setValue(maximum());
        emit finished();
    }
}
