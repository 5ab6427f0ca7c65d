// Measuring through the C interface of the simulated library: the calls before bring-up, the
// blocking and the polled paths, and what the read-out delivers.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "LibraryFixture.h"

namespace {

constexpr double kDefaultFactor = 0.8 / 32768;  // the default 0.8 V range
constexpr double kStep = 1.6 / 256;             // one converter code on that range

// What a record shows of a periodic signal: half its peak-to-peak, its mean, its period in
// samples from the first to the last rising crossing of the mean (interpolated), and the first
// rising crossing of a level at or after a start index.
struct Shape {
    double amplitude = 0, mean = 0, period = 0;
};
Shape ShapeOf(const std::vector<double>& v) {
    Shape s;
    const double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
    s.amplitude = (hi - lo) / 2;
    const double mid = (hi + lo) / 2;
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < mid && v[i] >= mid) {
            const double at = double(i - 1) + (mid - v[i - 1]) / (v[i] - v[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings > 1) {
        s.period = (last - first) / (crossings - 1);
        // The mean over the whole periods between the first and the last crossing.
        const auto from = v.begin() + std::ptrdiff_t(std::lround(first)), to = v.begin() + std::ptrdiff_t(std::lround(last));
        s.mean = std::accumulate(from, to, 0.0) / double(to - from);
    }
    return s;
}
int RisingCrossing(const std::vector<double>& v, double level, int from) {
    for (int i = std::max(from, 1); i < int(v.size()); ++i)
        if (v[i - 1] < level && v[i] >= level) return i;
    return -1;
}

// Before InitInstrument the measuring calls refuse, the polled status reads as a card that is not
// busy, and the read-out delivers the initial mid-scale record with the default factors.
TEST_F(LibraryTest, BeforeBringupNothingMeasures) {
    EXPECT_EQ(MV(StartMeasurement)(), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(ADC_Start)(), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(ADC_Abort)(), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(ADC_Running)(), 0);
    EXPECT_EQ(MV(ADC_Ready)(), 1);
    EXPECT_EQ(MV(ADC_Triggered)(), 0);
    std::vector<std::uint16_t> raw1(512, 7), raw2(512, 7);
    EXPECT_EQ(MV(ADC_GetData)(raw1.data(), raw2.data()), MV_ST_OK);
    EXPECT_EQ(raw1, std::vector<std::uint16_t>(512, 0x8000));
    EXPECT_EQ(raw2, std::vector<std::uint16_t>(512, 0x8000));
    std::vector<double> v1(512), v2(512);
    EXPECT_EQ(MV(GetMeasurement)(v1.data(), v2.data()), MV_ST_OK);
    EXPECT_EQ(v1, std::vector<double>(512, kDefaultFactor));
    EXPECT_EQ(v2, std::vector<double>(512, kDefaultFactor));
    EXPECT_EQ(SimTraceCount(), 0u);
}

// ADC_Abort lowers the running flag and nothing else: no card access, and ADC_Ready still reports
// the card's own state.
TEST_F(LibraryTest, AbortLowersOnlyTheRunningFlag) {
    ASSERT_EQ(InitInstrument(0), MV_ST_OK);
    ASSERT_EQ(MV(ADC_Start)(), MV_ST_OK);
    EXPECT_EQ(MV(ADC_Running)(), 1);
    const std::uint16_t ready = MV(ADC_Ready)();
    SimTraceClear();
    EXPECT_EQ(MV(ADC_Abort)(), MV_ST_OK);
    EXPECT_EQ(SimTraceCount(), 0u);
    EXPECT_EQ(MV(ADC_Running)(), 0);
    EXPECT_EQ(MV(ADC_Ready)(), ready);
}

// After ExitInstrument the measuring calls answer without an engine and write nothing.
TEST_F(LibraryTest, AfterExitTheMeasuringCallsAnswerWithoutAnEngine) {
    ASSERT_EQ(InitInstrument(0), MV_ST_OK);
    ASSERT_EQ(ExitInstrument(), MV_ST_OK);
    std::uint16_t r1 = 7, r2 = 7;
    double v1 = 7, v2 = 7;
    EXPECT_EQ(MV(StartMeasurement)(), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(ADC_Start)(), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(ADC_GetData)(&r1, &r2), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(ADC_GetDataVolt)(&v1, &v2), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(GetOneMeasurementRaw)(0, &r1, &r2), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(GetOneMeasurement)(0, &v1, &v2), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(MV(ADC_Ready)(), 0);
    EXPECT_EQ(MV(ADC_Running)(), 0);
    EXPECT_EQ(r1 + r2, 14);
    EXPECT_EQ(v1 + v2, 14.0);
}

class MeasuringLibraryTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(InitInstrument(0), MV_ST_OK);
    }
    void Sine(int channel, double amplitude, double frequency) {
        MV(SimSetSignal)(0, channel, SIM_SIGNAL_SINE, amplitude, frequency, 0, 0);
    }
    void SampleFrequency(std::uint32_t hz) {
        ASSERT_EQ(MV(SetSampleFrequency)(&hz), MV_ST_OK);
    }
    // The record in volts, through the blocking or the polled interface.
    std::vector<double> Measure(bool polled, std::vector<double>* ch2 = nullptr) {
        const std::int32_t n = MV(GetRecordLength)();
        std::vector<double> v1(static_cast<std::size_t>(n)), v2(static_cast<std::size_t>(n));
        if (polled) {
            EXPECT_EQ(MV(ADC_Start)(), MV_ST_OK);
            int polls = 0;
            while (MV(ADC_Ready)() == 0 && polls < 1000000) ++polls;
            EXPECT_EQ(MV(ADC_Ready)(), 1);
            EXPECT_EQ(MV(ADC_GetDataVolt)(v1.data(), v2.data()), MV_ST_OK);
            EXPECT_EQ(MV(ADC_Running)(), 0);
        } else {
            EXPECT_EQ(MV(StartMeasurement)(), MV_ST_OK);
            EXPECT_EQ(MV(GetMeasurement)(v1.data(), v2.data()), MV_ST_OK);
        }
        if (ch2) *ch2 = v2;
        return v1;
    }
};

// A 1 kHz sine of 0.5 V comes back through the whole chain with its amplitude (within one
// converter step), its period and its rising crossing of the trigger level at lPreSamples, through
// the blocking and the polled interface, at a slow and a fast sample rate (the read-out latency
// changes above 100 kHz). Channel 2's open input reads 0 V. The time-out is off: counted in polls,
// the default second would force the trigger long before a 1 kHz sine crosses the level.
TEST_F(MeasuringLibraryTest, SineComesBackWithItsAmplitudePeriodAndTrigger) {
    struct Row {
        bool polled;
        std::uint32_t rate;
    };
    const Row rows[] = {{false, 50000}, {true, 50000}, {false, 100000}, {true, 100000}, {false, 200000},
                        {true, 200000}};
    Sine(1, 0.5, 1000);
    ASSERT_EQ(MV(SetTriggerTimeOut)(MV_NO_TIMEOUT), MV_ST_OK);
    const double trigger_level = (0x7F00 - 32767) * kDefaultFactor;  // level 127 of the default trigger
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.polled ? "polled " : "blocking ") << r.rate);
        SampleFrequency(r.rate);
        std::vector<double> ch2;
        const std::vector<double> ch1 = Measure(r.polled, &ch2);
        ASSERT_EQ(ch1.size(), 512u);
        const Shape s = ShapeOf(ch1);
        EXPECT_NEAR(s.amplitude, 0.5, kStep);
        EXPECT_NEAR(s.mean, 0.0, kStep);
        EXPECT_NEAR(s.period, r.rate / 1000.0, 0.5);
        const std::int32_t pre = MV(GetRecordLength)() - MV(GetPostSamples)();
        EXPECT_NEAR(RisingCrossing(ch1, trigger_level, pre - 5), pre, 1);
        EXPECT_NEAR(ShapeOf(ch2).amplitude, 0.0, kStep);
    }
}

