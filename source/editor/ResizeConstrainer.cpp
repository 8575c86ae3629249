#include "editor/ResizeConstrainer.h"

TarnwickAudioProcessorEditor::ResizeConstrainer::ResizeConstrainer (TarnwickAudioProcessorEditor& owner)
    : editor (owner)
{
    setSizeLimits (900, 520, 1350, 780);
    // The ratio is taken in single precision, as the stored sizes were always computed that way.
    setFixedAspectRatio ((double)(1125.0f / 650.0f));
}

void TarnwickAudioProcessorEditor::ResizeConstrainer::resizeStart()
{
    editor.resizeStarted();
}

void TarnwickAudioProcessorEditor::ResizeConstrainer::resizeEnd()
{
    editor.resizeEnded();
}
