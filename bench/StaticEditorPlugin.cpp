#include <juce_audio_processors/juce_audio_processors.h>

// The yardstick for an idle editor: a plain JUCE plug-in whose window has Tarnwick's default size and
// paints once when it is shown, then never again. It starts no timer and does nothing to the audio.
// Built for the editor load bench only; never shipped.
namespace
{
constexpr int editorWidth = 1125;
constexpr int editorHeight = 650;

class StaticEditor : public juce::AudioProcessorEditor
{
public:
    explicit StaticEditor (juce::AudioProcessor& processor) : juce::AudioProcessorEditor (processor)
    {
        setOpaque (true);
        setSize (editorWidth, editorHeight);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff16191d));
        g.setColour (juce::Colours::white);
        g.drawText ("static editor", getLocalBounds(), juce::Justification::centred);
    }
};

class StaticEditorProcessor : public juce::AudioProcessor
{
public:
    StaticEditorProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    juce::AudioProcessorEditor* createEditor() override { return new StaticEditor (*this); }
    bool hasEditor() const override { return true; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new StaticEditorProcessor();
}
