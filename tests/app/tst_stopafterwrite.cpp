/*
 * Drives a StopAfterWrite gate with a fake write flag and counts what it does. Each row sends one
 * or more stops: without a write they run inside request, and with one they are held until the
 * flag is cleared and the event loop has run. Each stop appends its number to ran, which shows
 * both that it ran and in which order.
 */
#include "common/logcapture.h"
#include "common/testmain.h"

#include "app/stopafterwrite.h"

#include <QObject>

#include <atomic>

// A stop asked for while the firmware is written waits for the write; any other runs at once.
class TestStopAfterWrite : public QObject
{
    Q_OBJECT

private slots:
    void stopsWaitForTheWrite_data()
    {
        QTest::addColumn<bool>("writing");
        QTest::addColumn<int>("requests");
        QTest::newRow("nothing written, one stop") << false << 1;
        QTest::newRow("nothing written, two stops") << false << 2;
        QTest::newRow("writing, one stop") << true << 1;
        QTest::newRow("writing, Q then window close then a signal") << true << 3;
    }
    void stopsWaitForTheWrite()
    {
        QFETCH(bool, writing);
        QFETCH(int, requests);
        std::atomic<bool> write{writing};
        int holds = 0;
        QStringList ran;
        LogCapture log;
        StopAfterWrite gate([&write] { return write.load(); }, [&holds] { ++holds; });
        // i is captured by value, since a held stop runs after the loop has ended.
        for (int i = 0; i < requests; ++i)
            gate.request([&ran, i] { ran << QString::number(i); });

        QStringList all;
        for (int i = 0; i < requests; ++i)
            all << QString::number(i);
        if (!writing) {
            QCOMPARE(ran, all);
            QCOMPARE(holds, 0);
            QVERIFY(log.lines().isEmpty());
            return;
        }
        QVERIFY(ran.isEmpty());
        QVERIFY(gate.holding());
        // Three stops give one hold notice, not three.
        QCOMPARE(holds, 1);

        // The event loop goes on meanwhile: the window answers.
        bool answered = false;
        QTimer::singleShot(0, this, [&answered] { answered = true; });
        QTRY_VERIFY(answered);
        // Three poll intervals pass with the write still on, and none may release a stop.
        QTest::qWait(3 * StopAfterWrite::pollMs);
        QVERIFY(ran.isEmpty());

        write = false;
        QTRY_COMPARE(ran, all);
        QVERIFY(!gate.holding());
        QCOMPARE(
            log.texts("info"),
            (QStringList{"Firmware is being written: the tool closes when writing has finished",
                         "Writing has finished: closing"}));
        // Once the write is over, a stop runs at once again.
        gate.request([&ran] { ran << "late"; });
        // No event loop runs between, so the late stop must have run inside request.
        QCOMPARE(ran.last(), QStringLiteral("late"));
    }
};

UPGRADER_TEST_MAIN(TestStopAfterWrite)
#include "tst_stopafterwrite.moc"
