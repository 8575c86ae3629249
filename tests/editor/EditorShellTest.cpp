/*
 * Exercises the editor shell on a processor whose timer is stopped. Each test opens a fresh
 * editor, and the processor's editorWidth and editorHeight, set beforehand, decide the size it
 * opens at. The tests check how the design surface is scaled and centred and where the children
 * land. They check that resizes write the size back to the processor and announce it through
 * audioProcessorChanged. They also cover opening, closing, bypass and repainting, checked against
 * a freshly opened window.
 */
#include "EditorTestSupport.h"

#include "editor/ResizeConstrainer.h"
#include "editor/Theme.h"
#include "editor/controls/ExternalTrimKnob.h"
#include "editor/controls/HorizontalSliderModule.h"
#include "editor/controls/SegmentSelector.h"
#include "editor/controls/ThresholdModeSwitch.h"
#include "editor/graph/GraphPanel.h"
#include "editor/info/InfoButton.h"
#include "editor/info/InfoPanel.h"

using namespace tarnwick::editortest;
using Editor = TarnwickAudioProcessorEditor;

namespace
{
// Counts only the host notifications that flag non-parameter state. Parameter changes are ignored,
// so the count tracks announcements of the stored editor size.
struct HostChangeCounter : juce::AudioProcessorListener
{
    int stateChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
};

// openEditor builds a new editor on the same processor each time. Write the stored size first if a
// test needs a particular opening size.
class EditorShell : public ::testing::Test
{
protected:
    std::unique_ptr<TarnwickAudioProcessor> processor = makeQuietProcessor();

    std::unique_ptr<Editor> openEditor() { return std::make_unique<Editor> (*processor); }
};

// The designScale and designOffset expected for one stored window size.
struct SizeCase
{
    int width;
    int height;
    float scale;
    juce::Point<float> offset;
};
} // namespace

