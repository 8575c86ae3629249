/*
 * Publishes latency figures under a sequence number that a compare-exchange loop raises, and tells
 * whether the newest figure is still unreported.
 */
#include "plugin/LatencyHandOver.h"

void LatencyHandOver::publish (int samples) noexcept
{
    auto current = published.load();
    while (! published.compare_exchange_weak (current,
                                              Figure { current.sequence + 1, static_cast<juce::int32> (samples) }))
    {
    }
}

bool LatencyHandOver::hasUnreported() const noexcept
{
    return published.load().sequence != reportedSequence.load();
}
