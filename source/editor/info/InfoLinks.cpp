/*
 * Exposes the compiled-in logo and manual bytes, and carries out the info card's two links.
 * Opening the manual copies the embedded PDF to a fixed file under the application data folder,
 * unless a file of the same length is already there, and then opens that file. Every folder
 * lookup, file write, document or URL launch and user message goes through the one process-wide
 * Launcher, so replacing its functions redirects all of them.
 */
#include "editor/info/InfoLinks.h"

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickEmbeddedLogo
{
const char* const pngData = BinaryData::tarnwick_logo_png;
const int pngSize = BinaryData::tarnwick_logo_pngSize;
} // namespace TarnwickEmbeddedLogo

namespace TarnwickEmbeddedManual
{
const char* const pdfData = BinaryData::Tarnwick_Manual_eng_pdf;
const int pdfSize = BinaryData::Tarnwick_Manual_eng_pdfSize;
} // namespace TarnwickEmbeddedManual

namespace
{
struct EmbeddedAssets
{
    // Only fixed names below the application data folder: nothing from outside shapes this path.
    static juce::File manualCacheFile()
    {
        const auto folder =
            InfoLinks::launcher().applicationDataFolder().getChildFile ("Corvane DSP").getChildFile ("Tarnwick");
        // The result is not checked here; a folder that cannot be made shows up as a failed write
        // later.
        folder.createDirectory();
        return folder.getChildFile ("Tarnwick_Manual_eng.pdf");
    }
};

bool holdsEmbeddedManual (const juce::File& file)
{
    // Only the length is compared, so no bytes are read; a same-length file with other contents
    // counts as current.
    return file.existsAsFile() && file.getSize() == TarnwickEmbeddedManual::pdfSize;
}

bool holdsEmbeddedManualBytes (const juce::File& file)
{
    juce::MemoryBlock contents;
    // The && short-circuits, so the whole file is read only when its length already matches.
    return holdsEmbeddedManual (file) && file.loadFileAsData (contents) &&
           contents.matches (TarnwickEmbeddedManual::pdfData, static_cast<size_t> (TarnwickEmbeddedManual::pdfSize));
}

// Written beside the target and moved over it only once read back whole: a full disk can cut a write
// short without any error, and must not cost the user the copy already there.
bool writeEmbeddedManual (const juce::File& target)
{
    // The temporary sits beside the target, so the final move stays in one folder; if that move is
    // never reached, the temporary is deleted when it goes out of scope.
    juce::TemporaryFile temporary (target);
    const bool written = InfoLinks::launcher().writeFile (temporary.getFile(), TarnwickEmbeddedManual::pdfData,
                                                          static_cast<size_t> (TarnwickEmbeddedManual::pdfSize));
    // The order matters: write, read back and compare every byte, and only then replace the
    // target. Any failure leaves the existing target untouched.
    return written && holdsEmbeddedManualBytes (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

namespace InfoLinks
{
Launcher systemLauncher()
{
    constexpr int writeBufferBytes = 8192;
    return { [] { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); },
             [] (const juce::File& document) { juce::Process::openDocument (document.getFullPathName(), {}); },
             [] (const juce::URL& url) { url.launchInDefaultBrowser(); },
             [] (const juce::File& file, const void* data, size_t size)
             {
                 juce::FileOutputStream stream (file, writeBufferBytes);
                 if (! stream.openedOk() || ! stream.write (data, size))
                     return false;
                 // Buffered bytes may only reach the disk on flush, so the status is read after it
                 // to catch a write that failed there.
                 stream.flush();
                 return stream.getStatus().wasOk();
             },
             [] (const juce::String& message)
             { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tarnwick", message); } };
}

Launcher& launcher()
{
    // The instance is built on the first call; changes made to its members later persist for the
    // rest of the process.
    static Launcher instance = systemLauncher();
    return instance;
}

void openManual()
{
    const auto target = EmbeddedAssets::manualCacheFile();
    // The report is made only when the file is not current and could not be rewritten; its wording
    // depends on whether some older file still exists.
    if (! holdsEmbeddedManual (target) && ! writeEmbeddedManual (target))
        launcher().reportProblem (target.existsAsFile()
                                      ? "The user manual could not be updated at " + target.getFullPathName() +
                                            ". The copy already there is opened."
                                      : "The user manual could not be saved to " + target.getFullPathName() + ".");

    // Checked again because a failed first write leaves no file to open.
    if (target.existsAsFile())
        launcher().openDocument (target);
}

void openWebsite()
{
    launcher().openUrl (juce::URL (websiteAddress));
}
} // namespace InfoLinks
