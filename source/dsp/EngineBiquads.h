#pragma once

#include "dsp/TarnwickDSP.h"

// Visits every second-order section the engine owns, single or paired, for the code that treats
// them all alike: preparation, reset and the state check.
template <typename Engine, typename Visitor>
void forEachBiquad (Engine& engine, Visitor&& visit)
{
    for (auto* filter : { &engine.midLowShelf, &engine.midUpperPeak, &engine.midLowerPeak, &engine.midHighShelf,
                          &engine.sideHighShelf, &engine.presencePeak, &engine.presenceDip })
        visit (*filter);
    for (auto* pair : { &engine.lowFocusHpf, &engine.keyHpf, &engine.nativeKeyHpf, &engine.keyEmphasis })
        visit (*pair);
    for (auto& pair : engine.keyCrossover)
        visit (pair);
}
