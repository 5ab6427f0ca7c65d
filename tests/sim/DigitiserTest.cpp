// The virtual card acquiring, through its registers and data ports alone: the analog path's
// codes, the sample clock as seen in the memories, the trigger unit, the end address, wrap and
// busy bits, and the counter run the read-out relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "tests/sim/CardUnderTest.h"

using namespace mv2840;

namespace {

// Default true calibration of block 1 at the 0.8 V range (index 6): gain 127, zero 30054,
// step 200.42 units, span 401.64 units. 150 steps and fine 1 put the offset at
// 150 * 200.42 + 401.64 / 256 - 30054 - 10 = +0.5689 units (-0.0036 codes).
constexpr std::uint8_t kRelays08DC = 0x82 | 0x01;
constexpr std::uint8_t kRelays2DC = 0x54 | 0x01;
constexpr int kGain08 = 127;
constexpr int kGain2 = 128;  // block 1, range index 7

class Digitiser : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(c.card.Violations(), 0); }

    void Dc(int ch, double volts) {
        sim::Waveform w;
        w.offset = volts;
        c.card.Signal(ch).SetWaveform(w);
    }
    void Wave(int ch, sim::Waveform::Kind kind, double amplitude, double frequency, double offset = 0,
              double phase = 0) {
        c.card.Signal(ch).SetWaveform({kind, amplitude, frequency, offset, phase});
    }
    // Acquires with a forced trigger and reads `count` samples of a port from address 0.
    std::vector<std::uint8_t> Acquire(std::uint8_t port, int count) {
        c.PostCount(std::uint16_t(count + 20));
        c.W(kRegTriggerMode, 3);
        t0 = c.Start();
        EXPECT_TRUE(c.WaitReady());
        return c.ReadOut(port, 0, count);
    }

    CardUnderTest c;
    std::uint64_t t0 = 0;
};

// DC inputs at several levels and two ranges, through the offset and gain trims: the codes the
// analog model gives, clipped at both ends.
TEST_F(Digitiser, DcInputGivesTheModelsCodes) {
    struct Row {
        std::uint8_t relays;
        int steps, fine, gain;
        double volts;
        int code;
    };
    const Row rows[] = {
        {kRelays08DC, 150, 1, kGain08, 0.0, 128},
        {kRelays08DC, 150, 1, kGain08, 0.2, 160},     // 128 + 128 * 0.2 / 0.8 - 0.0036
        {kRelays08DC, 150, 1, kGain08, -0.5, 48},
        {kRelays08DC, 150, 1, kGain08, 0.79, 254},    // 254.396
        {kRelays08DC, 150, 1, kGain08, 0.9, 255},     // clipped
        {kRelays08DC, 150, 1, kGain08, -0.81, 0},     // clipped
        {kRelays08DC, 100, 1, kGain08, 0.0, 191},     // 50 steps fewer: u = -10020.43, +62.63 codes
        {kRelays08DC, 150, 1, kGain08 + 64, 0.4, 196},  // gain 1 + 64 / 1024: 128 + 1.0625 * 63.996
        {kRelays08DC, 150, 120, kGain08, 0.0, 127},   // 119 fine steps more: u = +187.27, -1.17 codes
        // 2 V range (index 7): zero 30063, step 200.49, span 401.58: u = +2.069 (-0.0129 codes).
        {kRelays2DC, 150, 1, kGain2, 1.0, 192},       // 191.987
        {kRelays2DC, 150, 1, kGain2, -1.3, 45},       // 44.787
        {0x82, 150, 1, kGain08, 0.3, 128},            // AC coupling removes a DC input
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "relays 0x" << std::hex << int(r.relays) << std::dec << " steps "
                                        << r.steps << " fine " << r.fine << " gain " << r.gain << " at "
                                        << r.volts << " V");
        c.FrontEnd(1, r.relays, r.steps, r.fine, r.gain);
        c.FixedClock(0x0F, 6);
        Dc(1, r.volts);
        for (std::uint8_t code : Acquire(kDataPortCh1, 4)) EXPECT_EQ(code, r.code);
    }
}

