/*
 * Prepares the engine for a sample rate and a block size. First it sanitises both values and
 * allocates every new buffer and oversampler before touching any member, so an allocation failure
 * leaves the engine unchanged. Then it restarts the meter and telemetry queues, derives the
 * native-rate telemetry coefficients, swaps in the allocations, picks the oversampling factor,
 * resets the engine and rebuilds all filter designs. Learnt state, when kept, is captured before
 * any rate-dependent value changes and restored only after the reset and rebuild, which would
 * otherwise clear it.
 */
#include "dsp/EngineBiquads.h"

#include <cmath>

namespace
{
// This rate is used when the requested one is non-finite or not above 1000 Hz.
constexpr double fallbackSampleRate = 44100.0;
// Small announced blocks are raised to this size: a block of 512 is prepared as 8192, and one of
// 32768 as 16384.
constexpr int minimumBlockSize = 8192;
// Longer host blocks are cut into chunks, so a huge announced block size cannot exhaust memory.
constexpr int maximumScratchSize = 16384;

// The contents are cleared explicitly, since constructing the buffer does not set its samples.
juce::AudioBuffer<double> makeClearedBuffer (int channels, int samples)
{
    juce::AudioBuffer<double> buffer (channels, samples);
    buffer.clear();
    return buffer;
}
} // namespace

// 44.1 and 48 kHz run at 4x, 88.2 and 96 kHz at 2x, and higher rates at 1x. Both boundaries fall
// on the lower factor's side, so 50000 Hz still gives 4x.
int TarnwickDSP::oversamplingFactorForRate (double rate)
{
    return rate <= 50000.0 ? 4 : rate <= 100000.0 ? 2 : 1;
}

void TarnwickDSP::prepare (double newSampleRate, int maximumBlockSize, bool keepLearntState)
{
    const double rate = std::isfinite (newSampleRate) && newSampleRate > 1000.0 ? newSampleRate : fallbackSampleRate;
    const int blockSize = std::clamp (maximumBlockSize, minimumBlockSize, maximumScratchSize);

    // Everything that can fail to allocate is built first, so a failure leaves the engine as it was.
    auto newOversampleBuffer = makeClearedBuffer (4, blockSize);
    std::vector<HostSampleRecord> newHostSampleRecords (static_cast<size_t> (blockSize));
    // The one-stage 2x and the two-stage 4x oversamplers are both built, whatever factor is
    // chosen.
    auto newOversampler2x = std::make_unique<PairedOversampler> (1, blockSize);
    auto newOversampler4x = std::make_unique<PairedOversampler> (2, blockSize);

    if (keepLearntState)
        captureLearntState (learntStateBackup);

    sampleRate = rate;
    maxBlockSize = blockSize;
    // About 30 meter frames per second: at 48 kHz, each frame spans 1600 samples.
    meterSamplesPerFrame = std::max (1, static_cast<int> (std::lround (sampleRate / 30.0)));

    meterFifo.readIndex.store (0);
    meterFifo.writeIndex.store (0);
    meterFifoOverflowed.store (false);
    restartPendingMeterFrame();
    telemetryFifo.readIndex.store (0);
    telemetryFifo.writeIndex.store (0);
    telemetryFifoOverflowed.store (false);
    telemetry.samplePosition = 0;

    // One-pole coefficient with the given time constant at the native rate. For example, 0.070 s
    // at 48 kHz gives 1 - exp(-1/3360), about 0.000298.
    const auto nativeCoeff = [this] (double seconds) { return 1.0 - std::exp (-1.0 / (seconds * sampleRate)); };
    // One-pole lowpass coefficient for a cutoff in Hz. For example, 120 Hz at 48 kHz gives about
    // 0.0156.
    const auto lowpassCoeff = [this] (double hz)
    { return 1.0 - std::exp (-juce::MathConstants<double>::twoPi * hz / sampleRate); };
    telemetryEnvReleaseCoeff = nativeCoeff (0.070);
    telemetryBandCoeffs = { lowpassCoeff (120.0), lowpassCoeff (350.0), lowpassCoeff (1200.0), lowpassCoeff (4000.0),
                            lowpassCoeff (8000.0) };
    telemetryOnsetFilterCoeff = lowpassCoeff (5500.0);
    telemetryOnsetFastAttackCoeff = nativeCoeff (0.0012);
    telemetryOnsetFastReleaseCoeff = nativeCoeff (0.012);
    telemetryOnsetSlowAttackCoeff = nativeCoeff (0.018);
    telemetryOnsetSlowReleaseCoeff = nativeCoeff (0.110);

    // Reached only once every allocation above has succeeded.
    oversampleBuffer = std::move (newOversampleBuffer);
    hostSampleRecords = std::move (newHostSampleRecords);
    oversampler2x = std::move (newOversampler2x);
    oversampler4x = std::move (newOversampler4x);

    oversamplingFactor = oversamplingFactorForRate (sampleRate);
    // At 44.1 kHz and 4x, one internal sample lasts 1000 / 176400, about 0.00567 ms.
    msPerInternalSample = 1000.0 / (oversamplingFactor * sampleRate);

    updateRateDependentCoeffs();
    // The fade-in covers 5 ms: at 48 kHz, the step is 1/240.
    fadeInStep = 1.0 / (0.005 * sampleRate);
    reset();

    rebuildFilterDesigns();

    if (keepLearntState)
        restoreLearntState (learntStateBackup);
}

void TarnwickDSP::rebuildFilterDesigns()
{
    // Every biquad is emptied before the design updates run, so no old coefficients or memories
    // survive a rebuild.
    forEachBiquad (*this, [] (auto& filter) { filter = {}; });
    updateKeyHpfCoeffs();
    updateXoverCoeffs();
    updateEQCoeffs();
    updateFixedCoeffs();
    frontEnd.eqLastCurvoAmount = paramSmoothers[curvoEqSmoother].current;
    frontEnd.eqLastPresenceIndex = presenceIndex;
}
