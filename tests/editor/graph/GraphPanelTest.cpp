/*
 * Drives a GraphPanel bound to a real processor, placed where the editor puts it at its default
 * size. Tests feed synthetic telemetry at one frame per millisecond of audio, push meter records,
 * set parameters through the host path, then render and compare pixels with geometry recomputed by
 * plot() and curveY(). The meter, track, handle and button areas are stored by the panel during
 * paint, so each test renders before reading or clicking them. Further tests cover the monotone
 * tangent helper, mouse handling for listen, match and the trim handle, repaint areas, and readout
 * rounding.
 */
#include "GraphTestSupport.h"
#include "RepaintWatch.h"

#include "editor/Theme.h"
#include "editor/graph/GraphPanel.h"

#include <cmath>
#include <functional>
#include <memory>

using GraphPanel = TarnwickAudioProcessorEditor::GraphPanel;

namespace
{
// 48 samples at 48 kHz is one millisecond, so feed() appends 1000 frames per second of history.
constexpr double rate = 48000.0;
constexpr std::uint64_t samplesPerFrame = 48;
// Passed to setOutputColumnLayout and reused by the hover test to place the trim bubble.
constexpr float editorScale = 1.25f;

class GraphPanelFixture : public ::testing::Test
{
protected:
    // Declared before panel, so it is destroyed after the panel that holds a reference to it.
    std::unique_ptr<TarnwickAudioProcessor> processor = std::make_unique<TarnwickAudioProcessor>();
    std::unique_ptr<GraphPanel> panel;
    // Starts at one frame rather than zero and carries over between feed() calls, so sample
    // positions keep rising across successive feeds in a test.
    std::uint64_t position = samplesPerFrame;

    void SetUp() override
    {
        panel = std::make_unique<GraphPanel> (*processor);
        // Where the editor puts the panel at its default size (1125 by 650, scale 1.25).
        panel->setBounds (342, 102, 748, 338);
        panel->setOutputColumnLayout (editorScale, 562.5f, 84.0f);
    }

    // Calls source with each frame's time in seconds and then overwrites samplePosition, so
    // sources need not set it. Example: feed (20.0, …) appends 20000 frames and advances position
    // by 960000 samples.
    void feed (double seconds, const std::function<GraphTelemetryFrame (double)>& source)
    {
        const auto frames = (int)std::lround (seconds * 1000.0);
        for (int i = 0; i < frames; ++i)
        {
            auto frame = source ((double)position / rate);
            frame.samplePosition = position;
            panel->appendTelemetryFrame (frame);
            position += samplesPerFrame;
        }
    }

    // Constant frame in which only the input level and gain reduction vary between calls.
    static GraphTelemetryFrame steady (float inputDb, float reductionDb)
    {
        GraphTelemetryFrame frame;
        frame.segmentId = 1;
        frame.sampleRate = (float)rate;
        frame.inputLevelDb = inputDb;
        frame.gainReductionDb = reductionDb;
        frame.waveformMax = 0.5f;
        frame.waveformMin = -0.5f;
        frame.bandRms = { 0.2f, 0.1f, 0.05f, 0.03f, 0.02f, 0.01f };
        return frame;
    }

    // Match gain is fixed at 1.4 dB, so only output level, reduction and bypass change between
    // records.
    void pushMeter (float outputDb, float reductionDb, bool bypassed = false)
    {
        TarnwickAudioProcessor::MeterFrame frame;
        frame.outputPeakDb = outputDb;
        frame.gainReductionDb = reductionDb;
        frame.matchGainDb = 1.4f;
        frame.bypassed = bypassed;
        panel->pushMeterFrame (frame);
    }

