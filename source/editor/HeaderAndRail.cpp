/*
 * Paints the editor's chrome and handles the state rail. paint blits a background image rendered
 * at device scale, which is rebuilt only when the scale or bounds change. It then draws the
 * pixel-snapped rail live in design coordinates, and paintOverChildren dims the whole surface
 * while bypass is shown. Clicking the title toggles the bypass parameter. The four slot buttons,
 * COPY, RESET and LOOK-AHEAD drive memory slots and parameters through host gestures. COPY and
 * RESET are armed by one click and act on the next, and finishRailAction disarms both and starts a
 * timed status message.
 */
#include "editor/PluginEditor.h"
#include "editor/Theme.h"
#include "editor/render/ClippedImage.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateRewriteLock.h"

#include <cmath>

namespace
{
// Countdown values stored into armCountdown and messageCountdown.
constexpr int resetArmTicks = 72;
constexpr int copiedMessageTicks = 48;
constexpr int resetMessageTicks = 48;
constexpr int recalledMessageTicks = 36;

// Hit area for the title and byline, in design units; it is mapped to component pixels by
// placeDesignRect.
const juce::Rectangle<float> titleDesignArea { 30.0f, 14.0f, 188.0f, 44.0f };

juce::String slotLetter (int slot)
{
    // The slot index is clamped to 0..3, so the letter is always A to D.
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 3, slot)));
}

juce::AudioProcessor::ChangeDetails nonParameterStateChange()
{
    return juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged (true);
}

// One host gesture that moves a parameter to a normalised value.
void setAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // The begin and end calls around the set make the host record the change as one gesture.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

void setPlainAsGesture (juce::AudioProcessorValueTreeState& state, const char* id, float plainValue)
{
    // An unknown id is skipped. The plain value is converted to 0..1 through the parameter's own
    // range.
    if (auto* parameter = state.getParameter (id))
        setAsGesture (*parameter, parameter->convertTo0to1 (plainValue));
}

// Pushes a slot's values into the parameters, in the order the slot lists them.
void pushSnapshot (juce::AudioProcessorValueTreeState& state, const TarnwickAudioProcessor::MemorySnapshot& slot)
{
    setPlainAsGesture (state, "sc_hpf", slot.scHPF);
    setPlainAsGesture (state, "style", slot.style);
    setPlainAsGesture (state, "curvo_eq", slot.curvoEQ);
    setPlainAsGesture (state, "presence", slot.presence);
    setPlainAsGesture (state, "makeup", slot.makeup);
    setPlainAsGesture (state, "input_trim", slot.inputTrim);
    setPlainAsGesture (state, "output_trim", slot.outputTrim);
    // Boolean slot fields become 1 or 0.
    setPlainAsGesture (state, "look_ahead", slot.lookAhead ? 1.0f : 0.0f);
    setPlainAsGesture (state, "mix", slot.mix);
    setPlainAsGesture (state, "groove_hold", slot.grooveHold);
    setPlainAsGesture (state, "threshold_mode", slot.thresholdMode);
    setPlainAsGesture (state, "low_focus", slot.lowFocus);
    setPlainAsGesture (state, "auto_input", slot.autoInput ? 1.0f : 0.0f);
    setPlainAsGesture (state, "external_trim", slot.externalTrim);
}
} // namespace

void TarnwickAudioProcessorEditor::paint (juce::Graphics& g)
{
    // One cache pixel lands on one device pixel, so the blit keeps the edges as crisp as drawing them.
    updateBackgroundCache (g.getInternalContext().getPhysicalPixelScaleFactor());
    // An invalid cache (zero-sized component) simply skips the blit.
    if (backgroundCache.isValid())
        drawImageWithinClip (g, backgroundCache, juce::AffineTransform::scale (1.0f / backgroundCacheScale),
                             backgroundCacheScale);

    // The rail snaps its outlines to the window's device position and shows state, so it stays live;
    // the children's repaints below it leave it out.
    if (! g.clipRegionIntersects (placeDesignRect (Design::rail).expanded (1)))
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (designScale).translated (designOffset));
    paintHeaderAndRail (g);
}

void TarnwickAudioProcessorEditor::updateBackgroundCache (float deviceScale)
{
    // Rebuilds only when the device scale or the bounds change; otherwise the existing image is
    // reused.
    if (backgroundCache.isValid() && backgroundCacheScale == deviceScale && backgroundCacheBounds == getLocalBounds())
        return;

    backgroundCacheScale = deviceScale;
    backgroundCacheBounds = getLocalBounds();
    // Rounded up so the cache covers fractional device pixels at the edges.
    const auto width = (int)std::ceil ((float)getWidth() * deviceScale);
    const auto height = (int)std::ceil ((float)getHeight() * deviceScale);
    if (width <= 0 || height <= 0)
    {
        backgroundCache = {};
        return;
    }

    // The background fill covers every pixel, so the cache needs no alpha and blits without blending.
    backgroundCache = juce::Image (juce::Image::RGB, width, height, true);
    juce::Graphics g (backgroundCache);
    g.addTransform (juce::AffineTransform::scale (deviceScale));
    paintStaticBackground (g);
}

