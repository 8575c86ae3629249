#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's shared look: palette, layout rectangles on the 900 by 520 design surface, the two
// embedded font families and the panel painter. Everything is drawn in design units.
namespace Theme
{
inline const juce::Colour background { 0xff010403 };
inline const juce::Colour panel { 0xff020605 };
inline const juce::Colour railFill { 0xff050807 };
inline const juce::Colour panelSoft { 0xff07110e };
inline const juce::Colour railBorder { 0xff2d3935 };
inline const juce::Colour panelBorder { 0xff24302c };
inline const juce::Colour amber { 0xffc47a36 };
inline const juce::Colour amberBright { 0xffe09a43 };
inline const juce::Colour amberDeep { 0xff412411 };
inline const juce::Colour warmWhite { 0xffded3c3 };
inline const juce::Colour primaryText { 0xffd0c4b8 };
inline const juce::Colour deepFill { 0xff06100f };
inline const juce::Colour softText { 0xffbdb4a5 };
inline const juce::Colour dimText { 0xff77716a };
inline const juce::Colour versionText { 0xff8c918a };
inline const juce::Colour grid { 0xff19302b };
inline const juce::Colour cyan { 0xff1ecbd0 };
inline const juce::Colour red { 0xffea5b73 };
inline const juce::Colour meterGreen { 0xff8fa85d };
inline const juce::Colour meterYellow { 0xffd7a34a };
inline const juce::Colour meterRed { 0xffea5b73 };

// The colour with its alpha byte multiplied by factor: min(255, round(alpha x factor)).
juce::Colour withAlphaScaled (juce::Colour colour, float factor);
} // namespace Theme

namespace Design
{
inline constexpr float surfaceWidth = 900.0f;
inline constexpr float surfaceHeight = 520.0f;

inline const juce::Rectangle<float> rail { 230.0f, 25.0f, 584.0f, 30.0f };
inline const juce::Rectangle<float> info { 834.0f, 25.0f, 32.0f, 30.0f };
inline const juce::Rectangle<float> popupPanel { 260.0f, 134.0f, 380.0f, 250.0f };
inline const juce::Rectangle<float> popupManualButton { 337.0f, 252.0f, 226.0f, 22.0f };
inline const juce::Rectangle<float> popupWebsiteButton { 337.0f, 282.0f, 226.0f, 22.0f };
inline const juce::Rectangle<float> outerPanel { 10.0f, 10.0f, 880.0f, 500.0f };
inline const juce::Rectangle<float> topPanel { 20.0f, 67.0f, 860.0f, 297.0f };
inline const juce::Rectangle<float> bottomPanel { 20.0f, 374.0f, 860.0f, 122.0f };
inline const juce::Rectangle<float> inputMeter { 4.0f, 82.0f, 96.0f, 270.0f };
inline const juce::Rectangle<float> knee { 100.0f, 82.0f, 124.0f, 214.0f };
inline const juce::Rectangle<float> thresholdMode { 230.0f, 82.0f, 32.0f, 214.0f };
inline const juce::Rectangle<float> scHPF { 100.0f, 310.0f, 136.0f, 40.0f };
inline const juce::Rectangle<float> externalTrim { 236.0f, 303.0f, 36.0f, 51.0f };
inline const juce::Rectangle<float> graph { 274.0f, 82.0f, 598.0f, 270.0f };
inline const juce::Rectangle<float> curvo { 34.0f, 376.0f, 410.0f, 40.0f };
inline const juce::Rectangle<float> presence { 34.0f, 423.0f, 410.0f, 26.0f };
inline const juce::Rectangle<float> lowFocus { 34.0f, 460.0f, 410.0f, 26.0f };
inline const juce::Rectangle<float> makeup { 456.0f, 384.0f, 410.0f, 30.0f };
inline const juce::Rectangle<float> grooveHold { 456.0f, 421.0f, 410.0f, 30.0f };
inline const juce::Rectangle<float> mix { 456.0f, 458.0f, 410.0f, 30.0f };
} // namespace Design

// The embedded typeface of that resource name, or the platform's default face (with one line on
// standard error) when the name is unknown or the data fails to load. Never null.
juce::Typeface::Ptr loadRequiredEmbeddedTypeface (const char* resourceName);

juce::Font makeUIFont (float size, bool bold, float tracking);
juce::Font makeMonoFont (float size, bool bold, float tracking);

// A value with one decimal, halves rounded away from zero (2.25 reads 2.3); never "-0.0".
juce::String formatOneDecimal (double value);

// A level in decibels as formatOneDecimal writes it, then " dB". The "+" leads values above 0.05 dB,
// or, with plusAtZero, every value that does not read negative (so a zero reads "+0.0 dB").
juce::String formatSignedDecibels (double value, bool plusAtZero);

// One gradient panel with its border.
void fillPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float alpha);

namespace corvane::pixel
{
// How design units land on device pixels, so outlines and rules can be drawn crisp at any scale.
struct SurfaceMapping
{
    double pixelsPerUnitX = 1.0;
    double pixelsPerUnitY = 1.0;
    double originX = 0.0;
    double originY = 0.0;

    juce::Point<float> snapPoint (juce::Point<float> designPoint) const;
    juce::Rectangle<float> snapRect (juce::Rectangle<float> designRect) const;
    juce::Rectangle<float> strokeRect (juce::Rectangle<float> designRect, int strokePixels) const;
    float hairline() const;
};

// scale: component units per design unit; origin: the component-local position of design (0, 0).
SurfaceMapping forDesignSurface (const juce::Component& component, float scale, juce::Point<float> origin);

// The same mapping computed from a given display list, so the display choice can be tested.
SurfaceMapping forDesignSurface (const juce::Component& component, float scale, juce::Point<float> origin,
                                 const juce::Array<juce::Displays::Display>& displays);
} // namespace corvane::pixel
