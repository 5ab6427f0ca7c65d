// A setting made through the C interface reaches the card: after InitInstrument, the setting and
// the next StartMeasurement, the virtual card's own decoded state (relays, DAC outputs, the clock,
// the post-trigger count and the trigger unit it was armed with) shows it. Every expected value
// is worked out by hand from the card's register and bus descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ExportLayer.h"
#include "MessageBox.h"
#include "SerialMemory.h"
#include "VirtualBus.h"
#include "VirtualPorts.h"
#include "mv2840.h"

namespace {

using Cond = sim::Condition;
using Src = sim::TriggerConfig::Source;

class SettingsReachTheCard : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::SetMessageSink([this](const std::string& t) { messages_.push_back(t); });
    }
    void TearDown() override {
        // The card saw the whole conversation within its protocols.
        for (int card = 0; card < sim::Bus().CardCount(); ++card)
            for (int kind = 0; kind < sim::kViolationKinds; ++kind)
                EXPECT_EQ(sim::Bus().Card(card).Violations(sim::Violation(kind)), 0)
                    << "card " << card << ", violation kind " << kind;
        platform::SetMessageSink(previous_);
    }

    // A fresh card and engine, a sine on both inputs, bring-up, the setting, one measurement.
    // `before_init` runs on the fresh card before the engine reads its serial memory.
    sim::VirtualCard& Measure(const std::function<void()>& setting,
                              const std::function<void(sim::VirtualCard&)>& before_init = {}) {
        sim::Bus().Reset();
        sim::Ports().Reset();
        exportlayer::LoadInstrument();
        sim::VirtualCard& card = sim::Bus().Card(0);
        for (int ch : {1, 2}) card.Signal(ch).SetWaveform({sim::Waveform::Kind::Sine, 0.3, 10000.0, 0.0, 0.0});
        if (before_init) before_init(card);
        EXPECT_EQ(InitInstrument(0), MV_ST_OK);
        setting();
        EXPECT_EQ(StartMeasurement(), MV_ST_OK);
        return card;
    }

    std::vector<std::string> messages_;
    platform::MessageSink previous_;
};

// The relays select the range nearest the request (a tie goes to the more sensitive one); the
// other channel stays on the 0.8 V range it starts with.
TEST_F(SettingsReachTheCard, SensitivitySelectsTheRangeRelays) {
    const struct {
        std::uint8_t ch;
        double asked, full_scale;
    } rows[] = {{1, 0.5, 0.4}, {2, 0.5, 0.4}, {1, 0.1, 0.1}, {2, 80.0, 80.0},
                {1, 3.0, 2.0}, {2, 25.0, 20.0}, {1, 1000.0, 80.0}, {2, 0.001, 0.1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << int(r.ch) << ", " << r.asked << " V");
        double s = r.asked;
        const auto& fe = Measure([&] { EXPECT_EQ(SetSensitivity(r.ch, &s), MV_ST_OK); }).FrontEnds();
        EXPECT_EQ(s, r.full_scale);
        ASSERT_TRUE(fe.Channel(r.ch).FullScale());
        EXPECT_EQ(*fe.Channel(r.ch).FullScale(), r.full_scale);
        ASSERT_TRUE(fe.Channel(3 - r.ch).FullScale());
        EXPECT_EQ(*fe.Channel(3 - r.ch).FullScale(), 0.8);
    }
}

// The coupling relay of the channel asked for, and of no other.
TEST_F(SettingsReachTheCard, CouplingSetsTheCouplingRelay) {
    const struct {
        std::uint8_t ch, coupling;
        bool dc1, dc2;
    } rows[] = {{1, MV_COUPLING_DC, true, false}, {2, MV_COUPLING_DC, false, true},
                {1, MV_COUPLING_AC, false, false}, {2, MV_COUPLING_AC, false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << int(r.ch) << ", coupling " << int(r.coupling));
        const auto& fe = Measure([&] { EXPECT_EQ(SetCoupling(r.ch, r.coupling), MV_ST_OK); }).FrontEnds();
        EXPECT_EQ(fe.Channel(1).DcCoupled(), r.dc1);
        EXPECT_EQ(fe.Channel(2).DcCoupled(), r.dc2);
        EXPECT_FALSE(fe.Channel(r.ch).CrossConnected());
    }
}

