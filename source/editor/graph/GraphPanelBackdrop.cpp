/*
 * Builds the panel's static backdrop and copies it to the screen. updateBackdropCache paints the
 * frame, grid, phrase box, output-meter housing and fixed labels into one image at the device
 * scale. Inside the editor it starts from the editor's own background. The image is kept until the
 * scale or the bounds change, or until parentHierarchyChanged drops it. The same pass refreshes
 * the output-segment cache and, for an opaque backdrop, makes a copy with the phrase centre line.
 * drawBackdrop copies the image back at paint time, leaving out the areas that composed pictures
 * cover.
 */
#include "editor/Theme.h"
#include "editor/graph/GraphPanel.h"
#include "editor/graph/GraphPanelLayout.h"
#include "editor/render/ClippedImage.h"

#include <algorithm>
#include <cmath>

void TarnwickAudioProcessorEditor::GraphPanel::drawBackdrop (juce::Graphics& g,
                                                             const juce::RectangleList<int>& coveredElsewhere)
{
    // Painted at the target's device resolution, so the blit maps one image pixel onto one device
    // pixel and the cached edges stay as crisp as if they were drawn directly.
    if (! backdrop.isValid())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    // From here on, one drawing unit is one device pixel, which is the unit the image and the
    // covered areas are measured in.
    g.addTransform (juce::AffineTransform::scale (1.0f / backdropScale));
    // Drawn in the bands around the covered area rather than through a clip with the area cut out,
    // which the renderer would turn into a coverage table row by row wherever the clip's bounds span
    // the hole.
    juce::RectangleList<int> parts (backdrop.getBounds());
    // Whatever is left after the subtraction can be several rectangles, which form the bands
    // around each covered area.
    parts.subtract (coveredElsewhere);
    for (const auto& part : parts)
    {
        // Bands outside the current clip are skipped, so a partial repaint only copies the pixels
        // it needs.
        if (! g.clipRegionIntersects (part))
            continue;
        juce::Graphics::ScopedSaveState partOnly (g);
        g.reduceClipRegion (part);
        drawImageWithinClip (g, backdrop, {}, backdropScale);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::updateBackdropCache (const Layout& layout)
{
    const auto physicalScale = layout.deviceScale;
    // A cached image is reused only for the same device scale and the same local bounds. Any other
    // change repaints the whole image.
    if (backdrop.isValid() && backdropScale == physicalScale && backdropBounds == getLocalBounds())
        return;

    backdropScale = physicalScale;
    backdropBounds = getLocalBounds();
    // The image is rounded up to whole device pixels. For example, 600 px wide at a scale of 1.25
    // gives 750.
    const auto width = (int)std::ceil ((float)getWidth() * physicalScale);
    const auto height = (int)std::ceil ((float)getHeight() * physicalScale);
    if (width <= 0 || height <= 0)
    {
        // A panel with no area keeps an empty backdrop, and drawBackdrop then draws nothing. The
        // phrase copy and the segment cache below are left as they were.
        backdrop = {};
        return;
    }

    // Inside the editor the backdrop starts from the editor's own background, so it covers every pixel
    // and the panel is opaque: its repaints never reach the editor beneath it.
    auto* editor = findParentComponentOfClass<TarnwickAudioProcessorEditor>();
    // The image is cleared on creation, so an ARGB backdrop outside the editor stays transparent
    // wherever nothing is drawn.
    backdrop = juce::Image (editor != nullptr ? juce::Image::RGB : juce::Image::ARGB, width, height, true);
    juce::Graphics g (backdrop);
    g.addTransform (juce::AffineTransform::scale (physicalScale));
    if (editor != nullptr)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // This moves the editor's origin to where it lies in panel coordinates, so the editor
        // paints exactly the slice of its background that sits under the panel.
        g.addTransform (juce::AffineTransform::translation (getLocalPoint (editor, juce::Point<float>())));
        editor->paintStaticBackground (g);
    }
    drawFrame (g, layout.panel);
    drawGrid (g, layout);
    if (layout.plotW > 0.0f)
        drawPhraseBackdrop (g, layout.phraseBox);
    drawOutputMeterHousing (g, layout);
    drawFixedLabels (g, layout);
    // The segment cache comes after everything else, because it copies the column over the
    // finished backdrop.
    updateOutputSegmentCache (layout);

    phraseBackdrop = {};
    // The phrase copy is made only for an opaque backdrop with a phrase box. It is taken after all
    // other drawing so it holds the complete backdrop.
    if (backdrop.getFormat() == juce::Image::RGB && layout.plotW > 0.0f && layout.phraseBox.getHeight() > 0.0f)
    {
        phraseBackdrop = backdrop.createCopy();
        juce::Graphics phraseGraphics (phraseBackdrop);
        phraseGraphics.addTransform (juce::AffineTransform::scale (physicalScale));
        drawPhraseCentreLine (phraseGraphics, layout);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::parentHierarchyChanged()
{
    setOpaque (findParentComponentOfClass<TarnwickAudioProcessorEditor>() != nullptr);
    // Dropping the image forces the next paint to rebuild it in the format that matches the new
    // opacity.
    backdrop = {};
}

void TarnwickAudioProcessorEditor::GraphPanel::drawFrame (juce::Graphics& g, juce::Rectangle<float> p)
{
    // Two low-alpha dark rounded rectangles, shifted down, give a soft shadow under the panel.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x09));
    g.fillRoundedRectangle (p.getX() - 1.0f, p.getY() + 3.0f, p.getWidth() + 2.0f, p.getHeight(), 9.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x1a));
    g.fillRoundedRectangle (p.getX() + 1.0f, p.getY() + 2.5f, p.getWidth() - 2.0f, p.getHeight() - 2.0f, 7.0f);

    g.setGradientFill ({ Theme::panelSoft.withAlpha ((juce::uint8)0xfa), p.getTopLeft(),
                         Theme::panel.withAlpha ((juce::uint8)0xfa), p.getBottomRight(), false });
    g.fillRoundedRectangle (p, 7.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x26));
    // Thin inner outlines over the top 55 % and the bottom 52 % of the panel act as a dark edge
    // and a faint highlight. Their heights are clamped at zero for very small panels.
    g.drawRoundedRectangle (p.getX() + 1.0f, p.getY() + 1.0f, p.getWidth() - 2.0f,
                            std::max (0.55f * p.getHeight() - 2.0f, 0.0f), 6.0f, 0.75f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x06));
    g.drawRoundedRectangle (p.getX() + 1.0f, p.getY() + 1.0f + 0.48f * p.getHeight(), p.getWidth() - 2.0f,
                            std::max (0.52f * p.getHeight() - 2.0f, 0.0f), 6.0f, 0.65f);
    g.setColour (Theme::panelBorder.withAlpha ((juce::uint8)0xf2));
    g.drawRoundedRectangle (p, 7.0f, 1.0f);
}

