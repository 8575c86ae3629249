/*
 * Gives the header's embedded logo and manual symbols their data and carries out the info popup's
 * two actions through the one process-wide Launcher. openManual gets a fixed cache path below the
 * launcher's application data folder, rewrites the PDF there when that file's size differs from
 * the embedded manual's, and hands the file to the launcher. openWebsite hands the website URL to
 * it. Every hand-over goes through launcher(), so replacing its functions redirects all of them.
 */
#include "editor/InfoLinks.h"

#include "BinaryData.h"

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
        folder.createDirectory();
        return folder.getChildFile ("Tarnwick_Manual_eng.pdf");
    }
};

bool holdsEmbeddedManual (const juce::File& file)
{
    // A copy counts as current when its byte count equals the embedded manual's; the contents are
    // not read.
    return file.existsAsFile() && file.getSize() == TarnwickEmbeddedManual::pdfSize;
}

// Written beside the target and moved over it, so a half-written manual never sits at the target.
void writeEmbeddedManual (const juce::File& target)
{
    constexpr size_t writeBufferBytes = 8192;

    juce::TemporaryFile temporary (target);
    {
        // The inner scope closes the stream before the move, so every byte is flushed first.
        juce::FileOutputStream stream (temporary.getFile(), writeBufferBytes);
        if (stream.openedOk())
            stream.write (TarnwickEmbeddedManual::pdfData, static_cast<size_t> (TarnwickEmbeddedManual::pdfSize));
    }
    temporary.overwriteTargetFileWithTemporary();
}
} // namespace

namespace InfoLinks
{
Launcher systemLauncher()
{
    return { [] { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); },
             [] (const juce::File& document) { juce::Process::openDocument (document.getFullPathName(), {}); },
             [] (const juce::URL& url) { url.launchInDefaultBrowser(); } };
}

Launcher& launcher()
{
    static Launcher instance = systemLauncher();
    return instance;
}

void openManual()
{
    const auto target = EmbeddedAssets::manualCacheFile();
    if (! holdsEmbeddedManual (target))
        writeEmbeddedManual (target);

    if (target.existsAsFile())
        launcher().openDocument (target);
}

void openWebsite()
{
    launcher().openUrl (juce::URL (websiteAddress));
}
} // namespace InfoLinks