// The offset DACs on the 0.8 V range with both blocks' records at zero 30000, step 200.00 and
// span 400.00: the target is -20480 * level / 0.8, the coarse count n the whole steps of 200 in
// target + 30000, the fine value (target + 10 + 30000 - 200 n) * 256 / 400 to the nearest
// integer. Outputs: 5 = 254 - n, 1 = n - 1, 4 = 255 - fine.
//   0 V:     n = 150, fine = 6.4 -> 6       0.2 V:  target -5120, n = 124, fine = 57.6 -> 58
//   -0.4 V:  target 10240, n = 201, fine 32  0.6 V:  target -15360, n = 73, fine 32
TEST_F(SettingsReachTheCard, DcLevelMovesTheOffsetDacs) {
    const auto calibrate = [](sim::VirtualCard& card) {
        for (int block : {1, 2}) {
            sim::CalibrationRecord rec = sim::DefaultCalibrationRecord(block, 6);
            rec.zero = 30000;
            rec.step = 20000;
            rec.span = 20000;
            sim::PutCalibrationRecord(card.Memory().Image(), block, 6, rec);
        }
    };
    const struct {
        std::uint8_t ch;
        double level;
        std::uint8_t upper, lower, fine;
    } rows[] = {{1, 0.0, 104, 149, 249}, {1, 0.2, 130, 123, 197}, {2, 0.2, 130, 123, 197},
                {1, -0.4, 53, 200, 223}, {2, -0.4, 53, 200, 223}, {2, 0.6, 181, 72, 223}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << int(r.ch) << ", " << r.level << " V");
        const auto& fe = Measure([&] { EXPECT_EQ(SetDcLevel(r.ch, r.level), MV_ST_OK); }, calibrate).FrontEnds();
        const sim::FrontEnd& own = fe.Channel(r.ch);
        EXPECT_EQ(own.OffsetCoarseUpper(), r.upper);
        EXPECT_EQ(own.OffsetCoarseLower(), r.lower);
        EXPECT_EQ(own.OffsetFine(), r.fine);
        const sim::FrontEnd& other = fe.Channel(3 - r.ch);  // still at 0 V
        EXPECT_EQ(other.OffsetCoarseUpper(), 104);
        EXPECT_EQ(other.OffsetCoarseLower(), 149);
        EXPECT_EQ(other.OffsetFine(), 249);
    }
}

// The clock the card runs equals the frequency written back; 100 MHz samples channel 1 with both
// converters at 50 MHz each.
TEST_F(SettingsReachTheCard, SampleFrequencyIsTheCardsClock) {
    const struct {
        std::uint32_t asked, obtained;
        double converter_rate;
        bool interleaved;
    } rows[] = {
        {30000000, 50000000, 50e6, false}, {25000000, 25000000, 25e6, false},
        {12500000, 10000000, 10e6, false}, {9990000, 5000000, 5e6, false},
        {3000000, 2500000, 2.5e6, false},  {200000, 200000, 2e5, false},
        {100000, 100000, 1e5, false},      {1000, 1000, 1e3, false},
        {100000000, 100000000, 50e6, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.asked);
        std::uint32_t f = r.asked;
        const auto& acq = Measure([&] {
            EXPECT_EQ(SetMeasureMode(MV_MODE_CH1), MV_ST_OK);
            EXPECT_EQ(SetSampleFrequency(&f), MV_ST_OK);
        }).Acquisition();
        EXPECT_EQ(f, r.obtained);
        ASSERT_TRUE(acq.Armed());
        const sim::SampleClock& clock = acq.LastArm()->clock;
        EXPECT_EQ(clock.rate, r.converter_rate);
        EXPECT_EQ(clock.interleaved, r.interleaved);
        EXPECT_EQ(clock.RecordRate(), double(f));
        EXPECT_TRUE(clock.mode_matches);
    }
}

// The card counts ten samples more than the post-trigger samples asked for.
TEST_F(SettingsReachTheCard, PostSamplesReachTheCountPlusTen) {
    const struct {
        std::uint32_t length, post;
        std::uint16_t count;
    } rows[] = {{512, 0, 10}, {1000, 500, 510}, {4096, 4096, 4106}, {65520, 65000, 65010}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.length << " / " << r.post);
        const auto& acq = Measure([&] {
            EXPECT_EQ(SetPostSamples(0), MV_ST_OK);
            EXPECT_EQ(SetRecordLength(r.length), MV_ST_OK);
            EXPECT_EQ(SetPostSamples(r.post), MV_ST_OK);
        }).Acquisition();
        ASSERT_TRUE(acq.Armed());
        EXPECT_EQ(acq.LastArm()->post_trigger_count, r.count);
    }
}

