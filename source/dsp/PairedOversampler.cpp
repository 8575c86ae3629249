/*
 * Raises two stereo pairs (0 and 1) to 2^stages times the native rate through a cascade of
 * half-band polyphase allpass stages, and brings two pairs back down through the same stages in
 * reverse. Each stage keeps, per pair, separate upsampling and downsampling allpass states and one
 * buffer that holds that stage's upsampled output. processUp fills the buffers and processDown
 * reads the top stage's buffer and reuses the lower buffers as it descends. The constructor
 * measures the latency of every stage and rounds the total to whole native samples with a Thiran
 * allpass on the final output. Pair 1's upsampler is skipped while it would only repeat pair 0 bit
 * for bit.
 */
#include "dsp/PairedOversampler.h"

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
    // Each path's transfer function is built as a numerator and a denominator polynomial, both
    // starting from the constant 1.
    Polynomial numerator1 ({ 1.0 }), denominator1 ({ 1.0 }), numerator2 ({ 1.0 }), denominator2 ({ 1.0 });
    const auto multiplyIn = [] (const auto& path, Polynomial& numerator, Polynomial& denominator)
    {
        for (auto* section : path)
        {
            const auto* c = section->getRawCoefficients();
            // The raw coefficients hold the numerator terms and then the denominator terms without
            // the leading 1 of the normalised denominator: three values for a first-order section
            // and five for a second-order one.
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

    // The two rational paths are added as N1/D1 + N2/D2 = (N1 D2 + N2 D1) / (D1 D2). The sum is
    // not halved, which leaves the phase, the only thing measured from it, unchanged.
    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<double> coefficients;
    coefficients.coefficients.clear();
    // Dividing by the leading denominator term makes the stored denominator start at 1, the layout
    // the Coefficients object expects.
    const double inversion = 1.0 / denominator[0];
    for (int i = 0; i <= numerator.getOrder(); ++i)
        coefficients.coefficients.add (numerator[i] * inversion);
    for (int i = 1; i <= denominator.getOrder(); ++i)
        coefficients.coefficients.add (denominator[i] * inversion);
    return coefficients;
}

double latencyOf (const Structure& structure)
{
    // The phase delay at a very low frequency stands in for the group delay. With a sample rate of
    // 1, frequency is in cycles per sample, so -phase / (2 pi f) comes out in samples at the rate
    // the filter runs at.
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
    // Starting at 1 skips the delayed path's leading unit delay, which is applied separately by
    // the one-frame delay in downsamplePair and by the even/odd output split in upsamplePair.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return coefficients;
}

using Frame = PairedOversampler::Frame;

// Loads left into the low lane and right into the high lane. This requires Frame to keep the two
// doubles adjacent and 16-byte aligned, as _mm_load_pd and _mm_store_pd demand.
inline __m128d loadFrame (const Frame& frame) noexcept
{
    return _mm_load_pd (&frame.left);
}

inline void storeFrame (Frame& frame, __m128d value) noexcept
{
    _mm_store_pd (&frame.left, value);
}

// One first-order allpass section of a path: y = a x + s, s = x - a y.
inline __m128d allpass (__m128d input, double coefficient, Frame& state) noexcept
{
    const __m128d alpha = _mm_set1_pd (coefficient);
    // Both channels run in parallel with the same coefficient, each lane keeping its own state.
    const __m128d output = _mm_add_pd (_mm_mul_pd (alpha, input), loadFrame (state));
    storeFrame (state, _mm_sub_pd (input, _mm_mul_pd (alpha, output)));
    return output;
}

inline __m128d runPath (__m128d input, const double* coefficients, Frame* states, int begin, int end) noexcept
{
    // Coefficient n always pairs with state n. The direct path uses the range [0, directStages)
    // and the delayed path uses [directStages, end), so the two paths never share a state.
    for (int n = begin; n < end; ++n)
        input = allpass (input, coefficients[n], states[n]);
    return input;
}

// Flushes near-zero filter memories to zero so that decaying tails do not linger as denormals.
void snap (std::vector<Frame>& states) noexcept
{
    for (auto& state : states)
    {
        juce::dsp::util::snapToZero (state.left);
        juce::dsp::util::snapToZero (state.right);
    }
}

// Compares raw bytes, so +0.0 and -0.0 count as different. Both vectors always have the same size
// because each stage assigns both pairs the same coefficient count.
bool sameBits (const std::vector<Frame>& a, const std::vector<Frame>& b) noexcept
{
    return std::memcmp (a.data(), b.data(), a.size() * sizeof (Frame)) == 0;
}
} // namespace

