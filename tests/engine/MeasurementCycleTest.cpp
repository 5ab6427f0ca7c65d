// The measurement cycle against the virtual card: what the arm applies (range steps with their
// clamps, band limits, the read-out source), the averaging counters of each acquisition mode,
// the order of the events, the timer, and the polled interface.
#include <chrono>
#include <string>
#include <vector>

#include "engine/CardRegisters.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/RegisterWrites.h"

using namespace engine;
using namespace mv2840;

namespace {

class CycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        platform::SetMessageClock([this] { return std::chrono::milliseconds(now_); });
    }
    void TearDown() override {
        EngineTest::TearDown();
        platform::SetMessageClock(nullptr);
    }
    // Puts a waveform on an input of the virtual card.
    void Signal(int channel, sim::Waveform::Kind kind, double amplitude, double frequency, double offset = 0) {
        sim::Waveform w;
        w.kind = kind;
        w.amplitude = amplitude;
        w.frequency = frequency;
        w.offset = offset;
        bus().Card(0).Signal(channel).SetWaveform(w);
    }
    // Lets the timer's interval pass and pumps the thread's messages once.
    int Pump() {
        now_ += 6;
        return platform::ProcessMessages();
    }
    long now_ = 1000;
};

}  // namespace

// The band within 95 % of the next more sensitive range, per channel, and the fixed band for both
// channels when either has no range below its own.
TEST_F(CycleTest, ArmComputesTheBandLimitsOfBothChannels) {
    struct Row {
        std::uint16_t range1, range2;
        std::uint16_t high1, low1, high2, low2;
    };
    const Row rows[] = {
        {4, 6, 48332, 17204, 48332, 17204},
        {7, 12, 45219, 20317, 48332, 17204},
        {3, 2, 45219, 20317, 48332, 17204},
        {6, 1, 47413, 18123, 47413, 18123},
        {1, 6, 47413, 18123, 47413, 18123},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.range1 << "/" << r.range2);
        ROVAD50& e = BroughtUp();
        e.FCh1Range = r.range1;
        e.FCh2Range = r.range2;
        ASSERT_TRUE(e.MeasureOnce());
        EXPECT_EQ(RangeLimits.BandHigh[1], r.high1);
        EXPECT_EQ(RangeLimits.BandLow[1], r.low1);
        EXPECT_EQ(RangeLimits.BandHigh[2], r.high2);
        EXPECT_EQ(RangeLimits.BandLow[2], r.low2);
    }
}

