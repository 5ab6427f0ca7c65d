// Measuring through the C interface of the simulated library: the calls before bring-up, the
// blocking and the polled paths, and what the read-out delivers.
#include <vector>

#include "LibraryFixture.h"

namespace {

constexpr double kDefaultFactor = 0.8 / 32768;  // the default 0.8 V range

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

}  // namespace
