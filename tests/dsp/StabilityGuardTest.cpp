#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The guard against numerical failure, driven through whole blocks: loud but legitimate material
// never trips it, while real failures are still caught with the output kept finite.
namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double offFilter = 0.0;
constexpr double filter60Hz = 1.0;
constexpr double filter120Hz = 2.0;
constexpr double externalKey = 3.0;

double gainOf (double dbfs)
{
    return std::pow (10.0, dbfs / 20.0);
}

struct Tone
{
    double dbfs = -200.0;
    double frequency = 40.0;

    double at (int i, double rate) const { return gainOf (dbfs) * std::sin (twoPi * frequency * i / rate); }
};

struct LoudCase
{
    std::string name;
    double rate;
    double sideChain;
    Tone main;
    Tone key;
    double inputTrimDb = 0.0;
    bool listen = false;
    bool autoInput = false;
};

struct Run
{
    std::uint32_t recoveries = 0;
    bool finite = true;
};

// Runs half a second of the case through the engine in 512-sample blocks.
Run runLoud (const LoudCase& c)
{
    constexpr int blockSize = 512;
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (c.rate, blockSize, false);
    engine->setScHPF (c.sideChain);
    engine->setInputTrim (c.inputTrimDb);
    engine->setListen (c.listen);
    engine->setAutoInput (c.autoInput);
    engine->reset();

    const bool external = c.sideChain == externalKey;
    std::vector<double> main (blockSize), key (blockSize), outL (blockSize), outR (blockSize);
    Run run;
    const int length = static_cast<int> (c.rate / 2);
    for (int start = 0; start < length; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            main[static_cast<size_t> (i)] = c.main.at (start + i, c.rate);
            key[static_cast<size_t> (i)] = c.key.at (start + i, c.rate);
        }
        engine->processBlockTyped<double> (main.data(), main.data(), external ? key.data() : nullptr,
                                           external ? key.data() : nullptr, outL.data(), outR.data(), blockSize,
                                           external);
        for (int i = 0; i < blockSize; ++i)
            run.finite = run.finite && std::isfinite (outL[static_cast<size_t> (i)]) &&
                         std::isfinite (outR[static_cast<size_t> (i)]);
    }
    run.recoveries = engine->stabilityRecoveries;
    return run;
}

std::vector<LoudCase> loudCases()
{
    std::vector<LoudCase> cases {
        { "Input12dBAnd60HzFilterOn30HzAt48k", 48000.0, filter60Hz, { 0.0, 30.0 }, {}, 12.0 },
        { "Input12dBAnd60HzFilterOn30HzAt96k", 96000.0, filter60Hz, { 0.0, 30.0 }, {}, 12.0 },
        { "Plus6dBFSWith60HzFilterAt384k", 384000.0, filter60Hz, { 6.0, 40.0 }, {} },
        { "Input12dBWith60HzFilterAt384k", 384000.0, filter60Hz, { 0.0, 40.0 }, {}, 12.0 },
        { "ExternalKeyAtPlus40dBFS", 384000.0, externalKey, { -12.0, 1000.0 }, { 40.0, 40.0 } },
        { "ExternalKeyAtPlus30dBFSAt44k", 44100.0, externalKey, { -12.0, 1000.0 }, { 30.0, 50.0 } },
        { "KeyCrossoverAtPlus40dBFSInput", 384000.0, offFilter, { 40.0, 60.0 }, {} },
        { "ListenAtPlus24dBFS", 48000.0, offFilter, { 24.0, 100.0 }, {}, 12.0, true },
        { "ListenAtPlus24dBFSAt384k", 384000.0, filter120Hz, { 24.0, 40.0 }, {}, 12.0, true },
    };
    // Every rate and side-chain filter at the loudest input and trim, listening or not.
    for (const double rate : { 8000.0, 48000.0, 96000.0, 384000.0 })
        for (const double filter : { offFilter, filter60Hz, filter120Hz, externalKey })
            for (const bool listen : { false, true })
                cases.push_back ({ "Plus24dBFSAt" + std::to_string (static_cast<int> (rate)) + "Filter" +
                                       std::to_string (static_cast<int> (filter)) + (listen ? "Listen" : ""),
                                   rate,
                                   filter,
                                   { 24.0, 30.0 },
                                   { 40.0, 30.0 },
                                   12.0,
                                   listen,
                                   filter == offFilter });
    return cases;
}

TEST (StabilityGuardOnLoudMaterial, NoLegitimateSignalTripsARecovery)
{
    for (const auto& c : loudCases())
    {
        const auto run = runLoud (c);
        EXPECT_EQ (run.recoveries, 0u) << c.name;
        EXPECT_TRUE (run.finite) << c.name;
    }
}

std::unique_ptr<TarnwickDSP> playing (double rate)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (rate, 512, false);
    engine->setScHPF (filter60Hz);
    engine->reset();
    return engine;
}

