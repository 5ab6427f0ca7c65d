// The timebase, record and trigger setters: the record split, the dip time, the resolution list,
// the external-clock switch, and that storing an equal value changes nothing.
#include <cmath>
#include <functional>
#include <limits>

#include "EngineFixture.h"
#include "RegisterWrites.h"

using namespace engine;

// Checks the engine's setters for record split, dip time, external clock and trigger by running
// each through Call and reading back the fields and the returned Notes. In those notes a
// calculations value of 7 means the averaging counter was left alone, while 1 means a notifying
// setter restarted it along with raising reprogram. Tests that only look at stored fields use
// NewEngine; those that need the card's frequency list or its register writes use BroughtUp. The
// last test walks one engine through a table of setters, so changes made by earlier rows remain in
// force for later ones.
TEST_F(EngineTest, RecordLengthAndPostSamplesSplitTheRecord) {
    struct Row {
        const char* what;
        std::function<void(ROVAD50&)> set;
        std::int32_t record, pre, post;
    };
    // Setting the record length or the post samples recomputes the pre samples as record minus
    // post: 1000 - 256 = 744, and 512 - 600 = -88, so a negative count is kept and not clamped.
    // Setting the pre samples recomputes neither of the others, so afterwards 100 + 256 no longer
    // adds up to the record of 512.
    const Row rows[] = {
        {"record 1000", [](ROVAD50& e) { e.SetlRecordLength(1000); }, 1000, 744, 256},
        {"post 600", [](ROVAD50& e) { e.SetlPostSamples(600); }, 512, -88, 600},
        {"pre 100 alone", [](ROVAD50& e) { e.SetlPreSamples(100); }, 512, 100, 256},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ROVAD50& e = NewEngine();
        const Notes n = Call(e, r.set);
        EXPECT_EQ(e.lRecordLength, r.record);
        EXPECT_EQ(e.lPreSamples, r.pre);
        EXPECT_EQ(e.lPostSamples, r.post);
        EXPECT_TRUE(n.reprogram);
        EXPECT_EQ(n.calculations, 1);
    }
}

TEST_F(EngineTest, DipTimeIsKeptInWholeMilliseconds) {
    ROVAD50& e = NewEngine();
    Notes n = Call(e, [](ROVAD50& x) { x.SetrTrigDipTime(0.0625L); });
    EXPECT_EQ(e.FTrigDipTimeMs, 62);  // 62.5 ms to the even neighbour
    EXPECT_EQ(e.rTrigDipTime(), 0.062L);
    EXPECT_TRUE(n.reprogram);
    // Writing back what the getter returns must count as no change: 0.062 s has to round to the
    // stored 62 ms again, or a plain read and write would restart the averaging.
    n = Call(e, [](ROVAD50& x) { x.SetrTrigDipTime(x.rTrigDipTime()); });
    EXPECT_FALSE(n.reprogram);
    EXPECT_EQ(n.calculations, 7);
    // The second tie, 63.5 ms, goes up to 64. Together with 62.5 going down to 62 it pins rounding
    // to even: truncation would give 63 here, and rounding halves up would give 63 above.
    n = Call(e, [](ROVAD50& x) { x.SetrTrigDipTime(0.0635L); });
    EXPECT_EQ(e.FTrigDipTimeMs, 64);
}

