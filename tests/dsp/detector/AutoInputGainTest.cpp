#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

namespace
{
struct TrimCase
{
    int model;
    double levelDb;
    double grDb;
    double expected;
};

TEST (ModelAutoTrimTarget, MatchesTheWorkedPoints)
{
    const TrimCase cases[] = {
        { 0, -16.0, 1.35, 0.0 },                       // at the model's voicing
        { 0, -10.0, 1.35, 0.69 },                      // 6 dB hot: 0.115 x 6
        { 1, -70.0, 9.0, 0.0 },                        // below -62 dB nothing is estimated
        { 2, -30.0, 4.0, -2.924 },                     // 13.6 dB cold: 0.215 x -13.6
        { 0, 10.0, 24.0, 3.1 },                        // model 0's ceiling
        { 1, -61.0, 0.0, -4.25 + 0.28 * (0.0 - 2.8) }, // level term at its floor
        { 7, -30.0, 4.0, -2.924 },                     // the model index is clamped
        { -3, -10.0, 1.35, 0.69 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (TarnwickDSP::computeModelAutoTrimTarget (c.model, c.levelDb, c.grDb), c.expected, 1.0e-9)
            << "model " << c.model << " level " << c.levelDb << " gr " << c.grDb;
}
} // namespace

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Type 1, filter Off, the automatic input gain on from the start.
std::unique_ptr<TarnwickDSP> autoGainEngine()
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (rate, block, false);
    engine->setScHPF (0.0);
    engine->setStyle (0.0);
    engine->setAutoInput (true);
    return engine;
}

// Feeds a sine of the given RMS (or silence) for the given time, continuing its phase.
struct SineFeeder
{
    double rmsDb = -30.0;
    long long position = 0;

    void run (TarnwickDSP& engine, double seconds, bool silent = false)
    {
        const double amplitude = silent ? 0.0 : std::sqrt (2.0) * std::pow (10.0, rmsDb / 20.0);
        std::vector<double> in (block), outL (block), outR (block);
        const auto blocks = static_cast<int> (seconds * rate / block);
        for (int b = 0; b < blocks; ++b)
        {
            for (auto& x : in)
                x = amplitude *
                    std::sin (2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double> (position++) / rate);
            engine.processBlockTyped<double> (in.data(), in.data(), nullptr, nullptr, outL.data(), outR.data(), block,
                                              false);
        }
    }
};

TEST (AutoInputGain, SettlesOnTheModelsTargetForAQuietSine)
{
    auto engine = autoGainEngine();
    SineFeeder feeder;
    feeder.run (*engine, 20.0);

    // Model 0 aims at -15.5 dBFS RMS: a -30 dBFS sine wants 14.5 dB, well under its peak ceiling.
    EXPECT_NEAR (engine->autoInputGain.autoTrimTargetDb[0], -15.5 - -30.0, 0.3);
    EXPECT_NEAR (engine->autoInputGain.autoGainDb,
                 engine->autoInputGain.autoTrimTargetDb[0] + engine->autoInputGain.autoTrimCorrectionDb[0], 0.3);
    EXPECT_EQ (engine->autoInputGain.autoInputWeight, 1.0);
    EXPECT_EQ (engine->autoInputGain.autoGainAppliedDb, engine->autoInputGain.autoGainDb);
    EXPECT_NEAR (engine->autoInputGain.autoGainLinear, std::pow (10.0, engine->autoInputGain.autoGainDb / 20.0),
                 1.0e-12);
}

TEST (AutoInputGain, DigitalSilenceHoldsTheGain)
{
    auto fresh = autoGainEngine();
    SineFeeder silence;
    silence.run (*fresh, 5.0, true);
    EXPECT_EQ (fresh->autoInputGain.autoGainDb, 0.0);
    EXPECT_EQ (fresh->autoInputGain.autoGainLinear, 1.0);

    auto settled = autoGainEngine();
    SineFeeder feeder;
    feeder.run (*settled, 10.0);
    const double before = settled->autoInputGain.autoGainDb;
    feeder.run (*settled, 0.1, true); // the peak envelope falls through the gate
    const double gated = settled->autoInputGain.autoGainDb;
    feeder.run (*settled, 5.0, true);
    EXPECT_NEAR (gated, before, 0.05);
    EXPECT_EQ (settled->autoInputGain.autoGainDb, gated);
}

TEST (AutoInputGain, SwitchingOffReturnsExactlyToUnity)
{
    auto engine = autoGainEngine();
    SineFeeder feeder;
    feeder.run (*engine, 10.0);
    ASSERT_GT (engine->autoInputGain.autoGainDb, 6.0);

    engine->setAutoInput (false);
    feeder.run (*engine, 3.0);
    EXPECT_EQ (engine->autoInputGain.autoInputWeight, 0.0);
    EXPECT_EQ (engine->autoInputGain.autoGainAppliedDb, 0.0);
    EXPECT_EQ (engine->autoInputGain.autoGainLinear, 1.0);
}
} // namespace
