#pragma once

#include "editor/ChangeGesture.h"
#include "editor/GraphPanelHistory.h"
#include "editor/GraphPanelMeterState.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <memory>
#include <vector>

// The level and gain-reduction graph: 8-second input and reduction curves, the 30-second phrase
// history, the output meter with the output-trim handle, the peak-reduction readout and the LISTEN
// and MATCH buttons. It takes in telemetry on every display refresh and with every meter record.
class TarnwickAudioProcessorEditor::GraphPanel : public juce::Component
{
public:
    explicit GraphPanel (TarnwickAudioProcessor& processor);
    ~GraphPanel() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // Places the output column from the editor's layout: its scale, and the top panel's centre line and
    // top edge in editor pixels. Call after the panel's bounds are set.
    void setOutputColumnLayout (float scale, float topPanelCentreX, float topPanelY);

    void pushMeterFrame (const TarnwickAudioProcessor::MeterFrame& frame);
    // What new telemetry can change: the curves, the phrase history and the legend. The title strip and
    // the output column follow the meter records, each of which repaints the whole panel.
    juce::Rectangle<int> telemetryArea() const;
    void appendTelemetryFrame (const GraphTelemetryFrame& frame);
    bool drainTelemetry();

    // One cubic piece of both 8-second curves, sharing its x span.
    struct CurveSegment
    {
        float x0, x1;
        float inputY0, inputY1, inputC0, inputC1;
        float reductionY0, reductionY1, reductionC0, reductionC1;
    };

    // Monotone cubic (Fritsch-Carlson) tangents, so curves through monotone data never overshoot.
    static void calculateMonotoneTangents (const std::vector<float>& xs, const std::vector<float>& ys,
                                           std::vector<float>& tangents, std::vector<float>& slopes);

    // The live part of the 30-second history (columns, bars, reduction curve) in the phrase box; the
    // box itself, its scale and its time labels come from the cached backdrop.
    void drawPhraseHistory (juce::Graphics& g, juce::Rectangle<float> box);

    TarnwickAudioProcessor& processor;

    // Output-column layout written by the editor, in panel pixels.
    float designScale = 1.0f;
    juce::Rectangle<float> outputMeterArea;
    juce::Rectangle<float> outputTopArea;
    juce::Rectangle<float> outputScaleArea;
    juce::Rectangle<float> outputLabelArea;

    GraphPanelHistory history;
    GraphPanelMeterState meter;

    // Hit areas as last painted; far outside the panel until then, so nothing responds early.
    juce::Rectangle<float> listenButtonArea { -1000.0f, -1000.0f, 0.0f, 0.0f };
    juce::Rectangle<float> matchButtonArea { -1000.0f, -1000.0f, 0.0f, 0.0f };
    juce::Rectangle<float> trackArea { -1000.0f, -1000.0f, 0.0f, 0.0f };
    juce::Rectangle<float> handleArea { -1000.0f, -1000.0f, 0.0f, 0.0f };
    float dragOffsetY = 0.0f;
    bool draggingHandle = false;
    bool trackHovered = false;
    ChangeGesture trimGesture;

private:
    struct Layout;
    Layout computeLayout() const;

    // Everything that changes only with the size, the scale or the editor's layout: frame, grid, phrase
    // box, output-meter housing, fixed labels and legend. Painted into an image once and blitted.
    void drawBackdrop (juce::Graphics& g, const Layout& layout);
    void updateBackdropCache (const Layout& layout);
    void drawFrame (juce::Graphics& g, juce::Rectangle<float> panel);
    void drawGrid (juce::Graphics& g, const Layout& layout);
    void drawPhraseBackdrop (juce::Graphics& g, juce::Rectangle<float> box);
    void drawOutputMeterHousing (juce::Graphics& g, const Layout& layout);
    void drawFixedLabels (juce::Graphics& g, const Layout& layout);
    void drawLevelCurves (juce::Graphics& g, const Layout& layout);
    void drawKeyRibbon (juce::Graphics& g, const Layout& layout);
    // Turns an open curve into its thinned line and builds the area between it and baseY as `fill`.
    void traceCurve (juce::Path& curve, float baseY, juce::Path& fill, float deviceScale);
    void drawPhraseColumns (juce::Graphics& g, juce::Rectangle<float> area);
    void drawOutputMeter (juce::Graphics& g, const Layout& layout);
    void drawTrimHandle (juce::Graphics& g, const Layout& layout);
    void drawTrimBubble (juce::Graphics& g, const Layout& layout);
    void drawReadoutAndButtons (juce::Graphics& g, const Layout& layout);
    void drawLegendEntry (juce::Graphics& g, const Layout& layout, int index);
    bool keyVisibleInWindow() const;

    float parameterValue (const char* parameterID) const;
    void setParameterInGesture (const char* parameterID, float value);
    void toggleParameter (const char* parameterID);
    bool onButton (juce::Point<float> point) const;
    bool inTrackZone (juce::Point<float> point) const;
    bool inHandleZone (juce::Point<float> point) const;
    void applyCursor (juce::Point<float> point, bool includeButtons);
    void endHandleDrag();

    // Scratch for painting, reserved once so a paint does not allocate for them.
    std::vector<float> curveX, inputY, reductionY, inputTangents, reductionTangents;
    std::vector<CurveSegment> curveSegments;
    std::vector<float> columnX, columnReductionY;
    std::vector<std::uint64_t> columnPositions;
    std::vector<float> columnTopY, columnBottomY, columnCentroid, columnBrightness, columnTransient, columnLoudness;
    std::vector<float> columnTangents;
    std::vector<float> tangentSlopes;
    juce::Path inputStroke, reductionStroke, inputFill, reductionFill, keyStroke, keyFill;
    juce::Path phraseStroke, phraseFill;
    juce::Path strokeOutline;
    std::vector<juce::Point<float>> polyline;

    // The backdrop image at the physical resolution it was painted for; empty until the first paint and
    // after every layout change.
    juce::Image backdrop;
    float backdropScale = 0.0f;
    juce::Rectangle<int> backdropBounds;

    std::unique_ptr<juce::VBlankAttachment> vblankAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphPanel)
};
