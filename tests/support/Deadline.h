#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

// Every wait in a test ends: a thread or a message that does not come in time fails the test with a
// message saying what it waited for, instead of stalling the run until CTest's time limit.
namespace tarnwick::test
{
// How long a test waits for another thread before it gives up: far beyond what any wait takes on a
// slow, busy machine or under emulation, and well inside every test's time limit in CTest.
constexpr std::chrono::seconds patience { 30 };

template <typename T>
[[nodiscard]] bool readyInTime (const std::future<T>& future, std::chrono::milliseconds limit = patience)
{
    return future.wait_for (limit) == std::future_status::ready;
}

// A thread the test started that still runs after the patience is stuck, and it shares the test's
// state: the test can neither return from under it nor wait on. So the test program stops here with
// a failure naming it.
[[noreturn]] inline void stopOnStuckThread (const char* what)
{
    ADD_FAILURE() << what << " was still running after " << patience.count() << " s: stopping the test program";
    std::fflush (stdout);
    std::fflush (stderr);
    std::_Exit (EXIT_FAILURE);
}

// The result of a thread started with std::async, once it has finished within the patience.
template <typename T>
T finish (std::future<T>& future, const char* what)
{
    if (! readyInTime (future))
        stopOnStuckThread (what);
    return future.get();
}
} // namespace tarnwick::test
