#include "app/programmain.h"

#include "app/program.h"
#include "app/terminationsignals.h"

#include <QApplication>
#include <QDebug>
#include <QList>

#include <cstdio>
#include <cstdlib>

namespace {

// What Qt logs while the application object is made. Without a display, the platform plugin
// logs its reasons and then ends the process with a fatal message of several lines that
// suggests reinstalling the program. Here that becomes one line that names the reason, and the
// process ends before anything of this run exists (the work directory is made later). The other
// messages are handed on, unchanged, once the application object exists.
class ApplicationStart
{
public:
    ApplicationStart() { previous = qInstallMessageHandler(&ApplicationStart::hold); }
    ~ApplicationStart() { done(); }

    // The application object exists: the held messages go to the handler that was in place.
    void done()
    {
        if (!previous)
            return;
        qInstallMessageHandler(previous);
        for (const Held &message : qAsConst(heldMessages())) {
            const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
            previous(message.type, context, message.text);
        }
        heldMessages().clear();
        previous = nullptr;
    }

private:
    struct Held
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static QList<Held> &heldMessages()
    {
        static QList<Held> messages;
        return messages;
    }

    // The platform plugin's own reason, as "could not connect to display :1".
    static QString platformReason()
    {
        for (const Held &message : qAsConst(heldMessages()))
            if (message.category.startsWith("qt.qpa") && message.type == QtWarningMsg)
                return message.text.trimmed();
        return QString();
    }

    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtFatalMsg) {
            heldMessages().append({type, QByteArray(context.category), text});
            return;
        }
        QString reason = platformReason();
        if (reason.isEmpty())
            reason = text.section(QLatin1Char('\n'), 0, 0).trimmed();
        const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") &&
                               qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        const QString line =
            noDisplay ? QStringLiteral("Cannot start: there is no display to show the window on "
                                       "(DISPLAY and WAYLAND_DISPLAY are not set; %1)")
                            .arg(reason)
                      : QStringLiteral("Cannot start: the window cannot be shown (%1)").arg(reason);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    QtMessageHandler previous = nullptr;
};

} // namespace

void chooseOpenGlIntegration()
{
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
}

int runProgram(int argc, char **argv, const std::function<void(Program &)> &afterSetup)
{
    // First of all: a signal during set-up must not end the process with the default action,
    // which would leave the work directory behind (and on Windows the console the program was
    // started from, if any, takes its log and sends it Ctrl+C; before anything is logged).
    installTerminationHandling();
    chooseOpenGlIntegration();
    ApplicationStart start;
    QApplication application(argc, argv);
    start.done();
    setApplicationIdentity();
    Program program(application);
    try {
        program.setUp();
    } catch (const QString &error) {
        // Only reading the embedded settings file raises; without them there is no window.
        qWarning().noquote() << "Cannot start:" << error;
        return 1;
    }
    if (afterSetup)
        afterSetup(program);
    return program.shutDown(application.exec());
}
