#pragma once

#include "dsp/TarnwickDSP.h"

// Visits every second-order section the engine owns, for the code that treats them all alike:
// preparation, reset and the state check.
template <typename Engine, typename Visitor>
void forEachBiquad (Engine& engine, Visitor&& visit)
{
    for (auto* filter :
         { &engine.midLowShelf, &engine.midUpperPeak, &engine.midLowerPeak, &engine.midHighShelf, &engine.sideHighShelf,
           &engine.presencePeak, &engine.presenceDip, &engine.lowFocusHpf120, &engine.lowFocusHpf300, &engine.keyHpfL,
           &engine.keyHpfR, &engine.nativeKeyHpfL, &engine.nativeKeyHpfR, &engine.keyEmphasisL, &engine.keyEmphasisR })
        visit (*filter);
    for (auto& filter : engine.keyCrossoverL)
        visit (filter);
    for (auto& filter : engine.keyCrossoverR)
        visit (filter);
}
