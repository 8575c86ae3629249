/*
 * Tests the info overlay and the links it opens. InfoLinks copies the embedded PDF manual into the
 * application data folder and opens it, or opens the website, and every system call goes through a
 * process-wide launcher that the fixture swaps for recorders and restores in TearDown. InfoPanel
 * places a card and two invisible link buttons on a design surface centred in its bounds, closes
 * on clicks outside the card, and draws dimming, the logo and a hover underline. The last tests
 * check the InfoButton's states and how the editor toggles the panel.
 */
#include "editor/Theme.h"
#include "editor/info/InfoButton.h"
#include "editor/info/InfoLinks.h"
#include "editor/info/InfoPanel.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using InfoPanel = TarnwickAudioProcessorEditor::InfoPanel;
using InfoButton = TarnwickAudioProcessorEditor::InfoButton;

juce::File testOutputFile (const juce::String& name)
{
    // Images are written under the output directory the build defines.
    return juce::File (TARNWICK_TEST_OUTPUT_DIR).getChildFile (name);
}

// Deletes any old file first, so a failed write cannot leave an earlier run's image in place; the
// ASSERTs return from this helper only.
void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = testOutputFile (name);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

// Every test gets its own application data folder and catches what would go to the system.
class InfoLinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name of its own: CTest runs these tests in parallel processes, which would all pick the
        // same first free name.
        appDataRoot = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tarnwick-appdata-" + juce::Uuid().toDashedString());
        ASSERT_TRUE (appDataRoot.createDirectory());
        // A copy is kept before the live launcher is changed, so TearDown can put it back whole.
        savedLauncher = InfoLinks::launcher();
        auto& launcher = InfoLinks::launcher();
        // Each hook records instead of acting: the data folder is the temporary root, and opened
        // files, URLs and problems are collected for checks.
        launcher.applicationDataFolder = [this] { return appDataRoot; };
        launcher.openDocument = [this] (const juce::File& file) { openedDocuments.push_back (file); };
        launcher.openUrl = [this] (const juce::URL& url) { openedUrls.push_back (url); };
        launcher.reportProblem = [this] (const juce::String& message) { reportedProblems.add (message); };
    }

    void TearDown() override
    {
        InfoLinks::launcher() = savedLauncher;
        appDataRoot.deleteRecursively();
    }

    juce::File manualTarget() const
    {
        // The path two folders under the temporary root where a click is expected to place the
        // manual.
        return appDataRoot.getChildFile ("Corvane DSP")
            .getChildFile ("Tarnwick")
            .getChildFile ("Tarnwick_Manual_eng.pdf");
    }

    static bool holdsEmbeddedManualBytes (const juce::File& file)
    {
        juce::MemoryBlock contents;
        // True only if the file exists, loads, and matches the embedded bytes exactly.
        return file.existsAsFile() && file.loadFileAsData (contents) &&
               contents.matches (TarnwickEmbeddedManual::pdfData,
                                 static_cast<size_t> (TarnwickEmbeddedManual::pdfSize));
    }

    juce::File appDataRoot;
    InfoLinks::Launcher savedLauncher;
    std::vector<juce::File> openedDocuments;
    std::vector<juce::URL> openedUrls;
    juce::StringArray reportedProblems;
};

TEST_F (InfoLinksTest, EmbeddedResourcesAreTheLogoAndAPdfManual)
{
    // The logo must decode as a 160 by 160 image with alpha, and the manual must start with an
    // 8-byte PDF header.
    const auto logo = juce::ImageFileFormat::loadFrom (TarnwickEmbeddedLogo::pngData,
                                                       static_cast<size_t> (TarnwickEmbeddedLogo::pngSize));
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 160);
    EXPECT_EQ (logo.getHeight(), 160);
    EXPECT_TRUE (logo.hasAlphaChannel());

    ASSERT_GT (TarnwickEmbeddedManual::pdfSize, 8);
    EXPECT_EQ (juce::String (TarnwickEmbeddedManual::pdfData, 8), "%PDF-1.6");
}

