#include "plugin/LatencyHandOver.h"

#include "Deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace
{
using namespace std::chrono_literals;

TEST (LatencyHandOver, TellsTheHostTheNewestFigureOnceAndNothingWhenNothingIsNew)
{
    LatencyHandOver handOver;
    std::vector<int> told;
    const auto tellHost = [&told] (int samples) { told.push_back (samples); };

    handOver.report (tellHost);
    EXPECT_TRUE (told.empty());

    handOver.publish (6);
    handOver.publish (446);
    EXPECT_TRUE (handOver.hasUnreported());
    handOver.report (tellHost);
    handOver.report (tellHost);
    EXPECT_EQ (told, std::vector<int> { 446 }) << "a figure already overtaken is not told";
    EXPECT_FALSE (handOver.hasUnreported());

    // The same figure published again (a preparation that keeps the latency) is told again: the host
    // decides whether it changed.
    handOver.publish (446);
    handOver.report (tellHost);
    EXPECT_EQ (told, (std::vector<int> { 446, 446 }));
}

// A host that prepares again from inside the latency notification: the new figure is published while
// the host is still being told the old one, on the same thread.
TEST (LatencyHandOver, AFigurePublishedWhileTheHostIsToldHasTheLastWord)
{
    LatencyHandOver handOver;
    std::vector<int> told;
    std::function<void (int)> tellHost = [&] (int samples)
    {
        told.push_back (samples);
        if (told.size() == 1)
        {
            handOver.publish (893);
            handOver.report (tellHost);
            EXPECT_EQ (told.size(), 1u) << "the report under way tells it, not a nested one";
        }
    };

    handOver.publish (446);
    handOver.report (tellHost);
    EXPECT_EQ (told, (std::vector<int> { 446, 893 }));
    EXPECT_FALSE (handOver.hasUnreported());
}

// The plug-in's timer has read a figure and is telling the host when the host's thread prepares and
// publishes a newer one. The preparing thread must neither wait for the timer's report nor call the
// host beside it, and the host must end with the newer figure.
TEST (LatencyHandOver, APreparationDuringAnotherThreadsReportNeverWaitsAndEndsOnItsFigure)
{
    using tarnwick::test::finish;
    using tarnwick::test::readyInTime;

    LatencyHandOver handOver;
    std::vector<int> told;
    std::promise<void> timerInsideHost;
    std::promise<void> preparationDone;
    auto preparationDoneSignal = preparationDone.get_future();

    handOver.publish (446);
    auto timer = std::async (std::launch::async,
                             [&]
                             {
                                 handOver.report (
                                     [&] (int samples)
                                     {
                                         told.push_back (samples);
                                         if (told.size() == 1)
                                         {
                                             timerInsideHost.set_value();
                                             preparationDoneSignal.wait_for (tarnwick::test::patience);
                                         }
                                     });
                             });

    const bool timerReachedHost = readyInTime (timerInsideHost.get_future());
    std::future<void> preparation;
    if (timerReachedHost)
        preparation = std::async (std::launch::async,
                                  [&]
                                  {
                                      handOver.publish (6);
                                      handOver.report ([&] (int samples) { told.push_back (-samples); });
                                  });
    const bool preparationReturned = timerReachedHost && readyInTime (preparation, 10s);
    preparationDone.set_value();
    finish (timer, "the timer's report");
    if (preparation.valid())
        finish (preparation, "the preparation");

    ASSERT_TRUE (timerReachedHost) << "the timer's report never told the host the figure published before it";
    EXPECT_TRUE (preparationReturned) << "the preparing thread waited for the timer's report";
    EXPECT_EQ (told, (std::vector<int> { 446, 6 })) << "told by the timer's report, in the order published";
    EXPECT_FALSE (handOver.hasUnreported());
}
} // namespace
