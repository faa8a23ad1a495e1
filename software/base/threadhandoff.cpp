#include "base/threadhandoff.h"

#if defined(__SANITIZE_THREAD__)
#include <Qt>

#include <sanitizer/tsan_interface.h>

#include <mutex>

namespace {
// The one address that the marks publish to and the deliveries take from.
char handOffPoint;

bool takeHandOffs(void **)
{
    __tsan_acquire(&handOffPoint);
    return false; // the event is still delivered as usual
}
} // namespace

HandOffMark::HandOffMark(const HandOffMark &)
{
    __tsan_release(&handOffPoint);
}

HandOffMark &HandOffMark::operator=(const HandOffMark &)
{
    __tsan_release(&handOffPoint);
    return *this;
}

void watchQueuedDeliveries()
{
    static std::once_flag once;
    std::call_once(
        once, [] { QInternal::registerCallback(QInternal::EventNotifyCallback, takeHandOffs); });
}

#else

HandOffMark::HandOffMark(const HandOffMark &) = default;
HandOffMark &HandOffMark::operator=(const HandOffMark &) = default;

void watchQueuedDeliveries() {}

#endif