// Whatever sits at the target beforehand, a click leaves exactly the embedded manual there and opens it.
TEST_F (InfoLinksTest, ManualIsWrittenWhenMissingOfAnotherLengthOrAnEmptyFolder)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> prepare;
    };
    const std::vector<Case> cases {
        { "missing, folders too", [] (const juce::File&) {} },
        { "missing file in existing folders",
          [] (const juce::File& target) { target.getParentDirectory().createDirectory(); } },
        { "shorter file",
          [] (const juce::File& target)
          {
              target.getParentDirectory().createDirectory();
              target.replaceWithText ("old manual");
          } },
        { "longer file",
          [] (const juce::File& target)
          {
              target.getParentDirectory().createDirectory();
              juce::MemoryBlock longer (static_cast<size_t> (TarnwickEmbeddedManual::pdfSize) + 1, true);
              target.replaceWithData (longer.getData(), longer.getSize());
          } },
        { "empty folder at the target", [] (const juce::File& target) { target.createDirectory(); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Removes everything a previous case wrote, so each case starts from the bare root.
        appDataRoot.getChildFile ("Corvane DSP").deleteRecursively();
        openedDocuments.clear();
        testCase.prepare (manualTarget());

        InfoPanel panel;
        panel.manualButton.onClick();

        EXPECT_TRUE (holdsEmbeddedManualBytes (manualTarget()));
        ASSERT_EQ (openedDocuments.size(), 1u);
        EXPECT_EQ (openedDocuments.front(), manualTarget());
        // The temporary sibling does not stay behind.
        EXPECT_EQ (manualTarget().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
    EXPECT_TRUE (reportedProblems.isEmpty());
}

// A write that fails, loudly or by stopping short as on a full disk, never replaces the copy already
// there: the old copy stays whole and is opened, and the user is told; without one nothing opens.
TEST_F (InfoLinksTest, FailedWriteKeepsTheOldCopyAndSaysSo)
{
    using Writer = std::function<bool (const juce::File&, const void*, size_t)>;
    // Keeps the real writer so the first failure can call it with only half the bytes.
    const auto systemWrite = InfoLinks::systemLauncher().writeFile;
    const std::pair<const char*, Writer> failures[] = {
        { "stops short", [systemWrite] (const juce::File& file, const void* data, size_t size)
          { return systemWrite (file, data, size / 2); } },
        { "reports failure", [] (const juce::File&, const void*, size_t) { return false; } },
    };
    const juce::String oldCopy ("an older manual, still good");

    // Two kinds of failure times two starting states: four runs.
    for (const auto& [name, writer] : failures)
        for (const bool hadCopy : { true, false })
        {
            SCOPED_TRACE (juce::String (name) + (hadCopy ? ", old copy" : ", no copy"));
            appDataRoot.getChildFile ("Corvane DSP").deleteRecursively();
            openedDocuments.clear();
            reportedProblems.clear();
            // Only writeFile is replaced; the recording hooks from SetUp stay, and TearDown
            // restores the original launcher.
            InfoLinks::launcher().writeFile = writer;
            if (hadCopy)
            {
                ASSERT_TRUE (manualTarget().getParentDirectory().createDirectory());
                ASSERT_TRUE (manualTarget().replaceWithText (oldCopy));
            }

            InfoPanel panel;
            panel.manualButton.onClick();

            // Each failed run reports exactly one problem.
            EXPECT_EQ (reportedProblems.size(), 1);
            if (hadCopy)
            {
                EXPECT_EQ (manualTarget().loadFileAsString(), oldCopy);
                ASSERT_EQ (openedDocuments.size(), 1u);
                EXPECT_EQ (openedDocuments.front(), manualTarget());
            }
            else
            {
                EXPECT_FALSE (manualTarget().exists());
                EXPECT_TRUE (openedDocuments.empty());
            }
            EXPECT_EQ (manualTarget().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                       hadCopy ? 1 : 0)
                << "no temporary file stays behind";
        }
}

// Only the length is compared: a copy of the right length is never rewritten, only opened again.
TEST_F (InfoLinksTest, CopyOfTheRightLengthIsOpenedUntouched)
{
    InfoPanel panel;
    panel.manualButton.onClick();
    ASSERT_TRUE (holdsEmbeddedManualBytes (manualTarget()));

    // A zero-filled block of the manual's exact length: its bytes differ, but its length matches.
    juce::MemoryBlock sameLength (static_cast<size_t> (TarnwickEmbeddedManual::pdfSize), true);
    ASSERT_TRUE (manualTarget().replaceWithData (sameLength.getData(), sameLength.getSize()));
    const auto stamp = juce::Time (2020, 0, 1, 12, 0);
    // A fixed modification stamp lets the test catch any rewrite, even one that puts back the same
    // bytes.
    ASSERT_TRUE (manualTarget().setLastModificationTime (stamp));

    panel.manualButton.onClick();

    juce::MemoryBlock contents;
    ASSERT_TRUE (manualTarget().loadFileAsData (contents));
    EXPECT_EQ (contents, sameLength);
    EXPECT_EQ (manualTarget().getLastModificationTime(), stamp);
    // One open for each click.
    ASSERT_EQ (openedDocuments.size(), 2u);
    EXPECT_EQ (openedDocuments.back(), manualTarget());
}

TEST_F (InfoLinksTest, FolderHoldingFilesAtTheTargetBlocksTheManualAndNothingOpens)
{
    // Creating a file inside the target path makes the target a directory that holds a file.
    ASSERT_TRUE (manualTarget().getChildFile ("keep.txt").create());

    InfoPanel panel;
    panel.manualButton.onClick();

    EXPECT_TRUE (manualTarget().isDirectory());
    EXPECT_TRUE (manualTarget().getChildFile ("keep.txt").existsAsFile());
    EXPECT_TRUE (openedDocuments.empty());
    EXPECT_EQ (reportedProblems.size(), 1);
    // The blocking folder remains its parent's only entry.
    EXPECT_EQ (manualTarget().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (InfoLinksTest, WebsiteLinkOpensTheMakersAddressAndTouchesNoFile)
{
    InfoPanel panel;
    panel.websiteButton.onClick();

    ASSERT_EQ (openedUrls.size(), 1u);
    // The exact URL text is compared, query and all.
    EXPECT_EQ (openedUrls.front().toString (false), "https://corvane-dsp.example/tarnwick");
    EXPECT_TRUE (openedDocuments.empty());
    EXPECT_FALSE (appDataRoot.getChildFile ("Corvane DSP").exists());
}

TEST (InfoPanelLayout, LinksAndCardFollowTheCentredDesignSurface)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> card, manual, website;
    };
    // The cases imply a 900 by 520 surface with the card at (260, 134, 380, 250); at 1000 by 520
    // the height limits the scale to 1 and the extra 100 px splits into 50 on each side.
    const Case cases[] {
        // s = 1.25, o = (0, 0): 167.5 and 312.5 round to even.
        { 1125, 650, { 325, 168, 475, 312 }, { 421, 315, 282, 28 }, { 421, 352, 282, 28 } },
        { 900, 520, { 260, 134, 380, 250 }, { 337, 252, 226, 22 }, { 337, 282, 226, 22 } },
        // Wider than the surface's proportions: s = 1, centred horizontally with o = (50, 0).
        { 1000, 520, { 310, 134, 380, 250 }, { 387, 252, 226, 22 }, { 387, 282, 226, 22 } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.width) + "x" + juce::String (testCase.height));
        InfoPanel panel;
        panel.setSize (testCase.width, testCase.height);
        EXPECT_EQ (panel.cardBounds(), testCase.card);
        EXPECT_EQ (panel.manualButton.getBounds(), testCase.manual);
        EXPECT_EQ (panel.websiteButton.getBounds(), testCase.website);
    }
}

TEST (InfoPanelLayout, LinksAreInvisibleClickTargetsWithoutFocus)
{
    InfoPanel panel;
    for (auto* button : { &panel.manualButton, &panel.websiteButton })
    {
        EXPECT_EQ (button->getAlpha(), 0.0f);
        EXPECT_FALSE (button->getWantsKeyboardFocus());
        EXPECT_TRUE (button->isVisible());
        EXPECT_TRUE (button->getButtonText().isEmpty());
    }
}

// At 1125 by 650 the card covers x 325..799 and y 168..479, so each edge pixel closes nothing and
// the pixel just beyond it closes.
TEST (InfoPanelClicks, OnlyAClickOutsideTheCardCloses)
{
    InfoPanel panel;
    panel.setSize (1125, 650);
    int closes = 0;
    panel.onClose = [&closes] { ++closes; };

    const auto clickAt = [&panel] (int x, int y)
    {
        const auto position = juce::Point<float> (static_cast<float> (x), static_cast<float> (y));
        const auto now = juce::Time::getCurrentTime();
        // A left-button press with click count 1, built directly so no real mouse is needed.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), position,
                                      juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel,
                                      &panel, now, position, now, 1, false);
        panel.mouseDown (event);
    };

    const struct
    {
        int x, y;
        bool closes;
    } cases[] { { 325, 168, false }, { 799, 479, false }, { 450, 200, false }, { 324, 300, true },
                { 800, 300, true },  { 500, 167, true },  { 500, 480, true },  { 5, 5, true } };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.x) + ", " + juce::String (testCase.y));
        closes = 0;
        clickAt (testCase.x, testCase.y);
        EXPECT_EQ (closes, testCase.closes ? 1 : 0);
    }

    // With no close handler, a click outside must simply do nothing.
    panel.onClose = nullptr;
    clickAt (5, 5);
}

