#include "DrumLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

// The real thing: a plug-in's editor open in a window (run it under scripts/headless.sh), loaded
// through JUCE's VST3 host as a DAW loads it, while an audio thread processes 512-sample blocks at
// 48 kHz in real time. Prints the CPU the process spends beyond the audio thread, as a percentage of
// one core, and how often the process's threads woke from a wait, a second: what an idle window costs
// is mostly its wake-ups, each a few context switches between JUCE's timer thread, the message thread
// and the audio thread.
//
//   tarnwick_editor_load idle|silence|drums|static|blank|ticking [seconds] [polling]
//
// idle, silence and drums open Tarnwick's editor with no audio, with silence or with a drum loop.
// "static" opens, with no audio, a plain JUCE plug-in whose editor has Tarnwick's default size and
// paints once and never again: what any JUCE plug-in's open window costs on this machine, the
// yardstick for idle. "blank" loads no plug-in and opens a window of that size from the host
// itself: the floor of this host program. "ticking" is blank plus a juce::Timer every 8 ms whose
// callback does nothing, as often as Tarnwick's processor timer: ticking minus blank is what those
// wake-ups alone cost on this machine, whatever a tick does.
//
// The environment variable TARNWICK_VST3 names another Tarnwick bundle to load, such as an earlier
// build's, so two builds can be measured in turn on the same machine.
//
// The message loop blocks until an event arrives, as a DAW's does. "polling" instead returns to the
// loop every millisecond when nothing is pending, as JUCE's own plug-in message thread does for a
// plug-in whose host lends it no run loop.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int settleMs = 3000;
// Tarnwick's editor opens at this size until another is stored; the static editor has it too.
constexpr int defaultEditorWidth = 1125;
constexpr int defaultEditorHeight = 650;
// Tarnwick's processor timer runs at this interval from construction to tear-down.
constexpr int processorTimerIntervalMs = 8;

double cpuSeconds (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return (double)now.tv_sec + 1.0e-9 * (double)now.tv_nsec;
}

double wallSeconds()
{
    return cpuSeconds (CLOCK_MONOTONIC);
}

// Times any thread of the process gave up the processor to wait.
long waits()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
    {
        std::fprintf (stderr, "no single VST3 class in %s\n", bundle.getFullPathName().toRawUTF8());
        return nullptr;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
    return instance;
}

class BlankWindow : public juce::Component
{
public:
    BlankWindow()
    {
        setOpaque (true);
        setSize (defaultEditorWidth, defaultEditorHeight);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// A timer that wakes the message thread and does nothing there.
class EmptyTimer : public juce::Timer
{
public:
    void timerCallback() override {}
};

class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& p, bool drums) : processor (p), playDrums (drums) {}

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    void start()
    {
        thread = std::thread ([this] { run(); });
    }

    double cpu()
    {
        clockid_t clock {};
        pthread_getcpuclockid (thread.native_handle(), &clock);
        return cpuSeconds (clock);
    }

private:
    void run()
    {
        DrumLoop loop (sampleRate);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::nanoseconds ((long long)(1.0e9 * blockSize / sampleRate));
        auto due = std::chrono::steady_clock::now();
        while (running)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = playDrums ? loop.next() : 0.0f;
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }
            processor.processBlock (buffer, midi);
            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    juce::AudioProcessor& processor;
    bool playDrums;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

int main (int argc, char* argv[])
{
    const juce::String mode = argc > 1 ? argv[1] : "drums";
    const auto seconds = argc > 2 ? juce::String (argv[2]).getIntValue() : 20;
    const bool polling = argc > 3 && juce::String (argv[3]) == "polling";
    const bool hostOnly = mode == "blank" || mode == "ticking";
    if (! (mode == "idle" || mode == "silence" || mode == "drums" || mode == "static" || hostOnly) || seconds <= 0 ||
        (argc > 3 && ! polling))
    {
        std::fprintf (stderr,
                      "usage: tarnwick_editor_load idle|silence|drums|static|blank|ticking [seconds] [polling]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    if (! hostOnly)
    {
        const auto tarnwick = juce::SystemStats::getEnvironmentVariable ("TARNWICK_VST3", TARNWICK_VST3_PATH);
        plugin = loadPlugin (juce::File (mode == "static" ? juce::String (STATIC_EDITOR_VST3_PATH) : tarnwick));
        if (plugin == nullptr)
            return 1;
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    std::unique_ptr<juce::Component> window;
    if (plugin != nullptr)
        window.reset (plugin->createEditorIfNeeded());
    else
        window = std::make_unique<BlankWindow>();
    if (window == nullptr)
    {
        std::fprintf (stderr, "the plug-in made no editor\n");
        return 1;
    }
    // A window the window manager leaves alone, so it keeps the editor's own size instead of being
    // maximised to the screen.
    window->setTopLeftPosition (40, 40);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setVisible (true);

    EmptyTimer emptyTimer;
    if (mode == "ticking")
        emptyTimer.startTimer (processorTimerIntervalMs);

    std::unique_ptr<AudioThread> audio;
    if (mode == "silence" || mode == "drums")
    {
        audio = std::make_unique<AudioThread> (*plugin, mode == "drums");
        audio->start();
    }

    auto* messages = juce::MessageManager::getInstance();
    double audioStart = 0.0, processStart = 0.0, wallStart = 0.0, audioCpu = 0.0, process = 0.0, wall = 0.0;
    long waitsStart = 0, waited = 0;
    const auto startMeasuring = [&]
    {
        if (window->getWidth() != defaultEditorWidth || window->getHeight() != defaultEditorHeight)
            std::fprintf (stderr, "the window is %d by %d\n", window->getWidth(), window->getHeight());
        audioStart = audio != nullptr ? audio->cpu() : 0.0;
        processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        waitsStart = waits();
        wallStart = wallSeconds();
    };
    const auto stopMeasuring = [&]
    {
        wall = wallSeconds() - wallStart;
        process = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart;
        waited = waits() - waitsStart;
        audioCpu = audio != nullptr ? audio->cpu() - audioStart : 0.0;
    };

    if (polling)
    {
        messages->runDispatchLoopUntil (settleMs);
        startMeasuring();
        messages->runDispatchLoopUntil (seconds * 1000);
        stopMeasuring();
    }
    else
    {
        juce::Timer::callAfterDelay (settleMs,
                                     [&]
                                     {
                                         startMeasuring();
                                         juce::Timer::callAfterDelay (seconds * 1000,
                                                                      [&]
                                                                      {
                                                                          stopMeasuring();
                                                                          messages->stopDispatchLoop();
                                                                      });
                                     });
        messages->runDispatchLoop();
    }

    audio.reset();
    // A plug-in's editor goes while it is still on the desktop; taking it off first upsets X.
    window.reset();
    plugin.reset();
    std::printf ("%s: process %.2f %%, audio thread %.2f %%, beyond the audio thread %.2f %% of a core, "
                 "%.0f wake-ups a second\n",
                 mode.toRawUTF8(), 100.0 * process / wall, 100.0 * audioCpu / wall, 100.0 * (process - audioCpu) / wall,
                 (double)waited / wall);
    return 0;
}