void TarnwickAudioProcessorEditor::paintStaticBackground (juce::Graphics& g)
{
    g.fillAll (Theme::background);

    // From here on, coordinates are design units, mapped to the component by designScale and
    // designOffset.
    g.addTransform (juce::AffineTransform::scale (designScale).translated (designOffset));

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff05100d), 450.0f, 0.0f, Theme::background, 450.0f, 520.0f, false));
    g.fillRect (0.0f, 0.0f, Design::surfaceWidth, Design::surfaceHeight);

    fillPanel (g, Design::outerPanel, 7.0f, 0.78f);
    fillPanel (g, Design::topPanel, 5.0f, 0.72f);
    fillPanel (g, Design::bottomPanel, 5.0f, 0.72f);

    g.setColour (Theme::amber);
    g.setFont (makeUIFont (18.0f, true, 0.06f));
    g.drawText ("TARNWICK", juce::Rectangle<float> (34.0f, 18.0f, 176.0f, 22.0f), juce::Justification::centredLeft,
                false);

    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xbd));
    g.setFont (makeUIFont (10.0f, false, 0.0f));
    g.drawText ("by Corvane DSP", juce::Rectangle<float> (34.0f, 43.0f, 120.0f, 16.0f),
                juce::Justification::centredLeft, false);
}

