/*
 * Replaces the process's malloc family, pthread_mutex_lock and pthread_mutex_trylock with versions
 * that record and then forward. Allocations go to glibc's __libc_ entry points; locks go to the
 * next definition found through dlsym. Every counter is thread-local, so only the thread between
 * begin and end adds to it. begin resets the counters and turns recording on, and end turns it off
 * and copies the counts out. Under ThreadSanitizer the replacements are left out, so every record
 * comes back empty.
 */
#include "AudioThreadProbe.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
    // glibc's internal allocators let the replacements forward without calling themselves again.
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* pointer, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);
}

namespace
{
// Plain thread-locals without constructors: reading them never allocates or locks.
thread_local bool recording = false;
thread_local long allocations = 0;
thread_local long lockCalls = 0;
// A fixed array keeps recording from allocating. Mutexes past the maximum are not stored, but
// lockCalls still counts their locks.
thread_local const void* mutexes[tarnwick::host::probe::maximumMutexes];
thread_local std::size_t mutexCount = 0;
} // namespace

// ThreadSanitizer owns malloc and the mutex functions itself; under it the probe records nothing.
#if ! defined(__SANITIZE_THREAD__)
namespace
{
void countAllocation()
{
    if (recording)
        ++allocations;
}

void noteLock (const void* mutex)
{
    if (! recording)
        return;
    ++lockCalls;
    // The linear search stores each mutex once: locking the same mutex three times gives lockCalls
    // 3 and a single entry.
    for (std::size_t i = 0; i < mutexCount; ++i)
        if (mutexes[i] == mutex)
            return;
    if (mutexCount < tarnwick::host::probe::maximumMutexes)
        mutexes[mutexCount++] = mutex;
}

using MutexFunction = int (*) (pthread_mutex_t*);

// Looked up once; dlsym does not come back through these functions.
MutexFunction nextFunction (std::atomic<MutexFunction>& cache, const char* name)
{
    auto function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        // RTLD_NEXT finds the next definition after this library's, which is the pthread function
        // being wrapped. Two threads making their first call at once may both look it up and store
        // it.
        function = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }
    return function;
}

std::atomic<MutexFunction> nextLock { nullptr };
std::atomic<MutexFunction> nextTryLock { nullptr };
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        // aligned_alloc is served by the same memalign entry point.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // The alignment must be a power of two no smaller than a pointer; 24 fails because 24 & 23
        // is 16. A rejected request is not counted as an allocation.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        countAllocation();
        auto* pointer = __libc_memalign (alignment, size);
        // On failure *result is left unchanged and ENOMEM is returned.
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        return nextFunction (nextLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        // A trylock is counted whether or not it gets the mutex.
        return nextFunction (nextTryLock, "pthread_mutex_trylock") (mutex);
    }
}
#endif

namespace tarnwick::host::probe
{
void begin()
{
    allocations = 0;
    lockCalls = 0;
    mutexCount = 0;
    // Recording is turned on only after the counters are reset.
    recording = true;
}

Record end()
{
    // Recording is turned off first, so the vector allocation in assign below is not counted.
    recording = false;
    Record record;
    record.allocations = allocations;
    record.lockCalls = lockCalls;
    record.mutexes.assign (mutexes, mutexes + mutexCount);
    return record;
}
} // namespace tarnwick::host::probe
