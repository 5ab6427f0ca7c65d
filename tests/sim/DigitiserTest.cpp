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
