/*
 * Ties the processor's recursive state mutex to its restore generation, adding one to the
 * generation when a rewrite opens and again when it closes.
 */
#include "plugin/StateRewriteLock.h"

#include <utility>

namespace tarnwick
{
StateRewriteLock::StateRewriteLock (TarnwickAudioProcessor& processor)
    : lock (processor.stateMutex), generation (processor.stateRestoreGeneration), nested ((generation.load() & 1) != 0)
{
}

StateRewriteLock::~StateRewriteLock()
{
    endRewrite();
}

void StateRewriteLock::beginRewrite()
{
    jassert (! nested && ! rewriting);
    rewriting = true;
    generation.fetch_add (1);
}

void StateRewriteLock::endRewrite()
{
    // std::exchange clears the flag, so calling endRewrite and then destroying the lock counts
    // only once.
    if (std::exchange (rewriting, false))
        generation.fetch_add (1);
}
} // namespace tarnwick
