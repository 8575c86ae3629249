#include "dsp/maths/PairedOversampler.h"

#include "dsp/maths/TwoLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>

namespace
{
using Structure = juce::dsp::FilterDesign<double>::IIRPolyphaseAllpassStructure;
using Polynomial = juce::dsp::Polynomial<double>;

// The transfer function of both allpass paths summed, from which the stage's latency is measured.
juce::dsp::IIR::Coefficients<double> combinedCoefficients (const Structure& structure)
{
    Polynomial numerator1 ({ 1.0 }), denominator1 ({ 1.0 }), numerator2 ({ 1.0 }), denominator2 ({ 1.0 });
    const auto multiplyIn = [] (const auto& path, Polynomial& numerator, Polynomial& denominator)
    {
        for (auto* section : path)
        {
            const auto* c = section->getRawCoefficients();
            if (section->getFilterOrder() == 1)
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1] }));
                denominator = denominator.getProductWith (Polynomial ({ 1.0, c[2] }));
            }
            else
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1], c[2] }));
                denominator = denominator.getProductWith (Polynomial ({ 1.0, c[3], c[4] }));
            }
        }
    };
    multiplyIn (structure.directPath, numerator1, denominator1);
    multiplyIn (structure.delayedPath, numerator2, denominator2);

    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<double> coefficients;
    coefficients.coefficients.clear();
    const double inversion = 1.0 / denominator[0];
    for (int i = 0; i <= numerator.getOrder(); ++i)
        coefficients.coefficients.add (numerator[i] * inversion);
    for (int i = 1; i <= denominator.getOrder(); ++i)
        coefficients.coefficients.add (denominator[i] * inversion);
    return coefficients;
}

double latencyOf (const Structure& structure)
{
    constexpr double frequency = 0.0001;
    return -(combinedCoefficients (structure).getPhaseForFrequency (frequency, 1.0)) /
           (frequency * juce::MathConstants<double>::twoPi);
}

