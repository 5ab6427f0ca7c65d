// The sample-frequency setter against the virtual card: which clock the card runs, the divider
// load, interleaving and the repeated-request behaviour.
#include <cmath>

#include "CardRegisters.h"
#include "EngineFixture.h"
#include "RegisterWrites.h"

using namespace engine;
using sim::SampleClock;

namespace {

struct ClockRow {
    const char* what;
    Extended request;
    double rate;          // what the card runs, per converter
    std::uint8_t select;  // register 4
    std::uint8_t mode;    // register 7
    std::uint32_t divisor;  // 0 for a fixed setting
};

class SampleClockTest : public EngineTest {
protected:
    const sim::AcquisitionModel& Card() { return bus().Card(0).Acquisition(); }

    // A fresh engine on a fresh card requests the row's frequency.
    void ExpectClock(const ClockRow& r) {
        SCOPED_TRACE(r.what);
        bus().Reset();
        ROVAD50& e = BroughtUp();
        e.SetrSampleFreq(50e6L);  // a fixed setting first, so that no row equals the request before
        e.SetrSampleFreq(r.request);
        const SampleClock c = Card().Clock();
        EXPECT_EQ(c.source, r.divisor ? SampleClock::Source::Divided : SampleClock::Source::Fixed);
        EXPECT_NEAR(c.rate, r.rate, r.rate * 1e-5);
        EXPECT_FALSE(c.interleaved);
        EXPECT_TRUE(c.mode_matches);
        EXPECT_EQ(bus().Card(0).LastWritten(mv2840::kRegClockSelect), r.select);
        EXPECT_EQ(bus().Card(0).LastWritten(mv2840::kRegClockMode), r.mode);
        if (r.divisor) {
            EXPECT_EQ(c.divisor, r.divisor);
            EXPECT_EQ(Card().DividerLoads(), 1);
        } else {
            EXPECT_EQ(Card().DividerLoads(), 0);
        }
        // The engine reports what the card makes, and remembers it as the request.
        EXPECT_NEAR(double(e.rSampleFreq()), c.rate, c.rate * 1e-12);
        EXPECT_EQ(e.FRequestedSampleFreq, e.FActualSampleFreq);
    }
};

}  // namespace

TEST_F(SampleClockTest, RequestsGiveTheClockTheCardCanMake) {
    const ClockRow rows[] = {
        {"30 MHz", 30e6L, 50e6, 0x0F, 6, 0},
        {"25 MHz", 25e6L, 25e6, 0x10, 6, 0},
        {"12.5 MHz", 12.5e6L, 10e6, 0x11, 6, 0},
        {"10 MHz", 10e6L, 10e6, 0x11, 6, 0},
        {"9.99 MHz", 9.99e6L, 5e6, 0x12, 6, 0},
        {"5 MHz", 5e6L, 5e6, 0x12, 6, 0},
        {"3 MHz", 3e6L, 2.5e6, 0x21, 6, 2},
        {"200 kHz", 200e3L, 200e3, 0x21, 6, 25},
        {"100 kHz", 100e3L, 100e3, 0x31, 0xFF, 50},
        {"1 kHz", 1e3L, 1e3, 0x31, 0xFF, 5000},
        {"305.18 Hz, the lowest of tap 1", 305.18L, 25e6 / 5 / 16384, 0x31, 0xFF, 16384},
        {"305 Hz, on tap 2", 305.0L, 2.5e6 / 8197, 0x32, 0xFF, 8197},
        {"1 Hz", 1.0L, 0.99996, 0x3A, 0xFF, 4883},
    };
    for (const ClockRow& r : rows) ExpectClock(r);
}

// Between 10/3 MHz and 5 MHz the divider would be 1, whose reload value does not fit the
// registers: the card gets the fixed 5 MHz clock instead, and the engine reports 5 MHz.
TEST_F(SampleClockTest, RequestsBetweenTenThirdsAndFiveMegahertzGetTheFixedFiveMegahertzClock) {
    const Extended third = 10000000.0L / 3;
    const ClockRow rows[] = {
        {"exactly 10/3 MHz rounds the divider to 2", third, 2.5e6, 0x21, 6, 2},
        {"just above 10/3 MHz", std::nextafterl(third, 1e9L), 5e6, 0x12, 6, 0},
        {"4 MHz", 4e6L, 5e6, 0x12, 6, 0},
        {"just below 5 MHz", std::nextafterl(5e6L, 0), 5e6, 0x12, 6, 0},
    };
    for (const ClockRow& r : rows) ExpectClock(r);
}

