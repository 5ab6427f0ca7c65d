// The trigger registers and the start sequence against the virtual card: comparator values,
// the register tables per source and kind, the bytes an earlier setting leaves, the time-out,
// the PXI bytes and the post-trigger count.
#include <algorithm>
#include <iterator>

#include "CardRegisters.h"
#include "EngineFixture.h"
#include "RegisterWrites.h"

using namespace engine;
using sim::Condition;
using T = sim::TriggerConfig;

namespace {

class TriggerTest : public EngineTest {
protected:
    const sim::AcquisitionModel& Card() { return bus().Card(0).Acquisition(); }
    int Last(std::uint8_t reg) { return bus().Card(0).LastWritten(reg); }

    // Sets source and kind and starts an acquisition; returns the register writes of the start.
    std::vector<RegWrite> Start(ROVAD50& e, TTrigSource s, TTrigKind k) {
        e.SettsTriggerSource(s);
        e.SettkTriggerKind(k);
        bus().ClearTrace();
        e.ApplySettings();
        return RegisterWrites();
    }
};

}  // namespace

// ApplySettings with the defaults: every write of a start, in order.
TEST_F(TriggerTest, StartWritesClockCountTriggerAndStartSequenceInOrder) {
    ROVAD50& e = BroughtUp();
    bus().ClearTrace();
    e.ApplySettings();
    const std::vector<RegWrite> expected = {
        {7, 6},    {4, 0x10},  {25, 0x0A}, {26, 0x01},                             // 25 MHz; 256 + 10
        {10, 117}, {11, 127},  {12, 0},    {13, 0},                                // level 127, hys 10
        {9, 1},    {8, 1},     {14, 5},    {15, 1},  {24, 0}, {23, 0},             // ch1 rising
        {28, 0xAC}, {3, 0x7E}, {3, 0x20},  {28, 0xAE},                             // start
    };
    EXPECT_EQ(RegisterWrites(), expected);
    EXPECT_EQ(Card().ArmCount(), 1);
    ASSERT_TRUE(Card().Armed());
    const sim::ArmedSettings& armed = *Card().LastArm();
    EXPECT_EQ(armed.clock.rate, 25e6);
    EXPECT_EQ(armed.post_trigger_count, 266);
    EXPECT_EQ(armed.trigger.source, T::Source::Channel1);
    EXPECT_EQ(armed.trigger.ch1.condition, Condition::Rising);
    EXPECT_EQ(armed.trigger.ch1.Level(), 127);
    EXPECT_FALSE(armed.trigger.immediate);

    // Without an identified card nothing is written.
    e.FInitialised = false;
    bus().ClearTrace();
    e.ApplySettings();
    EXPECT_TRUE(RegisterWrites().empty());
    EXPECT_EQ(Card().ArmCount(), 1);
}

TEST_F(TriggerTest, ComparatorValuesFollowKindLevelAndHysteresis) {
    struct Row {
        TTrigKind kind;
        std::uint8_t lev1, hys1, lev2, hys2;
        int a1, b1, a2, b2;
    };
    const Row rows[] = {
        {tkRising, 10, 20, 100, 5, 0, 10, 95, 100},
        {tkFalling, 250, 20, 100, 5, 255, 250, 105, 100},
        {tkInWindow, 100, 20, 5, 20, 100, 80, 5, 0},
        {tkOutWindow, 100, 20, 200, 60, 80, 100, 140, 200},
        {tkTVLine, 100, 20, 200, 60, 0x80, 0x80, 0x80, 0x80},
        {tkGlitch, 10, 20, 200, 60, 0x80, 0x80, 0x80, 0x80},
    };
    ROVAD50& e = BroughtUp();
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.kind));
        e.tkTriggerKind = r.kind;
        e.nCh1TrigLev = r.lev1;
        e.nCh1TrigHys = r.hys1;
        e.nCh2TrigLev = r.lev2;
        e.nCh2TrigHys = r.hys2;
        bus().ClearTrace();
        e.ComputeTriggerLevels();
        EXPECT_TRUE(RegisterWrites().empty());
        const int a[4] = {0, r.a1, r.a2, r.a1}, b[4] = {0, r.b1, r.b2, r.b1};  // slot 3 is channel 1's
        for (int s = 1; s <= 3; ++s) {
            EXPECT_EQ(e.FTrigLevelSlots[s].A, a[s]) << "slot " << s;
            EXPECT_EQ(e.FTrigLevelSlots[s].B, b[s]) << "slot " << s;
            EXPECT_EQ(e.FTrigLevelSlots[s].C, 0);
            EXPECT_EQ(e.FTrigLevelSlots[s].D, 0);
        }
    }
}

