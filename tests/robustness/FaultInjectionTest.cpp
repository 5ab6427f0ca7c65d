// The card vanishes (every read gives 0xFF, writes are lost) at the n-th access of a bring-up
// followed by a measurement, for every n from the first access to the last of that run. Each
// run must end every call with a status from its table within a bounded number of card
// accesses, leave the library usable for ExitInstrument, and leave nothing registered with the
// driver and no driver handle open.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "mv2840_sim.h"
#include "InProcessLibrary.h"

namespace {

// The longest a call may take, in card accesses: a bring-up reads a few thousand bits of serial
// memory, a measurement polls a bounded number of times and reads two records.
constexpr std::uint64_t kAccessBudget = 4000000;

void LoadAfresh() {
    robustness::Reload();
    SimReset();
    SimTraceEnable(0);
    SimClearMessages();
}

std::uint64_t Accesses(std::uint64_t since) { return (SimTimeNanoseconds() - since) / 1000; }

struct RunResult {
    std::uint16_t init = 0, measure = 0xFFFF;
    std::uint64_t longest = 0;  // card accesses of the longest call
};

// One bring-up and one measurement with the read-out, the card set to vanish after `intact`
// accesses (-1: never).
RunResult BringUpAndMeasure(std::int64_t intact) {
    LoadAfresh();
    SimSetVanishAfter(0, intact);
    RunResult r;
    auto timed = [&](auto call) {
        const std::uint64_t t0 = SimTimeNanoseconds();
        auto result = call();
        const std::uint64_t n = Accesses(t0);
        if (n > r.longest) r.longest = n;
        return result;
    };
    r.init = timed([] { return InitInstrument(0); });
    if (r.init == MV_ST_OK) {
        r.measure = timed([] { return StartMeasurement(); });
        const std::int32_t n = GetRecordLength();
        const std::size_t length = std::size_t(n);
        std::vector<std::uint16_t> ch1(length), ch2(length);
        EXPECT_EQ(timed([&] { return GetMeasurementRaw(ch1.data(), ch2.data()); }), MV_ST_OK);
    }
    return r;
}

// The fault points are shared out among the cases of this test, every kShards-th to each, so that
// ctest runs them side by side; together they try every one. Under the sanitizers a run costs
// about four times as much, and that build tries one point in MV2840_FAULT_POINT_STRIDE only
// (the first kShards of every kShards * stride; the plain build of the same suite tries all).
constexpr std::uint32_t kShards = 32;
#ifdef MV2840_FAULT_POINT_STRIDE
constexpr std::uint32_t kStride = MV2840_FAULT_POINT_STRIDE;
#else
constexpr std::uint32_t kStride = 1;
#endif
class FaultInjection : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FaultInjection, CardVanishingAtEveryAccessOfABringupAndAMeasurement) {
    // The whole run on a card that stays: its number of accesses.
    LoadAfresh();
    SimTraceEnable(1);
    ASSERT_EQ(InitInstrument(0), MV_ST_OK);
    ASSERT_EQ(StartMeasurement(), MV_ST_OK);
    const std::uint32_t total = SimTraceCount();
    ASSERT_GT(total, 1000u);
    EXPECT_EQ(SimViolationCount(0), 0);
    ASSERT_EQ(ExitInstrument(), MV_ST_OK);

    std::map<std::pair<int, int>, int> endings;  // (bring-up status, measurement status) -> runs
    std::uint32_t tried = 0;
    for (std::uint32_t n = 1 + GetParam(); n <= total; n += kShards * kStride, ++tried) {
        const RunResult r = BringUpAndMeasure(std::int64_t(n) - 1);
        ASSERT_TRUE(r.init == MV_ST_OK || r.init == MV_ST_INIT_FAILED) << "vanishing at access " << n;
        if (r.init == MV_ST_OK) {
            ASSERT_TRUE(r.measure == MV_ST_OK || r.measure == MV_ST_NOT_AVAILABLE) << "vanishing at access " << n;
        }
        ASSERT_LE(r.longest, kAccessBudget) << "vanishing at access " << n;
        ASSERT_EQ(SimViolationCount(0), 0) << "vanishing at access " << n;
        ASSERT_EQ(ExitInstrument(), MV_ST_OK) << "vanishing at access " << n;
        ASSERT_EQ(SimRegisteredCards(), 0) << "vanishing at access " << n;
        ASSERT_EQ(SimOpenHandles(), 0) << "vanishing at access " << n;
        ++endings[{r.init, r.measure}];
    }
    // A card that vanishes during the bring-up is not brought up; one that vanishes while
    // measuring ends the measurement as not available.
    EXPECT_GT((endings[{MV_ST_INIT_FAILED, 0xFFFF}]), 0);
    EXPECT_GT((endings[{MV_ST_OK, MV_ST_NOT_AVAILABLE}]), 0);
    std::printf("fault points of the run: %u, tried here: %u\n", total, tried);
    for (const auto& [statuses, runs] : endings)
        std::printf("  bring-up %d, measurement %d: %d runs\n", statuses.first,
                    statuses.second == 0xFFFF ? -1 : statuses.second, runs);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultInjection, ::testing::Range(0u, kShards));

}  // namespace
