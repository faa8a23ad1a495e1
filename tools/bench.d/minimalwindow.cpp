// The start-up baseline of tools/bench: a minimal Qt Widgets window that shows itself, runs
// "dfu-util -V" once and then writes a marker line to standard error. It stays open until it
// is closed or receives Q.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

class Window : public QLabel
{
public:
    Window() : QLabel(QStringLiteral("baseline")) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Q)
            close();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QString tool =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("dfu-util");
    Window window;
    window.resize(400, 300);
    window.show();
    QTimer::singleShot(0, &window, [tool] {
        QProcess process;
        process.start(tool, {QStringLiteral("-V")});
        process.waitForFinished();
        std::fprintf(stderr, "baseline ready\n");
        std::fflush(stderr);
    });
    return application.exec();
}