// A range step requested by the last record is applied at the arm, within the selectable ranges,
// with one range more for a DC level the new range cannot offset; the DC level is clamped to the
// new range's limit. A channel without automatic ranging, or outside the measure mode, keeps its
// range.
TEST_F(CycleTest, ArmAppliesRequestedRangeStepsWithTheirClamps) {
    struct Row {
        const char* what;
        std::uint16_t range;
        std::int32_t step;
        Extended dclevel;
        bool autorange;
        TMeasureMode mode;
        bool stepped;
        std::uint16_t new_range;
        Extended new_dclevel;
    };
    const Row rows[] = {
        {"up", 6, +1, 0, true, mChop, true, 7, 0},
        {"down", 6, -1, 0.7L, true, mChop, true, 5, 0.7L},
        {"down, level beyond twice the new range", 6, -1, 1.2L, true, mChop, true, 6, 1.2L},
        {"up, level beyond twice the new range", 6, +1, 4.5L, true, mCh1, true, 8, 4.5L},
        {"past the top", 12, +1, 0, true, mChop, true, 10, 0},
        {"past the top, level clamped", 12, +1, 100, true, mChop, true, 11, 80},
        {"below the bottom", 1, -1, 0, true, mChop, true, 1, 0},
        {"automatic ranging off", 6, +1, 0, false, mChop, false, 6, 0},
        {"channel not measured", 6, +1, 0, true, mCh2, false, 6, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ROVAD50& e = BroughtUp();
        e.SetmMeasureMode(r.mode);
        e.bCh1AutoRanging = r.autorange;
        e.FCh1Range = r.range;
        e.rCh1DClevel = r.dclevel;
        e.FRangeStep1 = r.step;
        e.nCalculations = 5;
        e.nAverageNumber = 9;
        ASSERT_TRUE(e.MeasureOnce());
        EXPECT_EQ(e.FCh1Range, r.new_range);
        EXPECT_EQ(e.rCh1DClevel, r.new_dclevel);
        EXPECT_EQ(e.FCh1DCLimit, e.FDCLimits[r.new_range]);
        // A step restarts the averaging block; the completion then counts the first record.
        EXPECT_EQ(e.nCalculations, r.stepped ? 2 : 6);
    }
}

// Successive completions count the records of a block: in continuous mode the block restarts
// after nAverageNumber records, in one-shot mode the engine holds after it.
TEST_F(CycleTest, AveragingCountersFollowTheAcquisitionMode) {
    struct Row {
        TAcquisitionMode mode;
        std::int32_t average;
        std::vector<std::int32_t> calculations;  // after each completion
        std::vector<TAcquisitionMode> modes;
    };
    const Row rows[] = {
        {amContinuous, 3, {2, 3, 1, 2, 3, 1}, {amContinuous, amContinuous, amContinuous, amContinuous,
                                               amContinuous, amContinuous}},
        {amOneShot, 3, {2, 3, 3}, {amOneShot, amOneShot, amHold}},
        {amOneShot, 1, {1}, {amHold}},
        {amHold, 2, {2, 1}, {amHold, amHold}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.mode) << " x" << r.average);
        ROVAD50& e = BroughtUp();
        e.bCh1AutoRanging = e.bCh2AutoRanging = false;
        e.SetamAcquisitionMode(r.mode);
        e.nAverageNumber = r.average;
        e.nCalculations = 1;
        std::vector<std::int32_t> calculations;
        std::vector<TAcquisitionMode> modes;
        for (std::size_t k = 0; k < r.calculations.size(); ++k) {
            ASSERT_TRUE(e.MeasureOnce());
            calculations.push_back(e.nCalculations);
            modes.push_back(e.amAcquisitionMode);
        }
        EXPECT_EQ(calculations, r.calculations);
        EXPECT_EQ(modes, r.modes);
    }
}

// One timer step in one-shot mode: the poll fires OnTriggered, the completion OnMeasurementReady,
// and the tick OnSettingsChanged last; the block's end asks for reprogramming.
TEST_F(CycleTest, EventsComeInTheirOrder) {
    ROVAD50& e = BroughtUp();
    std::vector<std::string> events;
    e.OnTriggered = [&](ROVAD50* sender) { events.push_back(sender == &e ? "triggered" : "?"); };
    e.OnMeasurementReady = [&](ROVAD50*) { events.push_back("ready"); };
    e.OnSettingsChanged = [&](ROVAD50*) { events.push_back("settings"); };
    e.SetamAcquisitionMode(amOneShot);
    e.nAverageNumber = 1;
    // Every tick polls once and ends with the notification; the one that completes the block
    // fires OnMeasurementReady in between.
    std::vector<std::string> expected;
    for (int tick = 0; tick < 1000 && e.amAcquisitionMode == amOneShot; ++tick) {
        e.TimerTick(*e.FCycleTimer);
        expected.insert(expected.end(), {"triggered", "settings"});
    }
    expected.insert(expected.end() - 1, "ready");
    EXPECT_EQ(events, expected);
    EXPECT_EQ(e.amAcquisitionMode, amHold);
    EXPECT_FALSE(e.FArmed);

    events.clear();
    e.TimerTick(*e.FCycleTimer);  // held: the tick does nothing
    EXPECT_TRUE(events.empty());
}

