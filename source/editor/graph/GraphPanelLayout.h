#pragma once

#include "editor/graph/GraphPanel.h"

// The graph panel's rectangles for one paint, computed from the panel size and the editor's
// output-column layout; shared by the drawing and the controls.
struct TarnwickAudioProcessorEditor::GraphPanel::Layout
{
    float s = 1.0f; // panel pixels per design unit
    float u = 1.0f; // pixels per design unit of the output column
    float margin = 0.5f;
    float deviceScale = 1.0f; // device pixels per panel pixel of the context being painted
    juce::Rectangle<float> panel;
    float ix = 0.0f, iy = 0.0f, iw = 0.0f, ih = 0.0f;
    float titleH = 0.0f, plotW = 0.0f, right = 0.0f;
    float legendH = 0.0f, areaH2 = 0.0f, phraseH = 0.0f;
    float gridTop = 0.0f, gridH = 0.0f, gridBottom = 0.0f;
    juce::Rectangle<float> phraseBox; // the 30-second history's box below the level graph
    juce::Rectangle<float> meter, match, scale, outLabel, listen;
};
