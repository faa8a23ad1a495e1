#include "app/application.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    try {
        setupApplication();
    } catch (const QString &error) {
        // Only reading the embedded settings file raises; without them there is no window.
        qWarning().noquote() << "Cannot start:" << error;
        return 1;
    }
    return shutdownApplication(application.exec());
}
