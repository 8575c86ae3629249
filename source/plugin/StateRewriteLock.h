#pragma once

#include "plugin/PluginProcessor.h"

namespace tarnwick
{
// Held by every state save, state restore and slot recall, so they exclude one another: a save
// never sees half of a recall, and only one writer at a time moves the restore generation. While
// a restore or recall rewrites the parameters the generation is odd, so the audio thread keeps its
// previous targets and the slot auto-save stands aside. Never notify the host while holding it.
class StateRewriteLock
{
public:
    explicit StateRewriteLock (TarnwickAudioProcessor& processor);
    ~StateRewriteLock();

    // True when this thread is already inside a restore or recall, i.e. the host called back into
    // the plug-in from one of its parameter changes: nothing may be rewritten now, and a save must
    // not take the half-changed parameters into a slot.
    bool isNested() const { return nested; }

    // Make the generation odd and even again around the parameter changes; the destructor ends a
    // rewrite that is still open.
    void beginRewrite();
    void endRewrite();

private:
    std::unique_lock<std::recursive_mutex> lock;
    std::atomic<int>& generation;
    const bool nested;
    bool rewriting = false;

    JUCE_DECLARE_NON_COPYABLE (StateRewriteLock)
};
} // namespace tarnwick