    void setParameter (const char* id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        // The value arrives in real units; it is converted to the normalised 0..1 range and set
        // with host notification, as a host automation change would be.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the raw, unnormalised value, so it compares directly with the real units used in
    // setParameter.
    float parameter (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    // The plot's geometry as the panel lays it out at this size.
    struct Plot
    {
        // ix is the inset, plotW the width the curves use, gridTop to gridBottom the level grid,
        // and phraseTop to phraseBottom the phrase history strip under it.
        float ix, plotW, gridTop, gridBottom, gridH, phraseTop, phraseBottom;
    };
    Plot plot() const
    {
        // s scales design units against a 270 px reference height. At 748 by 338, s ≈ 1.252,
        // giving gridTop ≈ 26.9, gridBottom ≈ 238.5, gridH ≈ 211.6 and plotW ≈ 671.6.
        const auto s = (float)panel->getHeight() / 270.0f;
        const auto ix = 6.5f * s;
        const auto iw = (float)panel->getWidth() - 13.0f * s;
        const auto ih = (float)panel->getHeight() - 13.0f * s;
        const auto gridTop = ix + 15.0f * s;
        const auto gridH = ih - 30.0f * s - 58.0f * s;
        return { ix, iw - 48.0f * s, gridTop, gridTop + gridH, gridH, gridTop + gridH + 2.0f * s, ix + ih - 15.0f * s };
    }

    static float curveY (const Plot& p, float fraction)
    {
        // Clamps the fraction, bends it slightly with the 1.02 power, and maps it into 6 to 96
        // percent of the grid height measured up from gridBottom.
        return p.gridBottom - (std::pow (std::clamp (fraction, 0.0f, 1.0f), 1.02f) * 0.9f + 0.06f) * p.gridH;
    }
};
} // namespace

TEST_F (GraphPanelFixture, DrawsTheRecentPastAsCurvesAndColouredPhraseColumns)
{
    // 20 s of quiet music and then 14 s of loud music: 34 s in all, more than the 30 s the phrase
    // strip spans.
    feed (20.0, [] (double t) { return graphtest::musicFrame (t, 0.1f); });
    feed (14.0, [] (double t) { return graphtest::musicFrame (t, 1.0f); });
    setParameter ("output_trim", -3.0f);
    setParameter ("audition_match", 1.0f);
    for (int i = 0; i < 12; ++i)
        pushMeter (-4.0f + (float)(i % 3), 7.5f);

    // Rendering also stores the hit areas that later tests click.
    const auto image = graphtest::render (*panel);
    graphtest::savePng (image, "graph_panel");
    graphtest::savePng (panel->createComponentSnapshot (panel->getLocalBounds(), true, 2.0f), "graph_panel_2x");

    const auto p = plot();
    // Both curves are in the plot: the input above the reduction's zero line region somewhere.
    const auto x = juce::roundToInt (p.ix + p.plotW * 0.7f);
    // The check asks only for a non-negative row index for each curve colour within the grid.
    EXPECT_GE (graphtest::bestMatchingRow (image, x, (int)p.gridTop, (int)p.gridBottom, Theme::cyan), 0);
    EXPECT_GE (graphtest::bestMatchingRow (image, x, (int)p.gridTop, (int)p.gridBottom, Theme::red), 0);

    // Older, darker phrase columns sit in deeper blue than the recent bright ones.
    const auto phraseMid = juce::roundToInt ((p.phraseTop + p.phraseBottom) / 2.0f);
    // Maps seconds-ago onto the strip: 0 s at the right end hx + hw, 30 s at hx. It averages a 13
    // by 9 block of 117 pixels, hence the division by 117.
    const auto sampleColumn = [&] (float secondsAgo)
    {
        const auto s = (float)panel->getHeight() / 270.0f;
        const auto hx = p.ix + 3.0f * s;
        const auto hw = p.plotW - 6.0f * s - 21.0f * s;
        const auto cx = juce::roundToInt (hx + hw * (1.0f - secondsAgo / 30.0f));
        float red = 0.0f, blue = 0.0f;
        for (int dx = -6; dx <= 6; ++dx)
            for (int dy = -4; dy <= 4; ++dy)
            {
                const auto c = image.getPixelAt (cx + dx, phraseMid + dy);
                red += c.getFloatRed() / 117.0f;
                blue += c.getFloatBlue() / 117.0f;
            }
        return std::make_pair (red, blue);
    };
    // 22 s ago lands 12 s into the 34 s feed, in the quiet part; 5 s ago lands in the loud part.
    const auto darkColumn = sampleColumn (22.0f);
    const auto brightColumn = sampleColumn (5.0f);
    EXPECT_GT (darkColumn.second, darkColumn.first + 0.2f) << "deep blue";
    EXPECT_GT (brightColumn.first, darkColumn.first + 0.1f) << "toward white";
}

TEST_F (GraphPanelFixture, CurvesAreDrawnAtTheLevelsTheDataGives)
{
    struct Case
    {
        float inputDb, reductionDb;
    };
    for (const auto c : { Case { -6.0f, 9.0f }, Case { -15.0f, 3.0f } })
    {
        SCOPED_TRACE (juce::String (c.inputDb) + " dB in, " + juce::String (c.reductionDb) + " dB GR");
        // The second case's frames follow the first case's on the same panel, so history keeps
        // growing from one case to the next.
        feed (10.0, [c] (double) { return steady (c.inputDb, c.reductionDb); });
        pushMeter (-8.0f, c.reductionDb);
        const auto image = graphtest::render (*panel);
        const auto p = plot();
        const auto x = juce::roundToInt (p.ix + p.plotW * 0.5f);

        // Input maps -24..+6 dB onto 0..1. Example: -6 dB gives 0.6, which curveY turns into y ≈
        // 238.5 − (0.6^1.02 × 0.9 + 0.06) × 211.6 ≈ 112.7. Reduction is inverted, so 9 dB gives
        // 0.5 and 3 dB gives 0.7.
        const auto expectedInput = curveY (p, (c.inputDb + 24.0f) / 30.0f);
        const auto expectedReduction = curveY (p, (24.0f - c.reductionDb) / 30.0f);
        EXPECT_NEAR (graphtest::bestMatchingRow (image, x, (int)p.gridTop, (int)p.gridBottom, Theme::cyan),
                     expectedInput, 2.0f);
        EXPECT_NEAR (graphtest::bestMatchingRow (image, x, (int)p.gridTop, (int)p.gridBottom, Theme::red),
                     expectedReduction, 2.0f);

        // The phrase history's reduction curve grows down from its top line by GR / 24 of its height.
        const auto s = (float)panel->getHeight() / 270.0f;
        // Recomputes the inner box of the phrase history from the strip's edges; 9 dB of reduction
        // should then sit 0.375 of hh below hy.
        const auto hy = p.phraseTop + s + 2.0f * s + 9.0f * s + s;
        const auto hh = (p.phraseBottom - p.phraseTop - s - 4.0f * s) - 9.0f * s - 8.0f * s - 2.0f * s;
        const auto phraseX = juce::roundToInt (p.ix + p.plotW * 0.8f);
        // The search starts two rows below hy, keeping rows at the top line itself out of the
        // match.
        EXPECT_NEAR (graphtest::bestMatchingRow (image, phraseX, (int)hy + 2, (int)(hy + hh), Theme::red),
                     hy + c.reductionDb / 24.0f * hh, 2.0f);
    }
}

TEST_F (GraphPanelFixture, OutputMeterLightsSegmentsUpToTheLevel)
{
    // 36 segments with 35 one-pixel gaps, so pitch is one segment's height plus the gap; index 0
    // is the bottom segment, drawn in row 35 from the top.
    const auto segmentCentre = [&] (int index)
    {
        const auto m = panel->outputMeterArea;
        const auto pitch = (m.getHeight() - 35.0f) / 36.0f + 1.0f;
        const auto row = 35 - index;
        return juce::Point<int> (juce::roundToInt (m.getCentreX()),
                                 juce::roundToInt (m.getY() + (float)row * pitch + (pitch - 1.0f) / 2.0f));
    };

    pushMeter (0.0f, 0.0f);
    setParameter ("output_trim", -24.0f); // keeps the handle at the bottom, clear of the segments checked
    auto image = graphtest::render (*panel);
    graphtest::savePng (image, "graph_panel_output_0dB");

    // 0 dB lights round(0.8 x 36) = 29 segments: green to 17, yellow to 28, the rest dark.
    const auto at = [&] (int index) { return image.getPixelAt (segmentCentre (index).x, segmentCentre (index).y); };
    EXPECT_GT (graphtest::hueMatch (at (10), Theme::meterGreen), 0.005f);
    EXPECT_GT (graphtest::hueMatch (at (28), Theme::meterYellow), 0.02f);
    EXPECT_LT (at (29).getBrightness(), 0.25f);
    EXPECT_LT (at (35).getBrightness(), 0.25f);

    // A louder output must light a segment near the top in red.
    pushMeter (5.5f, 0.0f);
    image = graphtest::render (*panel);
    EXPECT_GT (graphtest::hueMatch (at (34), Theme::meterRed), 0.02f);

    // Bypass darkens every segment and removes the curves.
    feed (10.0, [] (double) { return steady (-6.0f, 9.0f); });
    pushMeter (5.5f, 9.0f, true);
    image = graphtest::render (*panel);
    graphtest::savePng (image, "graph_panel_bypassed");
    EXPECT_LT (at (10).getBrightness(), 0.25f);
    const auto p = plot();
    const auto x = juce::roundToInt (p.ix + p.plotW * 0.5f);
    // Scans the plot's middle column, two rows in from each grid edge; ASSERT stops at the first
    // red row it finds.
    for (int y = (int)p.gridTop + 2; y < (int)p.gridBottom - 2; ++y)
        ASSERT_LT (graphtest::hueMatch (image.getPixelAt (x, y), Theme::red), 0.01f) << "row " << y;
}

// The display-refresh intake repaints only the telemetry area, so nothing outside it may depend on
// telemetry: not even the external key appearing, which adds the EXT legend entry.
TEST_F (GraphPanelFixture, TelemetryChangesNothingOutsideItsRepaintArea)
{
    // The first 12 s and meter record set a baseline; the 2 s after it turn the external key on,
    // which is the change under test.
    feed (12.0, [] (double t) { return graphtest::musicFrame (t, 0.4f); });
    pushMeter (-5.0f, 6.0f);
    const auto before = graphtest::render (*panel);

    feed (2.0,
          [] (double t)
          {
              auto frame = graphtest::musicFrame (t, 0.9f);
              frame.externalKeyActive = 1;
              frame.keyLevelDb = -12.0f;
              return frame;
          });
    const auto after = graphtest::render (*panel);

    // In panel-local coordinates, the same space as the rendered image.
    const auto area = panel->telemetryArea();
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                ++(area.containsPoint (juce::Point<int> (x, y)) ? changedInside : changedOutside);
    EXPECT_EQ (changedOutside, 0);
    // Requiring more than 1000 changed pixels inside shows the new telemetry was really drawn, so
    // the zero outside does not pass by default.
    EXPECT_GT (changedInside, 1000);
}

TEST_F (GraphPanelFixture, TrimHandleFollowsTheParameter)
{
    for (const auto trim : { -24.0f, -9.0f, 6.0f })
    {
        setParameter ("output_trim", trim);
        graphtest::render (*panel);
        const auto m = panel->outputMeterArea;
        // The handle rests at (trim + 24) / 30 of the meter height above its bottom: -24 dB at the
        // bottom, -9 dB at the middle, +6 dB at the top.
        EXPECT_NEAR (panel->handleArea.getCentreY(), m.getBottom() - (trim + 24.0f) / 30.0f * m.getHeight(), 1.0e-3f);
        EXPECT_EQ (panel->trackArea, m);
    }
}

TEST_F (GraphPanelFixture, TelemetryArrivesFromTheProcessor)
{
    // prepareToPlay must come before processBlock. 94 blocks of 512 samples are 48128 samples,
    // about one second at 48 kHz, of a 0.5-amplitude sine on both channels.
    processor->prepareToPlay (rate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 94; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (channel, i, 0.5f * (float)std::sin (0.05 * (block * 512 + i)));
        processor->processBlock (buffer, midi);
    }

    EXPECT_TRUE (processor->graphTelemetryRequested);
    // True when it took new frames; the second call finds none.
    EXPECT_TRUE (panel->drainTelemetry());
    EXPECT_GT (panel->history.rawSamples.count, 900);
    EXPECT_GT (panel->history.levelPoints.count, 80);
    EXPECT_FALSE (panel->drainTelemetry()) << "nothing new arrived";

    // A second panel on the same processor replays what the processor still holds.
    GraphPanel reopened (*processor);
    EXPECT_EQ (reopened.history.rawSamples.count, panel->history.rawSamples.count);
}

TEST (GraphPanelTangents, MonotoneCubicTangents)
{
    std::vector<float> tangents, slopes;
    // Two points (0, 1) and (2, 5) have secant slope 2, and both ends take it.
    GraphPanel::calculateMonotoneTangents ({ 0.0f, 2.0f }, { 1.0f, 5.0f }, tangents, slopes);
    ASSERT_EQ (tangents.size(), 2u);
    EXPECT_FLOAT_EQ (tangents[0], 2.0f);
    EXPECT_FLOAT_EQ (tangents[1], 2.0f);

    // A flat gap gets flat tangents at both ends; an extremum gets a zero tangent.
    GraphPanel::calculateMonotoneTangents ({ 0.0f, 1.0f, 2.0f, 3.0f }, { 0.0f, 4.0f, 4.0f, 1.0f }, tangents, slopes);
    EXPECT_FLOAT_EQ (tangents[1], 0.0f);
    EXPECT_FLOAT_EQ (tangents[2], 0.0f);

    // Monotone data never overshoots between its points.
    const std::vector<float> xs { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f };
    const std::vector<float> ys { 0.0f, 0.1f, 5.0f, 5.1f, 5.2f };
    GraphPanel::calculateMonotoneTangents (xs, ys, tangents, slopes);
    // Converts each Hermite gap into Bézier control points a third of the gap in; for rising data
    // they must stay within the gap's y range, so the curve cannot overshoot.
    for (size_t i = 0; i + 1 < xs.size(); ++i)
    {
        const auto dx = (xs[i + 1] - xs[i]) / 3.0f;
        const auto c0 = ys[i] + tangents[i] * dx;
        const auto c1 = ys[i + 1] - tangents[i + 1] * dx;
        EXPECT_GE (c0, ys[i] - 1.0e-6f);
        EXPECT_LE (c1, ys[i + 1] + 1.0e-6f);
        EXPECT_LE (c0, ys[i + 1] + 1.0e-6f);
    }

    // The output takes the length of the y list, 2, filled with zeros.
    GraphPanel::calculateMonotoneTangents ({ 0.0f }, { 1.0f, 2.0f }, tangents, slopes);
    EXPECT_EQ (tangents, std::vector<float> (2, 0.0f)) << "mismatched lengths give flat tangents";
}

TEST_F (GraphPanelFixture, ListenAndMatchToggleWithOneGestureEach)
{
    // One mouseDown per call; clicks sets the click count the event carries.
    const auto click = [&] (juce::Rectangle<float> area, int clicks = 1)
    { panel->mouseDown (graphtest::mouseEvent (*panel, area.getCentre(), clicks)); };

    // Nothing responds before the first paint stored the areas.
    const auto listenBefore = parameter ("listen");
    click ({ 190.0f, 10.0f, 60.0f, 16.0f });
    EXPECT_EQ (parameter ("listen"), listenBefore);

    graphtest::render (*panel);
    const auto matchBefore = parameter ("audition_match");
    click (panel->listenButtonArea);
    EXPECT_NE (parameter ("listen"), listenBefore);
    click (panel->matchButtonArea);
    EXPECT_NE (parameter ("audition_match"), matchBefore);

    // A fast double-click toggles twice.
    click (panel->matchButtonArea);
    click (panel->matchButtonArea, 2);
    EXPECT_NE (parameter ("audition_match"), matchBefore);
    // LISTEN was toggled once before, so this second toggle returns it to where it started.
    click (panel->listenButtonArea);
    EXPECT_EQ (parameter ("listen"), listenBefore);
}

TEST_F (GraphPanelFixture, HandleDragSetsTheOutputTrimAndDoubleClickResets)
{
    // At 0 dB the handle sits 0.8 of the way up the track, well above the press that follows.
    setParameter ("output_trim", 0.0f);
    graphtest::render (*panel);
    const auto track = panel->trackArea;

    // A press on the track away from the handle does nothing.
    panel->mouseDown (graphtest::mouseEvent (*panel, { track.getCentreX(), track.getBottom() - 4.0f }));
    EXPECT_FALSE (panel->draggingHandle);

    // Grabbing 2 px below the centre keeps the offset: moving the pointer to 2 px below the track's
    // vertical middle gives the middle's value, -9 dB.
    const auto grab = panel->handleArea.getCentre().translated (0.0f, 2.0f);
    panel->mouseDown (graphtest::mouseEvent (*panel, grab));
    ASSERT_TRUE (panel->draggingHandle);
    EXPECT_TRUE (panel->trackHovered);
    panel->mouseDrag (graphtest::mouseEvent (*panel, { grab.x, track.getCentreY() + 2.0f }));
    EXPECT_NEAR (parameter ("output_trim"), -9.0f, 0.05f);

    auto image = graphtest::render (*panel);
    graphtest::savePng (image, "graph_panel_trim_drag");

    // Dragging 50 px past either end clamps the trim to the range limits, +6 and -24 dB.
    panel->mouseDrag (graphtest::mouseEvent (*panel, { grab.x, track.getY() - 50.0f }));
    EXPECT_NEAR (parameter ("output_trim"), 6.0f, 1.0e-3f);
    panel->mouseDrag (graphtest::mouseEvent (*panel, { grab.x, track.getBottom() + 50.0f }));
    EXPECT_NEAR (parameter ("output_trim"), -24.0f, 1.0e-3f);
    panel->mouseUp (graphtest::mouseEvent (*panel, { grab.x, track.getBottom() + 50.0f }));
    EXPECT_FALSE (panel->draggingHandle);

    // The second press of a double-click starts no drag; the double-click resets to 0 dB.
    panel->mouseDown (graphtest::mouseEvent (*panel, { track.getCentreX(), track.getY() + 10.0f }, 2));
    EXPECT_FALSE (panel->draggingHandle);
    panel->mouseDoubleClick (graphtest::mouseEvent (*panel, { track.getCentreX(), track.getY() + 10.0f }, 2));
    EXPECT_NEAR (parameter ("output_trim"), 0.0f, 1.0e-3f);

    // Outside the track zone a double-click changes nothing.
    setParameter ("output_trim", -5.0f);
    // Twenty pixels left of the track is outside the zone, which reaches 8 px to each side as the
    // overlap test's expanded area shows.
    panel->mouseDoubleClick (graphtest::mouseEvent (*panel, { track.getX() - 20.0f, track.getCentreY() }, 2));
    EXPECT_NEAR (parameter ("output_trim"), -5.0f, 1.0e-3f);
}

TEST_F (GraphPanelFixture, HoverOverTheTrackShowsTheTrimBubble)
{
    setParameter ("output_trim", 2.5f);
    graphtest::render (*panel);
    const auto track = panel->trackArea;

    // Seven pixels left of the track is still inside that 8 px margin.
    panel->mouseMove (graphtest::mouseEvent (*panel, { track.getX() - 7.0f, track.getCentreY() }));
    EXPECT_TRUE (panel->trackHovered);
    const auto image = graphtest::render (*panel);
    graphtest::savePng (image, "graph_panel_trim_hover");
    // The bubble sits left of the meter at the handle's height, outlined in amber.
    const auto bubbleRow = juce::roundToInt (panel->handleArea.getCentreY());
    // The bubble's left edge is 39 design units left of the track: 48.75 px at scale 1.25. The
    // loop scans 8 px from there.
    const auto bubbleLeft = juce::roundToInt (track.getX() - 39.0f * editorScale);
    bool amberSeen = false;
    for (int x = bubbleLeft; x < bubbleLeft + 8; ++x)
        amberSeen = amberSeen || graphtest::hueMatch (image.getPixelAt (x, bubbleRow), Theme::amber) > 0.01f;
    EXPECT_TRUE (amberSeen);

    // Leaving the panel clears the hover state.
    panel->mouseExit (graphtest::mouseEvent (*panel, { 0.0f, 0.0f }));
    EXPECT_FALSE (panel->trackHovered);
}

TEST_F (GraphPanelFixture, MeterRecordsRepaintOnlyWhatTheyChange)
{
    RepaintWatch watch (*panel);
    pushMeter (-6.0f, 2.0f);
    // The first record sets the baseline; clearing drops the repaints it caused.
    watch.clear();

    pushMeter (-6.0f, 2.0f);
    EXPECT_TRUE (watch.dirty().isEmpty()) << "a record like the last one changes nothing drawn";

    // A louder output lights more segments: only the output column is repainted.
    pushMeter (-1.0f, 2.0f);
    const auto p = plot();
    // dirty() is in the parent's coordinates, so the panel's position is subtracted to compare
    // with plot().
    const auto dirty = watch.dirty().getBounds() - panel->getPosition();
    EXPECT_FALSE (dirty.isEmpty());
    // The repaint must start right of the plot's edge minus 4 design units, that is within the
    // output column.
    EXPECT_GT ((float)dirty.getX(), p.ix + p.plotW - 4.0f * (float)panel->getHeight() / 270.0f);

    // A bypassed record changes everything the panel shows.
    watch.clear();
    pushMeter (-1.0f, 2.0f, true);
    EXPECT_EQ (watch.dirty().getBounds(), panel->getBounds());
}

// At the default size MATCH's bottom quarter lies in the output track zone; there MATCH alone answers.
TEST_F (GraphPanelFixture, MatchWinsWhereItOverlapsTheTrackZone)
{
    setParameter ("output_trim", -5.0f);
    graphtest::render (*panel);
    // The track zone is the track grown by 8 px horizontally and 6 px vertically; its intersection
    // with MATCH is the contested region.
    const auto overlap = panel->trackArea.expanded (8.0f, 6.0f).getIntersection (panel->matchButtonArea);
    ASSERT_FALSE (overlap.isEmpty());
    const auto p = overlap.getCentre();

    panel->mouseMove (graphtest::mouseEvent (*panel, p));
    EXPECT_FALSE (panel->trackHovered) << "no trim bubble over MATCH";

    const auto matchBefore = parameter ("audition_match");
    // The same order of events a double-click delivers: press and release, a second press and
    // release with count 2, then mouseDoubleClick. MATCH toggles on each press, so it ends where
    // it started.
    panel->mouseDown (graphtest::mouseEvent (*panel, p));
    panel->mouseUp (graphtest::mouseEvent (*panel, p));
    panel->mouseDown (graphtest::mouseEvent (*panel, p, 2));
    panel->mouseUp (graphtest::mouseEvent (*panel, p, 2));
    panel->mouseDoubleClick (graphtest::mouseEvent (*panel, p, 2));
    EXPECT_EQ (parameter ("audition_match"), matchBefore) << "toggled twice";
    EXPECT_NEAR (parameter ("output_trim"), -5.0f, 1.0e-3f) << "the double-click did not reset the trim";

    // Just below MATCH the track zone still answers.
    const juce::Point<float> below { p.x, panel->matchButtonArea.getBottom() + 0.5f };
    panel->mouseMove (graphtest::mouseEvent (*panel, below));
    EXPECT_TRUE (panel->trackHovered);
    panel->mouseDoubleClick (graphtest::mouseEvent (*panel, below, 2));
    EXPECT_NEAR (parameter ("output_trim"), 0.0f, 1.0e-3f);
}

// The readouts write halves away from zero and never "-0.0": each pair below must read alike.
TEST_F (GraphPanelFixture, ReadoutsRoundHalvesAwayFromZeroAndNeverReadMinusZero)
{
    // With audition match on, the MATCH gain readout is part of the image.
    setParameter ("audition_match", 1.0f);
    const auto renderWith = [&] (float peakReductionDb, float matchGainDb)
    {
        // Sets the shown values directly, so the readouts draw exactly these numbers.
        panel->meter.shownPeakReductionDb = peakReductionDb;
        panel->meter.shownMatchGainDb = matchGainDb;
        return graphtest::render (*panel);
    };
    struct Pair
    {
        float peakA, matchA, peakB, matchB;
    };
    // Each pair must round to the same one-decimal text: 0.25 goes to 0.3 and -1.25 to -1.3, away
    // from zero, and -0.04 rounds to zero and must read +0.0, not -0.0.
    const Pair alike[] = {
        { 0.25f, 1.0f, 0.3f, 1.0f },   // peak reduction 0.3 dB
        { 1.0f, 0.25f, 1.0f, 0.3f },   // MATCH +0.3 dB
        { 1.0f, -1.25f, 1.0f, -1.3f }, // MATCH -1.3 dB
        { 1.0f, -0.04f, 1.0f, 0.0f },  // MATCH +0.0 dB
    };
    for (const auto& p : alike)
        EXPECT_TRUE (graphtest::sameImages (renderWith (p.peakA, p.matchA), renderWith (p.peakB, p.matchB)))
            << p.peakA << " " << p.matchA;
    // 0.2 and 0.3 must differ, which shows the comparison can tell readouts apart.
    EXPECT_FALSE (graphtest::sameImages (renderWith (1.0f, 0.2f), renderWith (1.0f, 0.3f)));
    graphtest::savePng (renderWith (0.25f, -0.04f), "graph_panel_readouts");
}