PairedOversampler::PairedOversampler (int numStages, int maximumNativeBlock)
{
    int stageLength = maximumNativeBlock;
    int order = 1;
    for (int n = 0; n < numStages; ++n)
    {
        // The maximum-quality design, in single precision first as the library takes it.
        const float transitionUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        // Stage 0 gets half the transition width, and each later stage relaxes the stopband by 10
        // dB. For example, stage 0 upsamples with transition 0.05 and -90 dB, and stage 1 with
        // transition 0.10 and -80 dB.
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
        // The direct path takes the larger half of the sections: 5 coefficients give 3 direct and
        // 2 delayed, and 4 give 2 and 2.
        stage.upDirectStages =
            static_cast<int> (stage.upCoefficients.size()) - static_cast<int> (stage.upCoefficients.size()) / 2;
        stage.downDirectStages =
            static_cast<int> (stage.downCoefficients.size()) - static_cast<int> (stage.downCoefficients.size()) / 2;
        stage.latency = latencyOf (up);
        stage.latency += latencyOf (down);

        // The buffer of stage n holds maximumNativeBlock * 2^(n+1) frames, which is that stage's
        // full upsampled output.
        stageLength *= 2;
        for (int pair = 0; pair < numPairs; ++pair)
        {
            stage.upStates[pair].assign (stage.upCoefficients.size(), Frame {});
            stage.downStates[pair].assign (stage.downCoefficients.size(), Frame {});
            stage.buffer[pair].assign (static_cast<size_t> (stageLength), Frame {});
        }

        order *= 2;
        // Stage latency is measured in samples at that stage's output rate, 2^(n+1) times native,
        // so dividing by order converts it to native samples. For example, 6 samples at 2x adds 3.
        latency += stage.latency / static_cast<double> (order);
        stages.push_back (std::move (stage));
    }

    // Integer latency: a Thiran allpass delays the output by the fraction missing to the next whole
    // sample, lengthened by one where the fraction alone would be too short for the allpass.
    fractionalDelay = 1.0 - (latency - std::floor (latency));
    // For a latency of 3.3, the fraction is 0.7 and the total becomes 4.0. For 3.8, the fraction
    // 0.2 lies under 0.618, so it grows to 1.2 and the total becomes 5.0. A latency that is
    // already whole gets no Thiran delay.
    if (fractionalDelay == 1.0)
        fractionalDelay = 0.0;
    else if (fractionalDelay < 0.618)
        fractionalDelay += 1.0;
    latency += fractionalDelay;
    // The delay lies in [0.618, 1.618): the library's delay line then reads with no whole-sample
    // part and the whole delay as the fraction.
    thiranAlpha = (1.0 - fractionalDelay) / (1.0 + fractionalDelay);

    // A new oversampler starts from silence, with the key following the programme.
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
    }
    // With the key marked as following the programme, the next processUp that has no external key
    // skips pair 1.
    keyFollowsProgramme = true;
}

void PairedOversampler::processUp (const double* left, const double* right, const double* keyLeft,
                                   const double* keyRight, int numSamples) noexcept
{
    // A key counts as external only when both of its pointers are non-null.
    const bool keyIsProgramme = keyLeft == nullptr || keyRight == nullptr;
    // While pair 1 was skipped, its states went stale. Copying pair 0's states gives the external
    // key filters the history they would have had if they had kept running on the programme.
    if (! keyIsProgramme && keyFollowsProgramme)
        copyProgrammeStateToKey();

    upsamplePair (0, left, right, numSamples);
    // Pair 1's states and buffers are left untouched here.
    if (keyIsProgramme && keyFollowsProgramme)
    {
        snapUpStates();
        return;
    }
    // When the key has just returned to the programme, pair 1 runs on the programme so its states
    // can converge to pair 0's before it is skipped.
    upsamplePair (1, keyIsProgramme ? left : keyLeft, keyIsProgramme ? right : keyRight, numSamples);
    snapUpStates();
    // Once the key's filters have forgotten the external key, they hold the programme's state bit
    // for bit and need not run while the key is the programme.
    keyFollowsProgramme = keyIsProgramme && keyStateMatchesProgramme();
}

