#pragma once

#include <atomic>

// Positions of a single-producer, single-consumer ring that keeps one slot free. Only the audio
// thread stores writeIndex and only the message thread stores readIndex.
struct FifoPositions
{
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
};
