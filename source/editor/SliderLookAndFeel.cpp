/*
 * Draws one slider row. A faint track runs along the vertical centre, with 29 tick marks across
 * the full width. An 8 by 16 thumb is centred on sliderPos and built back to front from two dark
 * shadow layers, an accent glow, a gradient body, a top highlight and an accent outline.
 */
#include "editor/SliderLookAndFeel.h"

TarnwickAudioProcessorEditor::SliderLookAndFeel::SliderLookAndFeel (juce::Colour accentColour,
                                                                    juce::Colour accentBrightColour)
    : accent (accentColour), accentBright (accentBrightColour)
{
}

void TarnwickAudioProcessorEditor::SliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width,
                                                                        int height, float sliderPos, float, float,
                                                                        juce::Slider::SliderStyle, juce::Slider&)
{
    const auto left = (float)x;
    const auto w = (float)width;
    const auto cy = (float)y + (float)height / 2.0f;

    g.setColour (juce::Colour (0x6b50514b));
    g.drawLine (left, cy, left + w, cy, 1.2f);

    constexpr int tickCount = 29;
    const auto tickColour = juce::Colour (0xff766f65);
    for (int i = 0; i < tickCount; ++i)
    {
        const bool major = i % 7 == 0;
        const auto halfLength = major ? 6.0f : 4.0f;
        // Ticks step by a 28th of the width, so tick 0 sits on the left end and tick 28 on the
        // right. Indices 0, 7, 14, 21 and 28 are the longer, more opaque major ticks.
        const auto tx = left + (float)i * w / 28.0f;
        g.setColour (tickColour.withAlpha ((juce::uint8) (major ? 0x73 : 0x42)));
        g.drawLine (tx, cy - halfLength, tx, cy + halfLength, major ? 1.15f : 0.9f);
    }

    // Top-left corner of the thumb, offset by half its 8 by 16 size so it centres on the slider
    // position.
    const juce::Point<float> t (sliderPos - 4.0f, cy - 8.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x0a));
    g.fillRoundedRectangle (t.x - 3.2f, t.y + 1.6f, 14.4f, 18.8f, 6.5f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x1f));
    g.fillRoundedRectangle (t.x - 1.2f, t.y + 1.1f, 10.4f, 16.8f, 4.5f);

    g.setColour (accent.withAlpha ((juce::uint8)0x24));
    g.fillRoundedRectangle (t.x - 3.0f, t.y - 2.0f, 14.0f, 20.0f, 5.0f);

    g.setGradientFill (juce::ColourGradient (accentBright.brighter (0.12f), t.x, t.y, accent.darker (0.1f), t.x + 8.0f,
                                             t.y + 16.0f, false));
    g.fillRoundedRectangle (t.x, t.y, 8.0f, 16.0f, 4.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x1c));
    g.drawLine (t.x + 1.6f, t.y + 1.2f, t.x + 6.4f, t.y + 1.2f, 0.65f);

    g.setColour (accentBright.withAlpha ((juce::uint8)0xbf));
    g.drawRoundedRectangle (t.x + 0.5f, t.y + 0.5f, 7.0f, 15.0f, 4.0f, 0.8f);
}
