/*
 * Checks the engine's soft clip, noise generator and colour stage against worked numbers, and
 * checks that processing a whole stretch of recorded samples matches processing them one at a
 * time, bit for bit. Helpers build an engine at 44.1 kHz with the model and drive terms set
 * directly. A sample is first recorded into the engine's colour record and only then passed
 * through `applyColour`, so each call depends on that order. The stretch tests fill a
 * `ColourStretchRecord` slot by slot with `record`. The blend and saturation tests run over
 * `edgeSamples`: signed zeros, extreme magnitudes, infinities and NaN.
 */
#include "dsp/colour/ColourLanes.h"
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// One `softClip` call: the input, knee and ceiling, and the value it must return.
struct SoftClipCase
{
    double x, knee, ceiling, expected;
};

class SoftClipValues : public ::testing::TestWithParam<SoftClipCase>
{
};

TEST_P (SoftClipValues, MatchTheCurve)
{
    const auto& c = GetParam();
    // The tolerance of 1e-12 is tight enough that a curve with a different shape above the knee
    // fails on the cases past it.
    EXPECT_NEAR (TarnwickDSP::softClip (c.x, c.knee, c.ceiling), c.expected, 1.0e-12)
        << "softClip(" << c.x << ", " << c.knee << ", " << c.ceiling << ")";
}

// The expected output for input 2 with knee 1 and ceiling 1.22 is 1 + 0.22·tanh(1/0.22). Since
// 1/0.22 ≈ 4.545 and tanh(4.545) ≈ 0.99977, this is about 1.21995, just under the ceiling.
const double outputClipOfTwo = 1.0 + 0.22 * std::tanh (1.0 / 0.22);

// Inputs below the knee must come back unchanged. Far above it, 100 and -1e9 must land on ±1.58 to
// within 1e-12, and negative inputs mirror positive ones.
INSTANTIATE_TEST_SUITE_P (
    WorkedNumbers, SoftClipValues,
    ::testing::Values (SoftClipCase { 1.0, 1.0, 1.22, 1.0 }, SoftClipCase { 0.5, 1.0, 1.22, 0.5 },
                       SoftClipCase { -0.9, 1.0, 1.22, -0.9 }, SoftClipCase { 2.0, 1.0, 1.22, outputClipOfTwo },
                       SoftClipCase { -2.0, 1.0, 1.22, -outputClipOfTwo }, SoftClipCase { 100.0, 1.18, 1.58, 1.58 },
                       SoftClipCase { -1.0e9, 1.18, 1.58, -1.58 },
                       // Slope 1 where the curve leaves the straight line.
                       SoftClipCase { 1.18 + 1.0e-7, 1.18, 1.58, 1.18 + 1.0e-7 },
                       // A negative knee counts by its size; a ceiling below the knee sits just above it.
                       SoftClipCase { 0.9, -1.0, 1.22, 0.9 }, SoftClipCase { 50.0, 1.0, 0.5, 1.001 },
                       SoftClipCase { 0.0005, 0.0, 1.0, 0.0005 }));

