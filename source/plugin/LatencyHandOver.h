#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// Carries the latency from the threads that learn it (the audio thread after a parameter change, the
// host's thread at preparation) to the host. Every figure is numbered as it is published. One thread
// at a time tells the host, and it goes on until the newest figure is the last one told, so a figure
// taken up before a newer publication never has the last word. Nobody waits for that reporter: a
// thread that finds a report under way leaves its figure to it. So no lock is held while the host is
// called, and a host that calls back into the plug-in, or waits for another of its threads, cannot
// dead-lock with it. The price: a figure left to the reporter can land while the host, on its own
// thread, still reads the figure of an earlier notification. The framework keeps the latency in a
// plain int, so ThreadSanitizer sees that read and the write unordered; the host reads the figure
// again on the notification that follows the write.
class LatencyHandOver
{
public:
    // Lock-free, for the audio thread as well.
    void publish (int samples) noexcept;

    bool hasUnreported() const noexcept;

    // Tells the host, through tellHost (int samples), the newest figure it has not been told, and again
    // whenever a newer one arrives meanwhile. Returns at once when another report is under way, on
    // this thread or another: that reporter looks for newer figures after each call into the host and
    // before it lets go.
    template <typename TellHost>
    void report (TellHost&& tellHost)
    {
        while (hasUnreported())
        {
            if (reporting.exchange (true))
                return;

            for (auto figure = published.load(); figure.sequence != reportedSequence.load(); figure = published.load())
            {
                // Counted as told before the call, so a figure published during it shows as newer.
                reportedSequence = figure.sequence;
                tellHost (static_cast<int> (figure.samples));
            }

            // A figure published after the last look, while the report was still claimed, is told by
            // the next round of this loop.
            reporting = false;
        }
    }

private:
    struct Figure
    {
        juce::uint32 sequence;
        juce::int32 samples;
    };
    static_assert (std::atomic<Figure>::is_always_lock_free, "the audio thread publishes figures");

    std::atomic<Figure> published { Figure { 0, -1 } };
    std::atomic<juce::uint32> reportedSequence { 0 };
    std::atomic<bool> reporting { false };
};
