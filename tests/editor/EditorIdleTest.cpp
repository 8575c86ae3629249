#include "DrumLoop.h"
#include "EditorTestSupport.h"
#include "RepaintWatch.h"

#include "editor/graph/GraphPanel.h"

// With no audio, an open window keeps its timer and its display refresh, and the processor its own
// timer, but nothing repaints and the host hears nothing: they find nothing new and leave the screen
// and the host alone, until audio brings something again.
namespace
{
using namespace tarnwick::editortest;

struct HostCallCounter : juce::AudioProcessorListener
{
    int calls = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++calls; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++calls; }
};

class EditorIdle : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    // Enough for a meter record and its telemetry.
    static constexpr int blocksPerRecord = 4;
    // The processor ticks every 8 ms, the editor every 33 ms.
    static constexpr int processorTicksPerEditorTick = 4;

    EditorIdle()
    {
        processor->prepareToPlay (rate, blockSize);
        processor->editorWidth = 1125;
        processor->editorHeight = 650;
        editor = std::make_unique<TarnwickAudioProcessorEditor> (*processor);
        watch = std::make_unique<RepaintWatch> (*editor);
    }

    void play (int blocks, bool silent = false)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = silent ? 0.0f : drums.next();
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }
            processor->processBlock (buffer, midi);
        }
    }

    // One tick of the editor's timer, the processor's ticks meanwhile and one display refresh, as
    // the message loop runs them.
    void refresh()
    {
        for (int tick = 0; tick < processorTicksPerEditorTick; ++tick)
            processor->timerCallback();
        editor->timerCallback();
        editor->graphPanel->displayRefresh();
    }

    juce::Rectangle<int> plot() const
    {
        return editor->graphPanel->telemetryArea().getBounds() + editor->graphPanel->getPosition();
    }

    std::unique_ptr<TarnwickAudioProcessor> processor = makeQuietProcessor();
    std::unique_ptr<TarnwickAudioProcessorEditor> editor;
    std::unique_ptr<RepaintWatch> watch;
    DrumLoop drums { rate };
};
} // namespace

TEST_F (EditorIdle, NothingRepaintsWithoutAudioAndAudioRepaintsAgain)
{
    for (int record = 0; record < 30; ++record)
    {
        play (blocksPerRecord);
        refresh();
    }
    watch->clear();
    HostCallCounter host;
    processor->addListener (&host);

    // Two seconds of ticks and refreshes with the audio stopped.
    for (int tick = 0; tick < 60; ++tick)
        refresh();
    processor->removeListener (&host);
    EXPECT_TRUE (watch->dirty().isEmpty()) << watch->dirty().getBounds().toString();
    EXPECT_EQ (host.calls, 0);

    play (blocksPerRecord);
    refresh();
    EXPECT_TRUE (watch->dirty().intersects (plot())) << watch->dirty().getBounds().toString();
}

TEST_F (EditorIdle, SilenceStillScrollsTheGraph)
{
    for (int record = 0; record < 30; ++record)
    {
        play (blocksPerRecord);
        refresh();
    }

    // Silence still moves the graph's present, so the last drums scroll out of it.
    for (int record = 0; record < 30; ++record)
    {
        watch->clear();
        play (blocksPerRecord, true);
        refresh();
        EXPECT_TRUE (watch->dirty().intersects (plot())) << "record " << record;
    }
}
