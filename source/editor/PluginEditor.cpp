/*
 * Builds the plug-in window's controls and places each one by mapping its design-surface rectangle
 * through the single scale and centring offset that resized() computes. A 33 ms timer drains the
 * processor's meter queue into the graph and the input meter, and runs the status-message and arm
 * countdowns. It repaints when bypass or the memory-slot display changes. Window sizes are written
 * back to the processor: a host resize tells the host at once, while a user's drag, bracketed by
 * resizeStarted and resizeEnded, tells it once at the end and only if the size moved.
 */
#include "editor/PluginEditor.h"

#include "editor/ResizeConstrainer.h"
#include "editor/SliderLookAndFeel.h"
#include "editor/Theme.h"
#include "editor/controls/ExternalTrimKnob.h"
#include "editor/controls/HorizontalSliderModule.h"
#include "editor/controls/InputMeter.h"
#include "editor/controls/KneeSelector.h"
#include "editor/controls/SegmentSelector.h"
#include "editor/controls/ThresholdModeSwitch.h"
#include "editor/graph/GraphPanel.h"
#include "editor/info/InfoButton.h"
#include "editor/info/InfoPanel.h"
#include "plugin/EditorSize.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr int timerIntervalMs = 33;

// The layout rounds halves to even, as the default floating-point rounding mode does.
int roundHalfEven (float value)
{
    // Under the default round-to-nearest-even mode, 2.5 becomes 2 and 3.5 becomes 4.
    return (int)std::nearbyint (value);
}
} // namespace

TarnwickAudioProcessorEditor::TarnwickAudioProcessorEditor (TarnwickAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processorRef (owner)
{
    // The look-and-feels exist before the slider modules that take references to them, and are
    // declared earlier in the header, so they are destroyed after those modules.
    amberSliderLookAndFeel = std::make_unique<SliderLookAndFeel> (Theme::amber, Theme::amberBright);
    cyanSliderLookAndFeel = std::make_unique<SliderLookAndFeel> (Theme::cyan, Theme::cyan.brighter (0.18f));

    auto& parameters = processorRef.parameters;

    graphPanel = std::make_unique<GraphPanel> (processorRef);
    inputMeter = std::make_unique<InputMeter> (processorRef, parameters);
    kneeSelector = std::make_unique<KneeSelector> (processorRef, parameters, "style");
    thresholdModeSwitch = std::make_unique<ThresholdModeSwitch> (parameters, "threshold_mode");
    scHPFSelector = std::make_unique<SegmentSelector> (
        parameters, "sc_hpf", "Sidechain", juce::StringArray { "Off", "60Hz", "120Hz", "EXT" }, false, 136.0f);
    externalTrimKnob = std::make_unique<ExternalTrimKnob> (parameters, *this);
    presenceSelector = std::make_unique<SegmentSelector> (
        parameters, "presence", "Presence", juce::StringArray { "Off", "1.4k", "2.6k", "4.1k" }, true, 160.0f);
    lowFocusSelector = std::make_unique<SegmentSelector> (
        parameters, "low_focus", "Low Focus", juce::StringArray { "Off", "120 Hz", "300 Hz" }, true, 160.0f);
    curvoModule =
        std::make_unique<HorizontalSliderModule> (parameters, "curvo_eq", "Curvo EQ", *amberSliderLookAndFeel, 0.5);
    makeupModule =
        std::make_unique<HorizontalSliderModule> (parameters, "makeup", "Drive", *amberSliderLookAndFeel, 0.0);
    mixModule = std::make_unique<HorizontalSliderModule> (parameters, "mix", "Mix", *cyanSliderLookAndFeel, 1.0);
    grooveHoldModule =
        std::make_unique<HorizontalSliderModule> (parameters, "groove_hold", "Groove", *amberSliderLookAndFeel, 0.0);

    // Each addAndMakeVisible puts the child above those added before it, so the graph panel lies
    // at the back. The rail buttons, info panel and info button, added later, sit above these
    // controls.
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             graphPanel.get(), inputMeter.get(), kneeSelector.get(), thresholdModeSwitch.get(), scHPFSelector.get(),
             externalTrimKnob.get(), presenceSelector.get(), lowFocusSelector.get(), curvoModule.get(),
             makeupModule.get(), mixModule.get(), grooveHoldModule.get() })
        if (child != nullptr)
            addAndMakeVisible (child);

    const auto setUpRailButton = [this] (juce::TextButton& button, std::function<void()> onClick)
    {
        // Fully transparent yet still clickable: the rail is seen only through the editor's own
        // painting, which the state-change repaint refreshes on hover and press.
        button.setAlpha (0.0f);
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.onStateChange = [this] { repaint(); };
        button.onClick = std::move (onClick);
        addAndMakeVisible (button);
    };
    for (int i = 0; i < (int)slotButtons.size(); ++i)
        setUpRailButton (slotButtons[(size_t)i], [this, i] { slotClicked (i); });
    setUpRailButton (copyButton, [this] { copyClicked(); });
    setUpRailButton (resetButton, [this] { resetClicked(); });
    setUpRailButton (lookAheadButton, [this] { lookAheadClicked(); });

    infoPanel = std::make_unique<InfoPanel>();
    infoPanel->onClose = [this]
    {
        if (infoPanel != nullptr)
            infoPanel->setVisible (false);
        if (infoButton != nullptr)
            infoButton->repaint();
    };
    addChildComponent (*infoPanel);
    infoPanel->setVisible (false);
    infoButton = std::make_unique<InfoButton>();
    infoButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    infoButton->onClick = [this] { infoClicked(); };
    addAndMakeVisible (*infoButton);

    // The constrainer is attached before setResizable, so the corner resizer it creates obeys the
    // size limits and aspect ratio.
    resizeConstrainer = std::make_unique<ResizeConstrainer> (*this);
    setConstrainer (resizeConstrainer.get());
    setResizable (true, true);

    // Seeds the values timerCallback compares against, so its first tick repaints only for a real
    // change.
    refreshSlotState();
    bypassShown = isBypassShown();

    // setSize runs resized() while initialSizeApplied is still false, so the restored size is
    // neither stored again nor announced to the host.
    setSize (processorRef.editorWidth.load(), processorRef.editorHeight.load());
    initialSizeApplied = true;

    // The meters start from the moment the window opens, not from what queued up before.
    auto& meterQueue = processorRef.dsp.meterFifo;
    // Moving the read index up to the write index drops every frame queued before the window
    // opened.
    meterQueue.readIndex.store (meterQueue.writeIndex.load());
    processorRef.dsp.meterFifoOverflowed = false;

    startTimer (timerIntervalMs);
}

