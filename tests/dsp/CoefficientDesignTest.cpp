/*
 * Tests the engine's filter and smoothing-coefficient design without running any audio. Each test
 * prepares a fresh engine at a given rate, sets parameters directly, calls the engine's update
 * methods (updateEQCoeffs, updateKeyHpfCoeffs, updateRateDependentCoeffs) and reads the
 * coefficients back. Responses are measured with the FilterResponse helpers: target reads a
 * section's design, and current reads what it applies now. The helpers in the anonymous namespace
 * pick settings (designCurve), enumerate every biquad (everyFilter) and compare named numbers
 * within a relative bound (expectFigures).
 */
#include "FilterResponse.h"
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using FilterResponse::current;
using FilterResponse::magnitudeDb;
using FilterResponse::target;

// Heap-allocates a fresh engine and prepares it at the given host rate with a 512-sample block;
// every test builds its own, so no coefficients or filter state carry over between tests.
std::unique_ptr<TarnwickDSP> preparedEngine (double sampleRate)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, 512, false);
    return engine;
}

// Writes the curve amount straight into the smoother's current value rather than its target, so
// updateEQCoeffs designs for exactly that amount with no smoothing in between; presenceIndex is
// set directly the same way before the redesign.
void designCurve (TarnwickDSP& engine, double curvoAmount, double presenceIndex)
{
    engine.paramSmoothers[TarnwickDSP::curvoEqSmoother].current = curvoAmount;
    engine.presenceIndex = presenceIndex;
    engine.updateEQCoeffs();
}

// One section of the engine, single or one lane of a pair.
struct Section
{
    std::string name;
    // Exactly one of single and pair is set: everyFilter leaves pair null for single sections and
    // single null for pair lanes, and lane is read only when pair is used.
    Biquad* single = nullptr;
    BiquadPair* pair = nullptr;
    size_t lane = 0;

    // view returns a copy of the coefficients, so it suits only reading; state1 and state2 return
    // references into the engine's own storage, which is how RedesignKeepsFilterState writes and
    // later reads back the filter memory.
    Biquad view() const { return single != nullptr ? *single : pair->lane (lane); }
    double& state1() const { return single != nullptr ? single->state1 : pair->state1[lane]; }
    double& state2() const { return single != nullptr ? single->state2 : pair->state2[lane]; }
};

// Lists 23 sections: the 7 single biquads, then both lanes of each of the 8 pairs, named like
// "keyHpf lane 1". The pointers stay valid only while the engine lives.
std::vector<Section> everyFilter (TarnwickDSP& engine)
{
    std::vector<Section> sections {
        { "midLowShelf", &engine.midLowShelf },     { "midUpperPeak", &engine.midUpperPeak },
        { "midLowerPeak", &engine.midLowerPeak },   { "midHighShelf", &engine.midHighShelf },
        { "sideHighShelf", &engine.sideHighShelf }, { "presencePeak", &engine.presencePeak },
        { "presenceDip", &engine.presenceDip },
    };
    const std::pair<std::string, BiquadPair*> pairs[] = {
        { "lowFocusHpf", &engine.lowFocusHpf },       { "keyHpf", &engine.keyHpf },
        { "nativeKeyHpf", &engine.nativeKeyHpf },     { "keyEmphasis", &engine.keyEmphasis },
        { "keyCrossover0", &engine.keyCrossover[0] }, { "keyCrossover1", &engine.keyCrossover[1] },
        { "keyCrossover2", &engine.keyCrossover[2] }, { "keyCrossover3", &engine.keyCrossover[3] },
    };
    for (const auto& [name, pair] : pairs)
        for (size_t lane = 0; lane < 2; ++lane)
            sections.push_back ({ name + " lane " + std::to_string (lane), nullptr, pair, lane });
    return sections;
}

// A named number for expectFigures; the name is printed on failure, so a mismatch in a long list
// points at its field.
struct Figure
{
    const char* name;
    double actual;
    double expected;
};

void expectFigures (const std::vector<Figure>& figures)
{
    // The bound is relative above 1 and absolute below: an expected 0.005 is held to 1e-12, an
    // expected 26460 to about 2.6e-8.
    for (const auto& figure : figures)
        EXPECT_NEAR (figure.actual, figure.expected, 1.0e-12 * std::max (1.0, std::abs (figure.expected)))
            << figure.name;
}