// Infinities and NaN must give exactly zero, not the ceiling or a NaN.
TEST (SoftClip, NonFiniteInputGivesZero)
{
    for (const double x : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (TarnwickDSP::softClip (x, 1.18, 1.58), 0.0);
}

// Sweeps 4000 points from 0 to 40 and requires each output to be at most the ceiling and no
// smaller than the one before. Because `previous` starts at 0, the first output must also be
// non-negative.
TEST (SoftClip, StaysBelowTheCeilingAndKeepsOrder)
{
    double previous = 0.0;
    for (double x = 0.0; x < 40.0; x += 0.01)
    {
        const double y = TarnwickDSP::softClip (x, 1.08, 1.36);
        ASSERT_LE (y, 1.36);
        ASSERT_GE (y, previous);
        previous = y;
    }
}

// The stage reads what the feedback chain records of a sample for the engine's model, with the
// engine's drive and gain.
TarnwickDSP::StereoSample applySaturationAndColour (TarnwickDSP& engine, const CoreSample& sample)
{
    // `withModel` hands the lambda an object whose type carries the model as a constant `value`,
    // so the templated `recordColourInput` can be chosen from the runtime `styleIndex`.
    // `applyColour` then reads what was recorded.
    TarnwickDSP::withModel (engine.styleIndex,
                            [&] (auto model) { engine.recordColourInput<decltype (model)::value> (sample, 0); });
    return engine.applyColour();
}

// An engine prepared at 44.1 kHz (4x inside) with the model and drive terms the front end would derive.
std::unique_ptr<TarnwickDSP> engineForModel (int model, double drive)
{
    // Every field is written straight onto the engine after `prepare`, without going through a
    // setter.
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (44100.0, 512, false);
    engine->styleIndex = model;
    // A one-hot weight picks exactly the model being tested.
    engine->styleWeights = { model == 0 ? 1.0 : 0.0, model == 1 ? 1.0 : 0.0, model == 2 ? 1.0 : 0.0 };
    engine->driveAmount = drive;
    static constexpr double driveShape[] = { 0.58, 0.22, 0.18 };
    // The drive shape differs per model. For model 0 at drive 1, the argument is 1 + 0.58 = 1.58
    // and the norm is tanh(1.58).
    engine->driveTanhArg = 1.0 + drive * driveShape[model];
    engine->driveTanhNorm = std::tanh (engine->driveTanhArg);
    return engine;
}

// The level fields all equal |left|, so every detector sees a level that matches the left channel.
// All other fields keep their defaults.
CoreSample loudSample (double left, double right)
{
    CoreSample sample;
    sample.audioL = left;
    sample.audioR = right;
    sample.lowRms = sample.lowPeak = sample.totalRms = sample.bandLevel = std::abs (left);
    return sample;
}

// Starts from the fixed seed. One sample through model 2 must move the state to the stated value,
// while models 0 and 1 must leave the seed untouched.
TEST (NoiseGenerator, AdvancesTwoStepsPerSampleOnlyForTypeThree)
{
    constexpr std::uint32_t seed = 1831565813u;
    for (int model = 0; model < 3; ++model)
    {
        auto engine = engineForModel (model, 1.0);
        ASSERT_EQ (engine->colourState.prngState, seed);
        applySaturationAndColour (*engine, loudSample (0.3, -0.2));
        EXPECT_EQ (engine->colourState.prngState, model == 2 ? 2842671087u : seed) << "model " << model;
    }
}

// After ten samples have advanced the generator, `reset` must put the seed back.
TEST (NoiseGenerator, RestartsAfterReset)
{
    auto engine = engineForModel (2, 1.0);
    for (int i = 0; i < 10; ++i)
        applySaturationAndColour (*engine, loudSample (0.3, -0.2));
    engine->reset();
    EXPECT_EQ (engine->colourState.prngState, 1831565813u);
}

class SaturationPerModelAndDrive : public ::testing::TestWithParam<std::tuple<int, double>>
{
};

// For every model and drive, 4096 samples of an all-default sample must give outputs and removed
// deltas that are exactly zero, not merely small.
TEST_P (SaturationPerModelAndDrive, SilenceStaysExactlySilent)
{
    const auto [model, drive] = GetParam();
    auto engine = engineForModel (model, drive);
    for (int i = 0; i < 4096; ++i)
    {
        const auto out = applySaturationAndColour (*engine, CoreSample {});
        ASSERT_EQ (out.left, 0.0);
        ASSERT_EQ (out.right, 0.0);
        ASSERT_EQ (engine->colourState.deltaL, 0.0);
        ASSERT_EQ (engine->colourState.deltaR, 0.0);
    }
}

// After 176400 calls with a constant 0.25 on both channels, the output must be within 1e-6 of
// zero, so a constant offset does not pass through.
TEST_P (SaturationPerModelAndDrive, ConstantOffsetIsBlocked)
{
    const auto [model, drive] = GetParam();
    auto engine = engineForModel (model, drive);
    CoreSample offset;
    offset.audioL = offset.audioR = 0.25;
    for (int i = 0; i < 176400; ++i)
        applySaturationAndColour (*engine, offset);
    const auto out = applySaturationAndColour (*engine, offset);
    EXPECT_NEAR (out.left, 0.0, 1.0e-6);
    EXPECT_NEAR (out.right, 0.0, 1.0e-6);
}

// Three models times three drives gives nine runs of each test above.
INSTANTIATE_TEST_SUITE_P (AllTypes, SaturationPerModelAndDrive,
                          ::testing::Combine (::testing::Values (0, 1, 2), ::testing::Values (0.0, 0.5, 1.0)));

// Model index 1 is Type 2, so template and index numbers count from zero while the names count
// from one.
TEST (ListenSignal, IsWhatTheGainRemoved)
{
    // Type 2 without drive leaves the signal unshaped before the gain, so the removed part is x (1 - g).
    auto engine = engineForModel (1, 0.0);
    // With gain 0.25, left 0.4 keeps 0.1, so 0.3 is removed. Right -0.2 keeps -0.05, so -0.15 is
    // removed.
    engine->finalGain.gainApplied = 0.25;
    applySaturationAndColour (*engine, loudSample (0.4, -0.2));
    EXPECT_DOUBLE_EQ (engine->colourState.deltaL, 0.4 - 0.4 * 0.25);
    EXPECT_DOUBLE_EQ (engine->colourState.deltaR, -0.2 + 0.2 * 0.25);
}

// The saturation of a left sample of `x` (the right -x), with the engine's drive.
template <int Model>
double saturateLeft (const TarnwickDSP& engine, double x)
{
    // Each drive term fills both lanes.
    const auto both = [] (double value) { return TwoLanes (value); };
    const colourlanes::DriveLanes drive { both (engine.driveAmount), both (engine.driveTanhArg),
                                          both (engine.driveTanhNorm) };
    // The lanes hold (x, -x) and `first()` returns the left lane's result.
    return colourlanes::saturate<Model> (TwoLanes (x, -x), drive).first();
}

TEST (Saturation, TypeOneShapesEvenWithoutDrive)
{
    // Type 1's saturation mix is smoothstep(0.04) at drive 0: small but not zero.
    auto typeOne = engineForModel (0, 0.0);
    auto typeTwo = engineForModel (1, 0.0);
    // Model index 1 at drive 0 must return 0.8 exactly.
    EXPECT_EQ (saturateLeft<1> (*typeTwo, 0.8), 0.8);
    // Model index 0 must change 0.8, but by less than 0.01.
    EXPECT_NE (saturateLeft<0> (*typeOne, 0.8), 0.8);
    EXPECT_NEAR (saturateLeft<0> (*typeOne, 0.8), 0.8, 0.01);
}
// Every value the colour stage may read of one sample.
struct ColourInput
{
    // One field for each array of `ColourStretchRecord` that `record` fills.
    bool externalKey = false;
    double audioL = 0.0, audioR = 0.0, gain = 1.0, finalReductionDb = 0.0;
    double drive = 0.0, driveTanhArg = 1.0, driveTanhNorm = 0.0;
    double lowRms = 0.0, lowPeak = 0.0, bandLevel = 0.0, totalRms = 0.0, crest = 0.0, punch = 0.0, burst = 0.0,
           keyWeight = 0.0, keyRatio = 0.0, gainDrop = 0.0, bandExcess = 0.0, gainMotion = 0.0;
};

// Writes one input into position `slot` of every record array. The key flag is stored as 1.0 or
// 0.0.
void record (const ColourInput& c, int slot, TarnwickDSP::ColourStretchRecord& r)
{
    r.externalKey[slot] = c.externalKey ? 1.0 : 0.0;
    r.audioL[slot] = c.audioL;
    r.audioR[slot] = c.audioR;
    r.gain[slot] = c.gain;
    r.finalReductionDb[slot] = c.finalReductionDb;
    r.drive[slot] = c.drive;
    r.driveTanhArg[slot] = c.driveTanhArg;
    r.driveTanhNorm[slot] = c.driveTanhNorm;
    r.lowRms[slot] = c.lowRms;
    r.lowPeak[slot] = c.lowPeak;
    r.bandLevel[slot] = c.bandLevel;
    r.totalRms[slot] = c.totalRms;
    r.crest[slot] = c.crest;
    r.punch[slot] = c.punch;
    r.burst[slot] = c.burst;
    r.keyWeight[slot] = c.keyWeight;
    r.keyRatio[slot] = c.keyRatio;
    r.gainDrop[slot] = c.gainDrop;
    r.bandExcess[slot] = c.bandExcess;
    r.gainMotion[slot] = c.gainMotion;
}

// Random inputs as the chain records them: loud enough to reach the clips now and then, with the
// drive changing per host sample and the key switching between the programme and an external one.
std::vector<ColourInput> randomColourInputs (int count, int seed)
{
    // A fixed seed makes the inputs the same on every run.
    juce::Random random (seed);
    const auto between = [&random] (double low, double high) { return low + (high - low) * random.nextDouble(); };
    std::vector<ColourInput> inputs (static_cast<size_t> (count));
    ColourInput hostSample;
    for (int i = 0; i < count; ++i)
    {
        // Groups of four inputs share drive and key, matching drive and key changing once per host
        // sample.
        if (i % 4 == 0)
        {
            // About one group in five gets zero drive. The tanh argument here uses 0.4·drive, not
            // the per-model shapes.
            hostSample.drive = random.nextInt (5) == 0 ? 0.0 : between (0.0, 1.0);
            hostSample.driveTanhArg = 1.0 + 0.4 * hostSample.drive;
            hostSample.driveTanhNorm = std::tanh (hostSample.driveTanhArg);
            // About one group in three takes an external key.
            hostSample.externalKey = random.nextInt (3) == 0;
        }
        auto& c = inputs[static_cast<size_t> (i)];
        c = hostSample;
        // Audio within ±1.6 sometimes exceeds unity, so the clips are reached now and then.
        c.audioL = between (-1.6, 1.6);
        c.audioR = between (-1.6, 1.6);
        c.gain = between (0.02, 1.0);
        c.finalReductionDb = between (-1.0, 14.0);
        c.lowRms = between (0.0, 0.8);
        c.lowPeak = between (0.0, 1.2);
        c.bandLevel = between (0.0, 1.0);
        c.totalRms = between (0.0, 0.8);
        c.crest = between (0.0, 1.0);
        c.punch = between (0.0, 1.0);
        c.burst = between (0.0, 1.0);
        c.keyWeight = between (0.0, 1.0);
        c.keyRatio = between (0.0, 2.0);
        c.gainDrop = between (0.0, 0.05);
        c.bandExcess = between (0.0, 2.0);
        c.gainMotion = between (0.0, 0.3);
    }
    return inputs;
}

// Comparing raw bits tells -0.0 from 0.0 and lets NaNs match exactly, which `==` cannot do.
std::uint64_t bitsOf (double x)
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The colour stage over stretches of any length, the longest included, gives every bit that one
// sample at a time gives, and leaves the same state behind.
TEST (ColourStretch, EqualsOneSampleAtATime)
{
    const auto inputs = randomColourInputs (400, 7);
    for (int model = 0; model < 3; ++model)
    {
        for (const bool lookAhead : { false, true })
        {
            // Both engines start alike. Each sample's drive then comes from the record rather than
            // from these engine fields.
            auto stretched = engineForModel (model, 0.0);
            auto single = engineForModel (model, 0.0);
            stretched->lookAheadEnabled = single->lookAheadEnabled = lookAhead;
            std::vector<PairedOversampler::Frame> wet (inputs.size()), removed (inputs.size());
            auto stretch = std::make_unique<TarnwickDSP::ColourStretchRecord>();
            // The lengths repeat in a cycle: the maximum first, then short and odd lengths. Each
            // count is capped by the inputs left, so the last stretch may be shorter.
            const int lengths[] = { TarnwickDSP::maxColourStretch, 1, 2, 37, 5, 64, 13, 63 };
            size_t start = 0;
            for (int k = 0; start < inputs.size(); ++k)
            {
                const auto count =
                    std::min (static_cast<size_t> (lengths[static_cast<size_t> (k) % std::size (lengths)]),
                              inputs.size() - start);
                // Every stretch refills the record from slot 0.
                for (size_t i = 0; i < count; ++i)
                    record (inputs[start + i], static_cast<int> (i), *stretch);
                // Outputs land at `start`, so `wet` and `removed` line up with `inputs` index for
                // index.
                stretched->runColourStretch (*stretch, static_cast<int> (count), &wet[start], &removed[start]);
                start += count;
            }
            for (size_t i = 0; i < inputs.size(); ++i)
            {
                // The reference engine records each input in slot 0 and colours it alone.
                record (inputs[i], 0, single->colourRecord);
                const auto out = single->applyColour();
                ASSERT_EQ (bitsOf (wet[i].left), bitsOf (out.left)) << "model " << model << ", sample " << i;
                ASSERT_EQ (bitsOf (wet[i].right), bitsOf (out.right)) << "model " << model << ", sample " << i;
                ASSERT_EQ (bitsOf (removed[i].left), bitsOf (single->colourState.deltaL)) << "model " << model;
                ASSERT_EQ (bitsOf (removed[i].right), bitsOf (single->colourState.deltaR)) << "model " << model;
            }
            // Beyond the outputs, the state left behind must match bit for bit, including the
            // generator state.
            const auto a = stretched->colourState.values();
            const auto b = single->colourState.values();
            for (size_t v = 0; v < a.size(); ++v)
                EXPECT_EQ (bitsOf (a[v]), bitsOf (b[v])) << "model " << model << ", state value " << v;
            EXPECT_EQ (stretched->colourState.prngState, single->colourState.prngState);
        }
    }
}
// Edge values for the blend of none: zeros of both signs, the smallest and largest magnitudes,
// infinities and NaN.
const double edgeSamples[] = { 0.0,
                               -0.0,
                               std::numeric_limits<double>::denorm_min(),
                               -1.0e-300,
                               0.5,
                               -0.7,
                               3.0,
                               1.0e300,
                               -std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN() };

// Where the test says a sample is kept, x + 0 (y - x) gives x's bits for every y near it, whatever the
// zero's sign; every finite sample but zero is kept.
TEST (BlendOfNone, KeepsOnlySamplesTheBlendLeavesAlone)
{
    // Both signed zeros and large values are used, so the blend is tried toward targets near and
    // far.
    const double others[] = { 0.0, -0.0, 1.0, -1.0, 1.0e8, -1.0e8 };
    for (const double x : edgeSamples)
    {
        // Both lanes hold x, so `all()` reports whether x is kept.
        const bool kept = colourlanes::keptByBlendOfNone (TwoLanes (x)).all();
        EXPECT_EQ (kept, std::isfinite (x) && x != 0.0) << x;
        if (! kept)
            continue;
        for (const double y : others)
            for (const double zero : { 0.0, -0.0 })
                EXPECT_EQ (bitsOf (x + zero * (y - x)), bitsOf (x)) << x << " toward " << y;
    }
}

// Without drive, Types 2 and 3 let the samples the blend keeps past the saturation's tanh: every
// sample still gets the full formula's bits.
template <int Model>
void expectSaturationWithoutDriveAsTheFormula()
{
    // Twelve edge samples, one per record slot.
    constexpr int count = static_cast<int> (std::size (edgeSamples));
    constexpr double gain = 0.5;
    auto stretch = std::make_unique<TarnwickDSP::ColourStretchRecord>();
    for (int i = 0; i < count; ++i)
    {
        ColourInput c;
        c.audioL = edgeSamples[i];
        // The right channel is offset by five, so sample 0 pairs 0.0 on the left with -0.7 on the
        // right, and no pair repeats one value on both sides.
        c.audioR = edgeSamples[(i + 5) % count];
        c.gain = gain;
        // Zero drive with argument 1 and norm tanh(1) matches the reference drive below.
        c.driveTanhNorm = std::tanh (c.driveTanhArg);
        record (c, i, *stretch);
    }
    LaneArray<TarnwickDSP::maxColourStretch> outL, outR;
    std::vector<PairedOversampler::Frame> removed (static_cast<size_t> (count));
    using Layout = colourlanes::TwoSamples;
    // Each call covers `Layout::step` samples starting at `i`, with `count` passed along for the
    // final group.
    for (int i = 0; i < count; i += Layout::step)
        colourlanes::saturateAndApplyGain<Model, Layout, false> (Layout::sample (*stretch, i), i, count, outL, outR,
                                                                 removed.data());

    // The reference drive terms: drive 0, argument 1 and norm tanh(1) in both lanes.
    const colourlanes::DriveLanes drive { TwoLanes(), TwoLanes (1.0), TwoLanes (std::tanh (1.0)) };
    for (int i = 0; i < count; ++i)
    {
        const TwoLanes saturated =
            colourlanes::saturate<Model> (TwoLanes (stretch->audioL[i], stretch->audioR[i]), drive);
        // The expected output is the saturated value scaled by the gain of 0.5, and the removed
        // part is what the gain took from it.
        const TwoLanes out = saturated * TwoLanes (gain);
        const TwoLanes taken = saturated - out;
        EXPECT_EQ (bitsOf (outL[i]), bitsOf (out.first())) << "model " << Model << ", sample " << i;
        EXPECT_EQ (bitsOf (outR[i]), bitsOf (out.second())) << "model " << Model << ", sample " << i;
        EXPECT_EQ (bitsOf (removed[static_cast<size_t> (i)].left), bitsOf (taken.first())) << "model " << Model;
        EXPECT_EQ (bitsOf (removed[static_cast<size_t> (i)].right), bitsOf (taken.second())) << "model " << Model;
    }
}

TEST (Saturation, WithoutDriveTypesTwoAndThreeGiveTheFormulasBits)
{
    // Template arguments 1 and 2 are Types 2 and 3.
    expectSaturationWithoutDriveAsTheFormula<1>();
    expectSaturationWithoutDriveAsTheFormula<2>();
}
} // namespace
