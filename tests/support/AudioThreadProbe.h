#pragma once

#include <cstddef>
#include <vector>

// Watches what one thread does between begin and end: heap allocations and the mutexes it locks.
// The test program replaces malloc and pthread_mutex_lock for the whole process (the plug-in's
// library resolves them to these), and only a thread that is recording pays for more than a check.
namespace tarnwick::host::probe
{
struct Record
{
    long allocations = 0;
    long lockCalls = 0;
    std::vector<const void*> mutexes; // distinct mutexes locked, at most `maximumMutexes`
};

inline constexpr std::size_t maximumMutexes = 64;

void begin();
Record end();

// Records while alive on the calling thread; `record` is filled when it goes.
class Scope
{
public:
    explicit Scope (Record& destination) : record (destination) { begin(); }
    ~Scope() { record = end(); }

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    Record& record;
};
} // namespace tarnwick::host::probe