TEST (CoefficientDesign, CountsAndCoefficientsAt44100Times4)
{
    auto engine = preparedEngine (44100.0);
    // Every internal-rate figure below assumes four-times oversampling, 176400 Hz; stopping here
    // keeps a different factor from showing up as dozens of mismatches.
    ASSERT_EQ (engine->oversamplingFactor, 4);

    // Each lambda gives the one-pole coefficient 1 - exp(-1/(tau*fs)) for a time constant in
    // seconds. native uses the host rate and internal the oversampled rate. perWindow is for a
    // smoother updated once per 1764-sample window and reduces to 1 - exp(-0.01/tau); for tau =
    // 0.5 that is about 0.0198.
    const auto native = [] (double seconds) { return 1.0 - std::exp (-1.0 / (seconds * 44100.0)); };
    const auto internal = [] (double seconds) { return 1.0 - std::exp (-1.0 / (seconds * 176400.0)); };
    const auto perWindow = [] (double seconds) { return 1.0 - std::exp (-1764.0 / (176400.0 * seconds)); };
    const auto& e = *engine;

    // The counts are whole samples: 1764 is 10 ms at 176400 Hz, 225 such windows make 2.25 s, and
    // 441 host samples are 10 ms at 44100 Hz. 11025, 2205, 26460 and 3087 are 250, 50, 600 and 70
    // ms at that rate. The two poles are exp(-2*pi*f/fs) for 8 and 14 Hz at the internal rate.
    expectFigures ({
        { "keyCalWindowSamples", double (e.keyCalWindowSamples), 1764 },
        { "keyCalGiveUpWindows", double (e.keyCalGiveUpWindows), 225 },
        { "bypassStep", e.bypassStep, 1.0 / 441.0 },
        { "fastPhaseLength", double (e.fastPhaseLength), 11025 },
        { "silenceLimit", double (e.silenceLimit), 2205 },
        { "onsetLength", double (e.onsetLength), 26460 },
        { "onsetHoldLength", double (e.onsetHoldLength), 3087 },
        { "msPerInternalSample", e.msPerInternalSample, 1000.0 / 176400.0 },
        { "dcPole", e.dcPole, std::exp (-2.0 * M_PI * 8.0 / 176400.0) },
        { "driftPole", e.driftPole, std::exp (-2.0 * M_PI * 14.0 / 176400.0) },
        { "paramSmoothCoeff", e.paramSmoothCoeff, native (0.015) },
        { "tempoCoeff", e.tempoCoeff, native (0.28) },
        { "outputDcCoeff", e.outputDcCoeff, native (0.5) },
        { "eqGlideCoeff", e.eqGlideCoeff, native (0.0012) },
        { "lowFocusCoeff", e.lowFocusCoeff, native (0.032) },
        { "matchWeightCoeff", e.matchWeightCoeff, native (0.035) },
        { "listenCoeff", e.listenCoeff, native (0.007) },
        { "matchFastCoeffs[0]", e.matchFastCoeffs[0], native (1.1) },
        { "matchFastCoeffs[1]", e.matchFastCoeffs[1], native (0.9) },
        { "matchFastCoeffs[2]", e.matchFastCoeffs[2], native (1.25) },
        { "matchSlowCoeffs[0]", e.matchSlowCoeffs[0], native (1.8) },
        { "matchSlowCoeffs[1]", e.matchSlowCoeffs[1], native (1.5) },
        { "matchSlowCoeffs[2]", e.matchSlowCoeffs[2], native (2.1) },
        { "matchGainCoeffs[0]", e.matchGainCoeffs[0], native (0.55) },
        { "matchGainCoeffs[1]", e.matchGainCoeffs[1], native (0.45) },
        { "matchGainCoeffs[2]", e.matchGainCoeffs[2], native (0.625) },
        { "matchGainExternalCoeffs[0]", e.matchGainExternalCoeffs[0], native (0.9) },
        { "matchGainExternalCoeffs[1]", e.matchGainExternalCoeffs[1], native (0.75) },
        { "matchGainExternalCoeffs[2]", e.matchGainExternalCoeffs[2], native (1.05) },
        { "matchFastPhaseAverageCoeff", e.matchFastPhaseAverageCoeff, native (0.012) },
        { "matchFastPhaseGainCoeff", e.matchFastPhaseGainCoeff, native (0.010) },
        { "onsetCompCoeff", e.onsetCompCoeff, native (0.024) },
        { "onsetGrCoeff", e.onsetGrCoeff, native (0.14) },
        { "autoGainMsCoeff", e.autoGainMsCoeff, native (1.1) },
        { "autoGainHoldPeakCoeff", e.autoGainHoldPeakCoeff, native (1.4) },
        { "autoGainPeakEnvCoeff", e.autoGainPeakEnvCoeff, native (0.008) },
        { "autoTrimDecayCoeff", e.autoTrimDecayCoeff, native (2.2) },
        { "autoGainUpCoeffs[0]", e.autoGainUpCoeffs[0], native (1.8) },
        { "autoGainUpCoeffs[1]", e.autoGainUpCoeffs[1], native (0.9) },
        { "autoGainUpCoeffs[2]", e.autoGainUpCoeffs[2], native (1.1) },
        { "autoGainDownCoeffs[0]", e.autoGainDownCoeffs[0], native (0.65) },
        { "autoGainDownCoeffs[1]", e.autoGainDownCoeffs[1], native (0.35) },
        { "autoGainDownCoeffs[2]", e.autoGainDownCoeffs[2], native (0.45) },
        { "autoTrimCorrectionCoeffs[0]", e.autoTrimCorrectionCoeffs[0], native (3.6) },
        { "autoTrimCorrectionCoeffs[1]", e.autoTrimCorrectionCoeffs[1], native (2.6) },
        { "autoTrimCorrectionCoeffs[2]", e.autoTrimCorrectionCoeffs[2], native (2.1) },
        { "bandMsCoeff", e.bandMsCoeff, internal (0.06) },
        { "coeff0p08ms", e.coeff0p08ms, internal (0.00008) },
        { "coeff0p18ms", e.coeff0p18ms, internal (0.00018) },
        { "coeff0p25ms", e.coeff0p25ms, internal (0.00025) },
        { "coeff2ms", e.coeff2ms, internal (0.002) },
        { "coeff3p2ms", e.coeff3p2ms, internal (0.0032) },
        { "coeff5p5ms", e.coeff5p5ms, internal (0.0055) },
        { "coeff8ms", e.coeff8ms, internal (0.008) },
        { "coeff50ms", e.coeff50ms, internal (0.05) },
        { "coeff90ms", e.coeff90ms, internal (0.09) },
        { "coeff100ms", e.coeff100ms, internal (0.1) },
        { "coeff220ms", e.coeff220ms, internal (0.22) },
        { "coeff260ms", e.coeff260ms, internal (0.26) },
        { "bandReleaseCoeffs[4]", e.bandReleaseCoeffs[4], internal (0.115) },
        { "bandReleaseCoeffs[5]", e.bandReleaseCoeffs[5], internal (0.082) },
        { "keyGainFallFastCoeff", e.keyGainFallFastCoeff, internal (0.012) },
        { "keyGainFallSlowCoeff", e.keyGainFallSlowCoeff, internal (0.09) },
        { "keyGainRiseCoeff", e.keyGainRiseCoeff, internal (0.45) },
        { "modelStatsMsCoeff", e.modelStatsMsCoeff, internal (0.56) },
        { "modelStatsDownCoeff", e.modelStatsDownCoeff, internal (0.95) },
        { "modelStatsUpCoeff", e.modelStatsUpCoeff, internal (2.2) },
        { "modelStatsFastMsCoeff", e.modelStatsFastMsCoeff, internal (0.016) },
        { "modelStatsFastDownCoeff", e.modelStatsFastDownCoeff, internal (0.014) },
        { "modelStatsFastUpCoeff", e.modelStatsFastUpCoeff, internal (0.024) },
        { "grooveCoeff18ms", e.grooveCoeff18ms, internal (0.018) },
        { "grooveCoeff90ms", e.grooveCoeff90ms, internal (0.09) },
        { "grooveCoeff260ms", e.grooveCoeff260ms, internal (0.26) },
        { "grooveCoeff420ms", e.grooveCoeff420ms, internal (0.42) },
        { "keyCalMeanRiseCoeff", e.keyCalMeanRiseCoeff, perWindow (0.18) },
        { "keyCalMeanFallCoeff", e.keyCalMeanFallCoeff, perWindow (0.32) },
        { "keyCalPeakFallCoeff", e.keyCalPeakFallCoeff, perWindow (0.9) },
        { "keyCalGrCoeff", e.keyCalGrCoeff, perWindow (1.5) },
        { "keyCalTrimFallCoeff", e.keyCalTrimFallCoeff, perWindow (1.5) },
        { "keyCalTrimRiseCoeff", e.keyCalTrimRiseCoeff, perWindow (0.5) },
    });
}

