#pragma once

// A test main that keeps tests headless and away from the user's folders, and makes the work
// directory once the application object exists, as start-up does.

#include "payload/workdir.h"

#include <QApplication>
#include <QStandardPaths>
#include <QtTest>

#define UPGRADER_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QStandardPaths::setTestModeEnabled(true);                                                  \
        QApplication app(argc, argv);                                                              \
        createWorkDir();                                                                           \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
