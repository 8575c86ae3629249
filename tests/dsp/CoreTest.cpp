#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One host sample of four internal samples: the final gains the chain left, and what its meters
// must show. A point slot of -1 stands for the operating point as it stood before the stretch.
struct HostSampleCase
{
    const char* name;
    std::array<double, 4> gains;
    double peakReductionDb;
    int pointSlot;
    double meanGain;
};

// Each recorded sample's final reduction in dB, and each host sample's meters: the deepest reduction
// with the operating point latched at it, ties to the later sample, a NaN reduction never latching,
// and a host sample with nothing to latch keeping the point as it stood before it.
TEST (PassesAfterTheChain, FinalReductionsAndMeterLatches)
{
    const HostSampleCase cases[] = {
        { "all NaN at the start", { nan, nan, nan, nan }, 0.0, -1, nan },
        { "deepest in the middle", { 0.5, 0.25, 0.5, 0.9 }, 20.0 * std::log10 (4.0), 5, 0.5375 },
        { "a tie goes to the later", { 0.5, 0.25, 0.25, 0.9 }, 20.0 * std::log10 (4.0), 10, 0.475 },
        // The point as the previous host sample's last sample left it, not as its meters latched it.
        { "all NaN after a tie", { nan, nan, nan, nan }, 0.0, 11, nan },
        { "no reduction: the last", { 1.0, 1.0, 1.0, 1.0 }, 0.0, 19, 1.0 },
        { "NaN between", { 0.5, nan, 0.7, 0.8 }, 20.0 * std::log10 (2.0), 20, nan },
    };
    constexpr int factor = 4;
    constexpr int hostSamples = static_cast<int> (std::size (cases));

    auto engine = std::make_unique<TarnwickDSP>();
    auto& record = engine->colourRecord;
    for (int m = 0; m < hostSamples; ++m)
        for (int i = 0; i < factor; ++i)
        {
            const int slot = m * factor + i;
            record.gain[slot] = cases[m].gains[static_cast<size_t> (i)];
            engine->operatingPoints[static_cast<size_t> (slot)] = { -40.0 + slot, -20.0, -20.0 + slot, 6.0,
                                                                    1.0 + slot };
        }
    const TarnwickDSP::OperatingPoint pointBefore { -50.0, -18.0, -32.0, 8.5, 1.5 };

    engine->takeFinalReductions (hostSamples * factor);
    for (int slot = 0; slot < hostSamples * factor; ++slot)
        if (! std::isnan (record.gain[slot]))
        {
            EXPECT_NEAR (record.finalReductionDb[slot], -20.0 * std::log10 (record.gain[slot]), 1.0e-12) << slot;
        }
    EXPECT_NEAR (engine->operatingPointLatch.latchedGainReductionDb, -20.0 * std::log10 (0.8), 1.0e-12);

    std::vector<TarnwickDSP::HostSampleRecord> records (static_cast<size_t> (hostSamples));
    for (const bool bypassed : { false, true })
    {
        engine->bypassed = bypassed;
        engine->latchStretchMeters (records.data(), hostSamples, factor, pointBefore);
        for (int m = 0; m < hostSamples; ++m)
        {
            const auto& c = cases[m];
            const auto& meters = records[static_cast<size_t> (m)].meters;
            EXPECT_NEAR (meters.peakReductionDb, c.peakReductionDb, 1.0e-12) << c.name;
            EXPECT_EQ (meters.operatingPoint,
                       c.pointSlot < 0 ? pointBefore : engine->operatingPoints[static_cast<size_t> (c.pointSlot)])
                << c.name;
            EXPECT_EQ (meters.count, factor) << c.name;
            if (bypassed)
                EXPECT_EQ (meters.meanGain(), 1.0) << c.name;
            else if (std::isnan (c.meanGain))
                EXPECT_TRUE (std::isnan (meters.meanGain())) << c.name;
            else
                EXPECT_NEAR (meters.meanGain(), c.meanGain, 1.0e-15) << c.name;
        }
    }
}
} // namespace