TEST (CoefficientDesign, ValuesBeforeTheFirstPreparation)
{
    // Nothing is prepared here, so the figures are whatever construction leaves.
    // msPerInternalSample matching the 44100 x 4 value shows it starts at that rate rather than at
    // zero.
    const auto engine = std::make_unique<TarnwickDSP>();
    const auto& e = *engine;
    expectFigures ({
        { "paramSmoothCoeff", e.paramSmoothCoeff, 0.0 },
        { "coeff260ms", e.coeff260ms, 0.0 },
        { "keyCalGrCoeff", e.keyCalGrCoeff, 0.0 },
        { "eqGlideCoeff", e.eqGlideCoeff, 1.0 },
        { "listenCoeff", e.listenCoeff, 1.0 },
        { "dcPole", e.dcPole, 0.995 },
        { "driftPole", e.driftPole, 0.995 },
        { "msPerInternalSample", e.msPerInternalSample, 1000.0 / 176400.0 },
        { "bypassStep", e.bypassStep, 1.0 },
        { "keyCalWindowSamples", double (e.keyCalWindowSamples), 1.0 },
        { "keyCalGiveUpWindows", double (e.keyCalGiveUpWindows), 1.0 },
        { "fastPhaseLength", double (e.fastPhaseLength), 1.0 },
        { "silenceLimit", double (e.silenceLimit), 1.0 },
        { "onsetLength", double (e.onsetLength), 1.0 },
        { "onsetHoldLength", double (e.onsetHoldLength), 1.0 },
    });
}

