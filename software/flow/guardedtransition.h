#pragma once

#include <QList>
#include <QSignalTransition>
#include <QVariant>

#include <functional>
#include <utility>

// A signal transition that fires only when its guard also agrees, and that hands the values the
// signal carried to its action when it fires. Guard and action see the values as the state
// machine received them, so they need no other data. Without a guard it fires on every emission,
// without an action it only changes the state.
class GuardedTransition : public QSignalTransition
{
public:
    using Arguments = QList<QVariant>;
    using Guard = std::function<bool(const Arguments &arguments)>;
    using Action = std::function<void(const Arguments &arguments)>;

    template <typename Signal>
    GuardedTransition(const typename QtPrivate::FunctionPointer<Signal>::Object *sender,
                      Signal signal, Guard guard, Action action = Action())
        : QSignalTransition(sender, signal), guard(std::move(guard)), action(std::move(action))
    {
    }
    ~GuardedTransition() override;

protected:
    bool eventTest(QEvent *event) override;
    void onTransition(QEvent *event) override;

private:
    Guard guard;
    Action action;
};