// A dip time whose milliseconds do not fit a 32-bit integer is refused and changes nothing.
TEST_F(EngineTest, DipTimeBeyondThirtyTwoBitMillisecondsIsRefused) {
    struct Row {
        Extended seconds;
        bool accepted;
        std::int32_t ms;
    };
    // The limits are those of a signed 32-bit integer in milliseconds: 2147483.647 s gives
    // 2147483647 and is stored, one millisecond more is refused. The negative side reaches one
    // further, to -2147483648, written as a subtraction because 2147483648 itself does not fit a
    // 32-bit int. The ms column is not read for refused rows.
    const Row rows[] = {
        {2147483.647L, true, 2147483647},
        {2147483.648L, false, 0},
        {-2147483.648L, true, -2147483647 - 1},
        {-2147483.649L, false, 0},
        {1e30L, false, 0},
        {std::numeric_limits<Extended>::quiet_NaN(), false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(double(r.seconds));
        ROVAD50& e = NewEngine();
        // A recognisable value put in directly, past the setter, so that a refused call can be
        // seen to leave it alone instead of storing 0.
        e.FTrigDipTimeMs = 5;
        const Notes n = Call(e, [&](ROVAD50& x) { x.SetrTrigDipTime(r.seconds); });
        EXPECT_EQ(e.FTrigDipTimeMs, r.accepted ? r.ms : 5);
        EXPECT_EQ(n.reprogram, r.accepted);
        EXPECT_EQ(n.calculations, r.accepted ? 1 : 7);
    }
}

TEST_F(EngineTest, ResolutionAndFrequencyLists) {
    ROVAD50& e = BroughtUp();
    // Only index 0 holds a resolution; other indices, negative ones included, read 0 and do not
    // throw.
    EXPECT_EQ(e.GetResolutionByIndex(0), 8);
    EXPECT_EQ(e.GetResolutionByIndex(1), 0);
    EXPECT_EQ(e.GetResolutionByIndex(-1), 0);
    EXPECT_EQ(e.GetResolutionByIndex(9), 0);
    e.FResolution = 12;
    e.SelectDefaultResolution();
    EXPECT_EQ(e.FResolution, 8);
    EXPECT_EQ(e.GetMaxFreqByIndex(1), 100e6L);
    // Index 12 is the last valid entry and reads 0 because the list is filled only at its start.
    // Unlike the resolution list, an index outside 1 to 12 throws.
    EXPECT_EQ(e.GetMaxFreqByIndex(12), 0);
    EXPECT_THROW(e.GetMaxFreqByIndex(0), ERangeError);
    EXPECT_THROW(e.GetMaxFreqByIndex(13), ERangeError);
}

// Switching the external clock starts an acquisition with all settings at once; the same value
// does nothing.
TEST_F(EngineTest, ChangingTheExternalClockAppliesTheSettings) {
    ROVAD50& e = BroughtUp();
    const sim::AcquisitionModel& card = bus().Card(0).Acquisition();
    Notes n = Call(e, [](ROVAD50& x) { x.SetbExternalClock(false); });
    EXPECT_EQ(n.writes, 0);
    EXPECT_EQ(card.ArmCount(), 0);
    // The engine starts with the external clock off, so both passes are real changes, and the loop
    // ends with it off again.
    for (const bool on : {true, false}) {
        n = Call(e, [&](ROVAD50& x) { x.SetbExternalClock(on); });
        EXPECT_EQ(e.bExternalClock, on);
        const std::vector<RegWrite> w = RegisterWrites();
        const std::vector<RegWrite> start = {{28, 0xAC}, {3, 0x7E}, {3, 0x20}, {28, 0xAE}};
        // Guards the end() - 4 below, which would step before the start of a shorter list. Only
        // the last four writes are compared, in order; the settings written ahead of them are not
        // fixed here.
        ASSERT_GE(w.size(), start.size());
        EXPECT_EQ(std::vector<RegWrite>(w.end() - 4, w.end()), start);
        EXPECT_FALSE(n.reprogram);  // the flag itself notifies nothing
    }
    // One arming for each of the two changes and none for the equal value. The last one ran with
    // the external clock off, hence the 25 MHz rate.
    EXPECT_EQ(card.ArmCount(), 2);
    ASSERT_TRUE(card.Armed());
    EXPECT_EQ(card.LastArm()->clock.rate, 25e6);
}

// Every setter: storing the value it holds changes nothing and asks for no reprogramming; a new
// value does (the external clock and the transient time store without notifying).
TEST_F(EngineTest, SettersStoringAnEqualValueChangeNothing) {
    struct Row {
        const char* what;
        std::function<void(ROVAD50&)> same, other;
        bool notifies;
    };
    // The lambdas read the engine's current value when they run, because the rows share one
    // engine: after the lRecordLength row the record is 513 and the pre samples have moved too.
    // The rSampleFreq row compares against the requested frequency, and the dip time grows by a
    // whole second so that the change survives rounding to milliseconds.
    const Row rows[] = {
        {"rSampleFreq", [](ROVAD50& e) { e.SetrSampleFreq(e.FRequestedSampleFreq); },
         [](ROVAD50& e) { e.SetrSampleFreq(1000); }, true},
        {"lRecordLength", [](ROVAD50& e) { e.SetlRecordLength(e.lRecordLength); },
         [](ROVAD50& e) { e.SetlRecordLength(e.lRecordLength + 1); }, true},
        {"lPreSamples", [](ROVAD50& e) { e.SetlPreSamples(e.lPreSamples); },
         [](ROVAD50& e) { e.SetlPreSamples(e.lPreSamples + 1); }, true},
        {"lPostSamples", [](ROVAD50& e) { e.SetlPostSamples(e.lPostSamples); },
         [](ROVAD50& e) { e.SetlPostSamples(e.lPostSamples + 1); }, true},
        {"bExternalClock", [](ROVAD50& e) { e.SetbExternalClock(e.bExternalClock); },
         [](ROVAD50& e) { e.SetbExternalClock(!e.bExternalClock); }, false},
        {"rTransSampleTime", [](ROVAD50& e) { e.SetrTransSampleTime(e.rTransSampleTime); },
         [](ROVAD50& e) { e.SetrTransSampleTime(e.rTransSampleTime * 2); }, false},
        {"tsTriggerSource", [](ROVAD50& e) { e.SettsTriggerSource(e.tsTriggerSource); },
         [](ROVAD50& e) { e.SettsTriggerSource(tsXor); }, true},
        {"tkTriggerKind", [](ROVAD50& e) { e.SettkTriggerKind(e.tkTriggerKind); },
         [](ROVAD50& e) { e.SettkTriggerKind(tkGlitch); }, true},
        {"nCh1TrigLev", [](ROVAD50& e) { e.SetnCh1TrigLev(e.nCh1TrigLev); },
         [](ROVAD50& e) { e.SetnCh1TrigLev(e.nCh1TrigLev + 1); }, true},
        {"nCh1TrigHys", [](ROVAD50& e) { e.SetnCh1TrigHys(e.nCh1TrigHys); },
         [](ROVAD50& e) { e.SetnCh1TrigHys(e.nCh1TrigHys + 1); }, true},
        {"nCh2TrigLev", [](ROVAD50& e) { e.SetnCh2TrigLev(e.nCh2TrigLev); },
         [](ROVAD50& e) { e.SetnCh2TrigLev(e.nCh2TrigLev + 1); }, true},
        {"nCh2TrigHys", [](ROVAD50& e) { e.SetnCh2TrigHys(e.nCh2TrigHys); },
         [](ROVAD50& e) { e.SetnCh2TrigHys(e.nCh2TrigHys + 1); }, true},
        {"rTrigTimeOut", [](ROVAD50& e) { e.SetrTrigTimeOut(e.rTrigTimeOut); },
         [](ROVAD50& e) { e.SetrTrigTimeOut(e.rTrigTimeOut + 0.5L); }, true},
        {"rTrigDipTime", [](ROVAD50& e) { e.SetrTrigDipTime(e.rTrigDipTime()); },
         [](ROVAD50& e) { e.SetrTrigDipTime(e.rTrigDipTime() + 1); }, true},
        {"PXI slopes", [](ROVAD50& e) { e.SetPxiSlopes(e.FPxiTrigSlopes); },
         [](ROVAD50& e) { e.SetPxiSlopes(e.FPxiTrigSlopes ^ 0x80); }, true},
        {"PXI enables", [](ROVAD50& e) { e.SetPxiEnables(e.FPxiTrigEnables); },
         [](ROVAD50& e) { e.SetPxiEnables(e.FPxiTrigEnables ^ 0x01); }, true},
    };
    ROVAD50& e = BroughtUp();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Notes n = Call(e, r.same);
        EXPECT_FALSE(n.reprogram);
        EXPECT_EQ(n.calculations, 7);
        EXPECT_EQ(n.writes, 0);
        // Register writes are not checked for this call, since changing the external clock does
        // write to the card.
        n = Call(e, r.other);
        EXPECT_EQ(n.reprogram, r.notifies);
        EXPECT_EQ(n.calculations, r.notifies ? 1 : 7);
    }
}