// Source, kind, level and hysteresis as the trigger unit decodes them, both channels at 0.8 V.
// A level code is 127 + level / 0.8 * 128, a hysteresis code hysteresis / 0.8 * 128; the
// comparator takes A = level - hys, B = level for a rising edge and the outer window, A = level
// + hys for a falling edge, A = level and B = level - hys for the inner window, clamped to
// 0..255. Levels left alone are at code 127 with a hysteresis of 10.
TEST_F(SettingsReachTheCard, TriggerSettingsReachTheTriggerUnit) {
    struct Side {
        Cond condition;
        std::uint8_t a, b;
    };
    const struct {
        std::uint8_t source, mode;
        double lev1, hys1, lev2, hys2;  // NAN: left alone
        Src decoded;
        std::uint8_t card_mode;
        Side ch1, ch2;
    } rows[] = {
        // 0.4 V is code 191, 0.1 V of hysteresis 16 codes.
        {MV_TRIG_CH1, MV_TRIGMODE_RISING, 0.4, 0.1, NAN, NAN, Src::Channel1, 1, {Cond::Rising, 175, 191}, {}},
        // -0.2 V is code 95, 0.05 V 8 codes.
        {MV_TRIG_CH1, MV_TRIGMODE_FALLING, -0.2, 0.05, NAN, NAN, Src::Channel1, 1, {Cond::Falling, 103, 95}, {}},
        // 0 V is code 127, 0.2 V 32 codes.
        {MV_TRIG_CH1, MV_TRIGMODE_IN_WINDOW, 0.0, 0.2, NAN, NAN, Src::Channel1, 1, {Cond::InWindow, 127, 95}, {}},
        // -0.74375 V is code 8, 0.125 V 20 codes: A = -12 is held at 0.
        {MV_TRIG_CH1, MV_TRIGMODE_OUT_WINDOW, -0.74375, 0.125, NAN, NAN, Src::Channel1, 1, {Cond::OutWindow, 0, 8}, {}},
        // 0.3 V is code 175, 0.0625 V 10 codes.
        {MV_TRIG_CH2, MV_TRIGMODE_RISING, NAN, NAN, 0.3, 0.0625, Src::Channel2, 1, {}, {Cond::Rising, 165, 175}},
        // 0.5 V is code 207, 0.25 V 40 codes.
        {MV_TRIG_CH2, MV_TRIGMODE_OUT_WINDOW, NAN, NAN, 0.5, 0.25, Src::Channel2, 1, {}, {Cond::OutWindow, 167, 207}},
        // -0.7 V is code 15, 0.7 V of hysteresis 112 codes.
        {MV_TRIG_CH2, MV_TRIGMODE_FALLING, NAN, NAN, -0.7, 0.7, Src::Channel2, 1, {}, {Cond::Falling, 127, 15}},
        // 0.1 V is code 143, -0.1 V code 111.
        {MV_TRIG_AND, MV_TRIGMODE_RISING, 0.1, NAN, -0.1, NAN, Src::Logic, 0, {Cond::Rising, 133, 143}, {Cond::Rising, 101, 111}},
        {MV_TRIG_OR, MV_TRIGMODE_FALLING, 0.1, NAN, -0.1, NAN, Src::Logic, 1, {Cond::Falling, 153, 143}, {Cond::Falling, 121, 111}},
        {MV_TRIG_XOR, MV_TRIGMODE_OUT_WINDOW, 0.1, NAN, -0.1, NAN, Src::Logic, 2, {Cond::OutWindow, 133, 143}, {Cond::OutWindow, 101, 111}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "source " << int(r.source) << ", mode " << int(r.mode));
        messages_.clear();
        const auto& acq = Measure([&] {
            EXPECT_EQ(SetTriggerSource(r.source), MV_ST_OK);
            EXPECT_EQ(SetTriggerMode(r.mode), MV_ST_OK);
            if (!std::isnan(r.lev1)) { EXPECT_EQ(SetTriggerLevel(1, r.lev1), MV_ST_OK); }
            if (!std::isnan(r.hys1)) { EXPECT_EQ(SetTriggerHys(1, r.hys1), MV_ST_OK); }
            if (!std::isnan(r.lev2)) { EXPECT_EQ(SetTriggerLevel(2, r.lev2), MV_ST_OK); }
            if (!std::isnan(r.hys2)) { EXPECT_EQ(SetTriggerHys(2, r.hys2), MV_ST_OK); }
        }).Acquisition();
        EXPECT_EQ(messages_.size(), 1u);
        ASSERT_TRUE(acq.Armed());
        const sim::TriggerConfig& t = acq.LastArm()->trigger;
        EXPECT_EQ(t.source, r.decoded);
        EXPECT_EQ(t.mode, r.card_mode);
        EXPECT_FALSE(t.immediate);
        if (r.decoded != Src::Channel2) {
            EXPECT_EQ(t.ch1.condition, r.ch1.condition);
            EXPECT_EQ(t.ch1.a, r.ch1.a);
            EXPECT_EQ(t.ch1.b, r.ch1.b);
        }
        if (r.decoded != Src::Channel1) {
            EXPECT_EQ(t.ch2.condition, r.ch2.condition);
            EXPECT_EQ(t.ch2.a, r.ch2.a);
            EXPECT_EQ(t.ch2.b, r.ch2.b);
        }
    }
}