// Every source and kind from known shadow bytes: which of registers 9, 8, 14, 15, 24, 23 change,
// and which other registers are written before them.
TEST_F(TriggerTest, SourceAndKindSetTheirTriggerRegisters) {
    constexpr int K = -1;  // the shadow byte keeps its earlier value
    struct Row {
        TTrigSource source;
        TTrigKind kind;
        int r9, r8, r14, r15, r24, r23;
        std::vector<int> others;
    };
    const std::vector<int> ch1 = {10, 11, 12, 13}, ch2 = {21, 22}, both = {10, 11, 21, 22};
    const Row rows[] = {
        {tsCh1, tkRising, 1, 1, 5, 1, K, K, ch1},
        {tsCh1, tkFalling, 1, 1, 5, 2, K, K, ch1},
        {tsCh1, tkInWindow, 1, 1, 5, 1, K, K, ch1},
        {tsCh1, tkOutWindow, 1, 1, 4, 1, K, K, ch1},
        {tsCh1, tkTVLine, 4, 1, 0, 0, K, 0x29, ch1},
        {tsCh1, tkTVFieldOdd, 4, 1, 0, 0, K, 0x19, ch1},
        {tsCh1, tkTVFieldEven, 4, 1, 0, 0, K, 0x18, ch1},
        {tsCh1, tkNet, 1, 1, 2, 0, K, K, ch1},
        {tsCh1, tkNthPulse, K, 1, K, K, K, K, ch1},
        {tsCh1, tkPulseLargerM, K, 1, K, K, K, K, ch1},
        {tsCh1, tkPulseSmallerM, K, 1, K, K, K, K, ch1},
        {tsCh1, tkGlitch, 1, 1, 1, 0, K, K, {16, 10, 11, 12, 13}},
        {tsCh2, tkRising, 2, 1, K, K, 1, K, ch2},
        {tsCh2, tkFalling, 2, 1, K, K, 2, K, ch2},
        {tsCh2, tkInWindow, 2, 1, K, K, 1, K, ch2},
        {tsCh2, tkOutWindow, 2, 1, K, K, 5, K, ch2},
        {tsCh2, tkTVLine, 4, 1, K, K, K, 0x49, ch2},
        {tsCh2, tkTVFieldOdd, 4, 1, K, K, K, 0x39, ch2},
        {tsCh2, tkTVFieldEven, 4, 1, K, K, K, 0x38, ch2},
        {tsCh2, tkNet, K, 1, K, K, K, K, ch2},
        {tsCh2, tkGlitch, K, 1, K, K, K, K, ch2},
        {tsExternal, tkRising, 4, 0, K, K, K, 1, {}},
        {tsExternal, tkFalling, 4, 0, K, K, K, 0, {}},
        {tsExternal, tkInWindow, 4, 0, K, K, K, K, {}},
        {tsAnaExt, tkRising, 4, 1, K, K, K, 1, {}},
        {tsAnaExt, tkFalling, 4, 1, K, K, K, 2, {}},
        {tsAnaExt, tkInWindow, 4, 1, K, K, K, 1, {}},
        {tsAnaExt, tkOutWindow, 4, 1, K, K, K, 6, {}},
        {tsAnaExt, tkTVLine, 4, 1, K, K, K, K, {}},
        {tsAnd, tkRising, 3, 0, 5, 1, 1, K, both},
        {tsOr, tkFalling, 3, 1, 5, 2, 2, K, both},
        {tsXor, tkInWindow, 3, 2, 5, 1, 1, K, both},
        {tsXor, tkOutWindow, 3, 2, 4, 1, 5, K, both},
        {tsAnd, tkNet, 3, 0, K, K, K, K, both},
        {tsNoTrig, tkRising, K, K, K, K, K, K, {}},
        {tsNeverTrig, tkFalling, K, K, K, K, K, K, {}},
        {tsPxiExt, tkRising, 8, 1, K, K, K, K, {32, 30}},
    };
    // Shadow order: registers 8, 9, 14, 15, 23, 24.
    const std::uint8_t shadow[6] = {0xA8, 0xA9, 0xAE, 0xAF, 0xB3, 0xB4};
    auto pick = [](int expected, std::uint8_t kept) { return expected == K ? int(kept) : expected; };

    ROVAD50& e = BroughtUp();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "source " << int(r.source) << " kind " << int(r.kind));
        e.tsTriggerSource = r.source;
        e.tkTriggerKind = r.kind;
        for (int i = 0; i < 6; ++i) e.FTrigRegShadow[i] = shadow[i];
        e.ComputeTriggerLevels();
        bus().ClearTrace();
        e.ProgramTrigger();

        // The six configuration registers come last, in this order; the others before them.
        const std::vector<RegWrite> all = RegisterWrites();
        ASSERT_GE(all.size(), 6u);
        std::vector<int> others;
        for (auto w = all.begin(); w != all.end() - 6; ++w) others.push_back(w->first);
        EXPECT_EQ(others, r.others);
        const std::vector<RegWrite> expected = {
            {9, pick(r.r9, shadow[1])},   {8, pick(r.r8, shadow[0])},   {14, pick(r.r14, shadow[2])},
            {15, pick(r.r15, shadow[3])}, {24, pick(r.r24, shadow[5])}, {23, pick(r.r23, shadow[4])}};
        EXPECT_EQ(std::vector<RegWrite>(all.end() - 6, all.end()), expected);
    }
}