// The first coefficient of each direct-path section, then of each delayed-path section after the
// delayed path's leading unit delay.
std::vector<double> allpassCoefficients (const Structure& structure)
{
    std::vector<double> coefficients;
    for (auto* section : structure.directPath)
        coefficients.push_back (section->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return coefficients;
}

using Frame = PairedOversampler::Frame;

inline TwoLanes loadFrame (const Frame& frame) noexcept
{
    return TwoLanes::load (&frame.left);
}

inline void storeFrame (Frame& frame, TwoLanes value) noexcept
{
    value.store (&frame.left);
}

// One first-order allpass section of a path: y = a x + s, s = x - a y.
inline TwoLanes allpass (TwoLanes input, TwoLanes alpha, TwoLanes& state) noexcept
{
    const TwoLanes output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

// One stage over a block, its sections' coefficients and states held in registers. The first
// N - N / 2 sections form the direct path, the rest the delayed one. N = 0 takes the count at run
// time, for designs longer than the kernels written out.
template <int N>
struct StageKernel
{
    static constexpr int maximumSections = 16;

    StageKernel (const std::vector<double>& coefficients, std::vector<Frame>& stateStore) noexcept
        : runtimeCount (static_cast<int> (coefficients.size())), store (stateStore)
    {
        jassert (runtimeCount <= maximumSections && (N == 0 || runtimeCount == N));
        for (int n = 0; n < count(); ++n)
        {
            alpha[n] = TwoLanes (coefficients[static_cast<size_t> (n)]);
            state[n] = loadFrame (store[static_cast<size_t> (n)]);
        }
    }

    ~StageKernel()
    {
        for (int n = 0; n < count(); ++n)
            storeFrame (store[static_cast<size_t> (n)], state[n]);
    }

    // Known at compile time in the written-out kernels, so their loops unroll.
    int count() const noexcept
    {
        if constexpr (N > 0)
            return N;
        return runtimeCount;
    }

    int direct() const noexcept { return count() - count() / 2; }

    TwoLanes path (TwoLanes x, int begin, int end) noexcept
    {
        for (int n = begin; n < end; ++n)
            x = allpass (x, alpha[n], state[n]);
        return x;
    }

    void up (const Frame* input, Frame* output, int length) noexcept
    {
        for (int i = 0; i < length; ++i)
        {
            const TwoLanes x = loadFrame (input[i]);
            storeFrame (output[2 * i], path (x, 0, direct()));
            storeFrame (output[2 * i + 1], path (x, direct(), count()));
        }
    }

    void down (const Frame* input, Frame* output, Frame& delayStore, int length) noexcept
    {
        TwoLanes delay = loadFrame (delayStore);
        for (int i = 0; i < length; ++i)
        {
            const TwoLanes directOut = path (loadFrame (input[2 * i]), 0, direct());
            const TwoLanes delayedOut = path (loadFrame (input[2 * i + 1]), direct(), count());
            storeFrame (output[i], (delay + directOut) * 0.5);
            delay = delayedOut;
        }
        storeFrame (delayStore, delay);
    }

    const int runtimeCount;
    std::vector<Frame>& store;
    TwoLanes alpha[N > 0 ? N : maximumSections];
    TwoLanes state[N > 0 ? N : maximumSections];
};

constexpr int longestWrittenOutKernel = 10;

template <int N = 1, typename Run>
void withKernel (const std::vector<double>& coefficients, std::vector<Frame>& states, Run&& run) noexcept
{
    if constexpr (N > longestWrittenOutKernel)
    {
        StageKernel<0> kernel (coefficients, states);
        run (kernel);
    }
    else if (static_cast<int> (coefficients.size()) == N)
    {
        StageKernel<N> kernel (coefficients, states);
        run (kernel);
    }
    else
    {
        withKernel<N + 1> (coefficients, states, run);
    }
}

// A state this small is set to zero, so a decaying tail stops instead of running into denormals.
// Written out here because the library snaps only when built for Intel processors: elsewhere the
// output would part from Intel's after every quiet stretch. The threshold is the library's
// single-precision one.
constexpr double snapThreshold = static_cast<double> (1.0e-8f);

inline void snapToZero (double& x) noexcept
{
    if (! (x < -snapThreshold || x > snapThreshold))
        x = 0.0;
}

void snap (std::vector<Frame>& states) noexcept
{
    for (auto& state : states)
    {
        snapToZero (state.left);
        snapToZero (state.right);
    }
}

bool sameBits (const std::vector<Frame>& a, const std::vector<Frame>& b) noexcept
{
    return std::memcmp (a.data(), b.data(), a.size() * sizeof (Frame)) == 0;
}
} // namespace

PairedOversampler::PairedOversampler (int numStages, int maximumNativeBlock)
{
    for (auto& frames : native)
        frames.assign (static_cast<size_t> (maximumNativeBlock), Frame {});
    int stageLength = maximumNativeBlock;
    int order = 1;
    for (int n = 0; n < numStages; ++n)
    {
        // The maximum-quality design, in single precision first as the library takes it.
        const float transitionUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float transitionDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const float stopbandUpDb = -90.0f + 10.0f * static_cast<float> (n);
        const float stopbandDownDb = -75.0f + 10.0f * static_cast<float> (n);
        const auto up = juce::dsp::FilterDesign<double>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            static_cast<double> (transitionUp), static_cast<double> (stopbandUpDb));
        const auto down = juce::dsp::FilterDesign<double>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            static_cast<double> (transitionDown), static_cast<double> (stopbandDownDb));

        Stage stage;
        stage.upCoefficients = allpassCoefficients (up);
        stage.downCoefficients = allpassCoefficients (down);
        stage.upDirectStages =
            static_cast<int> (stage.upCoefficients.size()) - static_cast<int> (stage.upCoefficients.size()) / 2;
        stage.downDirectStages =
            static_cast<int> (stage.downCoefficients.size()) - static_cast<int> (stage.downCoefficients.size()) / 2;
        stage.latency = latencyOf (up);
        stage.latency += latencyOf (down);

        stageLength *= 2;
        for (int pair = 0; pair < numPairs; ++pair)
        {
            stage.upStates[pair].assign (stage.upCoefficients.size(), Frame {});
            stage.downStates[pair].assign (stage.downCoefficients.size(), Frame {});
            stage.buffer[pair].assign (static_cast<size_t> (stageLength), Frame {});
        }

        order *= 2;
        latency += stage.latency / static_cast<double> (order);
        stages.push_back (std::move (stage));
    }

    // Integer latency: a Thiran allpass delays the output by the fraction missing to the next whole
    // sample, lengthened by one where the fraction alone would be too short for the allpass.
    fractionalDelay = 1.0 - (latency - std::floor (latency));
    if (fractionalDelay == 1.0)
        fractionalDelay = 0.0;
    else if (fractionalDelay < 0.618)
        fractionalDelay += 1.0;
    latency += fractionalDelay;
    // The delay lies in [0.618, 1.618): the library's delay line then reads with no whole-sample
    // part and the whole delay as the fraction.
    thiranAlpha = (1.0 - fractionalDelay) / (1.0 + fractionalDelay);

    reset();
}

void PairedOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (int pair = 0; pair < numPairs; ++pair)
        {
            std::fill (stage.upStates[pair].begin(), stage.upStates[pair].end(), Frame {});
            std::fill (stage.downStates[pair].begin(), stage.downStates[pair].end(), Frame {});
            stage.downDelay[pair] = Frame {};
            std::fill (stage.buffer[pair].begin(), stage.buffer[pair].end(), Frame {});
        }
    for (int pair = 0; pair < numPairs; ++pair)
    {
        thiranPrevious[pair] = Frame {};
        thiranOutput[pair] = Frame {};
        std::fill (native[pair].begin(), native[pair].end(), Frame {});
    }
    keyFollowsProgramme = true;
}

void PairedOversampler::processUp (const double* left, const double* right, const double* keyLeft,
                                   const double* keyRight, int numSamples) noexcept
{
    const bool keyIsProgramme = keyLeft == nullptr || keyRight == nullptr;
    if (! keyIsProgramme && keyFollowsProgramme)
        copyProgrammeStateToKey();

    upsamplePair (0, left, right, numSamples);
    if (keyIsProgramme && keyFollowsProgramme)
    {
        snapUpStates();
        return;
    }
    upsamplePair (1, keyIsProgramme ? left : keyLeft, keyIsProgramme ? right : keyRight, numSamples);
    snapUpStates();
    // Once the key's filters have forgotten the external key, they hold the programme's state bit
    // for bit and need not run while the key is the programme.
    keyFollowsProgramme = keyIsProgramme && keyStateMatchesProgramme();
}

void PairedOversampler::upsamplePair (int pair, const double* left, const double* right, int numSamples) noexcept
{
    auto& frames = native[pair];
    for (int i = 0; i < numSamples; ++i)
        frames[static_cast<size_t> (i)] = { left[i], right[i] };

    int length = numSamples;
    const Frame* input = frames.data();
    for (auto& stage : stages)
    {
        Frame* output = stage.buffer[pair].data();
        withKernel (stage.upCoefficients, stage.upStates[pair],
                    [&] (auto& kernel) { kernel.up (input, output, length); });
        input = output;
        length *= 2;
    }
}

void PairedOversampler::processDown (int numSamples) noexcept
{
    downsamplePair (0, numSamples);
    downsamplePair (1, numSamples);
    snapDownStates();
}

void PairedOversampler::downsamplePair (int pair, int numSamples) noexcept
{
    auto& frames = native[pair];
    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        Frame* output = s > 0 ? stages[s - 1].buffer[pair].data() : frames.data();
        const int length = numSamples << s;
        withKernel (stage.downCoefficients, stage.downStates[pair],
                    [&] (auto& kernel)
                    { kernel.down (stage.buffer[pair].data(), output, stage.downDelay[pair], length); });
    }

    // Integer latency: the Thiran allpass y[n] = x[n-1] + alpha (x[n] - y[n-1]).
    if (fractionalDelay > 0.0)
    {
        const TwoLanes alpha (thiranAlpha);
        TwoLanes previousIn = loadFrame (thiranPrevious[pair]);
        TwoLanes previousOut = loadFrame (thiranOutput[pair]);
        // Held apart from the vector, whose own pointer the stores below could otherwise overwrite.
        Frame* const output = frames.data();
        for (int i = 0; i < numSamples; ++i)
        {
            const TwoLanes x = loadFrame (output[i]);
            previousOut = previousIn + alpha * (x - previousOut);
            previousIn = x;
            storeFrame (output[i], previousOut);
        }
        storeFrame (thiranPrevious[pair], previousIn);
        storeFrame (thiranOutput[pair], previousOut);
    }
}

bool PairedOversampler::keyStateMatchesProgramme() const noexcept
{
    for (const auto& stage : stages)
        if (! sameBits (stage.upStates[0], stage.upStates[1]))
            return false;
    return true;
}

void PairedOversampler::copyProgrammeStateToKey() noexcept
{
    for (auto& stage : stages)
        stage.upStates[1] = stage.upStates[0];
}

void PairedOversampler::snapUpStates() noexcept
{
    for (auto& stage : stages)
        for (auto& states : stage.upStates)
            snap (states);
}

void PairedOversampler::snapDownStates() noexcept
{
    for (auto& stage : stages)
        for (auto& states : stage.downStates)
            snap (states);
}
