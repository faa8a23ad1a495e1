#pragma once

#include <QList>
#include <QSignalTransition>
#include <QVariant>

#include <functional>
#include <utility>

// A signal transition that fires only when its guard also agrees. The guard judges the values the
// signal carried, as the state machine received them, so it needs no other data.
class GuardedTransition : public QSignalTransition
{
public:
    using Guard = std::function<bool(const QList<QVariant> &arguments)>;

    template <typename Signal>
    GuardedTransition(const typename QtPrivate::FunctionPointer<Signal>::Object *sender,
                      Signal signal, Guard guard)
        : QSignalTransition(sender, signal), guard(std::move(guard))
    {
    }
    ~GuardedTransition() override;

    Guard guard;

protected:
    bool eventTest(QEvent *event) override;
};