// Raw samples convert as the export layer's factor says: a DC input beyond the range reads the
// lowest and the highest code, -32767 and +32513 counts.
TEST_F(MeasuringLibraryTest, ClippedInputsGiveTheExtremeCodes) {
    ASSERT_EQ(MV(SetCoupling)(1, MV_COUPLING_DC), MV_ST_OK);
    ASSERT_EQ(MV(SetCoupling)(2, MV_COUPLING_DC), MV_ST_OK);
    ASSERT_EQ(MV(SetTriggerTimeOut)(0), MV_ST_OK);
    MV(SimSetSignal)(0, 1, SIM_SIGNAL_DC, 0, 0, -2.0, 0);
    MV(SimSetSignal)(0, 2, SIM_SIGNAL_DC, 0, 0, 2.0, 0);
    ASSERT_EQ(MV(StartMeasurement)(), MV_ST_OK);
    std::uint16_t r1 = 1, r2 = 1;
    double v1 = 0, v2 = 0;
    // Triggered at once on its first sample, the record's first half lies before the memory's
    // start and reads mid-scale.
    ASSERT_EQ(MV(GetOneMeasurementRaw)(100, &r1, &r2), MV_ST_OK);
    EXPECT_EQ(r1, 0x8000);
    ASSERT_EQ(MV(GetOneMeasurementRaw)(400, &r1, &r2), MV_ST_OK);
    ASSERT_EQ(MV(GetOneMeasurement)(400, &v1, &v2), MV_ST_OK);
    EXPECT_EQ(r1, 0x0000);
    EXPECT_EQ(r2, 0xFF00);
    EXPECT_EQ(v1, -32767 * kDefaultFactor);
    EXPECT_EQ(v2, 32513 * kDefaultFactor);
}

