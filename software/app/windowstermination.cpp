// Windows: the reaction to the termination requests (terminationsignals.h) goes to both of its
// sources, the console's events and the session end.
#include "app/terminationsignals.h"

#include "app/windowsconsolesignals.h"
#include "app/windowssession.h"

void connectTerminationRequests(TerminationReaction reaction)
{
    reactToConsoleEvents(reaction.orderlyStop);
    installSessionEndHandling(std::move(reaction));
}