// The curve EQ is checked where each design's response is exact: shelves at DC and Nyquist,
// peaks at their centre and, as for every section here, 0 dB at the band edges they don't touch.
TEST (CoefficientDesign, CurveEqResponse)
{
    // One expected response; the section is picked through a pointer to member, so a single table
    // covers all five curve sections on each engine.
    struct Point
    {
        double curvoAmount;
        Biquad TarnwickDSP::*filter;
        const char* name;
        double frequency; // negative: Nyquist
        double expectedDb;
    };
    using T = TarnwickDSP;
    // Any negative frequency is read as half the sample rate, so the same row checks Nyquist at
    // 44100 and at 48000 Hz.
    const double nyquist = -1.0;
    // At curve 0 and at curve 1 each section sits at a fixed gain. The low shelf moves from -2.25
    // to +4 dB at DC, and the high shelves from -2 and -4 to +4 and +6 dB at Nyquist. The two
    // peaks trade places: the 362 Hz peak is at +1 dB only at 0, the 724 Hz peak at -1.8 dB only
    // at 1.
    const Point points[] {
        { 0.0, &T::midLowShelf, "midLowShelf", 0.0, -2.25 },
        { 0.0, &T::midLowShelf, "midLowShelf", nyquist, 0.0 },
        { 0.0, &T::midUpperPeak, "midUpperPeak", 724.0, 0.0 },
        { 0.0, &T::midLowerPeak, "midLowerPeak", 362.0, 1.0 },
        { 0.0, &T::midLowerPeak, "midLowerPeak", 0.0, 0.0 },
        { 0.0, &T::midLowerPeak, "midLowerPeak", nyquist, 0.0 },
        { 0.0, &T::midHighShelf, "midHighShelf", 0.0, 0.0 },
        { 0.0, &T::midHighShelf, "midHighShelf", nyquist, -2.0 },
        { 0.0, &T::sideHighShelf, "sideHighShelf", 0.0, 0.0 },
        { 0.0, &T::sideHighShelf, "sideHighShelf", nyquist, -4.0 },
        { 1.0, &T::midLowShelf, "midLowShelf", 0.0, 4.0 },
        { 1.0, &T::midLowShelf, "midLowShelf", nyquist, 0.0 },
        { 1.0, &T::midUpperPeak, "midUpperPeak", 724.0, -1.8 },
        { 1.0, &T::midUpperPeak, "midUpperPeak", 0.0, 0.0 },
        { 1.0, &T::midUpperPeak, "midUpperPeak", nyquist, 0.0 },
        { 1.0, &T::midLowerPeak, "midLowerPeak", 362.0, 0.0 },
        { 1.0, &T::midHighShelf, "midHighShelf", 0.0, 0.0 },
        { 1.0, &T::midHighShelf, "midHighShelf", nyquist, 4.0 },
        { 1.0, &T::sideHighShelf, "sideHighShelf", 0.0, 0.0 },
        { 1.0, &T::sideHighShelf, "sideHighShelf", nyquist, 6.0 },
    };

    // The same gains must hold at both rates, so the peaks stay centred on 362 and 724 Hz
    // whichever rate the engine runs at.
    for (const double rate : { 44100.0, 48000.0 })
    {
        auto engine = preparedEngine (rate);
        for (const auto& point : points)
        {
            // Each row redesigns with presence off, so the presence sections play no part, and the
            // one engine is reused across rows.
            designCurve (*engine, point.curvoAmount, 0.0);
            const double frequency = point.frequency < 0.0 ? rate / 2.0 : point.frequency;
            // *engine.*point.filter binds as (*engine).*filter, picking that member section of
            // this engine.
            EXPECT_NEAR (magnitudeDb (target (*engine.*point.filter), frequency, rate), point.expectedDb, 1.0e-9)
                << point.name << " at curve " << point.curvoAmount << ", " << frequency << " Hz, rate " << rate;
        }

        // At the halfway setting the whole curve EQ is flat to 1e-9 dB at every checked frequency
        // from DC to Nyquist, not only at the design points.
        designCurve (*engine, 0.5, 0.0);
        for (const auto* filter : { &engine->midLowShelf, &engine->midUpperPeak, &engine->midLowerPeak,
                                    &engine->midHighShelf, &engine->sideHighShelf })
            for (const double frequency : { 0.0, 20.0, 91.0, 362.0, 724.0, 2000.0, 8100.0, 11000.0, rate / 2.0 })
                EXPECT_NEAR (magnitudeDb (target (*filter), frequency, rate), 0.0, 1.0e-9)
                    << "curve 0.5 at " << frequency << " Hz, rate " << rate;
    }
}