// A card whose stored calibration is not its true one reads off by what the difference makes.
TEST_F(Digitiser, TrueCalibrationDecidesTheCode) {
    c.card.Calibration().At(1, 6).zero = 30054 - 160 * 3;  // the true zero three codes lower
    c.FrontEnd(1, kRelays08DC, 150, 1, kGain08);
    c.FixedClock(0x0F, 6);
    Dc(1, 0.0);
    EXPECT_EQ(Acquire(kDataPortCh1, 1).at(0), 125);
}

// A sine's codes at the decoded sample instants: sample i of an acquisition started at t0 is
// taken at t0 + (i + 1) / rate, converter 2 half a period later while interleaved.
TEST_F(Digitiser, SinePeriodFollowsTheDecodedRate) {
    struct Row {
        const char* name;
        std::function<void(CardUnderTest&)> clock;
        double period_ns;   // of one converter
        bool interleaved;
        double frequency;
        int period_samples;  // of the merged record when interleaved
    };
    const Row rows[] = {
        {"50 MHz", [](CardUnderTest& k) { k.FixedClock(0x0F, 6); }, 20, false, 1e6, 50},
        {"5 MHz", [](CardUnderTest& k) { k.FixedClock(0x12, 6); }, 200, false, 1e5, 50},
        {"1 kHz divided", [](CardUnderTest& k) { k.DividedClock(1, 5000, true); }, 1e6, false, 40, 25},
        {"200 kHz divided", [](CardUnderTest& k) { k.DividedClock(1, 25, false); }, 5000, false, 8000, 25},
        {"100 MHz interleaved", [](CardUnderTest& k) { k.FixedClock(0x0F, 2); }, 20, true, 2e6, 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.interleaved) {
            // Both converters sample channel 1, converter 2 through its cross-connection. Their
            // zeros are block 1's path zeros (30070 and 30002), converter 2 has block 2's step
            // 200.92, span 400.84 and cross gain 129: both offsets come to about +0.25 units.
            c.FrontEnd(1, kRelays08DC, 150, 11, kGain08);
            c.FrontEnd(2, kRelays08DC | 0x20, 149, 48, 129);
        } else {
            c.FrontEnd(1, kRelays08DC, 150, 1, kGain08);
        }
        r.clock(c);
        Wave(1, sim::Waveform::Kind::Sine, 0.35, r.frequency);
        const int n = 120;
        const std::vector<std::uint8_t> a = Acquire(kDataPortCh1, n);
        std::vector<std::uint8_t> merged = a;
        if (r.interleaved) {
            const std::vector<std::uint8_t> b = c.ReadOut(kDataPortCh2, 0, n);
            merged.clear();
            for (int i = 0; i < n; ++i) merged.push_back(a[i]), merged.push_back(b[i]);
        }
        const double step = r.interleaved ? r.period_ns / 2 : r.period_ns;
        int mismatches = 0;
        for (int j = 0; j < int(merged.size()); ++j) {
            const double t = double(t0) + r.period_ns + j * step;  // (i + 1) periods, + half for B
            const double x = 128 + 128 * 0.35 * std::sin(2 * std::numbers::pi * r.frequency * t / 1e9) / 0.8 -
                             (r.interleaved ? 0.0016 : 0.0036);
            if (merged[std::size_t(j)] != std::lround(x)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        int off_by_one_period = 0;
        for (int j = 0; j + r.period_samples + 1 < int(merged.size()); ++j) {
            EXPECT_EQ(merged[std::size_t(j)], merged[std::size_t(j + r.period_samples)]) << j;
            if (merged[std::size_t(j)] != merged[std::size_t(j + r.period_samples + 1)]) ++off_by_one_period;
        }
        EXPECT_GT(off_by_one_period, 0);
    }
}

// After the trigger the card stores the post-trigger count and the latency, then leaves busy and
// reports the address of its last sample; the wrap bit shows a memory written round.
TEST_F(Digitiser, EndAddressWrapAndBusyFollowThePostTriggerCount) {
    struct Row {
        std::uint16_t post;
        std::uint64_t wait_ns;  // before the forced trigger
        bool wrapped;
    };
    const Row rows[] = {{10, 0, false}, {1000, 100000, false}, {60000, 200000, true}, {65535, 2000000, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.post);
        c.FrontEnd(1, kRelays08DC, 150, 1, kGain08);
        c.FixedClock(0x0F, 6);
        Dc(1, 0.1);
        c.PostCount(r.post);
        c.W(kRegTriggerMode, 1);
        c.W(kRegTriggerSource, 1);
        const std::uint64_t start = c.Start();
        EXPECT_TRUE(c.Busy());
        c.clock += r.wait_ns;
        const std::uint64_t forced = c.clock;
        c.W(kRegTriggerMode, 3);
        // The trigger sample is the last one written at the force; one sample of latency.
        const std::uint64_t trigger = (forced - start) / 20 - 1;
        const std::uint64_t last = trigger + 1 + r.post;
        const std::uint64_t done = start + 20 * (last + 1);
        while (c.clock + CardUnderTest::kAccess < done) EXPECT_TRUE(c.Busy()) << c.clock;
        c.clock = done;
        const std::uint8_t status = c.R(kRegStatus);
        EXPECT_EQ(status & kStatusBusy, 0);
        EXPECT_EQ((status & kStatusWrapped) != 0, r.wrapped);
        EXPECT_EQ(status & (kStatusTrigger1 | kStatusTrigger2), 0);  // forced: no comparator fired
        EXPECT_EQ(c.EndAddress(), last % 65536);
    }
}

// A counter run leaves the address counter N + 2 samples on, and busy while it runs.
TEST_F(Digitiser, CounterRunPositionsTheCounter) {
    c.FrontEnd(1, kRelays08DC, 150, 1, kGain08);
    c.FixedClock(0x0F, 6);
    // A ramp of codes: replayed volts that give code 3 * i mod 256 at sample i.
    std::vector<double> ramp;
    for (int i = 0; i < 70000; ++i) ramp.push_back(((3 * i) % 256 - 128) * 0.8 / 128);
    c.PostCount(65535);  // trigger at once on sample 0: samples 0 .. 65536, address 0 written twice
    c.W(kRegTriggerMode, 3);
    // The start's last write comes three accesses on; sample 0 one period after it.
    c.card.Signal(1).SetReplay(ramp, 50e6, false, c.clock + 3 * CardUnderTest::kAccess + 20);
    c.Start();
    c.card.Signal(1).SetReplay({}, 0, false, 0);  // the memory keeps what the converters took
    ASSERT_TRUE(c.WaitReady());
    for (std::uint16_t a : {std::uint16_t(0), std::uint16_t(3), std::uint16_t(100), std::uint16_t(65000)}) {
        SCOPED_TRACE(a);
        const std::vector<std::uint8_t> got = c.ReadOut(kDataPortCh1, a, 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[std::size_t(k)], (3 * (a + k)) % 256);
    }
    // The run itself: busy for N + 2 periods of 20 ns.
    c.PostCount(998);
    c.W(3, 0x56), c.W(3, 0x46), c.W(3, 0x00), c.W(28, 0xA1);
    const std::uint64_t run = c.clock;
    c.W(28, 0xA3);
    EXPECT_TRUE(c.Busy());
    c.clock = run + 20 * 1000 - 1;
    EXPECT_TRUE(c.Busy());
    c.clock = run + 20 * 1000;
    EXPECT_FALSE(c.Busy());
}

}  // namespace

namespace {

// The trigger unit, seen through the read-out: with the card's latency and the read-out's
// arithmetic (latency D, ten extra samples, start = end - RL - D - 1), the trigger sample lands
// at record index lPre.
class Trigger : public Digitiser {
protected:
    static constexpr int kRL = 200, kPre = 20, kPost = kRL - kPre;

    struct Record {
        std::vector<std::uint8_t> ch1, ch2;
        std::uint16_t start = 0;
        std::uint8_t status = 0;
    };
    Record ReadRecord(int d) {
        Record r;
        EXPECT_TRUE(c.WaitReady());
        r.status = c.R(kRegStatus);
        const int pos = c.EndAddress();
        r.start = std::uint16_t(pos - d - 1 >= kRL ? pos - kRL - d - 1 : 65536 + pos - kRL - d - 1);
        r.ch1 = c.ReadOut(kDataPortCh1, r.start, kRL + 2);
        r.ch2 = c.ReadOut(kDataPortCh2, r.start, kRL + 2);
        return r;
    }
    // A triangle of 0.6 V peak on a channel, at its top when the acquisition starts (t0 is three
    // accesses after now).
    void TriangleFromTop(int ch, double frequency) {
        const double t0 = double(c.clock + 3 * CardUnderTest::kAccess);
        const double p = frequency * t0 / 1e9;
        Wave(ch, sim::Waveform::Kind::Triangle, 0.6, frequency, 0, 360 * (0.5 - (p - std::floor(p))));
    }
    void Regs(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& writes) {
        for (auto [reg, value] : writes) c.W(reg, value);
    }
};

TEST_F(Trigger, FiresOnTheProgrammedEdgeLevelAndWindow) {
    using Check = std::function<bool(std::uint8_t before, std::uint8_t at)>;
    struct Row {
        const char* name;
        int channel;  // the channel whose record shows the condition
        std::vector<std::pair<std::uint8_t, std::uint8_t>> regs;
        Check check;
        std::uint8_t bits;
    };
    const Row rows[] = {
        {"channel 1 rising", 1, {{9, 1}, {8, 1}, {10, 150}, {11, 160}, {14, 5}, {15, 1}},
         [](auto b, auto a) { return b < 160 && a >= 160; }, kStatusTrigger1},
        {"channel 1 falling", 1, {{9, 1}, {8, 1}, {10, 170}, {11, 160}, {14, 5}, {15, 2}},
         [](auto b, auto a) { return b > 160 && a <= 160; }, kStatusTrigger1},
        {"channel 1 into the window", 1, {{9, 1}, {8, 1}, {10, 170}, {11, 150}, {14, 5}, {15, 1}},
         [](auto b, auto a) { return b > 170 && a <= 170 && a >= 150; }, kStatusTrigger1},
        {"channel 1 out of the window", 1, {{9, 1}, {8, 1}, {10, 150}, {11, 170}, {14, 4}, {15, 1}},
         [](auto b, auto a) { return b >= 150 && b <= 170 && a < 150; }, kStatusTrigger1},
        {"channel 2 rising", 2, {{9, 2}, {8, 1}, {21, 90}, {22, 100}, {24, 1}},
         [](auto b, auto a) { return b < 100 && a >= 100; }, kStatusTrigger2},
        {"channel 2 falling", 2, {{9, 2}, {8, 1}, {21, 110}, {22, 100}, {24, 2}},
         [](auto b, auto a) { return b > 100 && a <= 100; }, kStatusTrigger2},
        // Channel 2 holds 0.4 V (code 192), above its level: the AND follows channel 1.
        {"channel 1 and channel 2 rising", 1,
         {{9, 3}, {8, 0}, {10, 150}, {11, 160}, {21, 170}, {22, 180}, {14, 5}, {15, 1}, {24, 1}},
         [](auto b, auto a) { return b < 160 && a >= 160; }, kStatusTrigger1 | kStatusTrigger2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        c.FrontEnd(1, kRelays08DC, 150, 1, kGain08);
        c.FrontEnd(2, kRelays08DC, 150, 1, kGain08);
        c.FixedClock(0x0F, 6);
        c.PostCount(kPost + 10);
        Regs(r.regs);
        if (r.regs.front().second == 3) Dc(2, 0.4);
        TriangleFromTop(r.channel, 1000);
        if (r.regs.front().second == 3) TriangleFromTop(1, 1000);
        c.Start();
        const Record rec = ReadRecord(13);
        const auto& codes = r.channel == 1 ? rec.ch1 : rec.ch2;
        EXPECT_TRUE(r.check(codes[kPre - 1], codes[kPre])) << int(codes[kPre - 1]) << " " << int(codes[kPre]);
        EXPECT_FALSE(r.check(codes[kPre - 2], codes[kPre - 1]));
        EXPECT_EQ(rec.status & (kStatusTrigger1 | kStatusTrigger2), r.bits);
    }
}

// Below 100 kHz the channel trigger's latency is two samples fewer (read-out latency 11).
TEST_F(Trigger, SlowRatesShortenTheChannelLatency) {
    c.FrontEnd(1, kRelays08DC, 150, 1, kGain08);
    c.DividedClock(1, 5000, true);  // 1 kHz
    c.PostCount(kPost + 10);
    Regs({{9, 1}, {8, 1}, {10, 150}, {11, 160}, {14, 5}, {15, 1}});
    TriangleFromTop(1, 2);
    c.Start();
    c.access = 100000;  // fast-forward the waits
    const Record rec = ReadRecord(11);
    EXPECT_LT(rec.ch1[kPre - 1], 160);
    EXPECT_GE(rec.ch1[kPre], 160);
}

// The external input: the trigger sample is the first one written at or after the edge, with
// read-out latency 5 above 100 kHz and 11 up to it.
TEST_F(Trigger, ExternalEdgeMarksTheFirstSampleAfterIt) {
    struct Row {
        bool slow;
        bool rising;
        int d;
    };
    for (const Row& r : {Row{false, true, 5}, Row{false, false, 5}, Row{true, true, 11}}) {
        SCOPED_TRACE(testing::Message() << (r.slow ? "slow " : "fast ") << (r.rising ? "rising" : "falling"));
        const std::uint64_t period = r.slow ? 1000000 : 20;
        if (r.slow)
            c.DividedClock(1, 5000, true);
        else
            c.FixedClock(0x0F, 6);
        c.PostCount(kPost + 10);
        Regs({{9, 4}, {8, 0}, {23, std::uint8_t(r.rising ? 1 : 0)}});
        const std::uint64_t t0 = c.clock + 3 * CardUnderTest::kAccess;
        const std::uint64_t edge = t0 + 600 * period + period / 3;
        c.card.External().Set(r.rising ? sim::ExternalInput::Kind::Rising : sim::ExternalInput::Kind::Falling, edge, 0);
        EXPECT_EQ(c.Start(), t0);
        if (r.slow) c.access = 100000;
        const Record rec = ReadRecord(r.d);
        c.access = CardUnderTest::kAccess;
        const std::uint64_t at = t0 + (std::uint64_t(rec.start) + kPre + 1) * period;  // sample time of index lPre
        EXPECT_GE(at, edge);
        EXPECT_LT(at - period, edge);
        EXPECT_EQ(rec.status & (kStatusTrigger1 | kStatusTrigger2), kStatusTrigger1 | kStatusTrigger2);
    }
}

// Trigger at once fires on sample 0, a forced trigger on the last sample written; both with
// read-out latency 10.
TEST_F(Trigger, AtOnceAndForcedFireAtOnce) {
    c.FrontEnd(1, kRelays08DC, 150, 1, kGain08);
    c.FixedClock(0x0F, 6);
    Dc(1, 0.1);
    c.PostCount(kPost + 10);
    Regs({{9, 1}, {8, 3}, {10, 150}, {11, 160}, {14, 5}, {15, 1}});
    c.Start();
    Record rec = ReadRecord(10);
    EXPECT_EQ((rec.start + kPre) % 65536, 0);

    // A flat input never fires the comparator; the force fires at once.
    c.PostCount(kPost + 10);  // the read-out's counter run has used the count registers
    Regs({{8, 1}});
    const std::uint64_t t0 = c.Start();
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(c.Busy());  // 25000 samples: not wrapped
    const std::uint64_t forced = c.clock;
    c.W(kRegTriggerMode, 3);
    rec = ReadRecord(10);
    const std::uint64_t at = t0 + (std::uint64_t(rec.start) + kPre + 1) * 20;
    EXPECT_LE(at, forced);
    EXPECT_GT(at + 20, forced);
}

}  // namespace

namespace {

// Faults are settings of the card: a card that stays busy, a card gone from the bus.
TEST_F(Digitiser, FaultsShowAtTheRegisters) {
    c.FixedClock(0x0F, 6);
    c.PostCount(20);
    c.W(kRegTriggerMode, 3);
    c.card.stuck_busy = true;
    c.Start();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(c.Busy());
    c.card.stuck_busy = false;
    EXPECT_FALSE(c.Busy());

    c.card.VanishAfter(3);
    EXPECT_NE(c.R(kRegStatus), 0xFF);
    c.W(kRegTriggerMode, 1);
    EXPECT_NE(c.R(kRegStatus), 0xFF);
    EXPECT_EQ(c.R(kRegStatus), 0xFF);
    c.W(kRegTriggerMode, 3);  // lost
    EXPECT_EQ(c.card.LastWritten(kRegTriggerMode), 1);
    EXPECT_EQ(c.Port(kDataPortCh1), 0xFF);
    EXPECT_EQ(c.card.ConfigByte(0), 0xFF);
}

}  // namespace
