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

// What the info popup hands to the operating system: the manual's folder, the PDF viewer and the
// browser. One process-wide launcher, so tests can catch the hand-over and keep the user's real
// application data folder out of reach.
namespace InfoLinks
{
inline constexpr const char* websiteAddress = "https://corvane-dsp.example/tarnwick";

struct Launcher
{
    std::function<juce::File()> applicationDataFolder;
    std::function<void (const juce::File&)> openDocument;
    std::function<void (const juce::URL&)> openUrl;
};

// The system's own: the user application data folder, the default PDF viewer and browser.
Launcher systemLauncher();

Launcher& launcher();

// Writes the embedded manual to its fixed place unless an exact-length copy is already there, then
// opens it. Nothing opens when no regular file can be put in place.
void openManual();
void openWebsite();
} // namespace InfoLinks
