#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The logo and the user manual as compiled into the plug-in.
namespace TarnwickEmbeddedLogo
{
extern const char* const pngData;
extern const int pngSize;
} // namespace TarnwickEmbeddedLogo

namespace TarnwickEmbeddedManual
{
extern const char* const pdfData;
extern const int pdfSize;
} // namespace TarnwickEmbeddedManual

// What the info popup hands to the operating system: the manual's folder and file writes, the PDF
// viewer, the browser and messages to the user. One process-wide launcher, so tests can catch the
// hand-over, simulate a failing disk and keep the user's real application data folder out of reach.
namespace InfoLinks
{
inline constexpr const char* websiteAddress = "https://corvane-dsp.example/tarnwick";

struct Launcher
{
    std::function<juce::File()> applicationDataFolder;
    std::function<void (const juce::File&)> openDocument;
    std::function<void (const juce::URL&)> openUrl;
    // Writes the bytes to the file; false when the file could not be opened or written.
    std::function<bool (const juce::File&, const void*, size_t)> writeFile;
    std::function<void (const juce::String&)> reportProblem;
};

// The system's own: the user application data folder, the default PDF viewer and browser, a buffered
// file write and an alert window.
Launcher systemLauncher();

Launcher& launcher();

// Writes the embedded manual to its fixed place unless an exact-length copy is already there, then
// opens it. A copy already there is replaced only by a complete, verified one; when the write fails
// the user is told, and the old copy, if any, is opened.
void openManual();
void openWebsite();
} // namespace InfoLinks
