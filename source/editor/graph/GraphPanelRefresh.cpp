#include "editor/graph/GraphPanel.h"
#include "editor/graph/GraphPanelLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
// The part of a scrolling area that shows something new. Once the picture moves, all of it; while it
// keeps its place on screen, everything left of the first record whose drawing changed (if any did)
// stays as it is.
juce::Rectangle<int> changedPart (juce::Rectangle<int> whole, const ScrollingLayer::Placement& placement,
                                  float deviceScale, std::uint64_t before, std::uint64_t now,
                                  const std::uint64_t* firstChanged)
{
    using Layer = ScrollingLayer;
    if (Layer::screenShift (placement, before) != Layer::screenShift (placement, now))
        return whole;
    if (firstChanged == nullptr)
        return {};
    // The layer redraws from a reach left of the record; the slack keeps rounding out of the way.
    const auto deviceX = Layer::screenX (placement, *firstChanged, now) - 2.0 * placement.reach - 2.0;
    const auto left = (int)std::floor (deviceX / (double)deviceScale);
    return whole.withLeft (std::clamp (left, whole.getX(), whole.getRight()));
}
} // namespace

TarnwickAudioProcessorEditor::GraphPanel::TelemetryState
TarnwickAudioProcessorEditor::GraphPanel::telemetryState() const
{
    TelemetryState state;
    state.now = history.lastSamplePosition;
    state.levelClears = history.levelPoints.clears;
    state.levelPushes = history.levelPoints.pushes;
    state.phraseClears = history.phraseColumns.clears;
    state.phrasePushes = history.phraseColumns.pushes;
    state.sampleRate = history.sampleRate;
    state.curvesShown = levelCurvesInWindow();
    state.keyShown = keyVisibleInWindow();
    state.phraseShown = phraseInWindow();
    state.curvesReach = levelCurvesReach();
    return state;
}

juce::RectangleList<int>
TarnwickAudioProcessorEditor::GraphPanel::telemetryChangeArea (const TelemetryState& before,
                                                               const TelemetryState& after) const
{
    auto l = computeLayout();
    l.deviceScale = paintedScale;
    juce::RectangleList<int> areas;
    if (before.keyShown != after.keyShown)
        areas.add (keyLegendArea (l));

    // Before the first paint, or after a change of rate, where anything shows is not known yet.
    const bool placed = paintedScale > 0.0f && before.sampleRate == after.sampleRate;

    // Above the highest point the curves had or have, the plot shows the backdrop alone before and after.
    const auto reach = std::max (before.curvesReach, after.curvesReach);
    auto plotArea = plotRepaintArea (l);
    const auto contentTop = (int)std::floor (l.gridBottom - reach * l.gridH - 2.0f * l.s);
    plotArea.setTop (std::clamp (contentTop, plotArea.getY(), plotArea.getBottom()));

    const auto& points = history.levelPoints;
    const auto levelAdded = after.levelPushes - before.levelPushes;
    if (! placed || before.levelClears != after.levelClears || before.curvesShown != after.curvesShown ||
        before.keyShown != after.keyShown || levelAdded >= (std::uint64_t)points.count)
        areas.add (plotArea);
    else
    {
        // A new point changes the tangents of the two before the previous newest.
        const auto changed = std::max (points.count - (int)levelAdded - 2, 0);
        const auto firstChanged = points.fromOldest (changed).samplePosition;
        areas.add (changedPart (plotArea, levelPlacement (l), paintedScale, before.now, after.now,
                                levelAdded > 0 ? &firstChanged : nullptr));
    }

    const auto& columns = history.phraseColumns;
    const auto phraseAdded = after.phrasePushes - before.phrasePushes;
    if (! placed || before.phraseClears != after.phraseClears || before.phraseShown != after.phraseShown ||
        phraseAdded >= (std::uint64_t)columns.count)
        areas.add (phraseRepaintArea (l));
    else
    {
        // The previous newest column's bar grows with the position and with columns joining its bin.
        const auto previousNewest = columns.count - (int)phraseAdded - 1;
        const auto changed = phraseBinStart (std::max (previousNewest - 1, 0));
        areas.add (changedPart (phraseRepaintArea (l), phrasePlacement (l, phraseHistoryArea (l)), paintedScale,
                                before.now, after.now, &columns.fromOldest (changed).samplePosition));
    }
    return areas;
}
