#pragma once

// Debian's Qt is not built with ThreadSanitizer, so the lock under which Qt hands a queued call
// from the emitting thread to the receiving one is invisible to it. Qt allocates the call and
// copies its arguments on the emitting thread; when the receiving thread then reads them, the
// sanitizer sees two threads touch the same memory with nothing between them, and reports a race
// that is not there.
//
// A value that one thread hands to another through a queued signal carries a HandOffMark as its
// last member. In a ThreadSanitizer build, copying the mark publishes everything the copying
// thread did before it (the call's allocation and the argument's other members), and every event
// delivery on any thread first takes what was published: the order that Qt's lock gives, told to
// the sanitizer. In every other build both are empty and cost nothing.
struct HandOffMark
{
    HandOffMark() = default;
    HandOffMark(const HandOffMark &);
    HandOffMark &operator=(const HandOffMark &);
};

// Makes every event delivery take what the marks published. Called once per process on the
// thread that makes the first emitting object, before that object's thread starts; does nothing
// outside a ThreadSanitizer build.
void watchQueuedDeliveries();
