#include "flow/guardedtransition.h"

GuardedTransition::GuardedTransition(const QObject *sender, const char *signal, Guard guard)
    : QSignalTransition(sender, signal), guard(guard)
{
}

GuardedTransition::~GuardedTransition() = default;

bool GuardedTransition::eventTest(QEvent *event)
{
    if (!QSignalTransition::eventTest(event))
        return false;
    return guard();
}
