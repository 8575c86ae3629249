#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Processors start timers and post messages, so every test program runs with JUCE's message
// manager alive for its whole life, owned by the main thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