// A source that assigns nothing writes again what the earlier setting left: the card keeps
// detecting channel 1's falling edge.
TEST_F(TriggerTest, NoTriggerWritesTheEarlierSettingAgain) {
    ROVAD50& e = BroughtUp();
    Start(e, tsCh1, tkFalling);
    const std::vector<RegWrite> writes = Start(e, tsNoTrig, tkFalling);
    const std::vector<RegWrite> expected = {{9, 1}, {8, 1}, {14, 5}, {15, 2}, {24, 0}, {23, 0},
                                            {28, 0xAC}, {3, 0x7E}, {3, 0x20}, {28, 0xAE}};
    ASSERT_GE(writes.size(), expected.size());
    EXPECT_EQ(std::vector<RegWrite>(writes.end() - long(expected.size()), writes.end()), expected);
    ASSERT_TRUE(Card().Armed());
    EXPECT_EQ(Card().LastArm()->trigger.source, T::Source::Channel1);
    EXPECT_EQ(Card().LastArm()->trigger.ch1.condition, Condition::Falling);
}

// The pulse kinds on channel 1 keep the earlier configuration bytes; the comparator gets
// mid-scale values.
TEST_F(TriggerTest, PulseKindsOnChannelOneKeepTheEarlierConfiguration) {
    ROVAD50& e = BroughtUp();
    e.SetnCh1TrigLev(60);
    Start(e, tsCh1, tkOutWindow);
    const int before[] = {Last(9), Last(14), Last(15), Last(24), Last(23)};
    for (const TTrigKind k : {tkNthPulse, tkPulseLargerM, tkPulseSmallerM}) {
        SCOPED_TRACE(int(k));
        Start(e, tsCh1, k);
        EXPECT_EQ(Last(8), 1);
        const int after[] = {Last(9), Last(14), Last(15), Last(24), Last(23)};
        EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
        EXPECT_EQ(Last(10), 0x80);
        EXPECT_EQ(Last(11), 0x80);
        EXPECT_EQ(Last(12), 0);
        EXPECT_EQ(Last(13), 0);
        EXPECT_EQ(Card().Trigger().ch1.condition, Condition::OutWindow);
    }
}