TarnwickAudioProcessorEditor::~TarnwickAudioProcessorEditor()
{
    stopTimer();
    // Handed back while the editor is whole, as handing it back tells the window's components.
    windowLook.release();
    // An armed COPY or RESET must not hold back the slot auto-save once the window is gone.
    processorRef.editorActionArmed = false;

    // Clears the lambdas that capture this before the members holding them are torn down.
    for (auto& button : slotButtons)
        button.onClick = nullptr;
    copyButton.onClick = nullptr;
    resetButton.onClick = nullptr;
    lookAheadButton.onClick = nullptr;
    // The constructor always creates infoButton and infoPanel, so they are used here without the
    // null checks found elsewhere.
    infoButton->onClick = nullptr;
    infoPanel->onClose = nullptr;
    // Detached before the resizeConstrainer member that owns it is destroyed.
    setConstrainer (nullptr);
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::placeDesignRect (juce::Rectangle<float> designRect) const
{
    // Position is scaled and then shifted by the centring offset, while width and height are only
    // scaled. At scale 1.25 and offset 0, a design x of 10 becomes 12.5 and rounds to 12.
    return { roundHalfEven (designRect.getX() * designScale + designOffset.x),
             roundHalfEven (designRect.getY() * designScale + designOffset.y),
             roundHalfEven (designRect.getWidth() * designScale),
             roundHalfEven (designRect.getHeight() * designScale) };
}

void TarnwickAudioProcessorEditor::parentHierarchyChanged()
{
    // The window is whatever this is now inside: the wrapper's component in a host, the app's window.
    windowLook.follow (*this);
}

void TarnwickAudioProcessorEditor::resized()
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    // The smaller ratio makes the whole surface fit. With a 900 by 520 surface, a 1000 by 520
    // window gives s = 1 and an offset of (50, 0), which centres the 100 spare pixels.
    const auto s = juce::jmin (w / Design::surfaceWidth, h / Design::surfaceHeight);
    designScale = s;
    designOffset = { (w - Design::surfaceWidth * s) / 2.0f, (h - Design::surfaceHeight * s) / 2.0f };

    const auto top = placeDesignRect (Design::topPanel);
    // The top panel's horizontal centre and top edge in pixels, which the graph panel uses to lay
    // out its output column.
    const auto cx = (float)top.getX() + (float)top.getWidth() / 2.0f;
    const auto ty = (float)top.getY();

    if (graphPanel != nullptr)
    {
        graphPanel->setBounds (placeDesignRect (Design::graph));
        graphPanel->setOutputColumnLayout (s, cx, ty);
    }
    if (inputMeter != nullptr)
    {
        inputMeter->setBounds (placeDesignRect (Design::inputMeter));
        inputMeter->setInnerLayout (s, top, placeDesignRect (Design::knee));
    }

    const std::pair<juce::Component*, juce::Rectangle<float>> placements[] = {
        { kneeSelector.get(), Design::knee },
        { thresholdModeSwitch.get(), Design::thresholdMode },
        { scHPFSelector.get(), Design::scHPF },
        { externalTrimKnob.get(), Design::externalTrim },
        { curvoModule.get(), Design::curvo },
        { presenceSelector.get(), Design::presence },
        { lowFocusSelector.get(), Design::lowFocus },
        { makeupModule.get(), Design::makeup },
        { mixModule.get(), Design::mix },
        { grooveHoldModule.get(), Design::grooveHold },
    };
    for (const auto& [child, designRect] : placements)
        if (child != nullptr)
            child->setBounds (placeDesignRect (designRect));

    const auto& rail = Design::rail;
    // Slot i starts 63 + 31*i units into the rail (63, 94, 125, 156), each 26 wide. COPY and RESET
    // follow at 215 and 278, and look-ahead is anchored 88 units from the rail's right end.
    for (int i = 0; i < (int)slotButtons.size(); ++i)
        slotButtons[(size_t)i].setBounds (
            placeDesignRect ({ rail.getX() + 63.0f + 31.0f * (float)i, rail.getY() + 6.0f, 26.0f, 18.0f }));
    copyButton.setBounds (placeDesignRect ({ rail.getX() + 215.0f, rail.getY() + 6.0f, 54.0f, 18.0f }));
    resetButton.setBounds (placeDesignRect ({ rail.getX() + 278.0f, rail.getY() + 6.0f, 54.0f, 18.0f }));
    lookAheadButton.setBounds (placeDesignRect ({ rail.getRight() - 88.0f, rail.getY() + 6.0f, 78.0f, 18.0f }));

    if (infoButton != nullptr)
        infoButton->setBounds (placeDesignRect (Design::info));
    if (infoPanel != nullptr)
    {
        // The panel covers the whole editor. Raising it when visible, and then the info button,
        // keeps the button clickable above the panel so it can close it.
        infoPanel->setBounds (getLocalBounds());
        if (infoPanel->isVisible())
            infoPanel->toFront (false);
    }
    if (infoButton != nullptr)
        infoButton->toFront (false);

    // Nothing is stored before the constructor's first setSize, and the host hears of a change
    // only when store returns true.
    if (initialSizeApplied &&
        tarnwick::editorsize::store (processorRef.editorWidth, processorRef.editorHeight, getWidth(), getHeight()))
    {
        // A user's drag of the corner is announced once, when it ends; any other resize (the host's
        // own window frame) is announced as it happens.
        if (! userResizeInProgress)
            tellHostStateChanged();
    }
}