// A stand-in for the editor underneath, so the dimming shows.
juce::Image renderOverBackdrop (juce::Component& component)
{
    // Fills the background, draws the design panels and a cyan stripe at design y 200..206 under a
    // width-based scale, then paints the component over them.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (Theme::background);
    {
        // The saved state ends before the component paints, so it draws in plain pixels without
        // the backdrop's transform.
        const juce::Graphics::ScopedSaveState backdropState (g);
        g.addTransform (juce::AffineTransform::scale (component.getWidth() / Design::surfaceWidth));
        fillPanel (g, Design::outerPanel, 7.0f, 0.78f);
        fillPanel (g, Design::topPanel, 5.0f, 0.72f);
        fillPanel (g, Design::bottomPanel, 5.0f, 0.72f);
        g.setColour (Theme::cyan);
        g.fillRect (juce::Rectangle<float> (40.0f, 200.0f, 820.0f, 6.0f));
    }
    component.paintEntireComponent (g, false);
    return image;
}

float brightness (juce::Colour colour)
{
    // Sum of the three channels, 0 to 3, with alpha ignored.
    return colour.getFloatRed() + colour.getFloatGreen() + colour.getFloatBlue();
}

// The brightest amber pixel along a row segment, used to find drawn underlines and borders.
float amberAlongRow (const juce::Image& image, int y, int x0, int x1)
{
    auto best = 0.0f;
    // Uses only the red channel as the amber measure; x1 is exclusive.
    for (auto x = x0; x < x1; ++x)
        best = juce::jmax (best, image.getPixelAt (x, y).getFloatRed());
    return best;
}