void TarnwickAudioProcessorEditor::paintHeaderAndRail (juce::Graphics& g)
{
    // m maps design coordinates to device pixels, so that rail edges and hairlines land on whole
    // pixels.
    const auto m = corvane::pixel::forDesignSurface (*this, designScale, designOffset);
    const auto& rail = Design::rail;
    const auto rx = rail.getX();
    const auto ry = rail.getY();
    const auto rw = rail.getWidth();
    const auto rh = rail.getHeight();

    const auto bar = m.snapRect (rail);
    g.setColour (Theme::railFill.withAlpha ((juce::uint8)0xf0));
    g.fillRoundedRectangle (bar, 6.0f);
    g.setColour (Theme::railBorder.withAlpha ((juce::uint8)0x94));
    g.drawRoundedRectangle (bar, 6.0f, m.hairline());

    g.setColour (Theme::primaryText.withAlpha ((juce::uint8)0x6b));
    g.setFont (makeUIFont (7.2f, false, 0.0f));
    g.drawText ("STATE", juce::Rectangle<float> (rx + 13.0f, ry + 8.0f, 44.0f, 14.0f), juce::Justification::centredLeft,
                false);

    const auto paintSlotButton = [&] (int index, const juce::String& text, juce::Rectangle<float> area, bool active)
    {
        const bool hover = slotButtons[(size_t)index].isOver();
        juce::Colour fill, outline, textColour;
        int stroke = 1;
        // Priority: the active slot's look first, then the copy-target hover look while COPY is
        // armed, then the plain look with hover tint.
        if (active)
        {
            fill = Theme::amber.withAlpha ((juce::uint8)0x33);
            outline = Theme::amber.withAlpha ((juce::uint8)0xdb);
            textColour = Theme::amber.withAlpha ((juce::uint8)0xf2);
            stroke = 2;
        }
        else if (copyArmed && hover)
        {
            fill = Theme::amber.withAlpha ((juce::uint8)0x21);
            outline = Theme::amber.withAlpha ((juce::uint8)0xa3);
            textColour = Theme::amber.withAlpha ((juce::uint8)0xd6);
        }
        else
        {
            fill = Theme::deepFill.withAlpha ((juce::uint8)0xf0);
            outline = Theme::primaryText.withAlpha ((juce::uint8) (hover ? 0x57 : 0x38));
            textColour = Theme::primaryText.withAlpha ((juce::uint8) (hover ? 0xad : 0x8a));
        }

        // The rectangle is snapped for the given stroke count, so a 2-unit active outline stays
        // crisp as well.
        const auto q = m.strokeRect (area, stroke);
        g.setColour (fill);
        g.fillRoundedRectangle (q, 4.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (q, 4.0f, (float)stroke * m.hairline());

        // A small dot marks that the shown slot's values differ from what it stores.
        if (active && shownSlotModified)
        {
            g.setColour (Theme::amber.withAlpha ((juce::uint8)0xd1));
            g.fillEllipse (area.getRight() - 5.0f, area.getY() + 3.0f, 3.0f, 3.0f);
        }

        g.setColour (textColour);
        g.setFont (makeUIFont (8.0f, false, 0.0f));
        g.drawText (text, area, juce::Justification::centred, false);
    };

    const auto paintRailToggle = [&] (const juce::String& text, juce::Rectangle<float> area, bool on, bool hover)
    {
        // o switches each blend and alpha term fully off or fully on.
        const auto o = on ? 1.0f : 0.0f;
        const auto fill = Theme::deepFill.interpolatedWith (Theme::amber, 0.09f * o).withAlpha (0.92f + 0.03f * o);
        auto outlineAlpha = 0.34f + 0.4f * o;
        if (hover)
            outlineAlpha = juce::jmax (outlineAlpha, 0.48f);
        const int stroke = on ? 2 : 1;

        const auto q = m.strokeRect (area, stroke);
        g.setColour (fill);
        g.fillRoundedRectangle (q, 4.0f);
        g.setColour (Theme::amber.withAlpha (outlineAlpha));
        g.drawRoundedRectangle (q, 4.0f, (float)stroke * m.hairline());

        g.setColour (
            Theme::primaryText.interpolatedWith (Theme::amber, o).withAlpha (hover ? 0.82f : 0.64f + 0.24f * o));
        g.setFont (makeUIFont (7.2f, false, 0.0f));
        g.drawText (text, area, juce::Justification::centred, false);
    };

    static const char* const slotLabels[] = { "A", "B", "C", "D" };
    for (int i = 0; i < 4; ++i)
        paintSlotButton (i, slotLabels[i], { rx + 63.0f + 31.0f * (float)i, ry + 6.0f, 26.0f, 18.0f }, shownSlot == i);

    g.setColour (Theme::primaryText.withAlpha ((juce::uint8)0x21));
    g.drawLine ({ m.snapPoint ({ rx + 198.0f, ry + 7.0f }), m.snapPoint ({ rx + 198.0f, ry + rh - 7.0f }) },
                m.hairline());

    // A missing look_ahead value reads as off.
    const auto* lookAhead = processorRef.parameters.getRawParameterValue ("look_ahead");
    paintRailToggle ("COPY", { rx + 215.0f, ry + 6.0f, 54.0f, 18.0f }, copyArmed, copyButton.isOver());
    paintRailToggle ("RESET", { rx + 278.0f, ry + 6.0f, 54.0f, 18.0f }, resetArmed, resetButton.isOver());
    paintRailToggle ("LOOK-AHEAD", { rx + rw - 88.0f, ry + 6.0f, 78.0f, 18.0f },
                     lookAhead != nullptr && lookAhead->load() >= 0.5f, lookAheadButton.isOver());

    // The status text sits between RESET and LOOK-AHEAD and is never narrower than 24 units.
    const auto statusX = rx + 278.0f + 54.0f + 12.0f;
    const juce::Rectangle<float> statusArea (statusX, ry + 7.0f, juce::jmax (rx + rw - 88.0f - statusX - 10.0f, 24.0f),
                                             16.0f);
    const bool emphasised = copyArmed || resetArmed || messageCountdown > 0;
    g.setColour (emphasised ? Theme::amber.withAlpha ((juce::uint8)0xeb)
                            : Theme::primaryText.withAlpha ((juce::uint8)0xc7));
    g.setFont (makeUIFont (8.0f, false, 0.0f));

    juce::String status;
    // Priority: a live timed message, then the copy prompt, then the reset prompt, then the
    // modified or saving state, then the plain slot name.
    if (messageCountdown > 0 && statusMessage.isNotEmpty())
        status = statusMessage;
    else if (copyArmed)
        status = "COPY -> SELECT SLOT";
    else if (resetArmed)
        status = "RESET?";
    else if (shownSlotModified)
        status = slotLetter (shownSlot) + (shownSlotSaving ? " SAVING" : " MODIFIED");
    else
        status = "SLOT " + slotLetter (shownSlot);
    g.drawText (status, statusArea, juce::Justification::centredLeft, false);
}

void TarnwickAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Dims only while bypass is shown; the fill covers the whole design surface, over all
    // children.
    if (! isBypassShown())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (designScale).translated (designOffset));
    g.setColour (juce::Colour (0x80030605));
    g.fillRect (0.0f, 0.0f, Design::surfaceWidth, Design::surfaceHeight);
}

juce::Rectangle<int> TarnwickAudioProcessorEditor::titleHitArea() const
{
    return placeDesignRect (titleDesignArea);
}