void TarnwickAudioProcessorEditor::resizeStarted()
{
    userResizeInProgress = true;
    // Kept so resizeEnded can tell whether the drag changed the stored size at all.
    storedSizeAtResizeStart = { processorRef.editorWidth.load(), processorRef.editorHeight.load() };
}

void TarnwickAudioProcessorEditor::resizeEnded()
{
    const bool wasUserResize = userResizeInProgress;
    userResizeInProgress = false;
    // An end with no user drag started, or one before the initial size, does nothing.
    if (! wasUserResize || ! initialSizeApplied)
        return;

    tarnwick::editorsize::store (processorRef.editorWidth, processorRef.editorHeight, getWidth(), getHeight());
    const tarnwick::editorsize::Size storedNow { processorRef.editorWidth.load(), processorRef.editorHeight.load() };
    // A drag that ends at its starting size leaves the host untold.
    if (! (storedNow == storedSizeAtResizeStart))
        tellHostStateChanged();
}

// The stored size is part of the project: the host marks the project as changed.
void TarnwickAudioProcessorEditor::tellHostStateChanged()
{
    processorRef.updateHostDisplay (juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged (true));
}

void TarnwickAudioProcessorEditor::refreshSlotState()
{
    shownSlot = processorRef.activeMemorySlot.load();
    const auto current = processorRef.captureCurrentMemorySnapshot();
    bool equal = false;
    {
        const std::lock_guard<std::mutex> lock (processorRef.memoryMutex);
        // jlimit keeps the index within the four slots, and the mutex is held only while that slot
        // is compared.
        equal = current.approximatelyEquals (processorRef.memorySlots[(size_t)juce::jlimit (0, 3, shownSlot)]);
    }
    shownSlotModified = ! equal;
    shownSlotSaving = processorRef.memorySavingIndicator.load();
}

