#include "DrumLoop.h"

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <thread>

// The real thing: the editor open in a window (run it under scripts/headless.sh) while an audio
// thread processes 512-sample blocks at 48 kHz in real time. Prints the CPU the process spends beyond
// the audio thread, as a percentage of one core.
//
//   tarnwick_editor_load idle|silence|drums|blank [seconds] [polling]
//
// The message loop blocks until an event arrives, as the standalone app's loop and a host-driven
// plug-in's do. "polling" instead returns to the loop every millisecond when nothing is pending, as
// JUCE's own message thread does for a plug-in whose host lends it no run loop.
//
// "blank" opens a window of the editor's size that paints once and never again, with the processor
// idle: the floor that the message loop and the timers of JUCE and the processor cost on this machine.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int settleMs = 3000;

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

class AudioThread
{
public:
    AudioThread (TarnwickAudioProcessor& p, bool drums) : processor (p), playDrums (drums) {}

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

    TarnwickAudioProcessor& processor;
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
    if (! (mode == "idle" || mode == "silence" || mode == "drums" || mode == "blank") || seconds <= 0 ||
        (argc > 3 && ! polling))
    {
        std::fprintf (stderr, "usage: tarnwick_editor_load idle|silence|drums|blank [seconds] [polling]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<TarnwickAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    std::unique_ptr<juce::Component> editor;
    if (mode == "blank")
    {
        editor = std::make_unique<juce::Component>();
        editor->setSize (processor->editorWidth.load(), processor->editorHeight.load());
    }
    else
        editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
    // A window the window manager leaves alone, so it keeps the editor's own size instead of being
    // maximised to the screen.
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    std::unique_ptr<AudioThread> audio;
    if (mode == "silence" || mode == "drums")
    {
        audio = std::make_unique<AudioThread> (*processor, mode == "drums");
        audio->start();
    }

    auto* messages = juce::MessageManager::getInstance();
    double audioStart = 0.0, processStart = 0.0, wallStart = 0.0, audioCpu = 0.0, process = 0.0, wall = 0.0;
    const auto startMeasuring = [&]
    {
        if (editor->getWidth() != processor->editorWidth.load())
            std::fprintf (stderr, "the window is %d by %d\n", editor->getWidth(), editor->getHeight());
        audioStart = audio != nullptr ? audio->cpu() : 0.0;
        processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        wallStart = wallSeconds();
    };
    const auto stopMeasuring = [&]
    {
        wall = wallSeconds() - wallStart;
        process = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart;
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
    editor.reset();
    std::printf ("%s: process %.2f %%, audio thread %.2f %%, beyond the audio thread %.2f %% of a core\n",
                 mode.toRawUTF8(), 100.0 * process / wall, 100.0 * audioCpu / wall,
                 100.0 * (process - audioCpu) / wall);
    return 0;
}