// Stage 0 reads the caller's two channel arrays and every later stage reads the previous stage's
// buffer. Each input frame produces two output frames, the direct path at the even index and the
// delayed path at the odd index, so the length doubles per stage.
void PairedOversampler::upsamplePair (int pair, const double* left, const double* right, int numSamples) noexcept
{
    int length = numSamples;
    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const double* coefficients = stage.upCoefficients.data();
        const int numCoefficients = static_cast<int> (stage.upCoefficients.size());
        Frame* states = stage.upStates[pair].data();
        Frame* output = stage.buffer[pair].data();
        const Frame* input = s > 0 ? stages[s - 1].buffer[pair].data() : nullptr;

        for (int i = 0; i < length; ++i)
        {
            // _mm_set_pd takes the high lane first, so left lands in the low lane, matching Frame.
            const __m128d x = input != nullptr ? loadFrame (input[i]) : _mm_set_pd (right[i], left[i]);
            storeFrame (output[2 * i], runPath (x, coefficients, states, 0, stage.upDirectStages));
            storeFrame (output[2 * i + 1], runPath (x, coefficients, states, stage.upDirectStages, numCoefficients));
        }
        length *= 2;
    }
}

void PairedOversampler::processDown (double* wetLeft, double* wetRight, double* removedLeft, double* removedRight,
                                     int numSamples) noexcept
{
    // Both pairs always run on the way down, whatever processUp did with the key.
    downsamplePair (0, wetLeft, wetRight, numSamples);
    downsamplePair (1, removedLeft, removedRight, numSamples);
    snapDownStates();
}

void PairedOversampler::downsamplePair (int pair, double* left, double* right, int numSamples) noexcept
{
    const int numStages = static_cast<int> (stages.size());
    // Runs from the top stage down. Stage s reads its own buffer and writes half as many frames
    // into stage s-1's buffer, which it reuses, and stage 0 writes to the caller's arrays.
    for (int s = numStages - 1; s >= 0; --s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        const double* coefficients = stage.downCoefficients.data();
        const int numCoefficients = static_cast<int> (stage.downCoefficients.size());
        Frame* states = stage.downStates[pair].data();
        const Frame* input = stage.buffer[pair].data();
        Frame* output = s > 0 ? stages[static_cast<size_t> (s - 1)].buffer[pair].data() : nullptr;
        // Output frame count at this stage: with two stages and 64 native samples, stage 1 reads
        // 256 frames and writes 128, then stage 0 reads those 128 and writes 64.
        const int length = numSamples << s;
        // Recursive state is held in registers during the loop and written back afterwards. The
        // Thiran state is loaded for every stage but used and stored only at stage 0.
        __m128d delay = loadFrame (stage.downDelay[pair]);
        __m128d thiranIn = loadFrame (thiranPrevious[pair]);
        __m128d thiranOut = loadFrame (thiranOutput[pair]);

        for (int i = 0; i < length; ++i)
        {
            const __m128d direct = runPath (loadFrame (input[2 * i]), coefficients, states, 0, stage.downDirectStages);
            const __m128d delayed =
                runPath (loadFrame (input[2 * i + 1]), coefficients, states, stage.downDirectStages, numCoefficients);
            // The current direct output is added to the previous frame's delayed output, which is
            // the delayed branch's unit delay. Halving the sum gives the half-band average.
            __m128d y = _mm_mul_pd (_mm_add_pd (delay, direct), _mm_set1_pd (0.5));
            delay = delayed;

            if (output != nullptr)
            {
                storeFrame (output[i], y);
                continue;
            }
            // A fractional delay of 0 means the latency is already whole, so the output passes
            // without the Thiran filter.
            if (fractionalDelay > 0.0)
            {
                // Thiran: y[n] = x[n-1] + alpha (x[n] - y[n-1]).
                thiranOut = _mm_add_pd (thiranIn, _mm_mul_pd (_mm_set1_pd (thiranAlpha), _mm_sub_pd (y, thiranOut)));
                thiranIn = y;
                y = thiranOut;
            }
            // The low lane goes to left and the high lane to right.
            _mm_storel_pd (left + i, y);
            _mm_storeh_pd (right + i, y);
        }
        storeFrame (stage.downDelay[pair], delay);
        if (output == nullptr)
        {
            storeFrame (thiranPrevious[pair], thiranIn);
            storeFrame (thiranOutput[pair], thiranOut);
        }
    }
}

// Only the upsampling states decide whether pair 1 may be skipped.
bool PairedOversampler::keyStateMatchesProgramme() const noexcept
{
    for (const auto& stage : stages)
        if (! sameBits (stage.upStates[0], stage.upStates[1]))
            return false;
    return true;
}

// Vector assignment copies the states, and the sizes already match.
void PairedOversampler::copyProgrammeStateToKey() noexcept
{
    for (auto& stage : stages)
        stage.upStates[1] = stage.upStates[0];
}

// Snapping happens once per block on both pairs, after the whole cascade has run.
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