TEST (InfoPanelDrawing, CardDimsTheEditorAndShowsTheLogo)
{
    InfoPanel panel;
    panel.setSize (1125, 650);
    ASSERT_TRUE (panel.logo.isValid());

    const auto image = renderOverBackdrop (panel);
    savePng (image, "InfoPanel.png");

    // The same backdrop under an empty component gives the undimmed reference.
    juce::Image backdropOnly (juce::Image::ARGB, 1125, 650, true);
    {
        juce::Component nothing;
        nothing.setSize (1125, 650);
        backdropOnly = renderOverBackdrop (nothing);
    }

    // The cyan stripe at design y = 203 is dimmed outside the card and hidden under it.
    const auto stripeY = juce::roundToInt (203.0f * 1.25f);
    // x = 100 lies left of the card, which starts at 325: dimmed below 70 percent yet not black.
    EXPECT_LT (brightness (image.getPixelAt (100, stripeY)),
               0.7f * brightness (backdropOnly.getPixelAt (100, stripeY)));
    EXPECT_GT (brightness (image.getPixelAt (100, stripeY)), 0.1f);
    // x = 560 lies inside the card, whose fill must exactly cover the stripe.
    EXPECT_EQ (image.getPixelAt (560, stripeY), Theme::panel);

    // The logo (60 by 60 design units at 296, 156) puts amber into its box and nowhere to its left.
    EXPECT_GT (amberAlongRow (image, juce::roundToInt (195.0f * 1.25f), juce::roundToInt (296.0f * 1.25f),
                              juce::roundToInt (356.0f * 1.25f)),
               0.5f);
    EXPECT_LT (amberAlongRow (image, juce::roundToInt (195.0f * 1.25f), juce::roundToInt (266.0f * 1.25f),
                              juce::roundToInt (290.0f * 1.25f)),
               0.05f);
}

