#include "plugin/PluginProcessor.h"

void TarnwickAudioProcessor::timerCallback() {}
