#pragma once

#include <vector>

// 2x or 4x oversampling of two stereo pairs: the programme with its key on the way up, the wet
// signal with the removed part on the way down. It computes exactly what
// juce::dsp::Oversampling<double> does with maximum-quality half-band polyphase IIR stages and
// integer latency (the same allpass cascades in the same operation order, the same snapping of
// tiny states to zero, done here on every processor, and the same Thiran fractional delay, hence
// the same output bits and latency), with the left and right channel of a pair in two lanes.
//
// While the key is the programme itself, its pair holds the same filter state as the programme's,
// so it is not filtered at all; it is caught up the moment an external key arrives.
class PairedOversampler
{
public:
    struct alignas (16) Frame
    {
        double left = 0.0;
        double right = 0.0;
    };

    // Allocates: call off the audio thread.
    PairedOversampler (int numStages, int maximumNativeBlock);

    int getFactor() const noexcept { return 1 << static_cast<int> (stages.size()); }
    double getLatencyInSamples() const noexcept { return latency; }
    void reset() noexcept;

    // Upsamples numSamples native samples. A null key means the key is the programme: keyAt() then
    // reads the programme's internal samples.
    void processUp (const double* left, const double* right, const double* keyLeft, const double* keyRight,
                    int numSamples) noexcept;

    // Internal samples of the last up pass. The block driver overwrites them with what the way down
    // should take: the wet signal in the programme pair, the removed part in the key pair.
    Frame* programme() noexcept { return stages.back().buffer[0].data(); }
    Frame* key() noexcept { return stages.back().buffer[1].data(); }
    const Frame* keyInput() const noexcept { return stages.back().buffer[keyFollowsProgramme ? 0 : 1].data(); }

    // Downsamples the two pairs back to numSamples native samples, read through wetOutput() and
    // removedOutput() until the next pass or reset (which clears them).
    void processDown (int numSamples) noexcept;
    const Frame* wetOutput() const noexcept { return native[0].data(); }
    const Frame* removedOutput() const noexcept { return native[1].data(); }

private:
    static constexpr int numPairs = 2;

    struct Stage
    {
        std::vector<double> upCoefficients, downCoefficients;
        int upDirectStages = 0;
        int downDirectStages = 0;
        double latency = 0.0;
        // Per pair: the allpass states, the way-down delay, and the stage's output buffer.
        std::vector<Frame> upStates[numPairs];
        std::vector<Frame> downStates[numPairs];
        Frame downDelay[numPairs] {};
        std::vector<Frame> buffer[numPairs];
    };

    void upsamplePair (int pair, const double* left, const double* right, int numSamples) noexcept;
    void downsamplePair (int pair, int numSamples) noexcept;
    bool keyStateMatchesProgramme() const noexcept;
    void copyProgrammeStateToKey() noexcept;
    void snapUpStates() noexcept;
    void snapDownStates() noexcept;

    std::vector<Stage> stages;
    // Per pair, the native-rate frames going in and coming out.
    std::vector<Frame> native[numPairs];
    double latency = 0.0;
    double fractionalDelay = 0.0;
    double thiranAlpha = 0.0;
    Frame thiranPrevious[numPairs] {};
    Frame thiranOutput[numPairs] {};
    bool keyFollowsProgramme = true;
};