// Once a measurement has enabled the timer, pumping the thread's messages keeps measuring in
// continuous mode and does nothing in hold mode, where StartMeasurement's path still measures.
TEST_F(CycleTest, TimerMeasuresWhileMessagesArePumpedInContinuousMode) {
    ROVAD50& e = BroughtUp();
    int records = 0;
    e.OnMeasurementReady = [&](ROVAD50*) { ++records; };
    EXPECT_FALSE(e.FCycleTimer->Enabled());
    EXPECT_EQ(Pump(), 0);
    ASSERT_TRUE(e.MeasureOnce());
    EXPECT_TRUE(e.FCycleTimer->Enabled());
    ASSERT_EQ(records, 1);
    for (int tick = 0; tick < 1000 && records < 3; ++tick) EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(records, 3);
    const int after_continuous = records;

    e.SetamAcquisitionMode(amHold);
    const std::size_t accesses = bus().Trace().size();
    for (int tick = 0; tick < 5; ++tick) Pump();
    EXPECT_EQ(records, after_continuous);
    EXPECT_EQ(bus().Trace().size(), accesses);
    ASSERT_TRUE(e.MeasureOnce());
    EXPECT_EQ(records, after_continuous + 1);
}

// A time-out shorter than one sample period means the read-out of a record taken at once.
TEST_F(CycleTest, TimeOutShorterThanASampleSelectsTheLatencyOfNoTrigger) {
    struct Row {
        Extended timeout;
        TTrigSource readout;
    };
    const Row rows[] = {{0, tsNoTrig}, {3e-8L, tsNoTrig}, {5e-8L, tsCh1}, {-1, tsCh1}, {1, tsCh1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(double(r.timeout));
        ROVAD50& e = BroughtUp();
        Signal(1, sim::Waveform::Kind::Sine, 0.5, 100e3);
        e.rTrigTimeOut = r.timeout;  // 25 MHz: one sample is 40 ns
        ASSERT_TRUE(e.MeasureOnce());
        EXPECT_EQ(e.FReadoutSource, r.readout);
    }
}

// Without a card brought up nothing measures and the card is not touched.
TEST_F(CycleTest, WithoutABroughtUpCardNothingMeasures) {
    ROVAD50& e = NewEngine();
    bus().ClearTrace();
    EXPECT_FALSE(e.MeasureOnce());
    e.MeasurementStep();
    e.AdcStart();
    EXPECT_TRUE(e.AdcGetData());
    EXPECT_FALSE(e.AdcRunning());
    EXPECT_EQ(e.AdcReady(), 1);
    EXPECT_EQ(e.AdcTriggered(), 0);
    EXPECT_TRUE(bus().Trace().empty());
    EXPECT_FALSE(e.FCycleTimer->Enabled());
}

// The polled interface starts without the timer and steps ranges within the range tables however
// often it is started; abort lowers only the running flag.
TEST_F(CycleTest, PolledInterfaceStartsReadsAndAborts) {
    ROVAD50& e = BroughtUp();
    e.bCh1AutoRanging = true;
    e.FCh1Range = 11;
    e.FRangeStep1 = +1;  // nothing on this path clears it before a read-out
    std::vector<std::uint16_t> ranges;
    for (int k = 0; k < 4; ++k) {
        e.AdcStart();
        ranges.push_back(e.FCh1Range);
    }
    EXPECT_EQ(ranges, (std::vector<std::uint16_t>{12, 10, 11, 12}));
    EXPECT_TRUE(e.AdcRunning());
    EXPECT_FALSE(e.FCycleTimer->Enabled());
    EXPECT_FALSE(e.FArmed);

    bus().ClearTrace();
    e.AdcAbort();
    EXPECT_FALSE(e.AdcRunning());
    EXPECT_TRUE(bus().Trace().empty());

    e.AdcStart();
    ASSERT_TRUE(e.AdcGetData());
    EXPECT_FALSE(e.AdcRunning());
}
