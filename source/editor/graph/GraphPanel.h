#pragma once

#include "editor/PluginEditor.h"
#include "editor/controls/ChangeGesture.h"
#include "editor/controls/SegmentColumn.h"
#include "editor/graph/GraphPanelHistory.h"
#include "editor/graph/GraphPanelMeterState.h"
#include "editor/render/CompositePicture.h"
#include "editor/render/ScrollingLayer.h"
#include "plugin/PluginProcessor.h"

#include <memory>
#include <utility>
#include <vector>

// The level and gain-reduction graph: 8-second input and reduction curves, the 30-second phrase
// history, the output meter with the output-trim handle, the peak-reduction readout and the LISTEN
// and MATCH buttons. It takes in telemetry on every display refresh and with every meter record.
class TarnwickAudioProcessorEditor::GraphPanel : public juce::Component
{
public:
    struct Layout;

    explicit GraphPanel (TarnwickAudioProcessor& processor);
    ~GraphPanel() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;

    // Places the output column from the editor's layout: its scale, and the top panel's centre line and
    // top edge in editor pixels. Call after the panel's bounds are set.
    void setOutputColumnLayout (float scale, float topPanelCentreX, float topPanelY);

    void pushMeterFrame (const TarnwickAudioProcessor::MeterFrame& frame);
    // What new telemetry can change: the plot, the phrase history and the legend's EXT entry. The title
    // strip and the output column follow the meter records.
    juce::RectangleList<int> telemetryArea() const;
    void appendTelemetryFrame (const GraphTelemetryFrame& frame);
    bool drainTelemetry();
    // The display-refresh step: takes in what telemetry arrived and repaints what it changes.
    void displayRefresh();

    // Monotone cubic (Fritsch-Carlson) tangents, so curves through monotone data never overshoot.
    static void calculateMonotoneTangents (const std::vector<float>& xs, const std::vector<float>& ys,
                                           std::vector<float>& tangents, std::vector<float>& slopes);

    // The live part of the 30-second history (columns, bars, reduction curve) in the phrase box, while
    // it shows; the box itself, its scale and its time labels come from the cached backdrop.
    void drawPhraseHistory (juce::Graphics& g, const Layout& layout);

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
    Layout computeLayout() const;

    // What the panel draws from the meter records and the parameters; a record that leaves it alone
    // repaints only what its telemetry changed.
    struct ShownState
    {
        bool bypassed = false;
        int litSegments = 0;
        int peakHoldRow = 0;
        float trim = 0.0f;
        juce::String readout;
        bool listenOn = false, matchOn = false, listenHovered = false, matchHovered = false;
        juce::String matchText;
    };
    ShownState shownState (const Layout& layout) const;
    void repaintChanges (const ShownState& shown, const Layout& layout);
    // The output column with the handle, its bubble while shown and the 0 dB mark.
    juce::Rectangle<int> outputColumnArea (const Layout& layout) const;
    juce::Rectangle<float> peakReadoutArea (const Layout& layout) const;
    juce::Rectangle<float> legendEntryArea (const Layout& layout, int index) const;
    // The 30-second history's columns inside the phrase box.
    juce::Rectangle<float> phraseHistoryArea (const Layout& layout) const;
    juce::Point<float> mousePosition() const;
    void updateHandleArea (const Layout& layout);
    int litOutputSegments() const;
    // Repaints the output column's segments and peak line that moved between two records.
    void repaintOutputSegments (const Layout& layout, segmentcolumn::Shown before, segmentcolumn::Shown now);
    int outputPeakHoldRow() const;

    // Everything that changes only with the size, the scale or the editor's layout: frame, grid, phrase
    // box, output-meter housing, fixed labels and legend. Painted into an image once and blitted, less
    // the device pixels of `coveredElsewhere`.
    void drawBackdrop (juce::Graphics& g, const juce::RectangleList<int>& coveredElsewhere);
    void updateBackdropCache (const Layout& layout);
    void drawFrame (juce::Graphics& g, juce::Rectangle<float> panel);
    void drawGrid (juce::Graphics& g, const Layout& layout);
    void drawPhraseBackdrop (juce::Graphics& g, juce::Rectangle<float> box);
    void drawOutputMeterHousing (juce::Graphics& g, const Layout& layout);
    void drawFixedLabels (juce::Graphics& g, const Layout& layout);
    void drawLevelCurves (juce::Graphics& g, const Layout& layout);
    // Brings the plot's picture of backdrop and curves up to date; for an opaque backdrop only.
    void composePlot (const Layout& layout);
    // The same for the phrase history's picture, over the backdrop with the history's centre line.
    void composePhrase (const Layout& layout);
    bool phraseHistoryShown (const Layout& layout) const;
    void drawPhraseCentreLine (juce::Graphics& g, const Layout& layout);
    std::uint64_t windowStart (double seconds) const;