TEST (CoefficientDesign, PresencePeakAndDip)
{
    struct Case
    {
        double rate;
        double presenceIndex;
        double peakHz;
        double dipHz;
    };
    // Each presence index selects a peak frequency and a dip at 0.52 times it: 1400 and 728, 2600
    // and 1352, 4100 and 2132 Hz. In every case the two reach +1.826 and -1.25 dB at their
    // centres.
    const Case cases[] {
        { 44100.0, 1.0, 1400.0, 728.0 },
        { 44100.0, 2.0, 2600.0, 1352.0 },
        { 48000.0, 3.0, 4100.0, 2132.0 },
        { 8000.0, 3.0, 3600.0, 2132.0 }, // 4.1 kHz peak held at 0.45 x rate
    };
    // At 8000 Hz the peak is held at 3600 Hz, while the dip stays at 2132 Hz, the value it takes
    // from the unheld 4100 Hz.
    for (const auto& c : cases)
    {
        auto engine = preparedEngine (c.rate);
        designCurve (*engine, 0.5, c.presenceIndex);
        EXPECT_NEAR (magnitudeDb (target (engine->presencePeak), c.peakHz, c.rate), 1.826, 1.0e-9) << c.peakHz;
        EXPECT_NEAR (magnitudeDb (target (engine->presenceDip), c.dipHz, c.rate), -1.25, 1.0e-9) << c.dipHz;

        // Index 0 turns both presence sections into the exact identity, b0 = 1 with every other
        // coefficient zero, compared bit for bit rather than within a bound.
        designCurve (*engine, 0.5, 0.0);
        for (const auto* filter : { &engine->presencePeak, &engine->presenceDip })
        {
            const auto off = target (*filter);
            EXPECT_EQ (off.b0, 1.0);
            EXPECT_EQ (off.b1, 0.0);
            EXPECT_EQ (off.b2, 0.0);
            EXPECT_EQ (off.a1, 0.0);
            EXPECT_EQ (off.a2, 0.0);
        }
    }
}

