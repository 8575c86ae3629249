#pragma once

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Helpers shared by the editor tests: a processor whose own timer is stopped, an editor on it,
// synthetic mouse events and PNG output for a person to look at.
namespace tarnwick::editortest
{
inline std::unique_ptr<TarnwickAudioProcessor> makeQuietProcessor()
{
    auto processor = std::make_unique<TarnwickAudioProcessor>();
    processor->stopTimer();
    return processor;
}

inline void setPlain (TarnwickAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float plain (TarnwickAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component,
                             &component, now, position, now, clicks, false);
}

// A drag event: pressed at start, now at position.
inline juce::MouseEvent dragTo (juce::Component& component, juce::Point<float> start, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component,
                             &component, now, start, now, 1, true);
}

// Counts one parameter's host gestures, and the value changes that arrive while none is open.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& watched) : parameter (watched)
    {
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (begins == ends)
            ++changesOutsideGesture;
    }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
    int changesOutsideGesture = 0;
};

inline juce::File testOutputFile (const juce::String& name)
{
    return juce::File (TARNWICK_TEST_OUTPUT_DIR).getChildFile (name);
}

inline juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    auto file = testOutputFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

// The layout's rule for one design rectangle: each coordinate scaled and rounded on its own,
// halves to even.
inline juce::Rectangle<int> placed (juce::Rectangle<float> design, float scale, juce::Point<float> offset)
{
    const auto r = [] (float v) { return (int)std::nearbyint (v); };
    return { r (design.getX() * scale + offset.x), r (design.getY() * scale + offset.y), r (design.getWidth() * scale),
             r (design.getHeight() * scale) };
}
} // namespace tarnwick::editortest
