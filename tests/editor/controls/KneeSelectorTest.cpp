/*
 * Checks the knee-type selector against a live processor: where its three tiles sit, how clicks
 * set the "style" parameter and how the parameter sets the type box back, how highlights ease on
 * timer ticks, where the operating-point dot lands, what is drawn and which regions repaint. The
 * fixture builds the selector on the processor's own parameter state. It reads the parameter back
 * through style() and feeds meter records through live(), which wraps four values in a MeterFrame
 * for setLiveFrame.
 */
#include "GraphTestSupport.h"
#include "RepaintWatch.h"

#include "editor/Theme.h"
#include "editor/controls/KneeSelector.h"

#include <memory>

using KneeSelector = TarnwickAudioProcessorEditor::KneeSelector;

namespace
{
// The processor is declared first because members are built in declaration order. It therefore
// exists before the selector takes its parameters and is destroyed after it.
class KneeSelectorFixture : public ::testing::Test
{
protected:
    std::unique_ptr<TarnwickAudioProcessor> processor = std::make_unique<TarnwickAudioProcessor>();
    std::unique_ptr<KneeSelector> selector =
        std::make_unique<KneeSelector> (*processor, processor->parameters, "style");

    float style() { return processor->parameters.getRawParameterValue ("style")->load(); }

    void live (float overDb, float reductionDb, float ratio, bool bypassed = false)
    {
        TarnwickAudioProcessor::MeterFrame frame;
        frame.overThresholdDb = overDb;
        frame.gainReductionDb = reductionDb;
        frame.ratio = ratio;
        frame.bypassed = bypassed;
        selector->setLiveFrame (frame);
    }
};
} // namespace

TEST_F (KneeSelectorFixture, TilesStackBelowTheHeaderWithGaps)
{
    selector->setSize (124, 214);
    const float tops[] = { 15.5f, 84.25f, 153.0f };
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR (selector->tileArea (k).getY(), tops[k], 1.0e-3f);
        EXPECT_NEAR (selector->tileArea (k).getHeight(), 61.0f, 1.0e-3f);
        EXPECT_FLOAT_EQ (selector->tileArea (k).getWidth(), 124.0f);
    }
}

TEST_F (KneeSelectorFixture, ClickOnATileSelectsItsType)
{
    selector->setSize (155, 268);
    const auto click = [&] (juce::Point<float> p) { selector->mouseDown (graphtest::mouseEvent (*selector, p)); };

    click (selector->tileArea (2).getCentre());
    EXPECT_FLOAT_EQ (style(), 2.0f);
    click (selector->tileArea (1).getCentre());
    EXPECT_FLOAT_EQ (style(), 1.0f);

    // The header, the gaps and the band above the first tile change nothing.
    click (selector->headerArea().getCentre());
    // Two pixels below tile 0 lands in the gap before tile 1, and one pixel above it lands in the
    // band under the header.
    click ({ 50.0f, selector->tileArea (0).getBottom() + 2.0f });
    click ({ 50.0f, selector->tileArea (0).getY() - 1.0f });
    EXPECT_FLOAT_EQ (style(), 1.0f);

    // The parameter drives the selection the other way too.
    auto* parameter = processor->parameters.getParameter ("style");
    // setValueNotifyingHost takes a 0 to 1 value, so type 0 is converted first; the box must then
    // follow the parameter.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));
    EXPECT_EQ (selector->typeBox.getSelectedItemIndex(), 0);
}

TEST_F (KneeSelectorFixture, HighlightEasesTowardTheSelectedTile)
{
    selector->typeBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    float expected = 0.0f;
    for (int tick = 0; tick < 3; ++tick)
    {
        selector->timerCallback();
        // Each tick closes 24% of what is left: 0.24, then 0.4224, then 0.561376, while tile 0's
        // highlight falls by the same amounts from 1.
        expected += (1.0f - expected) * 0.24f;
        EXPECT_NEAR (selector->highlight[1], expected, 1.0e-5f);
        EXPECT_NEAR (selector->highlight[0], 1.0f - expected, 1.0e-5f);
    }
    EXPECT_FLOAT_EQ (selector->highlight[2], 0.0f);
}

TEST_F (KneeSelectorFixture, OperatingPointFollowsTheLiveValues)
{
    // Per the comment below, the last two values act as ratio 4.2 and threshold -18 dB. The
    // expected positions fit an input axis from -36 to 0 dB: -9 dB over is -27 dB in, so (36 - 27)
    // / 36 = 0.25; -24 over is -42 in and clamps to 0; 30 over clamps to 1.
    const KneeSelector::CurveDef stress { 3.2f, 4.2f, -18.0f };
    struct Case
    {
        float overDb, reductionDb, position;
    };
    // In the last case the over-threshold value of 0 is not used. The 24 dB reduction implies 24 /
    // (1 - 1 / 4.2) = 31.5 dB over, past the axis end, so the dot clamps to 1.
    for (const auto c : { Case { -24.0f, 0.0f, 0.0f }, Case { -9.0f, 0.0f, 0.25f }, Case { 18.0f, 0.0f, 1.0f },
                          Case { 30.0f, 0.0f, 1.0f }, Case { 0.0f, 24.0f, 1.0f } })
    {
        live (c.overDb, c.reductionDb, 4.2f);
        EXPECT_NEAR (selector->operatingPointPosition (stress), c.position, 1.0e-5f);
    }

    // With reduction the dot lands where the curve reduces by that much: 6 dB at ratio 4.2 above the
    // knee is 6 / (1 - 1 / 4.2) = 7.875 dB over the -18 dB threshold, input -10.125 dB.
    live (0.0f, 6.0f, 4.2f);
    EXPECT_NEAR (selector->operatingPointPosition (stress), (36.0f - 10.125f) / 36.0f, 1.0e-4f);

    // A bypassed record parks the over-threshold value at -24 dB and the reduction at 0, yet still
    // takes its ratio.
    live (5.0f, 6.0f, 3.0f, true);
    EXPECT_FLOAT_EQ (selector->liveOverThresholdDb, -24.0f);
    EXPECT_FLOAT_EQ (selector->liveGainReductionDb, 0.0f);
    EXPECT_FLOAT_EQ (selector->liveRatio, 3.0f) << "the ratio follows even a bypassed record";
}

