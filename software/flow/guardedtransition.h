#pragma once

#include <QSignalTransition>

// A signal transition that fires only when its guard also agrees.
class GuardedTransition : public QSignalTransition
{
public:
    using Guard = bool (*)();

    GuardedTransition(const QObject *sender, const char *signal, Guard guard);
    ~GuardedTransition() override;

    Guard guard;

protected:
    bool eventTest(QEvent *event) override;
};
