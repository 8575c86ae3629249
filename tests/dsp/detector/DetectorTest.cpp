/*
 * Tests the detector in two layers. First it drives the core alone through
 * processInternalOversampled, one internal sample at a time, on an engine from coreAt48k, which
 * writes the model, look-ahead and delay fields directly. firstIndexAbove feeds one impulse at
 * index 0 and reports when a probe (the left output or the detector peak) first crosses a
 * threshold, so delays and key leads show up as sample indices. Second it runs whole engines
 * through processBlockTyped with steady sines via reductionFor, which reads the latched gain
 * reduction after each block. Each test builds its own engines, so no state carries between cases.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// The core on its own: delay rings and key routing, driven one internal sample at a time.

std::unique_ptr<TarnwickDSP> coreAt48k (int model, int delaySamples, bool lookAhead)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (48000.0, 512, false);
    // The model is set straight into the engine's fields, with a one-hot weight vector matching
    // the index, rather than through setStyle.
    engine->styleIndex = model;
    engine->styleWeights = { model == 0 ? 1.0 : 0.0, model == 1 ? 1.0 : 0.0, model == 2 ? 1.0 : 0.0 };
    engine->lookAheadEnabled = lookAhead;
    // The raw request is stored here; CoreDelay shows that the core limits anything above 4095 to
    // 4095.
    engine->coreDelaySamples = delaySamples;
    return engine;
}

// Index of the first internal sample whose output (or detector peak) exceeds the threshold.
template <typename Probe>
int firstIndexAbove (TarnwickDSP& engine, int length, double audioImpulse, double keyImpulse, bool ext,
                     double threshold, Probe probe)
{
    for (int i = 0; i < length; ++i)
    {
        // Audio and key each get their impulse only at index 0, on both channels, so every later
        // crossing comes from the delay rings or the followers.
        const double a = i == 0 ? audioImpulse : 0.0;
        const double k = i == 0 ? keyImpulse : 0.0;
        const auto out = engine.processInternalOversampled (a, a, k, k, ext);
        if (probe (engine, out) > threshold)
            return i;
    }
    // -1 means the threshold was never crossed within length samples, and no case in this file
    // expects it.
    return -1;
}

struct DelayCase
{
    int requested;
    int applied;
};

TEST (CoreDelay, AudioIsDelayedByTheLookAheadLimitedToTheRing)
{
    // Requests of 0, 37 and 4095 come back unchanged, while 4096 and 100000 are limited to 4095,
    // the largest delay the ring holds.
    const DelayCase cases[] = { { 0, 0 }, { 37, 37 }, { 4095, 4095 }, { 4096, 4095 }, { 100000, 4095 } };
    for (const auto& c : cases)
    {
        auto engine = coreAt48k (0, c.requested, true);
        // Run the ring round more than once so the write position wraps before the impulse.
        for (int i = 0; i < 5000; ++i)
            engine->processInternalOversampled (0.0, 0.0, 0.0, 0.0, false);
        // An impulse of 0.01 against a 0.005 threshold finds the sample where the delayed impulse
        // comes out. A length of 4200 exceeds the largest applied delay of 4095, so every case can
        // be found.
        const int index = firstIndexAbove (*engine, 4200, 0.01, 0.0, false, 0.005,
                                           [] (const TarnwickDSP&, const TarnwickDSP::StereoSample& out)
                                           { return std::abs (out.left); });
        EXPECT_EQ (index, c.applied) << "requested " << c.requested;
    }
}

// A probe that ignores the output sample and reads the detector peak instead.
double detectorPeakOf (const TarnwickDSP& engine, const TarnwickDSP::StereoSample&)
{
    return engine.detectorState.detectorPeak;
}

TEST (CoreKeyRouting, InternalKeyLeadsTheAudioByTheModelsShare)
{
    constexpr int D = 400;
    const double lead[] = { 0.52, 0.25, 0.38 };
    for (const int model : { 0, 1, 2 })
    {
        // With the side-chain filter on, the detector peak is 0.74 key + 0.26 audio, so the key
        // shows where the audio cannot reach the threshold.
        auto engine = coreAt48k (model, D, true);
        engine->scHPFIndex = 1.0;
        // For model 0, round(0.52 × 400) = 208, so the key crosses at 400 − 208 = 192. Models 1
        // and 2 give 300 and 248.
        const int expected = D - static_cast<int> (std::lround (lead[model] * D));
        // At a threshold of 0.3 the audio share alone, 0.26 × 0.5 = 0.13, stays below it, while
        // the key share, 0.74 × 0.5 = 0.37, crosses it.
        EXPECT_EQ (firstIndexAbove (*engine, D + 10, 0.5, 0.0, false, 0.3, detectorPeakOf), expected)
            << "model " << model;
    }
}

TEST (CoreKeyRouting, WithoutLookAheadTheKeyIsTheAudio)
{
    auto engine = coreAt48k (0, 0, false);
    engine->scHPFIndex = 1.0;
    // A threshold of 0.49, just under the 0.5 impulse, is crossed at index 0 only if the key and
    // the audio are the same sample, so that the 0.74 and 0.26 shares add up to the whole impulse.
    EXPECT_EQ (firstIndexAbove (*engine, 10, 0.5, 0.0, false, 0.49, detectorPeakOf), 0);
}

struct ExternalLeadCase
{
    int model;
    int delay;
    int expected;
};

TEST (CoreKeyRouting, ExternalKeyLeadsByTheWholeLookAheadOrModel2sShortLead)
{
    // At a 48 kHz internal rate model 2's lead is round(0.00055 x 48000) = 26 samples.
    const ExternalLeadCase cases[] = {
        { 0, 400, 0 }, { 1, 400, 0 }, { 2, 400, 400 - 26 }, { 2, 20, 0 }, { 2, 100000, 4095 - 26 },
    };
    for (const auto& c : cases)
    {
        auto engine = coreAt48k (c.model, c.delay, true);
        // A factor of 1 makes the internal rate the prepared 48 kHz that the 26-sample lead is
        // worked out at.
        engine->oversamplingFactor = 1;
        // Under the external key the detector peak is 0.3 audio + 0.7 key; only the key moves here.
        EXPECT_EQ (firstIndexAbove (*engine, 4200, 0.0, 0.5, true, 0.3, detectorPeakOf), c.expected)
            << "model " << c.model << " delay " << c.delay;
    }
}

// Idle followers stop being updated once they rest; a model left after being used must still
// decay, even when the idle models had come to rest before it was chosen.
TEST (CoreIdleModels, DecayAgainAfterARoundTripThroughAnotherModel)
{
    auto engine = coreAt48k (0, 0, false);
    const auto run = [&engine] (int model, int samples, double level)
    {
        engine->styleIndex = model;
        engine->styleWeights = { model == 0 ? 1.0 : 0.0, model == 1 ? 1.0 : 0.0, model == 2 ? 1.0 : 0.0 };
        for (int i = 0; i < samples; ++i)
        {
            // Samples alternate in sign, so every sample carries the full level to the followers.
            const double x = i % 2 == 0 ? level : -level;
            engine->processInternalOversampled (x, x, x, x, false);
        }
    };

    // 4800 silent samples are 0.1 s at 48 kHz, long enough for the idle followers to come to rest.
    run (0, 4800, 0.0);
    ASSERT_TRUE (engine->idleModelsAtRest);
    run (1, 4800, 0.5);
    const double lifted = engine->detectorState.model1LevelMs;
    ASSERT_GT (lifted, 0.01);
    run (0, 9600, 0.0);
    // Model 1's follower, lifted while it was active, must lose at least 10% over 0.2 s of silence
    // after model 0 is chosen again.
    EXPECT_LT (engine->detectorState.model1LevelMs, 0.9 * lifted);
}

TEST (CoreKeyRouting, SilentExternalKeyLeavesOnlyTheAudioShareInTheDetector)
{
    auto engine = coreAt48k (0, 0, false);
    engine->processInternalOversampled (0.5, -0.5, 0.0, 0.0, true);
    // The channels carry opposite signs, and the expected 0.3 × 0.5 shows that they do not cancel
    // in the detector peak.
    EXPECT_NEAR (engine->detectorState.detectorPeak, 0.3 * 0.5, 1.0e-12);
}

// ---------------------------------------------------------------------------------------------
// The whole engine: steady tones through processBlockTyped, reduction read from the meter latch.

struct Signal
{
    std::vector<double> left, right;
};

Signal sine (double frequency, double peakDb, double sampleRate, int length)
{
    Signal s;
    // peakDb sets the peak amplitude, not the RMS: −6 dB gives about 0.501.
    const double amplitude = std::pow (10.0, peakDb / 20.0);
    s.left.resize (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        s.left[static_cast<size_t> (i)] = amplitude * std::sin (2.0 * pi * frequency * i / sampleRate);
    s.right = s.left;
    return s;
}

struct Settings
{
    int type = 0;
    double thresholdMode = 0.0;
    double scHPF = 0.0;
};

struct Reduction
{
    double meanDb = 0.0;
    double maxDb = 0.0;
};

constexpr double rate = 48000.0;
constexpr int seconds = 3;
constexpr int block = 64;

// Runs the main signal (and a key, or null key pointers under "EXT") and averages the gain
// reduction the engine reports over the last second.
Reduction reductionFor (const Settings& settings, const Signal& main, const Signal* key, bool externalKey)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (rate, block, false);
    // Under EXT the side-chain setting is forced to 3.0; otherwise the case's own value is used.
    engine->setScHPF (externalKey ? 3.0 : settings.scHPF);
    engine->setStyle (settings.type);
    engine->setThresholdMode (settings.thresholdMode);
    // Automatic input gain is switched off so that no level-dependent trim changes the reduction
    // being measured.
    engine->setAutoInput (false);

    const int length = static_cast<int> (main.left.size());
    std::vector<double> outL (block), outR (block);
    Reduction reduction;
    int measured = 0;
    // Only whole blocks are run: 144000 samples make 2250 blocks of 64.
    for (int start = 0; start + block <= length; start += block)
    {
        const auto offset = static_cast<size_t> (start);
        engine->processBlockTyped<double> (
            main.left.data() + offset, main.right.data() + offset, key != nullptr ? key->left.data() + offset : nullptr,
            key != nullptr ? key->right.data() + offset : nullptr, outL.data(), outR.data(), block, externalKey);
        // maxDb starts at 0, so it never reports less than zero.
        reduction.maxDb = std::max (reduction.maxDb, engine->operatingPointLatch.latchedGainReductionDb);
        // Blocks starting at or after 144000 − 48000 = 96000, the last 750 blocks, make up the
        // mean.
        if (start >= length - static_cast<int> (rate))
        {
            reduction.meanDb += engine->operatingPointLatch.latchedGainReductionDb;
            ++measured;
        }
    }
    // Guards the division when no block fell in the measured second.
    reduction.meanDb /= std::max (measured, 1);
    return reduction;
}

const int length = static_cast<int> (rate) * seconds;

TEST (DetectorBehaviour, QuietSineIsNotReduced)
{
    const auto quiet = sine (1000.0, -60.0, rate, length);
    for (const int type : { 0, 1, 2 })
        EXPECT_EQ (reductionFor ({ type, 0.0, 0.0 }, quiet, nullptr, false).maxDb, 0.0) << "type " << type;
}

TEST (DetectorBehaviour, PushReducesAtLeastAsMuchAsGentle)
{
    const auto loud = sine (1000.0, -6.0, rate, length);
    for (const int type : { 0, 1, 2 })
    {
        const auto gentle = reductionFor ({ type, 0.0, 0.0 }, loud, nullptr, false);
        // A thresholdMode of 1.0 is Push and 0.0 is Gentle.
        const auto push = reductionFor ({ type, 1.0, 0.0 }, loud, nullptr, false);
        EXPECT_GT (gentle.meanDb, 0.0) << "type " << type;
        EXPECT_GE (push.meanDb, gentle.meanDb) << "type " << type;
    }
}

TEST (DetectorBehaviour, SideChainFilterSparesLowTonesOnly)
{
    const auto bass = sine (40.0, -6.0, rate, length);
    const auto mid = sine (1000.0, -6.0, rate, length);
    for (const int type : { 0, 1, 2 })
    {
        const auto bassOff = reductionFor ({ type, 0.0, 0.0 }, bass, nullptr, false);
        // A side-chain setting of 2.0 must lower the reduction on a 40 Hz tone, yet leave a 1 kHz
        // tone within 1.5 dB of unfiltered.
        const auto bassFiltered = reductionFor ({ type, 0.0, 2.0 }, bass, nullptr, false);
        EXPECT_LT (bassFiltered.meanDb, bassOff.meanDb) << "type " << type;

        const auto midOff = reductionFor ({ type, 0.0, 0.0 }, mid, nullptr, false);
        const auto midFiltered = reductionFor ({ type, 0.0, 2.0 }, mid, nullptr, false);
        EXPECT_NEAR (midFiltered.meanDb, midOff.meanDb, 1.5) << "type " << type;
    }
}

TEST (DetectorBehaviour, ExternalKeyWithoutSideChainDoesNotReduce)
{
    const auto fullScale = sine (1000.0, 0.0, rate, length);
    // Under EXT with null key pointers, even a 0 dBFS main signal must produce no reduction.
    for (const int type : { 0, 1, 2 })
        EXPECT_LT (reductionFor ({ type, 0.0, 0.0 }, fullScale, nullptr, true).maxDb, 1.0e-9) << "type " << type;
}

TEST (DetectorBehaviour, LoudKeyDucksASteadySignal)
{
    const auto main = sine (1000.0, -20.0, rate, length);
    const auto key = sine (150.0, 0.0, rate, length);
    for (const int type : { 0, 1, 2 })
    {
        const auto unkeyed = reductionFor ({ type, 0.0, 0.0 }, main, nullptr, true);
        const auto keyed = reductionFor ({ type, 0.0, 0.0 }, main, &key, true);
        // A full-scale 150 Hz key must add more than 1 dB of mean reduction over the unkeyed run
        // on a −20 dBFS tone.
        EXPECT_GT (keyed.meanDb, unkeyed.meanDb + 1.0) << "type " << type;
    }
}
} // namespace