TEST_F(TriggerTest, ChannelTwoFallingEdgeAtItsLevelAndKindsItCannotDo) {
    ROVAD50& e = BroughtUp();
    e.SetnCh2TrigLev(200);
    Start(e, tsCh2, tkFalling);
    ASSERT_TRUE(Card().Armed());
    T t = Card().LastArm()->trigger;
    EXPECT_EQ(t.source, T::Source::Channel2);
    EXPECT_EQ(t.ch2.condition, Condition::Falling);
    EXPECT_EQ(t.ch2.Level(), 200);
    EXPECT_EQ(t.ch2.a, 210);  // armed above the level by the hysteresis

    // Glitch and mains kinds exist on channel 1 only: source and condition stay, the
    // comparator goes to mid-scale.
    for (const TTrigKind k : {tkGlitch, tkNet}) {
        SCOPED_TRACE(int(k));
        Start(e, tsCh2, k);
        EXPECT_EQ(Last(9), 2);
        EXPECT_EQ(Last(24), 2);
        EXPECT_EQ(Last(21), 0x80);
        EXPECT_EQ(Last(22), 0x80);
        ASSERT_TRUE(Card().Armed());
        t = Card().LastArm()->trigger;
        EXPECT_EQ(t.ch2.condition, Condition::Falling);
        EXPECT_FALSE(t.glitch_unit);
    }
}

TEST_F(TriggerTest, GlitchOnChannelOneSetsTheGlitchUnit) {
    ROVAD50& e = BroughtUp();
    Start(e, tsCh1, tkGlitch);
    ASSERT_TRUE(Card().Armed());
    const T t = Card().LastArm()->trigger;
    EXPECT_EQ(t.ch1.condition, Condition::Glitch);
    EXPECT_TRUE(t.glitch_unit);
}

// A time-out of 0 makes the card trigger at once, whatever the source.
TEST_F(TriggerTest, ZeroTimeOutTriggersAtOnceForEverySource) {
    ROVAD50& e = BroughtUp();
    e.SetrTrigTimeOut(0);
    for (int s = tsCh1; s <= tsPxiExt; ++s) {
        SCOPED_TRACE(s);
        Start(e, TTrigSource(s), tkRising);
        EXPECT_EQ(Last(8), 3);
        ASSERT_TRUE(Card().Armed());
        EXPECT_TRUE(Card().LastArm()->trigger.immediate);
    }
    e.SetrTrigTimeOut(-1);
    Start(e, tsCh1, tkRising);
    ASSERT_TRUE(Card().Armed());
    EXPECT_FALSE(Card().LastArm()->trigger.immediate);
}

// The PXI bytes reach the card only with the PXI source; setting them still asks for
// reprogramming.
TEST_F(TriggerTest, PxiBytesReachTheCardOnlyWithThePxiSource) {
    ROVAD50& e = BroughtUp();
    e.FReprogram = false;
    e.SetPxiSlopes(0x21);
    EXPECT_TRUE(e.FReprogram);
    e.FReprogram = false;
    e.SetPxiEnables(0x03);
    EXPECT_TRUE(e.FReprogram);
    for (const TTrigSource s : {tsCh1, tsCh2, tsExternal, tsAnd, tsNoTrig}) {
        const std::vector<RegWrite> writes = Start(e, s, tkRising);
        EXPECT_TRUE(std::none_of(writes.begin(), writes.end(),
                                 [](const RegWrite& w) { return w.first == 30 || w.first == 32; }))
            << "source " << int(s);
    }
    Start(e, tsPxiExt, tkRising);
    ASSERT_TRUE(Card().Armed());
    const T t = Card().LastArm()->trigger;
    EXPECT_EQ(t.source, T::Source::Pxi);
    EXPECT_EQ(t.pxi_slopes, 0x21);
    EXPECT_EQ(t.pxi_enables, 0x03);
}

// The card counts ten samples more than asked for; a count beyond the 16-bit registers is
// written as the largest they hold, and the settings stay as stored.
TEST_F(TriggerTest, PostTriggerCountBeyondSixteenBitsIsWrittenAsTheLargest) {
    struct Row {
        std::int32_t post;
        int count;
    };
    const Row rows[] = {{0, 10}, {256, 266}, {65525, 65535}, {65526, 65535}, {1000000, 65535}, {-10, 1}};
    ROVAD50& e = BroughtUp();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.post);
        e.SetlPostSamples(r.post);
        e.ApplySettings();
        ASSERT_TRUE(Card().Armed());
        EXPECT_EQ(Card().LastArm()->post_trigger_count, r.count);
        EXPECT_EQ(e.lPostSamples, r.post);
        EXPECT_EQ(e.lPreSamples, e.lRecordLength - r.post);
    }
}
