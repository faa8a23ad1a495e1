#include "flow/guardedtransition.h"

#include <QStateMachine>

GuardedTransition::~GuardedTransition() = default;

bool GuardedTransition::eventTest(QEvent *event)
{
    if (!QSignalTransition::eventTest(event))
        return false;
    return guard(static_cast<QStateMachine::SignalEvent *>(event)->arguments());
}