// A shorter record delivers only its own samples, from index 0, with the trigger at its
// lPreSamples; a channel outside the measure mode keeps its earlier record.
TEST_F(MeasuringLibraryTest, ShorterRecordAndTheChannelNotMeasured) {
    Sine(1, 0.5, 10000);
    Sine(2, 0.3, 3000);
    SampleFrequency(1000000);
    ASSERT_EQ(MV(SetTriggerTimeOut)(MV_NO_TIMEOUT), MV_ST_OK);
    ASSERT_EQ(MV(SetPostSamples)(60), MV_ST_OK);
    ASSERT_EQ(MV(SetRecordLength)(100), MV_ST_OK);
    ASSERT_EQ(MV(StartMeasurement)(), MV_ST_OK);
    std::vector<std::uint16_t> raw1(512, 7), raw2(512, 7);
    ASSERT_EQ(MV(GetMeasurementRaw)(raw1.data(), raw2.data()), MV_ST_OK);
    EXPECT_EQ(std::count(raw1.begin(), raw1.end(), 7), 412);
    EXPECT_EQ(std::count(raw2.begin(), raw2.end(), 7), 412);
    std::vector<double> v1(100), v2(100);
    ASSERT_EQ(MV(GetMeasurement)(v1.data(), v2.data()), MV_ST_OK);
    EXPECT_NEAR(RisingCrossing(v1, (0x7F00 - 32767) * kDefaultFactor, 35), 40, 1);

    ASSERT_EQ(MV(SetMeasureMode)(MV_MODE_CH1), MV_ST_OK);
    MV(SimSetSignal)(0, 2, SIM_SIGNAL_DC, 0, 0, 0, 0);
    Sine(1, 0.3, 10000);
    ASSERT_EQ(MV(StartMeasurement)(), MV_ST_OK);
    std::vector<std::uint16_t> again1(100), again2(100);
    ASSERT_EQ(MV(GetMeasurementRaw)(again1.data(), again2.data()), MV_ST_OK);
    EXPECT_EQ(again2, std::vector<std::uint16_t>(raw2.begin(), raw2.begin() + 100));
    EXPECT_NE(again1, std::vector<std::uint16_t>(raw1.begin(), raw1.begin() + 100));
}

// With automatic ranging, StartMeasurement makes the factors follow a range step; the polled
// read-out keeps converting with the factor of the earlier range.
TEST_F(MeasuringLibraryTest, FactorsFollowARangeStepOnlyThroughStartMeasurement) {
    Sine(1, 1.5, 10000);  // clips the 0.8 V range
    SampleFrequency(1000000);
    ASSERT_EQ(MV(SetAutoRanging)(1, 1), MV_ST_OK);
    std::vector<double> v1(512), v2(512);
    ASSERT_EQ(MV(StartMeasurement)(), MV_ST_OK);  // 0.8 V, clipped: asks for 2 V
    ASSERT_EQ(MV(ADC_Start)(), MV_ST_OK);         // steps to 2 V
    while (MV(ADC_Ready)() == 0) {
    }
    ASSERT_EQ(MV(ADC_GetDataVolt)(v1.data(), v2.data()), MV_ST_OK);
    EXPECT_NEAR(ShapeOf(v1).amplitude, 1.5 * 0.8 / 2.0, 2 * kStep);  // counts of 2 V at 0.8 V's factor
    ASSERT_EQ(MV(StartMeasurement)(), MV_ST_OK);
    ASSERT_EQ(MV(GetMeasurement)(v1.data(), v2.data()), MV_ST_OK);
    EXPECT_NEAR(ShapeOf(v1).amplitude, 1.5, 2.0 / 128);
    double sens = 0;
    ASSERT_EQ(MV(GetSensitivity)(1, &sens), MV_ST_OK);
    EXPECT_EQ(sens, 2.0);
}

// A card that has gone ends StartMeasurement and the polled read-out with MV_ST_NOT_AVAILABLE;
// the polled read-out then writes nothing.
TEST_F(MeasuringLibraryTest, CardThatHasGoneIsReported) {
    ASSERT_EQ(MV(StartMeasurement)(), MV_ST_OK);
    ASSERT_EQ(MV(ADC_Start)(), MV_ST_OK);
    MV(SimSetVanished)(0, 1);
    std::uint16_t r1[512] = {7}, r2[512] = {7};
    EXPECT_EQ(MV(ADC_GetData)(r1, r2), MV_ST_NOT_AVAILABLE);
    EXPECT_EQ(r1[0] + r2[0], 14);
    EXPECT_EQ(MV(ADC_Running)(), 0);
    EXPECT_EQ(MV(StartMeasurement)(), MV_ST_NOT_AVAILABLE);
    MV(SimSetVanished)(0, 0);
    MV(SimClearViolations)(0);
    EXPECT_EQ(MV(StartMeasurement)(), MV_ST_OK);  // back on the bus, it measures again
}

}  // namespace