TEST_F (EditorShell, OpensAtTheStoredSizeWithTheDesignSurfaceScaledAndCentred)
{
    // The rows imply a 900 by 520 design surface: 900 × 1.25 = 1125 and 900 × 1.5 = 1350. At 1000
    // by 520 the scale stays 1.0 and the spare 100 pixels split evenly, giving an x offset of 50.
    const SizeCase cases[] = {
        { 1125, 650, 1.25f, { 0.0f, 0.0f } },
        { 900, 520, 1.0f, { 0.0f, 0.0f } },
        { 1350, 780, 1.5f, { 0.0f, 0.0f } },
        { 1000, 520, 1.0f, { 50.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        processor->editorWidth = c.width;
        processor->editorHeight = c.height;
        auto editor = openEditor();

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (editor->designScale, c.scale);
        EXPECT_FLOAT_EQ (editor->designOffset.x, c.offset.x);
        EXPECT_FLOAT_EQ (editor->designOffset.y, c.offset.y);

        const std::pair<juce::Component*, juce::Rectangle<float>> children[] = {
            { editor->thresholdModeSwitch.get(), Design::thresholdMode },
            { editor->scHPFSelector.get(), Design::scHPF },
            { editor->externalTrimKnob.get(), Design::externalTrim },
            { editor->curvoModule.get(), Design::curvo },
            { editor->presenceSelector.get(), Design::presence },
            { editor->lowFocusSelector.get(), Design::lowFocus },
            { editor->makeupModule.get(), Design::makeup },
            { editor->mixModule.get(), Design::mix },
            { editor->grooveHoldModule.get(), Design::grooveHold },
            { editor->graphPanel.get(), Design::graph },
            { editor->infoButton.get(), Design::info },
        };
        // Every child must match placed() exactly, so each coordinate is rounded on its own,
        // halves to even, after scaling and offsetting.
        for (const auto& [child, design] : children)
            EXPECT_EQ (child->getBounds(), placed (design, c.scale, c.offset));

        // Slot button 2 and the look-ahead button have no design rectangle of their own. They are
        // placed from Design::rail, the look-ahead button measured back from the rail's right
        // edge.
        const auto& rail = Design::rail;
        EXPECT_EQ (editor->slotButtons[2].getBounds(),
                   placed ({ rail.getX() + 125.0f, rail.getY() + 6.0f, 26.0f, 18.0f }, c.scale, c.offset));
        EXPECT_EQ (editor->lookAheadButton.getBounds(),
                   placed ({ rail.getRight() - 88.0f, rail.getY() + 6.0f, 78.0f, 18.0f }, c.scale, c.offset));
    }
}

TEST_F (EditorShell, DefaultSizeRoundsHalvesToEven)
{
    auto editor = openEditor();
    // Design (274, 82, 598, 270) at 1.25: 342.5, 102.5 and 337.5 go down, 747.5 goes up.
    EXPECT_EQ (editor->graphPanel->getBounds(), juce::Rectangle<int> (342, 102, 748, 338));
    // The info panel covers the whole editor but starts hidden.
    EXPECT_EQ (editor->infoPanel->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (editor->infoPanel->isVisible());
}

// The host's own window frame resizes the editor by setting its bounds, with no drag of the corner
// around it: each such resize that moves the stored size tells the host once.
TEST_F (EditorShell, FirstLayoutStoresNothingAndAHostResizeThatMovesTheStoredSizeTellsTheHost)
{
    // The stored size does not keep the design aspect ratio. Opening must still leave it untouched
    // and send no notification.
    processor->editorWidth = 1000;
    processor->editorHeight = 600;
    HostChangeCounter counter;
    processor->addListener (&counter);

    auto editor = openEditor();
    EXPECT_EQ (processor->editorWidth.load(), 1000);
    EXPECT_EQ (processor->editorHeight.load(), 600);
    EXPECT_TRUE (editor->initialSizeApplied);
    EXPECT_EQ (counter.stateChanges, 0);

    // A host ignoring the aspect ratio: the surface centres and the size maps onto the rule.
    editor->setSize (1000, 520);
    // 950 by 549 keeps the 1125:650 ratio (about 1.73) that the stored size is mapped onto. This
    // is the first host notification.
    EXPECT_EQ (processor->editorWidth.load(), 950);
    EXPECT_EQ (processor->editorHeight.load(), 549);
    EXPECT_EQ (counter.stateChanges, 1);

    // A new window size that the rule maps onto the same stored size changes nothing the host keeps.
    editor->setSize (950, 549);
    EXPECT_EQ (processor->editorWidth.load(), 950);
    EXPECT_EQ (processor->editorHeight.load(), 549);
    EXPECT_EQ (counter.stateChanges, 1);

    // Below the minimum the stored size keeps its last value.
    editor->setBounds (0, 0, 800, 450);
    EXPECT_EQ (processor->editorWidth.load(), 950);
    EXPECT_EQ (processor->editorHeight.load(), 549);
    EXPECT_EQ (counter.stateChanges, 1);

    // The largest size is stored as given and announced, making two notifications.
    editor->setSize (1350, 780);
    EXPECT_EQ (processor->editorWidth.load(), 1350);
    EXPECT_EQ (processor->editorHeight.load(), 780);
    EXPECT_EQ (counter.stateChanges, 2);

    processor->removeListener (&counter);
}

TEST_F (EditorShell, UserResizeStoresTheSizeAndTellsTheHostOnce)
{
    HostChangeCounter counter;
    processor->addListener (&counter);
    auto editor = openEditor();

    auto* constrainer = editor->resizeConstrainer.get();
    // The editor must use this constrainer, because its resizeStart and resizeEnd are what mark a
    // user drag.
    ASSERT_EQ (editor->getConstrainer(), constrainer);
    EXPECT_EQ (constrainer->getMinimumWidth(), 900);
    EXPECT_EQ (constrainer->getMaximumHeight(), 780);
    // The ratio is computed in float and then widened, so the comparison matches a ratio built the
    // same way.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), (double)(1125.0f / 650.0f));

    // The layout stores every size of the drag silently; the host hears of it once, at the end.
    constrainer->resizeStart();
    // While the drag flag is set, each setSize stores the size but holds back the host
    // notification.
    EXPECT_TRUE (editor->userResizeInProgress);
    editor->setSize (1200, 693);
    editor->setSize (1350, 780);
    EXPECT_EQ (processor->editorWidth.load(), 1350);
    EXPECT_EQ (counter.stateChanges, 0);
    constrainer->resizeEnd();
    EXPECT_FALSE (editor->userResizeInProgress);
    EXPECT_EQ (processor->editorWidth.load(), 1350);
    EXPECT_EQ (processor->editorHeight.load(), 780);
    EXPECT_EQ (counter.stateChanges, 1);

    // A drag that ends at the size it started from changes nothing the host keeps.
    constrainer->resizeStart();
    editor->setSize (1000, 578);
    editor->setSize (1350, 780);
    constrainer->resizeEnd();
    // The drag passed through 1000 by 578 but ended at 1350 by 780, which is already stored. No
    // second notification.
    EXPECT_EQ (counter.stateChanges, 1);

    // A size that changed behind the layout's back is stored and announced at the end of the drag.
    processor->editorWidth = 1125;
    processor->editorHeight = 650;
    constrainer->resizeStart();
    constrainer->resizeEnd();
    EXPECT_EQ (processor->editorWidth.load(), 1350);
    EXPECT_EQ (counter.stateChanges, 2);

    // resizeEnd without a started drag does nothing.
    processor->editorWidth = 1125;
    // Without a preceding resizeStart the stored width stays at the value written just above.
    constrainer->resizeEnd();
    EXPECT_EQ (processor->editorWidth.load(), 1125);

    processor->removeListener (&counter);
}

TEST_F (EditorShell, OpeningDiscardsQueuedMeterRecords)
{
    // Pretends five meter records are queued and an overflow was flagged. Opening must move
    // readIndex up to writeIndex and clear the flag, so the editor starts from an empty queue.
    processor->dsp.meterFifo.writeIndex = 5;
    processor->dsp.meterFifoOverflowed = true;
    auto editor = openEditor();
    EXPECT_EQ (processor->dsp.meterFifo.readIndex.load(), 5);
    EXPECT_FALSE (processor->dsp.meterFifoOverflowed.load());
}

TEST_F (EditorShell, ClosingClearsAnArmedAction)
{
    auto editor = openEditor();
    // copyClicked arms an action on the processor. Destroying the editor must disarm it.
    editor->copyClicked();
    EXPECT_TRUE (processor->editorActionArmed.load());
    editor.reset();
    EXPECT_FALSE (processor->editorActionArmed.load());
}

TEST_F (EditorShell, RendersTheWholeWindowAtEverySize)
{
    // Default, minimum and maximum sizes. Each PNG goes to the test output directory for a person
    // to look at.
    const std::pair<int, int> sizes[] = { { 1125, 650 }, { 900, 520 }, { 1350, 780 } };
    for (const auto& [width, height] : sizes)
    {
        processor->editorWidth = width;
        processor->editorHeight = height;
        auto editor = openEditor();
        const auto image = snapshotOf (*editor);
        ASSERT_EQ (image.getWidth(), width);
        savePng (image, "editor_" + juce::String (width) + "x" + juce::String (height) + ".png");

        // The title sits in amber on the dark surface.
        const auto s = editor->designScale;
        // A bottom-centre pixel with brightness under 0.05 shows the surface is dark at every
        // size.
        EXPECT_LT (image.getPixelAt (width / 2, height - 2).getBrightness(), 0.05f);
        bool titleHasAmber = false;
        // Scans the title's design region, x 34 to 130 and y 20 to 38, scaled by designScale. It
        // stops at the first pixel with red over 150, green over 80 and blue under 90.
        for (int x = (int)(34 * s); x < (int)(130 * s) && ! titleHasAmber; ++x)
            for (int y = (int)(20 * s); y < (int)(38 * s) && ! titleHasAmber; ++y)
            {
                const auto p = image.getPixelAt (x, y);
                titleHasAmber = p.getRed() > 150 && p.getGreen() > 80 && p.getBlue() < 90;
            }
        EXPECT_TRUE (titleHasAmber);
    }
}

TEST_F (EditorShell, BypassDarkensTheWindowAndTheTitleTogglesIt)
{
    auto editor = openEditor();
    const auto before = snapshotOf (*editor);

    // The title's design rectangle mapped into window pixels. Its centre is the click target used
    // throughout this test.
    const auto title = editor->placeDesignRect ({ 30.0f, 14.0f, 188.0f, 44.0f });
    editor->mouseDown (mouseAt (*editor, title.getCentre().toFloat()));
    EXPECT_FLOAT_EQ (plain (*processor, "bypass"), 1.0f);
    EXPECT_TRUE (editor->bypassShown);

    const auto after = snapshotOf (*editor);
    savePng (after, "editor_bypassed.png");
    // Sums brightness over the title rectangle. When bypassed, the sum must fall below 70 % of the
    // unbypassed sum.
    const auto brightnessOf = [&title] (const juce::Image& image)
    {
        float sum = 0.0f;
        for (int y = title.getY(); y < title.getBottom(); ++y)
            for (int x = title.getX(); x < title.getRight(); ++x)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum;
    };
    EXPECT_LT (brightnessOf (after), 0.7f * brightnessOf (before));

    // A click outside the title does nothing; the title again un-bypasses.
    editor->mouseDown (mouseAt (*editor, { (float)title.getRight() + 5.0f, (float)title.getCentreY() }));
    EXPECT_FLOAT_EQ (plain (*processor, "bypass"), 1.0f);
    editor->mouseDown (mouseAt (*editor, title.getCentre().toFloat()));
    EXPECT_FLOAT_EQ (plain (*processor, "bypass"), 0.0f);

    // The host's own bypass wins over the parameter.
    processor->lastBlockBypassed = true;
    // The host's bypass of the last block alone makes the bypass show, while the parameter stays
    // 0. A title click in this state leaves the parameter at 0.
    EXPECT_TRUE (editor->isBypassShown());
    editor->mouseDown (mouseAt (*editor, title.getCentre().toFloat()));
    EXPECT_FLOAT_EQ (plain (*processor, "bypass"), 0.0f);
}

TEST_F (EditorShell, RepaintsAfterAResizeOrAScaleChangeMatchAFreshWindow)
{
    struct Step
    {
        int width;
        int height;
        float deviceScale;
    };
    // Steps grow the window, shrink it, raise the device scale at one size, then return to the
    // default size at 1.5.
    const Step steps[] = { { 1350, 780, 1.0f }, { 900, 520, 1.0f }, { 900, 520, 2.0f }, { 1125, 650, 1.5f } };

    // Largest red, green or blue difference over the whole image, with alpha ignored. It walks a's
    // size, so the bounds are asserted equal before it runs.
    const auto maxChannelDifference = [] (const juce::Image& a, const juce::Image& b)
    {
        int worst = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y);
                const auto q = b.getPixelAt (x, y);
                worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                    std::abs (p.getBlue() - q.getBlue()));
            }
        return worst;
    };

    processor->editorWidth = 1125;
    processor->editorHeight = 650;
    auto reused = openEditor();
    // Paints the reused editor once, so that every later snapshot repaints a window that has
    // already been drawn.
    snapshotOf (*reused);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.width) + "x" + juce::String (step.height) + " at " +
                      juce::String (step.deviceScale));
        reused->setSize (step.width, step.height);
        // Renders at the step's device scale after the resize. The result must equal, level for
        // level, a new editor opened at the same stored size and scale.
        const auto repainted = reused->createComponentSnapshot (reused->getLocalBounds(), true, step.deviceScale);

        processor->editorWidth = step.width;
        processor->editorHeight = step.height;
        auto fresh = openEditor();
        const auto expected = fresh->createComponentSnapshot (fresh->getLocalBounds(), true, step.deviceScale);

        ASSERT_EQ (repainted.getBounds(), expected.getBounds());
        EXPECT_EQ (maxChannelDifference (repainted, expected), 0);
    }
}
