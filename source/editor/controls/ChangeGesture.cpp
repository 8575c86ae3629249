/*
 * Keeps at most one host change gesture open on one parameter; begin closes any earlier gesture
 * first, and end closes it only once.
 */
#include "editor/controls/ChangeGesture.h"

ChangeGesture::~ChangeGesture()
{
    end();
}

void ChangeGesture::begin (juce::RangedAudioParameter* newParameter)
{
    end();
    parameter = newParameter;
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void ChangeGesture::end()
{
    // The pointer is cleared before the host is told, so a second end finds nothing to close.
    if (auto* open = std::exchange (parameter, nullptr))
        open->endChangeGesture();
}