void TarnwickAudioProcessorEditor::GraphPanel::drawGrid (juce::Graphics& g, const Layout& l)
{
    g.setColour (Theme::grid.withAlpha ((juce::uint8)0x33));
    // Eleven vertical lines split the plot width into ten columns. The horizontal lines below
    // split the grid height into five rows and run only across the plot, not under the output
    // column.
    for (int i = 0; i <= 10; ++i)
    {
        const auto x = l.ix + l.plotW * (float)i / 10.0f;
        g.drawLine (x, l.gridTop, x, l.gridBottom, 0.65f);
    }
    for (int i = 0; i <= 5; ++i)
    {
        const auto y = l.gridTop + l.gridH * (float)i / 5.0f;
        g.drawLine (l.ix, y, l.right, y, 0.65f);
    }
}

void TarnwickAudioProcessorEditor::GraphPanel::drawFixedLabels (juce::Graphics& g, const Layout& l)
{
    const auto s = l.s;
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xb2));
    // The OUT label is sized by the output column's scale (l.u), not the panel's, so it follows
    // the editor's column layout.
    g.setFont (makeUIFont (8.0f * l.u, true, 0.05f));
    g.drawText ("OUT", l.outLabel, juce::Justification::centred, false);

    g.setFont (makeUIFont (8.9f * s, false, 0.03f));
    g.setColour (Theme::softText.withAlpha ((juce::uint8)0xd1));
    // The title's box is at most 93 design units wide and never negative.
    g.drawText ("PEAK REDUCTION",
                juce::Rectangle<float> (l.ix + 2.0f * s, l.iy, std::min (std::max (l.iw - 2.0f * s, 0.0f), 93.0f * s),
                                        l.titleH),
                juce::Justification::centredLeft, false);

    // Only the IN and GR entries are baked into the backdrop. EXT comes and goes with the key, so
    // paint draws it on top.
    drawLegendEntry (g, l, 0);
    drawLegendEntry (g, l, 1);
}
