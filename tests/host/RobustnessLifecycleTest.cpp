/*
 * Runs the hosted plug-in through prepare, process, reset and release in orders that hosts use,
 * including processing or resetting before any prepare and repeated releases. Each order is a list
 * of calls applied one after another by a parameterised fixture; each process call must return
 * finite audio, and each prepare is followed straight away by an impulse check that the latency
 * the host reads equals the delay the dry signal gets.
 */
#include "HostedPlugin.h"

#include <string>
#include <vector>

namespace
{
using tarnwick::host::HostedPluginTest;

// Host calls in the orders hosts really use. After every preparation the latency the host reads must
// be the delay the dry signal gets (mix 0, so an impulse comes back unchanged at that delay).
enum class Call
{
    prepare44k,
    prepare96k,
    prepare192k,
    prepare8k,
    process,
    reset,
    release
};

// One named call order; lookAhead switches the look-ahead parameter on before the calls run.
struct Order
{
    const char* name;
    std::vector<Call> calls;
    bool lookAhead = false;
};

// Several orders begin with process, reset or release before any prepare, so each of those calls
// must cope with an unprepared instance.
const std::vector<Order> orders = {
    { "ProcessBeforePrepare", { Call::process, Call::prepare44k, Call::process } },
    { "ResetBeforePrepare", { Call::reset, Call::process, Call::prepare44k, Call::process } },
    { "ReleaseBeforePrepare", { Call::release, Call::prepare44k, Call::process } },
    { "PrepareTwiceWithDifferentRates", { Call::prepare44k, Call::prepare96k, Call::process } },
    { "RatesChangeDuringPlayback",
      { Call::prepare44k, Call::process, Call::prepare192k, Call::process, Call::prepare8k, Call::process } },
    { "ResetDuringPlayback", { Call::prepare96k, Call::process, Call::reset, Call::process, Call::reset } },
    { "ReleaseThenProcessThenPrepare",
      { Call::prepare44k, Call::process, Call::release, Call::process, Call::prepare96k, Call::process } },
    { "ReleaseTwiceAndPrepareAgain",
      { Call::prepare192k, Call::process, Call::release, Call::release, Call::prepare192k, Call::process } },
    { "PrepareSameRateTwice", { Call::prepare44k, Call::prepare44k, Call::process, Call::reset, Call::process } },
    { "LookAheadRatesChangeDuringPlayback",
      { Call::prepare44k, Call::process, Call::prepare96k, Call::process, Call::prepare44k, Call::process },
      true },
    { "LookAheadResetBeforePrepare", { Call::reset, Call::process, Call::prepare192k, Call::process }, true },
};

// Lets the test framework print an order by its name when a case fails.
void PrintTo (const Order& order, std::ostream* stream)
{
    *stream << order.name;
}

class HostCallOrder : public HostedPluginTest, public ::testing::WithParamInterface<Order>
{
protected:
    void apply (Call call)
    {
        switch (call)
        {
            case Call::prepare44k:
                prepareAndCheckLatency (44100.0);
                break;
            case Call::prepare96k:
                prepareAndCheckLatency (96000.0);
                break;
            case Call::prepare192k:
                prepareAndCheckLatency (192000.0);
                break;
            case Call::prepare8k:
                prepareAndCheckLatency (8000.0);
                break;
            case Call::process:
            {
                // The seed is bumped before each use, so successive process calls get different
                // noise.
                auto block = makeNoiseBlock<float> (blockSize, ++seed);
                process (block);
                // This is the only check made on a process call; reset and release are checked
                // only by not crashing.
                EXPECT_TRUE (tarnwick::host::allFinite (block));
                break;
            }
            case Call::reset:
                plugin->reset();
                break;
            case Call::release:
                plugin->releaseResources();
                break;
        }
    }

    void prepareAndCheckLatency (double rate)
    {
        SCOPED_TRACE (rate);
        // The latency is read right after this prepare, before any other audio has passed.
        prepare (rate, blockSize);
        const auto latency = reportedLatency();

        // The impulse sits 0.3 s in, 13230 samples at 44100 Hz, and the buffer runs the latency
        // plus 256 samples past it so the delayed impulse fits.
        juce::AudioBuffer<float> signal (2, static_cast<int> (0.3 * rate) + latency + 256);
        signal.clear();
        const auto impulseAt = static_cast<int> (0.3 * rate);
        signal.setSample (0, impulseAt, 0.5f);
        signal.setSample (1, impulseAt, 0.5f);
        const auto output = tarnwick::host::processInBlocks (*plugin, signal, blockSize);

        // The search starts at the impulse, so only the delayed copy can be the loudest sample.
        int loudest = impulseAt;
        for (int i = impulseAt; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, loudest)))
                loudest = i;
        // With mix at 0 the output is the dry path, so the impulse's delay must be exactly the
        // reported latency.
        EXPECT_EQ (loudest - impulseAt, latency);
    }

    static constexpr int blockSize = 256;
    juce::int64 seed = 0;
};

TEST_P (HostCallOrder, NoCrashAndLatencyRightAfterEveryPreparation)
{
    // Set before any call, so every latency check in the order measures the dry path.
    setNormalised ("mix", 0.0f);
    setNormalised ("look_ahead", GetParam().lookAhead ? 1.0f : 0.0f);
    for (const auto call : GetParam().calls)
        apply (call);
}

INSTANTIATE_TEST_SUITE_P (Orders, HostCallOrder, ::testing::ValuesIn (orders),
                          [] (const ::testing::TestParamInfo<Order>& info) { return std::string (info.param.name); });

} // namespace
