#include "app/programmain.h"

#include "app/application.h"
#include "app/terminationsignals.h"

#include <QApplication>
#include <QDebug>

int runProgram(int argc, char **argv, const std::function<void()> &afterSetup)
{
    // First of all: a signal during set-up must not end the process with the default action,
    // which would leave the work directory behind.
    installTerminationSignals();
    QApplication application(argc, argv);
    try {
        setupApplication();
    } catch (const QString &error) {
        // Only reading the embedded settings file raises; without them there is no window.
        qWarning().noquote() << "Cannot start:" << error;
        return 1;
    }
    if (afterSetup)
        afterSetup();
    return shutdownApplication(application.exec());
}