TEST_F(SampleClockTest, TheDividerIsLoadedBeforeTheClockModeIsSet) {
    ROVAD50& e = BroughtUp();
    bus().ClearTrace();
    e.SetrSampleFreq(1000);
    const std::vector<RegWrite> expected = {{4, 0x31}, {5, 0x79}, {6, 0xEC}, {3, 1}, {3, 0}, {7, 0xFF}};
    EXPECT_EQ(RegisterWrites(), expected);
    EXPECT_EQ(Card().LoadedReload(), 60537);

    bus().ClearTrace();
    e.SetrSampleFreq(25e6L);
    const std::vector<RegWrite> fixed = {{7, 6}, {4, 0x10}};
    EXPECT_EQ(RegisterWrites(), fixed);
    EXPECT_EQ(Card().Clock().rate, 25e6);
}

TEST_F(SampleClockTest, AboveFiftyMegahertzACapableCardInterleavesAtTheNextStart) {
    ROVAD50& e = BroughtUp();
    bus().ClearTrace();
    e.FReprogram = false;
    e.SetrSampleFreq(80e6L);
    EXPECT_EQ(e.rSampleFreq(), 100e6L);
    EXPECT_EQ(e.FActualSampleFreq, 50e6L);
    EXPECT_TRUE(e.FInterleaved);
    EXPECT_TRUE(e.FReprogram);
    EXPECT_EQ(CountAccesses(sim::AccessKind::Write), 0);  // nothing reaches the card yet

    e.ApplySettings();
    EXPECT_EQ(bus().Card(0).LastWritten(mv2840::kRegClockMode), 2);
    EXPECT_EQ(bus().Card(0).LastWritten(mv2840::kRegClockSelect), 0x0F);
    ASSERT_TRUE(Card().Armed());
    const SampleClock armed = Card().LastArm()->clock;
    EXPECT_EQ(armed.rate, 50e6);
    EXPECT_TRUE(armed.interleaved);
    EXPECT_EQ(armed.RecordRate(), 100e6);

    // A second 80 MHz request is the one before; 100 MHz runs the setter with the same result.
    e.FReprogram = false;
    e.SetrSampleFreq(80e6L);
    EXPECT_FALSE(e.FReprogram);
    e.SetrSampleFreq(100e6L);
    EXPECT_TRUE(e.FReprogram);
    EXPECT_EQ(e.rSampleFreq(), 100e6L);
}

TEST_F(SampleClockTest, AboveFiftyMegahertzACardThatCannotInterleaveRunsAtFifty) {
    ROVAD50& e = BroughtUp();
    e.FInterleaveCapable = false;
    e.SetrSampleFreq(80e6L);
    EXPECT_EQ(e.rSampleFreq(), 50e6L);
    EXPECT_FALSE(e.FInterleaved);
    EXPECT_EQ(Card().Clock().rate, 50e6);
    EXPECT_FALSE(Card().Clock().interleaved);
}

// The obtained frequency replaces the request: asking for 3 MHz again programs the clock again,
// asking for the 2.5 MHz obtained does nothing; 0 is ignored.
TEST_F(SampleClockTest, RepeatedRequestsCompareWithTheFrequencyObtained) {
    ROVAD50& e = BroughtUp();
    e.SetrSampleFreq(3e6L);
    EXPECT_EQ(e.rSampleFreq(), 2.5e6L);
    EXPECT_EQ(e.FRequestedSampleFreq, 2.5e6L);

    struct Step {
        Extended request;
        bool runs;
    };
    for (const Step s : {Step{2.5e6L, false}, Step{0, false}, Step{3e6L, true}}) {
        SCOPED_TRACE(double(s.request));
        const Notes n = Call(e, [&](ROVAD50& x) { x.SetrSampleFreq(s.request); });
        EXPECT_EQ(n.reprogram, s.runs);
        EXPECT_EQ(n.calculations, s.runs ? 1 : 7);
        EXPECT_EQ(n.writes > 0, s.runs);
        EXPECT_EQ(e.rSampleFreq(), 2.5e6L);
    }
    EXPECT_EQ(Card().Clock().rate, 2.5e6);
}

// A frequency the clock cannot make is replaced at the next start, and the change is reported.
TEST_F(SampleClockTest, StartingReplacesAFrequencyTheClockCannotMake) {
    ROVAD50& e = BroughtUp();
    e.FActualSampleFreq = 3e6L;
    e.FReprogram = false;
    e.ApplySettings();
    EXPECT_EQ(e.FActualSampleFreq, 2.5e6L);
    EXPECT_TRUE(e.FReprogram);
    ASSERT_TRUE(Card().Armed());
    EXPECT_EQ(Card().LastArm()->clock.rate, 2.5e6);
}
