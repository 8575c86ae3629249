/*
 * Tests the soft clipper's curve and the engine's saturation and colour stage. softClip is checked
 * against worked values, for zero on non-finite input, and for output that stays under the ceiling
 * and never falls as input rises. The colour stage is driven through recordColourInput and
 * applyColour on engines set up per model and drive. Those tests check the noise generator's
 * state, exact silence, removal of a constant offset and the removed signal used for listening.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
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
    // The tolerance of 1e-12 leaves room only for rounding, not for a different curve.
    EXPECT_NEAR (TarnwickDSP::softClip (c.x, c.knee, c.ceiling), c.expected, 1.0e-12)
        << "softClip(" << c.x << ", " << c.knee << ", " << c.ceiling << ")";
}

// Above the knee the excess is squashed by tanh over the gap to the ceiling: for x = 2, knee 1,
// ceiling 1.22 the result is 1 + 0.22 tanh(1 / 0.22), about 1.21995, just under the ceiling.
const double outputClipOfTwo = 1.0 + 0.22 * std::tanh (1.0 / 0.22);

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

TEST (SoftClip, NonFiniteInputGivesZero)
{
    for (const double x : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (TarnwickDSP::softClip (x, 1.18, 1.58), 0.0);
}

// Sweeping 0 to 40 in steps of 0.01, every output stays at or under the 1.36 ceiling and never
// falls below the one before.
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

// The stage reads what the feedback chain records of a sample, with the engine's drive and gain.
ColourInput colourInputOf (const TarnwickDSP& engine, const CoreSample& sample = {})
{
    ColourInput colour;
    engine.recordColourInput (sample, colour);
    return colour;
}

TarnwickDSP::StereoSample applySaturationAndColour (TarnwickDSP& engine, const CoreSample& sample)
{
    return engine.applyColour (colourInputOf (engine, sample));
}

// An engine prepared at 44.1 kHz (4x inside) with the model and drive terms the front end would derive.
std::unique_ptr<TarnwickDSP> engineForModel (int model, double drive)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (44100.0, 512, false);
    engine->styleIndex = model;
    engine->styleWeights = { model == 0 ? 1.0 : 0.0, model == 1 ? 1.0 : 0.0, model == 2 ? 1.0 : 0.0 };
    engine->driveAmount = drive;
    static constexpr double driveShape[] = { 0.58, 0.22, 0.18 };
    engine->driveTanhArg = 1.0 + drive * driveShape[model];
    engine->driveTanhNorm = std::tanh (engine->driveTanhArg);
    return engine;
}

CoreSample loudSample (double left, double right)
{
    CoreSample sample;
    sample.audioL = left;
    sample.audioR = right;
    // Every level the stage reads is set to the left sample's magnitude, so the stage sees a loud
    // signal.
    sample.lowRms = sample.lowPeak = sample.totalRms = sample.bandLevel = std::abs (left);
    return sample;
}

TEST (NoiseGenerator, AdvancesTwoStepsPerSampleOnlyForTypeThree)
{
    constexpr std::uint32_t seed = 1831565813u;
    for (int model = 0; model < 3; ++model)
    {
        auto engine = engineForModel (model, 1.0);
        // Each freshly prepared engine starts the generator from this seed; only model index 2
        // moves it after one sample.
        ASSERT_EQ (engine->colourState.prngState, seed);
        applySaturationAndColour (*engine, loudSample (0.3, -0.2));
        EXPECT_EQ (engine->colourState.prngState, model == 2 ? 2842671087u : seed) << "model " << model;
    }
}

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

TEST_P (SaturationPerModelAndDrive, SilenceStaysExactlySilent)
{
    const auto [model, drive] = GetParam();
    auto engine = engineForModel (model, drive);
    for (int i = 0; i < 4096; ++i)
    {
        // Zero in must give exactly zero out and zero removed signal on every one of 4096 samples,
        // for every model and drive.
        const auto out = applySaturationAndColour (*engine, CoreSample {});
        ASSERT_EQ (out.left, 0.0);
        ASSERT_EQ (out.right, 0.0);
        ASSERT_EQ (engine->deltaL, 0.0);
        ASSERT_EQ (engine->deltaR, 0.0);
    }
}

TEST_P (SaturationPerModelAndDrive, ConstantOffsetIsBlocked)
{
    const auto [model, drive] = GetParam();
    auto engine = engineForModel (model, drive);
    CoreSample offset;
    offset.audioL = offset.audioR = 0.25;
    // 176400 samples is one second at the 4x internal rate used at 44.1 kHz, long enough for the
    // constant 0.25 to be blocked to within 1e-6.
    for (int i = 0; i < 176400; ++i)
        applySaturationAndColour (*engine, offset);
    const auto out = applySaturationAndColour (*engine, offset);
    EXPECT_NEAR (out.left, 0.0, 1.0e-6);
    EXPECT_NEAR (out.right, 0.0, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (AllTypes, SaturationPerModelAndDrive,
                          ::testing::Combine (::testing::Values (0, 1, 2), ::testing::Values (0.0, 0.5, 1.0)));

TEST (ListenSignal, IsWhatTheGainRemoved)
{
    // Type 2 without drive leaves the signal unshaped before the gain, so the removed part is x (1 - g).
    auto engine = engineForModel (1, 0.0);
    // With gain 0.25 the removed part is 0.4 x 0.75 = 0.3 on the left and -0.2 x 0.75 = -0.15 on
    // the right.
    engine->gainApplied = 0.25;
    applySaturationAndColour (*engine, loudSample (0.4, -0.2));
    EXPECT_DOUBLE_EQ (engine->deltaL, 0.4 - 0.4 * 0.25);
    EXPECT_DOUBLE_EQ (engine->deltaR, -0.2 + 0.2 * 0.25);
}

TEST (Saturation, TypeOneShapesEvenWithoutDrive)
{
    // Type 1's saturation mix is smoothstep(0.04) at drive 0: small but not zero.
    auto typeOne = engineForModel (0, 0.0);
    auto typeTwo = engineForModel (1, 0.0);
    // Type 2 at zero drive returns 0.8 exactly, while Type 1 moves it, but by less than 0.01.
    EXPECT_EQ (typeTwo->saturate<1> ({ 0.8, -0.8 }, colourInputOf (*typeTwo)).left, 0.8);
    EXPECT_NE (typeOne->saturate<0> ({ 0.8, -0.8 }, colourInputOf (*typeOne)).left, 0.8);
    EXPECT_NEAR (typeOne->saturate<0> ({ 0.8, -0.8 }, colourInputOf (*typeOne)).left, 0.8, 0.01);
}
} // namespace