// The output-stage EQ glides to its designs; every other filter changes at once.
TEST (CoefficientDesign, EqDesignsGlideOthersTakeEffectAtOnce)
{
    // Settings that move every listed section away from flat: scHPF 2 gives the key high-passes
    // their 120 Hz corner, and curve 1 with presence 3 gives each listed EQ section a non-flat
    // target.
    auto engine = preparedEngine (44100.0);
    engine->scHPFIndex = 2.0;
    engine->updateKeyHpfCoeffs();
    designCurve (*engine, 1.0, 3.0);

    // No audio has run since the design, so a gliding section's current coefficients still hold
    // the identity while its target already differs.
    for (const auto* filter : { &engine->midLowShelf, &engine->midUpperPeak, &engine->midHighShelf,
                                &engine->sideHighShelf, &engine->presencePeak, &engine->presenceDip })
    {
        EXPECT_NE (target (*filter).a1, 0.0);
        EXPECT_EQ (current (*filter).b0, 1.0);
        EXPECT_EQ (current (*filter).a1, 0.0);
    }
    // The key-path and low-focus pairs have no glide: their current coefficients already carry the
    // design.
    for (const auto* pair : { &engine->keyHpf, &engine->nativeKeyHpf, &engine->lowFocusHpf, &engine->keyEmphasis,
                              &engine->keyCrossover[0], &engine->keyCrossover[3] })
        for (size_t lane = 0; lane < 2; ++lane)
            EXPECT_NE (current (pair->lane (lane)).a1, 0.0);
}

TEST (CoefficientDesign, HighPassesAndEmphasisAtTheirCorners)
{
    // q holds the gain 20*log10(0.707), about -3.01 dB, that each high-pass must give at its
    // corner.
    const double q = 20.0 * std::log10 (0.707);
    for (const double rate : { 8000.0, 44100.0, 96000.0, 192000.0 })
    {
        auto engine = preparedEngine (rate);
        // keyHpf runs at the oversampled rate and nativeKeyHpf at the host rate, so the same
        // corner is checked against the rate each one actually runs at.
        const double internalRate = rate * engine->oversamplingFactor;

        // scHPF index 1 sets a 60 Hz corner and index 2 a 120 Hz corner, for both lanes of both
        // key high-passes.
        for (const auto& [index, cornerHz] : { std::pair { 1.0, 60.0 }, std::pair { 2.0, 120.0 } })
        {
            engine->scHPFIndex = index;
            engine->updateKeyHpfCoeffs();
            for (size_t lane = 0; lane < 2; ++lane)
            {
                const auto filter = engine->keyHpf.lane (lane);
                EXPECT_NEAR (magnitudeDb (current (filter), cornerHz, internalRate), q, 1.0e-9) << cornerHz;
                // At DC the key high-pass passes nothing: its complex response there is below
                // 1e-12 in magnitude.
                EXPECT_LT (std::abs (FilterResponse::at (current (filter), 0.0, internalRate)), 1.0e-12);
                EXPECT_NEAR (magnitudeDb (current (engine->nativeKeyHpf.lane (lane)), cornerHz, rate), q, 1.0e-9)
                    << cornerHz;
            }
        }
        for (const double transparentIndex : { 0.0, 3.0 }) // "Off" and "EXT"
        {
            engine->scHPFIndex = transparentIndex;
            engine->updateKeyHpfCoeffs();
            for (const auto* pair : { &engine->keyHpf, &engine->nativeKeyHpf })
                for (size_t lane = 0; lane < 2; ++lane)
                {
                    const auto identity = current (pair->lane (lane));
                    EXPECT_EQ (identity.b0, 1.0);
                    EXPECT_EQ (identity.b1 + identity.b2 + identity.a1 + identity.a2, 0.0);
                }
        }

        // Low focus uses two fixed corners at the host rate, 120 Hz on lane 0 and 300 Hz on lane
        // 1, each at -3.01 dB there.
        EXPECT_NEAR (magnitudeDb (current (engine->lowFocusHpf.lane (0)), 120.0, rate), q, 1.0e-9);
        EXPECT_NEAR (magnitudeDb (current (engine->lowFocusHpf.lane (1)), 300.0, rate), q, 1.0e-9);
        // The emphasis centre is 0.22 of the internal rate, capped at 6000 Hz. At 44100 x 4 the
        // product is 38808 Hz, so the cap applies, and both lanes must give +5 dB at 6000 Hz.
        const double emphasisHz = std::min (0.22 * internalRate, 6000.0);
        for (size_t lane = 0; lane < 2; ++lane)
            EXPECT_NEAR (magnitudeDb (current (engine->keyEmphasis.lane (lane)), emphasisHz, internalRate), 5.0,
                         1.0e-9);
    }
}

