#pragma once

#include <functional>

namespace kivo::MainThread {

// The main thread is the Qt GUI thread. Windows, models and controllers live there;
// workers hand results back with post().

// Queues work to run on the main thread's event loop. Safe from any thread.
void post(std::function<void()> work);

bool isCurrent();

// Aborts in debug builds when called off the main thread; a guard for code
// that the design says only runs there.
void assertCurrent();

// Runs every piece of work already posted to the main thread (tests only).
void drainForTesting();

}
