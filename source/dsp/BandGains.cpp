/*
 * Gives the engine a band-gain and groove-hold step that leaves each core sample untouched.
 */
#include "dsp/TarnwickDSP.h"

void TarnwickDSP::applyBandGainsAndGrooveHold (CoreSample&) {}