// The sources that use no comparator: the TV separator on either channel and the external input.
TEST_F(SettingsReachTheCard, TvAndExternalSourcesReachTheTriggerUnit) {
    using Tv = sim::TriggerConfig::TvSync;
    using Ext = sim::TriggerConfig::External;
    const struct {
        std::uint8_t source, mode;
        std::uint8_t card_mode;
        Ext external;
        int tv_channel;
        Tv sync;
    } rows[] = {
        {MV_TRIG_CH1, MV_TRIGMODE_TV_LINE, 1, Ext::Tv, 1, Tv::Line},
        {MV_TRIG_CH1, MV_TRIGMODE_TV_FIELD_ODD, 1, Ext::Tv, 1, Tv::FieldOdd},
        {MV_TRIG_CH2, MV_TRIGMODE_TV_FIELD_EVEN, 1, Ext::Tv, 2, Tv::FieldEven},
        {MV_TRIG_CH2, MV_TRIGMODE_TV_LINE, 1, Ext::Tv, 2, Tv::Line},
        {MV_TRIG_EXTERNAL, MV_TRIGMODE_RISING, 0, Ext::DigitalRising, 0, Tv::None},
        {MV_TRIG_EXTERNAL, MV_TRIGMODE_FALLING, 0, Ext::DigitalFalling, 0, Tv::None},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "source " << int(r.source) << ", mode " << int(r.mode));
        const auto& acq = Measure([&] {
            EXPECT_EQ(SetTriggerSource(r.source), MV_ST_OK);
            EXPECT_EQ(SetTriggerMode(r.mode), MV_ST_OK);
        }).Acquisition();
        ASSERT_TRUE(acq.Armed());
        const sim::TriggerConfig& t = acq.LastArm()->trigger;
        EXPECT_EQ(t.source, Src::ExternalOrTv);
        EXPECT_EQ(t.mode, r.card_mode);
        EXPECT_EQ(t.external, r.external);
        EXPECT_EQ(t.tv_channel, r.tv_channel);
        EXPECT_EQ(t.tv_sync, r.sync);
    }
}

// A time-out of 0 makes the card trigger at once, whatever the source; any other leaves the
// trigger to the source.
TEST_F(SettingsReachTheCard, ZeroTimeOutTriggersAtOnce) {
    const struct {
        std::uint8_t source;
        std::uint32_t timeout_ms;
        bool immediate;
    } rows[] = {{MV_TRIG_CH1, 0, true},  {MV_TRIG_CH2, 0, true},  {MV_TRIG_NONE, 0, true},
                {MV_TRIG_OR, 0, true},   {MV_TRIG_CH1, 1, false}, {MV_TRIG_CH2, 1000, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "source " << int(r.source) << ", " << r.timeout_ms << " ms");
        const auto& acq = Measure([&] {
            EXPECT_EQ(SetTriggerSource(r.source), MV_ST_OK);
            EXPECT_EQ(SetTriggerTimeOut(r.timeout_ms), MV_ST_OK);
        }).Acquisition();
        ASSERT_TRUE(acq.Armed());
        EXPECT_EQ(acq.LastArm()->trigger.immediate, r.immediate);
        EXPECT_EQ(acq.LastArm()->trigger.mode == 3, r.immediate);
    }
}

}  // namespace