TEST (InfoPanelDrawing, HoveringALinkUnderlinesIt)
{
    InfoPanel panel;
    panel.setSize (1125, 650);
    const auto plain = renderOverBackdrop (panel);
    panel.manualButton.setState (juce::Button::buttonOver);
    const auto hovered = renderOverBackdrop (panel);
    savePng (hovered, "InfoPanel_manual_hovered.png");

    // Underline 2 units above the link's bottom (design y 272), 89.6 units long around x = 450.
    const auto underlineY = static_cast<int> (272.0f * 1.25f);
    const auto halfLength = 89.6f / 2.0f * 1.25f;
    const auto centre = 450.0f * 1.25f;
    // Two pixels come off each end, so anti-aliased ends do not fail the per-pixel check.
    const auto inside0 = juce::roundToInt (centre - halfLength + 2.0f);
    const auto inside1 = juce::roundToInt (centre + halfLength - 2.0f);
    EXPECT_LT (amberAlongRow (plain, underlineY, inside0, inside1), 0.1f);
    for (auto x = inside0; x < inside1; ++x)
        ASSERT_GT (hovered.getPixelAt (x, underlineY).getFloatRed(), 0.4f) << "x " << x;
    // From 30 px to 3 px before the underline's start the row stays dark, showing the underline
    // does not run past the link.
    EXPECT_LT (amberAlongRow (hovered, underlineY, juce::roundToInt (centre - halfLength - 30.0f),
                              juce::roundToInt (centre - halfLength - 3.0f)),
               0.1f);

    // The hovered link text turns amber: its red channel now clearly beats its blue.
    const auto textRow = juce::Rectangle<int> (inside0, juce::roundToInt (256.0f * 1.25f), inside1 - inside0, 15);
    auto amberish = 0;
    for (auto y = textRow.getY(); y < textRow.getBottom(); ++y)
        for (auto x = textRow.getX(); x < textRow.getRight(); ++x)
            if (const auto c = hovered.getPixelAt (x, y); c.getFloatRed() > 0.5f && c.getFloatBlue() < 0.35f)
                ++amberish;
    // Counts pixels with red above 0.5 and blue below 0.35; more than 40 must qualify.
    EXPECT_GT (amberish, 40);
}

TEST (InfoButtonDrawing, BorderAndLetterBrightenWithHoverAndPress)
{
    InfoButton button;
    EXPECT_EQ (button.getName(), "Info");
    button.setSize (40, 38);

    struct State
    {
        juce::Button::ButtonState state;
        const char* file;
    };
    const State states[] { { juce::Button::buttonNormal, "InfoButton_normal.png" },
                           { juce::Button::buttonOver, "InfoButton_over.png" },
                           { juce::Button::buttonDown, "InfoButton_down.png" } };

    std::vector<float> border, letter;
    for (const auto& state : states)
    {
        button.setState (state.state);
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        savePng (image, state.file);
        // Two pixels inside the left edge, half-way down: on the two-pixel border.
        border.push_back (image.getPixelAt (1, 19).getFloatAlpha());
        // The letter is sampled along row 22, x 15 to 24: hover leaves it unchanged and press
        // brightens it.
        letter.push_back (amberAlongRow (image, 22, 15, 25));
    }
    EXPECT_LT (border[0], border[1]);
    EXPECT_LT (border[1], border[2]);
    EXPECT_FLOAT_EQ (letter[0], letter[1]);
    EXPECT_LT (letter[1], letter[2]);
}
} // namespace

namespace
{
TEST (InfoPanelInEditor, InfoButtonTogglesTheCardOverTheWholeEditor)
{
    TarnwickAudioProcessor processor;
    auto editor = std::make_unique<TarnwickAudioProcessorEditor> (processor);
    editor->setSize (1125, 650);
    ASSERT_NE (editor->infoPanel, nullptr);
    ASSERT_NE (editor->infoButton, nullptr);

    EXPECT_FALSE (editor->infoPanel->isVisible());
    // Closed at first, but already sized to cover the whole editor.
    EXPECT_EQ (editor->infoPanel->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->infoButton->getBounds(), editor->placeDesignRect (Design::info));

    editor->infoButton->triggerClick();
    // The click's effect comes through the message loop, so it runs for 50 ms before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (editor->infoPanel->isVisible());
    // The button stays above the open card so it can close it again.
    const auto panelIndex = editor->getIndexOfChildComponent (editor->infoPanel.get());
    const auto buttonIndex = editor->getIndexOfChildComponent (editor->infoButton.get());
    EXPECT_EQ (buttonIndex, panelIndex + 1);
    // Every control lies under the card; only the window's resize corner stays on top.
    for (auto index = panelIndex + 2; index < editor->getNumChildComponents(); ++index)
        EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (editor->getChildComponent (index)), nullptr);

    savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "Editor_info_open.png");

    ASSERT_TRUE (editor->infoPanel->onClose != nullptr);
    // Calling the close handler hides the card the same way a click outside would.
    editor->infoPanel->onClose();
    EXPECT_FALSE (editor->infoPanel->isVisible());

    // Two more clicks show the button opening and then closing the card.
    editor->infoButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (editor->infoPanel->isVisible());
    editor->infoButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (editor->infoPanel->isVisible());
}
} // namespace