    // The scrolling histories are drawn into layers that move with the timeline; each update draws
    // only what arrived since the last, or the whole after a reset or a change of size, scale or rate.
    struct LayerProgress
    {
        std::uint64_t clears = ~std::uint64_t {};
        std::uint64_t pushes = 0;
        std::uint64_t now = 0;
    };
    void updateLevelLayers (const Layout& layout);
    void drawLevelRange (const Layout& layout, int first, int clearColumn);
    void drawKeyRange (const Layout& layout, int first, int clearColumn);
    void updatePhraseLayer (const Layout& layout, juce::Rectangle<float> area);
    void drawPhraseRange (const Layout& layout, juce::Rectangle<float> area, int first, int clearColumn);
    std::uint64_t phraseBinWidth() const;
    // Flattens the monotone cubic through the scratch points from index `first` into `polyline`.
    void traceMonotone (const std::vector<float>& xs, const std::vector<float>& ys, size_t first);
    void drawOutputMeter (juce::Graphics& g, const Layout& layout);
    // The segments, the lowest `lit` of them lit.
    void drawOutputSegments (juce::Graphics& g, const Layout& layout, int lit);
    // Paints the column over the backdrop twice, unlit and lit, for the paints to copy from.
    void updateOutputSegmentCache (const Layout& layout);
    void drawTrimHandle (juce::Graphics& g);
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
    std::vector<float> curveX, inputY, reductionY, curveTangents, tangentSlopes;
    juce::Path inputStroke, inputFill, reductionStroke, reductionFill, strokeOutline;
    std::vector<juce::Point<float>> polyline;

    ScrollingLayer levelLayer, keyLayer, phraseLayer;
    LayerProgress levelProgress, phraseProgress;
    // Whether the key layer holds the whole window; it falls behind while the key does not show.
    bool keyLayerCurrent = false;
    CompositePicture plotComposite, phraseComposite;

    // The backdrop image at the physical resolution it was painted for; empty until the first paint and
    // after every layout change.
    juce::Image backdrop;
    // The opaque backdrop with the phrase history's centre line drawn in, under the phrase picture.
    juce::Image phraseBackdrop;
    float backdropScale = 0.0f;
    juce::Rectangle<int> backdropBounds;

    // The output column at the backdrop's device resolution with every segment unlit, and with every
    // segment lit: a paint copies the unlit rows from one and the lit rows from the other instead of
    // filling each segment. Empty while the backdrop is not opaque.
    juce::Image unlitSegments, litSegments;
    juce::Rectangle<int> segmentCacheArea;

    ShownState lastShown;

    // What the telemetry-driven parts showed as of a repaint request: where the histories stood and
    // which of their drawings were visible. Two of them tell which pixels a refresh has to repaint.
    struct TelemetryState
    {
        std::uint64_t now = 0;
        std::uint64_t levelClears = ~std::uint64_t {}, levelPushes = 0;
        std::uint64_t phraseClears = ~std::uint64_t {}, phrasePushes = 0;
        double sampleRate = 0.0;
        bool curvesShown = false, keyShown = false, phraseShown = false;
        // How high the level layers reach, as a share of the grid's height above its bottom.
        float curvesReach = 1.0f;
    };
    TelemetryState telemetryState() const;
    // Asks to repaint what changed since the last request; the areas scroll by whole device pixels, so a
    // refresh that moves none of them repaints only the columns its new data reached.
    void requestTelemetryRepaint();
    juce::RectangleList<int> telemetryChangeArea (const TelemetryState& before, const TelemetryState& after) const;
    juce::Rectangle<int> plotRepaintArea (const Layout& layout) const;
    juce::Rectangle<int> phraseRepaintArea (const Layout& layout) const;
    juce::Rectangle<int> keyLegendArea (const Layout& layout) const;
    ScrollingLayer::Placement levelPlacement (const Layout& layout) const;
    ScrollingLayer::Placement phrasePlacement (const Layout& layout, juce::Rectangle<float> area) const;
    bool levelCurvesInWindow() const;
    // How high what the level layers hold reaches, as a share of the grid's height above its bottom:
    // the input curve's highest point, the reduction fill's 0 dB edge, the whole grid with the key
    // ribbon shown; 0 with nothing shown.
    float levelCurvesReach() const;
    bool phraseInWindow() const;
    // The first column of the bin that the column at `index` belongs to.
    int phraseBinStart (int index) const;

    TelemetryState telemetryShown;
    // Frames on their way from the processor's history, made once rather than on every refresh.
    std::vector<GraphTelemetryFrame> telemetryBatch;
    // True from a repaint request for telemetry until the next paint: telemetry taken in meanwhile
    // widens the request, so the paint, which draws the histories as they stand, covers all it changes.
    bool telemetryRepaintPending = false;
    // The device scale of the last paint, which places the scrolling areas on screen.
    float paintedScale = 0.0f;

    std::unique_ptr<juce::VBlankAttachment> vblankAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphPanel)
};