void TarnwickAudioProcessorEditor::mouseMove (const juce::MouseEvent& event)
{
    const bool infoOpen = isInfoPanelOpen();
    // The pointer cursor shows only over the title and only while the info panel is closed,
    // matching when mouseDown acts.
    const bool overTitle = ! infoOpen && titleHitArea().contains (event.getPosition());
    setMouseCursor (overTitle ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TarnwickAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (isInfoPanelOpen() || ! titleHitArea().contains (event.getPosition()))
        return;

    // Bypass counts as on if either the last block was bypassed or the parameter reads at least
    // 0.5; the click sets it to the opposite.
    const bool bypassedNow = processorRef.lastBlockBypassed.load() ||
                             (processorRef.bypassValue != nullptr && processorRef.bypassValue->load() >= 0.5f);
    if (auto* bypass = processorRef.parameters.getParameter ("bypass"))
        setAsGesture (*bypass, bypassedNow ? 0.0f : 1.0f);

    bypassShown = isBypassShown();
    repaint();
}

void TarnwickAudioProcessorEditor::finishRailAction (const juce::String& message, int countdown)
{
    // Slot state is refreshed first, so the status reflects the action just taken.
    refreshSlotState();
    copyArmed = false;
    resetArmed = false;
    armCountdown = 0;
    processorRef.editorActionArmed = false;
    statusMessage = message;
    messageCountdown = countdown;
    repaint();
}

void TarnwickAudioProcessorEditor::slotClicked (int slot)
{
    const auto target = juce::jlimit (0, 3, slot);

    // While COPY is armed, a slot click stores the current values into that slot and recalls
    // nothing.
    if (copyArmed)
    {
        processorRef.storeCurrentToMemorySlot (target);
        finishRailAction ("COPIED TO " + slotLetter (target), copiedMessageTicks);
        repaint();
        return;
    }

    {
        tarnwick::StateRewriteLock rewrite (processorRef);
        // A host calling back into us from inside a restore or recall: nothing may be rewritten now.
        if (rewrite.isNested())
            return;

        rewrite.beginRewrite();
        // Current values are captured before recalling, so the active slot keeps its edits. For
        // example, with A active and B clicked, A receives the current state and then B's stored
        // values are pushed.
        const auto current = processorRef.captureCurrentMemorySnapshot();
        TarnwickAudioProcessor::MemorySnapshot recalled;
        {
            // The mutex is held only to copy slots and is released before the parameters are
            // pushed.
            const std::lock_guard<std::mutex> lock (processorRef.memoryMutex);
            processorRef.memorySlots[(size_t)juce::jlimit (0, 3, processorRef.activeMemorySlot.load())] = current;
            recalled = processorRef.memorySlots[(size_t)target];
        }

        pushSnapshot (processorRef.parameters, recalled);

        {
            const std::lock_guard<std::mutex> lock (processorRef.memoryMutex);
            // The active slot changes only after B's values are in, while the rewrite is still
            // open.
            processorRef.activeMemorySlot = target;
        }
        rewrite.endRewrite();
    }

    processorRef.resyncMemoryAutoSave();
    processorRef.updateHostDisplay (nonParameterStateChange());
    finishRailAction ("RECALLED " + slotLetter (target), recalledMessageTicks);
    repaint();
}

void TarnwickAudioProcessorEditor::copyClicked()
{
    // Toggling COPY always cancels a pending RESET and any status message.
    copyArmed = ! copyArmed;
    resetArmed = false;
    armCountdown = 0;
    processorRef.editorActionArmed = copyArmed;
    statusMessage.clear();
    messageCountdown = 0;
    repaint();
}

void TarnwickAudioProcessorEditor::resetClicked()
{
    // A second click while armed resets every ranged parameter to its default, then saves the
    // result into the active slot.
    if (resetArmed)
    {
        for (auto* parameter : processorRef.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                setAsGesture (*ranged, ranged->getDefaultValue());

        processorRef.storeCurrentToMemorySlot (processorRef.activeMemorySlot.load());
        finishRailAction ("RESET SAVED", resetMessageTicks);
    }
    else
    {
        // The first click only arms RESET, for resetArmTicks, and disarms COPY.
        copyArmed = false;
        resetArmed = true;
        armCountdown = resetArmTicks;
        processorRef.editorActionArmed = true;
        statusMessage.clear();
        messageCountdown = 0;
    }
    repaint();
}

void TarnwickAudioProcessorEditor::lookAheadClicked()
{
    if (auto* lookAhead = processorRef.parameters.getParameter ("look_ahead"))
        setAsGesture (*lookAhead, lookAhead->getValue() < 0.5f ? 1.0f : 0.0f);
    repaint();
}