TEST (CoefficientDesign, CrossoverBandsSumToUnityAndMeetAtMinus6Db)
{
    // minus6Db is 20*log10(0.5), about -6.02 dB.
    const double minus6Db = 20.0 * std::log10 (0.5);
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto engine = preparedEngine (rate);
        const double internalRate = rate * engine->oversamplingFactor;
        for (size_t lane = 0; lane < 2; ++lane)
        {
            // A band is the complex product of two consecutive crossover sections in one lane:
            // sections 0 and 1 make one band, 2 and 3 the other. Phase is kept because the sum
            // below adds complex responses.
            const auto band = [&] (size_t first, double frequency)
            {
                const auto& crossover = engine->keyCrossover;
                return FilterResponse::at (current (crossover[first].lane (lane)), frequency, internalRate) *
                       FilterResponse::at (current (crossover[first + 1].lane (lane)), frequency, internalRate);
            };
            // Both bands cross at 128 Hz at half amplitude each.
            EXPECT_NEAR (20.0 * std::log10 (std::abs (band (0, 128.0))), minus6Db, 1.0e-9) << rate;
            EXPECT_NEAR (20.0 * std::log10 (std::abs (band (2, 128.0))), minus6Db, 1.0e-9) << rate;
            // The two bands' complex sum has unit magnitude from 1 Hz up to 0.45 of the host rate,
            // so splitting the key and adding it back changes only its phase.
            for (const double frequency : { 1.0, 20.0, 64.0, 128.0, 256.0, 1000.0, 0.45 * rate })
                EXPECT_NEAR (std::abs (band (0, frequency) + band (2, frequency)), 1.0, 1.0e-9)
                    << frequency << " Hz at " << rate;
        }
    }
}

// Checks every current and target section; the EQ's gliding coefficients move on straight lines
// between two of these, and the stability triangle is convex, so they stay stable on the way.
TEST (CoefficientDesign, EveryFilterStableAtEveryRateAndSetting)
{
    // Nine rates from 8 to 384 kHz, each with 4 x 4 x 5 = 80 combinations of scHPF, presence and
    // curve. Each combination checks both the current and the target coefficients of all 23
    // sections.
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        auto engine = preparedEngine (rate);
        for (const double scHPF : { 0.0, 1.0, 2.0, 3.0 })
            for (const double presence : { 0.0, 1.0, 2.0, 3.0 })
                for (const double curve : { 0.0, 0.25, 0.5, 0.75, 1.0 })
                {
                    // The key high-pass is redesigned for every combination as well, so the key
                    // filters follow scHPF throughout.
                    engine->scHPFIndex = scHPF;
                    engine->updateKeyHpfCoeffs();
                    designCurve (*engine, curve, presence);
                    for (const auto& section : everyFilter (*engine))
                    {
                        const auto filter = section.view();
                        EXPECT_TRUE (FilterResponse::isStable (current (filter)))
                            << section.name << " current at " << rate << " Hz, sc " << scHPF << ", curve " << curve;
                        EXPECT_TRUE (FilterResponse::isStable (target (filter)))
                            << section.name << " target at " << rate << " Hz, presence " << presence << ", curve "
                            << curve;
                    }
                }
    }
}

TEST (CoefficientDesign, RedesignKeepsFilterState)
{
    auto engine = preparedEngine (48000.0);
    // Sections are collected before the redesign; their pointers into the engine stay valid across
    // it because the engine object itself is not replaced.
    const auto filters = everyFilter (*engine);
    for (size_t i = 0; i < filters.size(); ++i)
    {
        // Each section gets its own distinct pair of states, so a reset, a swap between sections
        // or a lane mix-up would each show as a mismatch.
        filters[i].state1() = 0.125 * double (i + 1);
        filters[i].state2() = -0.25 * double (i + 1);
    }
    // Both settings are moved away from their prepared values before the redesign.
    engine->scHPFIndex = 1.0;
    engine->paramSmoothers[TarnwickDSP::curvoEqSmoother].current = 0.9;
    engine->updateRateDependentCoeffs();

    for (size_t i = 0; i < filters.size(); ++i)
    {
        EXPECT_EQ (filters[i].state1(), 0.125 * double (i + 1)) << filters[i].name;
        EXPECT_EQ (filters[i].state2(), -0.25 * double (i + 1)) << filters[i].name;
    }
}
} // namespace
