/*
 * Checks the self-running progress bar: how a requested duration becomes a tick period, how the
 * value is taken from elapsed time, and when finished is emitted. A start sets caption and
 * duration, puts the value back to 0 and starts timer and clock; each tick calculates the value
 * afresh, and the tick past the end stops the timer. Stopping halts the ticks but not the clock,
 * which two tests use to control when a tick happens. The tests wait on real time, so they check
 * lower bounds and use generous timeouts.
 */
#include "common/testmain.h"

#include "ui/progressbar.h"

#include <QSignalSpy>
#include <QTimer>

#include <limits>

class TestProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void durations_data();
    void durations();
    void shortRunFillsAndFinishesOnce();
    void halfSecondRunStaysFull();
    void valueFollowsTheClock();
    void stoppedTimerFreezesAndRestartBeginsAtZero();
};

void TestProgressBar::construction()
{
    ProgressBar bar;
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    QCOMPARE(bar.durationMs(), 10000);
    QCOMPARE(bar.minIntervalMs, 50);
    QVERIFY(!bar.isRunning());
    // Before the first start there is no elapsed time, which the bar reports as a negative number.
    QVERIFY(bar.elapsedMs() < 0);
    // The bar owns its one timer.
    QCOMPARE(bar.findChildren<QTimer *>().size(), 1);
    QCOMPARE(bar.styleSheet(), QStringLiteral("\nQProgressBar {\n"
                                              "    border: 2px solid grey;\n"
                                              "    border-radius: 5px;\n"
                                              "    text-align: center;\n"
                                              "}\n\n"
                                              "QProgressBar::chunk {\n"
                                              "    background-color: rgba(160,240,140,100%);\n"
                                              "    width: 5px;\n"
                                              "}\n"));
}

// The period is a hundredth of the duration, but at least 50 ms: 60 s gives 600 ms, while 4.99 s
// gives 49 and is raised to 50. The duration is cut to whole milliseconds and is at least 1:
// 12.3456 s becomes 12345 ms, with a period of 123.
void TestProgressBar::durations_data()
{
    QTest::addColumn<double>("first");  // duration of a first start; NaN: none
    QTest::addColumn<double>("second"); // duration of the start under test; -1: defaulted
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("periodMs");

    // NaN has two roles: in the first column it means no earlier start, in the second it is really
    // passed to the bar.
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("upgrade 60 s") << none << 60.0 << 60000 << 600;
    QTest::newRow("verify 0.5 s: period floor") << none << 0.5 << 500 << 50;
    QTest::newRow("defaulted after construction") << none << -1.0 << 10000 << 100;
    QTest::newRow("defaulted keeps the last duration") << 7.0 << -1.0 << 7000 << 70;
    QTest::newRow("negative keeps the last duration") << 7.0 << -3.0 << 7000 << 70;
    QTest::newRow("not a number keeps the last duration") << 7.0 << none << 7000 << 70;
    QTest::newRow("0.0004 s: at least 1 ms") << none << 0.0004 << 1 << 50;
    QTest::newRow("zero: at least 1 ms") << none << 0.0 << 1 << 50;
    QTest::newRow("cut toward zero") << none << 12.3456 << 12345 << 123;
    QTest::newRow("period just above the floor") << none << 5.1 << 5100 << 51;
    QTest::newRow("period just below the floor") << none << 4.99 << 4990 << 50;
}

void TestProgressBar::durations()
{
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(int, durationMs);
    QFETCH(int, periodMs);

    ProgressBar bar;
    // This run is still active when the second start comes, so those rows also cover restarting a
    // running bar.
    if (!qIsNaN(first))
        bar.startAutoProgress(QStringLiteral("first"), first);
    // A leftover value that the start has to clear.
    bar.setValue(40);
    bar.startAutoProgress(QStringLiteral("caption"), second);
    QCOMPARE(bar.durationMs(), durationMs);
    QCOMPARE(bar.tickIntervalMs(), periodMs);
    QVERIFY(bar.isRunning());
    QVERIFY(!bar.findChild<QTimer *>()->isSingleShot());
    QVERIFY(bar.elapsedMs() >= 0);
    QCOMPARE(bar.format(), QStringLiteral("caption"));
    QCOMPARE(bar.text(), QStringLiteral("caption"));
    QVERIFY(bar.value() <= 1);
    // The test never shows the bar itself; starting it does.
    QVERIFY(bar.isVisible());
}

// The run lasts 1 ms but the first tick comes after about 50 ms, so that single tick has to jump
// straight to 100 and finish.
void TestProgressBar::shortRunFillsAndFinishesOnce()
{
    ProgressBar bar;
    QSignalSpy finished(&bar, &ProgressBar::finished);
    bar.startAutoProgress(QStringLiteral("x"), 0.0004);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(bar.value(), 100);
    // The timer stopped: no further ticks, so finished comes once per run.
    QVERIFY(!bar.isRunning());
}

void TestProgressBar::halfSecondRunStaysFull()
{
    ProgressBar bar;
    QSignalSpy finished(&bar, &ProgressBar::finished);
    bar.startAutoProgress(QStringLiteral("Uploading & verifying"), 0.5);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // The end is reached only once the elapsed time exceeds the duration, not when it equals it.
    QVERIFY(bar.elapsedMs() > 500);
    QCOMPARE(bar.value(), 100);
    QCOMPARE(bar.text(), QStringLiteral("Uploading & verifying"));

    // A second run emits again.
    bar.startAutoProgress();
    // Called without arguments, the start reuses the 0.5 s, so the full bar drops back to 0 and
    // runs again.
    QCOMPARE(bar.value(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
}

void TestProgressBar::valueFollowsTheClock()
{
    ProgressBar bar;
    QSignalSpy finished(&bar, &ProgressBar::finished);
    bar.startAutoProgress(QStringLiteral("x"), 1.0);
    // No ticks at all: one late tick still shows the time that has passed.
    bar.stopAutoProgress();
    QTRY_VERIFY_WITH_TIMEOUT(bar.elapsedMs() >= 300, 5000);
    // Stands in for a tick. After 300 of 1000 ms the value is 30; the wait may overshoot, so only
    // the lower bound is checked.
    bar.increase();
    QVERIFY2(bar.value() >= 30, qPrintable(QString::number(bar.value())));
    QCOMPARE(finished.count(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(bar.elapsedMs() > 1000, 5000);
    bar.increase();
    QCOMPARE(bar.value(), 100);
    QCOMPARE(finished.count(), 1);
}

void TestProgressBar::stoppedTimerFreezesAndRestartBeginsAtZero()
{
    ProgressBar bar;
    QSignalSpy finished(&bar, &ProgressBar::finished);
    // The period is 50 ms here, so the first tick already shows about a quarter of the 200 ms.
    bar.startAutoProgress(QStringLiteral("frozen"), 0.2);
    QTRY_VERIFY_WITH_TIMEOUT(bar.value() > 0, 5000);
    bar.stopAutoProgress();
    const int frozen = bar.value();
    // Twice the duration passes while stopped; had the timer still been ticking, the bar would be
    // full and finished emitted by now.
    QTRY_VERIFY_WITH_TIMEOUT(bar.elapsedMs() > 400, 5000);
    QCoreApplication::processEvents();
    QCOMPARE(bar.value(), frozen);
    QCOMPARE(finished.count(), 0);

    bar.startAutoProgress();
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.format(), QStringLiteral("frozen"));
    QCOMPARE(bar.durationMs(), 200);
    QVERIFY(bar.isRunning());
    // The stopped run never emitted, so the restarted one accounts for the only signal.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
}

UPGRADER_TEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