TEST_F (KneeSelectorFixture, DrawsTheCurvesAndTheDotOnTheSelectedTile)
{
    selector->setSize (155, 268);
    // Twenty ticks leave tile 2's highlight at 1 - 0.76^20, about 0.996, so it is drawn nearly
    // settled.
    selector->typeBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    for (int tick = 0; tick < 20; ++tick)
        selector->timerCallback();
    live (4.0f, 5.0f, 5.2f);

    const auto image = graphtest::render (*selector);
    graphtest::savePng (image, "knee_selector");
    graphtest::savePng (selector->createComponentSnapshot (selector->getLocalBounds(), true, 3.0f), "knee_selector_3x");

    // The dot's core is the brightened accent of Type 3 at the computed point of its curve.
    const auto ks = 155.0f / 160.0f;
    const auto r = selector->tileArea (2);
    // Rebuilds the plot rectangle from the tile, with each inset scaled by ks = 155 / 160.
    const auto plot = r.reduced (7.0f * ks, 5.0f * ks)
                          .withTrimmedLeft (8.0f * ks)
                          .withTrimmedTop (9.0f * ks)
                          .withTrimmedRight (3.0f * ks)
                          .withTrimmedBottom (ks);
    const auto fx = selector->operatingPointPosition ({ 0.55f, 5.2f, -18.0f });
    const auto dotX = juce::roundToInt (plot.getX() + fx * plot.getWidth());
    // Searches that column between the plot's top and bottom for the row nearest the accent blue;
    // a negative row fails the assert below.
    const auto row =
        graphtest::bestMatchingRow (image, dotX, (int)plot.getY(), (int)plot.getBottom(), juce::Colour (0xff2f79c8));
    ASSERT_GE (row, 0);
    EXPECT_GT (image.getPixelAt (dotX, row).getBrightness(), 0.6f);

    // Unselected tiles carry no dot: their plots hold no accent-blue pixel.
    const auto other = selector->tileArea (0);
    for (int y = (int)other.getY(); y < (int)other.getBottom(); ++y)
        for (int x = 0; x < selector->getWidth(); ++x)
            ASSERT_LT (graphtest::hueMatch (image.getPixelAt (x, y), juce::Colour (0xff2f79c8)), 0.03f);
}

TEST_F (KneeSelectorFixture, RepaintsOnlyWhatTheLiveValuesAndTheEasingChange)
{
    selector->setSize (155, 268);
    RepaintWatch watch (*selector);
    live (-9.0f, 2.0f, 4.2f);
    watch.clear();

    live (-9.0f, 2.0f, 4.2f);
    EXPECT_TRUE (watch.dirty().isEmpty()) << "a record like the last one changes nothing drawn";
    // The ratio is unchanged and only the levels move, so only the dot moves. The dirty region
    // must stay inside tile 0, the selected tile, and be under half its height.
    live (-6.0f, 3.0f, 4.2f);
    const auto tile = selector->tileArea (0).getSmallestIntegerContainer();
    EXPECT_TRUE (tile.contains (watch.dirty().getBounds())) << "only the selected tile draws the operating point";
    EXPECT_LT (watch.dirty().getBounds().getHeight(), tile.getHeight() / 2) << "the ratio stayed: the dot moved";
    watch.clear();
    // A new ratio reshapes the curve, so the dirty region reaches the plot's right edge.
    live (-6.0f, 3.0f, 2.0f);
    EXPECT_TRUE (tile.contains (watch.dirty().getBounds()));
    EXPECT_GE (watch.dirty().getBounds().getRight(), juce::roundToInt (selector->plotArea (tile.toFloat()).getRight()))
        << "the ratio bends the curve up to its right end";

    // The easing repaints on every tick that moves a highlight and stops once none moves any more.
    selector->typeBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    ASSERT_TRUE (selector->isEasing());
    int ticks = 0;
    while (selector->isEasing() && ticks < 2000)
    {
        watch.clear();
        selector->timerCallback();
        if (selector->isEasing())
        {
            EXPECT_FALSE (watch.dirty().isEmpty());
        }
        ++ticks;
    }
    EXPECT_FALSE (selector->isEasing());
    // The loop's last tick is the one that found nothing moving, and it must leave the region
    // clear.
    EXPECT_TRUE (watch.dirty().isEmpty()) << "the tick that finds nothing moving repaints nothing";
    EXPECT_GT (selector->highlight[1], 0.9999f);
    EXPECT_LT (selector->highlight[0], 1.0e-4f);

    // A change of type starts the easing again.
    selector->typeBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_TRUE (selector->isEasing());
}