bool TarnwickAudioProcessorEditor::isBypassShown() const
{
    // A bypassed last block shows bypass whatever the parameter says; without a bypass parameter
    // only that flag counts.
    if (processorRef.lastBlockBypassed.load())
        return true;
    return processorRef.bypassValue != nullptr && processorRef.bypassValue->load() >= 0.5f;
}

void TarnwickAudioProcessorEditor::timerCallback()
{
    TarnwickAudioProcessor::MeterFrame frame;
    bool popped = false;
    TarnwickAudioProcessor::MeterFrame latest;
    // Every queued frame goes to the graph and the input meter so none are skipped, while the knee
    // selector gets only the newest one.
    while (processorRef.popMeterFrame (frame))
    {
        if (graphPanel != nullptr)
            graphPanel->pushMeterFrame (frame);
        if (inputMeter != nullptr)
            inputMeter->pushMeterFrame (frame);
        latest = frame;
        popped = true;
    }

    if (popped && kneeSelector != nullptr)
        kneeSelector->setLiveFrame (latest);
    if (externalTrimKnob != nullptr)
        externalTrimKnob->applyEnabledState();

    bool changed = false;
    const bool bypassNow = isBypassShown();
    if (bypassNow != bypassShown)
    {
        bypassShown = bypassNow;
        changed = true;
    }

    // The countdowns are in ticks: one of 30 clears the message after 30 ticks, about one second,
    // and every tick while it runs repaints.
    if (messageCountdown > 0)
    {
        changed = true;
        if (--messageCountdown == 0)
            statusMessage.clear();
    }

    if (armCountdown > 0)
    {
        changed = true;
        // When the arm time runs out only RESET is disarmed; the processor's flag then follows
        // copyArmed alone.
        if (--armCountdown == 0)
        {
            resetArmed = false;
            processorRef.editorActionArmed = copyArmed;
        }
    }

    // The previous values let the repaint below happen only when the slot, its modified mark or
    // its saving mark changed.
    const auto previousSlot = shownSlot;
    const auto previousModified = shownSlotModified;
    const auto previousSaving = shownSlotSaving;
    refreshSlotState();

    if (changed || shownSlot != previousSlot || shownSlotModified != previousModified ||
        shownSlotSaving != previousSaving)
        repaint();
}

bool TarnwickAudioProcessorEditor::isInfoPanelOpen() const
{
    return infoPanel != nullptr && infoPanel->isVisible();
}

void TarnwickAudioProcessorEditor::infoClicked()
{
    if (infoPanel != nullptr)
    {
        infoPanel->setVisible (! infoPanel->isVisible());
        if (infoPanel->isVisible())
            infoPanel->toFront (false);
    }
    if (infoButton != nullptr)
    {
        infoButton->toFront (false);
        infoButton->repaint();
    }
}