// Plays a quiet tone until a recovery happens; returns the samples it took, or -1.
int samplesUntilRecovery (TarnwickDSP& engine, double rate, int limit, bool& finite)
{
    std::vector<double> in (64), outL (64), outR (64);
    const auto before = engine.stabilityRecoveries;
    for (int start = 0; start < limit; start += 64)
    {
        for (int i = 0; i < 64; ++i)
            in[static_cast<size_t> (i)] = 0.25 * std::sin (twoPi * 440.0 * (start + i) / rate);
        engine.processBlockTyped<double> (in.data(), in.data(), nullptr, nullptr, outL.data(), outR.data(), 64, false);
        for (int i = 0; i < 64; ++i)
        {
            finite = finite && std::isfinite (outL[static_cast<size_t> (i)]) &&
                     std::isfinite (outR[static_cast<size_t> (i)]);
            if (engine.stabilityRecoveries != before)
                return start + 64;
        }
    }
    return -1;
}

// A filter whose state really explodes, and values no input could have put there, are still found.
TEST (StabilityGuardOnLoudMaterial, ExplodingFilterStateIsStillCaught)
{
    struct Injection
    {
        const char* name;
        void (*apply) (TarnwickDSP&);
    };
    const Injection injections[] = {
        { "unstable key high-pass", [] (TarnwickDSP& e) { e.keyHpf.a2[0] = 1.2; } },
        { "unstable output shelf",
          [] (TarnwickDSP& e)
          {
              e.midLowShelf.a2 = e.midLowShelf.targetA2 = 1.3;
              e.midLowShelf.a1 = e.midLowShelf.targetA1 = 0.0;
          } },
        { "crossover state beyond its own gain", [] (TarnwickDSP& e) { e.keyCrossover[0].state1[0] = 1.0e16; } },
        { "emphasis state far beyond any input", [] (TarnwickDSP& e) { e.keyEmphasis.state2[1] = -1.0e300; } },
        { "infinite key high-pass state",
          [] (TarnwickDSP& e) { e.keyHpf.state1[1] = std::numeric_limits<double>::infinity(); } },
    };
    for (const double rate : { 48000.0, 384000.0 })
        for (const auto& injection : injections)
        {
            auto engine = playing (rate);
            bool finite = true;
            ASSERT_EQ (samplesUntilRecovery (*engine, rate, 4096, finite), -1) << injection.name;
            injection.apply (*engine);
            const int samples = samplesUntilRecovery (*engine, rate, 4096, finite);
            EXPECT_GT (samples, 0) << injection.name << " at " << rate;
            EXPECT_LE (samples, 256) << injection.name << " at " << rate;
            EXPECT_TRUE (finite) << injection.name << " at " << rate;
        }
}

// Listen plays the removed signal unclipped: its runaway test follows the input's level.
TEST (StabilityGuardOnLoudMaterial, ListenRunawayIsMeasuredAgainstTheInput)
{
    struct Case
    {
        double input, output;
        bool recovers;
    };
    for (const auto& c : { Case { 0.5, 8.0, false }, Case { 0.5, 8.0000001, true }, Case { 20.0, 150.0, false },
                           Case { 20.0, 170.0, true }, Case { 1.0e9, 1.0e7, true } })
    {
        auto engine = playing (44100.0);
        double left = 0.0, right = 0.0;
        engine->runStabilityGuard (left, right, c.input, -c.input);
        left = c.output;
        right = 0.0;
        engine->runStabilityGuard (left, right, 0.0, 0.0);
        EXPECT_EQ (engine->stabilityRecoveries, c.recovers ? 1u : 0u) << c.input << " -> " << c.output;
    }
}

// After a recovery at 2x or 4x the rest of the block runs again on the reset engine, but only once
// per block, so a block full of failures costs no more than two clean ones. The core runs through
// the whole block before its first output sample, so one bad input late in the block is found by
// the first state check, and again by the first check of the rerun; that second recovery leaves the
// block's remaining frames cleared and the rest of the block silent instead of running it again.
TEST (StabilityGuardInABlock, TheRestOfABlockRunsAgainOnlyOnce)
{
    constexpr int length = 4096;
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto engine = std::make_unique<TarnwickDSP>();
        engine->prepare (rate, length, false);
        engine->setBypassed (true);
        engine->reset();
        const int latency = engine->latencySamples;

        std::vector<double> input (length), outL (length), outR (length);
        for (int i = 0; i < length; ++i)
            input[static_cast<size_t> (i)] = 0.5 * std::sin (twoPi * 440.0 * i / rate);
        engine->processBlockTyped<double> (input.data(), input.data(), nullptr, nullptr, outL.data(), outR.data(),
                                           length, false);
        input[3000] = 1.0e200;
        const auto recoveriesBefore = engine->stabilityRecoveries;
        engine->processBlockTyped<double> (input.data(), input.data(), nullptr, nullptr, outL.data(), outR.data(),
                                           length, false);

        EXPECT_EQ (engine->stabilityRecoveries - recoveriesBefore, 2u) << rate;
        for (int i = latency; i < 255; ++i)
            ASSERT_EQ (outL[static_cast<size_t> (i)], input[static_cast<size_t> (i - latency)]) << rate << " at " << i;
        for (int i = 512; i < length; ++i)
            ASSERT_EQ (outL[static_cast<size_t> (i)], 0.0) << rate << " at " << i;
    }
}
} // namespace
