#include "common/testmain.h"

#include "app/sessionendreason.h"
#include "ui/guisettings.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QWidget>

#ifdef Q_OS_WIN
#include "app/windowssession.h"

#include <windows.h>
#endif

// The end of the Windows session: held back during a write, with the window's own text as the
// reason; otherwise the orderly stop, as for a closed window.
class TestWindowsSession : public QObject
{
    Q_OBJECT

#ifdef Q_OS_WIN
    bool writing = false;
    int stops = 0;
    QWidget *window = nullptr;
    QAbstractNativeEventFilter *filter = nullptr;

    // What the window answers to the message, or -1 when it leaves it to Qt.
    long deliver(UINT message, WPARAM wParam)
    {
        MSG msg = {};
        msg.hwnd = HWND(window->winId());
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = ENDSESSION_LOGOFF;
        long result = -1;
        if (!filter->nativeEventFilter("windows_generic_MSG", &msg, &result))
            return -1;
        return result;
    }
#endif

private slots:
    // Windows shows it in its list of programs that hold the session end: one line of text.
    void reasonIsTheWritingStatusText()
    {
        const GuiSettings settings =
            loadGuiSettings(QStringLiteral(":resources/settings_GUI.json"));
        QCOMPARE(sessionEndBlockReason(settings),
                 QStringLiteral("Writing firmware: do not disconnect the device. The tool will "
                                "close when writing has finished."));
    }

#ifdef Q_OS_WIN
    void init()
    {
        writing = false;
        stops = 0;
        window = new QWidget;
        filter = installSessionEndHandling({window, QStringLiteral("Writing firmware"),
                                            [this] { return writing; }, [this] { ++stops; }});
    }
    void cleanup()
    {
        QCoreApplication::instance()->removeNativeEventFilter(filter);
        delete filter;
        delete window;
    }

    // Every top-level window gets the query, Qt's hidden ones too: each refuses, the stop is
    // asked for once.
    void duringAWriteTheSessionEndIsRefused()
    {
        writing = true;
        QCOMPARE(deliver(WM_QUERYENDSESSION, 0), long(FALSE));
        QCOMPARE(deliver(WM_QUERYENDSESSION, 0), long(FALSE));
        QCOMPARE(stops, 1);
        // Once the write has ended, the next query is Qt's to answer, and asks for no other stop.
        writing = false;
        QTest::qWait(500);
        QCOMPARE(deliver(WM_QUERYENDSESSION, 0), -1L);
        QCOMPARE(stops, 1);
    }

    void withoutAWriteTheSessionEndLeadsToTheOrderlyStop()
    {
        // Qt answers the query (it lets the session end).
        QCOMPARE(deliver(WM_QUERYENDSESSION, 0), -1L);
        QCOMPARE(stops, 0);
        // Another program refused: the session goes on, and so does this program.
        QCOMPARE(deliver(WM_ENDSESSION, FALSE), -1L);
        QCOMPARE(stops, 0);
        QCOMPARE(deliver(WM_ENDSESSION, TRUE), -1L);
        QCOMPARE(stops, 1);
    }
#else
    void windowsOnly()
    {
        QSKIP("Windows only: the session end reaches a program as window messages");
    }
#endif
};

UPGRADER_TEST_MAIN(TestWindowsSession)
#include "tst_windowssession.moc"
