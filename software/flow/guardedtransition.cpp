/*
 * Narrows a signal transition by a predicate on the signal's arguments.
 */
#include "flow/guardedtransition.h"

#include <QStateMachine>

namespace {

GuardedTransition::Arguments argumentsOf(QEvent *event)
{
    return static_cast<QStateMachine::SignalEvent *>(event)->arguments();
}

} // namespace

GuardedTransition::~GuardedTransition() = default;

bool GuardedTransition::eventTest(QEvent *event)
{
    // Tested first: it accepts only this transition's signal event, which the cast in
    // argumentsOf() relies on.
    if (!QSignalTransition::eventTest(event))
        return false;
    return !guard || guard(argumentsOf(event));
}

void GuardedTransition::onTransition(QEvent *event)
{
    if (action)
        action(argumentsOf(event));
}
