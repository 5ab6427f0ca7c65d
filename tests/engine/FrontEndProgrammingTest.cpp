// The front ends programmed over registers 0 and 1, checked as the virtual card's DACs and relay
// registers took the words and bytes.
#include "EngineFixture.h"

#include <cfenv>
#include <cmath>
#include <optional>

#include "CardRegisters.h"
#include "FrontEnds.h"
#include "SerialMemory.h"

using namespace engine;
using namespace mv2840;
using sim::AccessKind;

namespace {

const sim::FrontEnd& Fe(int ch) { return sim::Bus().Card(0).FrontEnds().Channel(ch); }

struct Offsets {
    int upper, lower, fine;
    bool operator==(const Offsets&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Offsets& o) {
    return os << "{5: " << o.upper << ", 1: " << o.lower << ", 4: " << o.fine << "}";
}
Offsets OffsetsOf(const sim::FrontEnd& fe) { return {fe.OffsetCoarseUpper(), fe.OffsetCoarseLower(), fe.OffsetFine()}; }

// Records far enough apart that taking any other table, block or range shows in the DAC outputs.
sim::CalibrationRecord DistinctRecord(int block, int k) {
    sim::CalibrationRecord r;
    r.gain_own = std::uint8_t(40 + 16 * block + k);
    r.gain_cross = std::uint8_t(150 + 16 * block + k);
    r.zero = std::uint16_t(10000 + 1000 * block + 50 * k);
    r.zero_path1 = std::uint16_t(20000 + 1000 * block + 50 * k);
    r.zero_path2 = std::uint16_t(30000 + 1000 * block + 50 * k);
    r.step = std::uint16_t(15000 + 3000 * block + 10 * k);
    r.span = std::uint16_t(16000 + 4000 * block + 10 * k);
    return r;
}

class FrontEndProgramming : public EngineTest {
protected:
    // An engine brought up on a card whose records are DistinctRecord's.
    ROVAD50& DistinctlyCalibrated() {
        for (int block = 1; block <= 2; ++block)
            for (int k = 1; k <= 12; ++k)
                sim::PutCalibrationRecord(bus().Card(0).Memory().Image(), block, k, DistinctRecord(block, k));
        return BroughtUp();
    }

    // What ComputeOffsetDacs puts into DAC b for these inputs, as the card decoded it.
    Offsets SentBy(ROVAD50& e, int a, int b, Extended dc, Extended zero, int k) {
        e.ComputeOffsetDacs(a, b, dc, zero, k);
        return OffsetsOf(Fe(b));
    }

    // A new card on the bus, then an engine brought up on it: the card's counters start at 0.
    ROVAD50& OnFreshCard() {
        engine_.reset();
        bus().Reset();
        return BroughtUp();
    }

    int Writes() const { return CountAccesses(AccessKind::Write); }
    int FramingErrors() const { return Fe(1).FramingErrors() + Fe(2).FramingErrors(); }
};

}  // namespace

// Fine value (L + 10 + zero - n * step) * 256 / span to the nearest, halves to even; the words
// 255 - (n + 1), n - 1 and 255 - fine. The other calibration block holds other values.
TEST_F(FrontEndProgramming, OffsetDacsOfTheWorkedExamples) {
    struct Row {
        const char* what;
        int a, b;
        Extended dc, zero;
        std::uint16_t step, span;
        Offsets sent;
    };
    const Row rows[] = {
        {"L -5120: n 124, fine 57.6", 1, 1, 0.2L, 30000, 20000, 20000, {130, 123, 197}},
        {"L 10240: n 201, fine 32", 1, 1, -0.4L, 30000, 20000, 20000, {53, 200, 223}},
        {"block 1 into DAC 2", 1, 2, -0.4L, 30000, 20000, 20000, {53, 200, 223}},
        {"below one step: n 0 sent as 1", 1, 1, 0.0L, 100, 20000, 20000, {253, 0, 185}},
        {"negative fine sent as 0", 1, 1, 0.8L, 100, 20000, 20000, {253, 0, 255}},
        {"fine 2.5 rounds to 2", 1, 1, 0.0L, 0, 20000, 51200, {253, 0, 253}},
        {"count stops at 255: n 254", 1, 1, 0.0L, 30000, 1, 20000, {0, 253, 0}},
    };
    ROVAD50& e = BroughtUp();
    const int k = 6;
    ASSERT_EQ(e.FSensitivities[k], 0.8L);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        e.FCalStep[row.a][k] = row.step;
        e.FCalSpan[row.a][k] = row.span;
        e.FCalStep[3 - row.a][k] = 1000;
        e.FCalSpan[3 - row.a][k] = 1000;
        bus().ClearTrace();
        e.ComputeOffsetDacs(row.a, row.b, row.dc, row.zero, k);
        EXPECT_EQ(OffsetsOf(Fe(row.b)), row.sent);
        EXPECT_EQ(Writes(), 3 * 26);
    }
    EXPECT_EQ(FramingErrors(), 0);
}

// A span of 0 (a card with blank calibration) and fine values far beyond 32 bits are clamped
// like any other out-of-range fine value: no division by zero, no invalid operation, no range
// error (a host that unmasks floating-point faults would otherwise stop).
TEST_F(FrontEndProgramming, BlankCalibrationAndHugeFineValuesAreClamped) {
    for (int block = 1; block <= 2; ++block)
        for (int k = 1; k <= 12; ++k) sim::PutCalibrationRecord(bus().Card(0).Memory().Image(), block, k, {});
    ROVAD50& e = BroughtUp();
    ASSERT_EQ(e.FCalSpan[1][6], 0);

    struct Row {
        const char* what;
        int k;
        Extended dc;
        std::uint16_t span;
        Offsets sent;
    };
    const Row rows[] = {
        {"span 0, positive residue", 6, 0.0L, 0, {0, 253, 0}},
        {"span 0, negative residue", 6, 0.4L, 0, {253, 0, 255}},
        {"span 0, residue exactly 0", 7, 1.0L / 1024, 0, {253, 0, 255}},
        {"fine above 2^31", 3, -100.0L, 1, {0, 253, 0}},
        {"fine below -2^31", 3, 100.0L, 1, {253, 0, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        e.FCalSpan[1][row.k] = row.span;
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(SentBy(e, 1, 1, row.dc, e.FCalZero[1][row.k], row.k), row.sent);
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID), 0);
    }

    // The whole front end of the blank card, on every selectable range, at both ends of the DC
    // level and at 0.
    for (int k = 3; k <= 12; ++k)
        for (const Extended level : {-1.0L, 0.0L, 1.0L}) {
            SCOPED_TRACE(testing::Message() << "range " << k << ", level " << double(level));
            e.FCalSpan[1][k] = e.FCalSpan[2][k] = 0;
            e.SetrCh1Sens(e.FSensitivities[k]);
            e.SetrCh2Sens(e.FSensitivities[k]);
            e.SetrCh1DClevel(level * e.FDCLimits[k]);
            e.SetrCh2DClevel(-level * e.FDCLimits[k]);
            bus().ClearTrace();
            EXPECT_NO_THROW(e.ProgramFrontEnd());
            EXPECT_EQ(Writes(), 298);
            EXPECT_EQ(Fe(1).FullScale(), std::optional<double>(double(e.FSensitivities[k])));
        }
    EXPECT_EQ(FramingErrors(), 0);
}

TEST_F(FrontEndProgramming, BusCostsInRegisterWrites) {
    struct Row {
        const char* what;
        void (*send)(ROVAD50&);
        int writes;
    };
    const Row rows[] = {
        {"one DAC word", [](ROVAD50& e) { e.SendDacWord(0x5A5, 2); }, 26},
        {"one relay byte", [](ROVAD50& e) { e.SendRelayByte(0x82, kFrontEndLatchRelay1); }, 19},
        {"both front ends", [](ROVAD50& e) { e.ProgramFrontEnd(); }, 298},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ROVAD50& e = BroughtUp();
        bus().ClearTrace();
        row.send(e);
        EXPECT_EQ(Writes(), row.writes);
        EXPECT_EQ(CountAccesses(AccessKind::Read), 0);
        for (const sim::TraceEntry& entry : bus().Trace())
            EXPECT_TRUE(entry.offset == kRegFrontEndLines || entry.offset == kRegSerialLines) << entry.offset;
    }
    EXPECT_EQ(FramingErrors(), 0);
}

// Not interleaved, each channel gets its own range, coupling, gain and offset calibration.
// Worked by hand from DistinctRecord:
//   channel 1, 0.4 V (k 5), -0.15 V: L 7680, zero 11250, step 180.5 -> n 104 (sum 18772),
//     span 401 -> fine 168 * 256 / 401 = 107.25 -> 107; gain 61.
//   channel 2, 20 V (k 10), 7 V: L -7168, zero 12500, step 211 -> n 25 (sum 5275), span 482 ->
//     fine 67 * 256 / 482 = 35.59 -> 36; gain 82.
TEST_F(FrontEndProgramming, CardTakesBothChannelsSettingsAndCalibration) {
    ROVAD50& e = DistinctlyCalibrated();
    e.SetrCh1Sens(0.4L);
    e.SetctCh1Coupling(ctDC);
    e.SetrCh1DClevel(-0.15L);
    e.SetrCh2Sens(20.0L);
    e.SetrCh2DClevel(7.0L);
    ASSERT_EQ(e.FCh1Range, 5);
    ASSERT_EQ(e.FCh2Range, 10);
    e.ProgramFrontEnd();

    struct Expect {
        int gain;
        double full_scale;
        Offsets sent;
    };
    const Expect expected[] = {{61, 0.4, {150, 103, 148}}, {82, 20.0, {229, 24, 219}}};
    for (int ch = 1; ch <= 2; ++ch) {
        SCOPED_TRACE(ch);
        const Expect& x = expected[ch - 1];
        EXPECT_EQ(Fe(ch).Gain(), x.gain);
        EXPECT_EQ(Fe(ch).GainComplement(), 255 - x.gain);
        EXPECT_EQ(Fe(ch).FullScale(), std::optional<double>(x.full_scale));
        EXPECT_EQ(Fe(ch).DcCoupled(), ch == 1);
        EXPECT_FALSE(Fe(ch).CrossConnected());
        EXPECT_EQ(Fe(ch).DacWords(), 5);
        EXPECT_EQ(Fe(ch).Latches(), 1);
        EXPECT_EQ(OffsetsOf(Fe(ch)), x.sent);
    }
    EXPECT_EQ(FramingErrors(), 0);
}

// Both converters on one channel: each takes that channel's DC level and range, with the
// interleaved zero of its path; the other channel's converter takes the cross gain and connects
// to the measured input. Each relay byte keeps its own channel's range and coupling.
// Channel 1 is at 2 V (k 7), 0.5 V, DC; channel 2 at 0.2 V (k 4), -0.05 V. Worked by hand from
// DistinctRecord:
//   mCh1, L -5120 on k 7: converter 1 with block 1 (zero 21350, step 180.7, span 401.4) n 89,
//     fine 100.58 -> 101, own gain 63; converter 2 with block 2 (zero 31350, step 210.7, span
//     481.4) n 124, fine 60.20 -> 60, cross gain 189.
//   mCh2, L 5120 on k 4, block 2 for both (step 210.4, span 480.8): converter 1 zero 22200, n 129,
//     fine 100.31 -> 100, cross gain 170; converter 2 zero 32200, n 177, fine 47.49 -> 47, own
//     gain 76.
TEST_F(FrontEndProgramming, InterleavedConvertersFollowTheMeasuredChannel) {
    struct Expect {
        int gain;
        bool cross;  // relay bit 0x20
        Offsets sent;
    };
    struct Row {
        TMeasureMode mode;
        Expect ch[2];
    };
    const Row rows[] = {
        {mCh1, {{63, false, {165, 88, 154}}, {189, true, {130, 123, 195}}}},
        {mCh2, {{170, true, {125, 128, 155}}, {76, false, {77, 176, 208}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.mode));
        ROVAD50& e = DistinctlyCalibrated();
        e.SetrCh1Sens(2.0L);
        e.SetrCh1DClevel(0.5L);
        e.SetctCh1Coupling(ctDC);
        e.SetrCh2Sens(0.2L);
        e.SetrCh2DClevel(-0.05L);
        e.SetmMeasureMode(row.mode);
        if (row.mode == mCh1) {
            e.SetrSampleFreq(100e6L);
            ASSERT_TRUE(e.FInterleaved);
        } else {
            e.FInterleaved = true;  // the measure-mode setter ends interleaving for channel 2
        }
        bus().ClearTrace();
        e.ProgramFrontEnd();
        EXPECT_EQ(Writes(), 298);

        const double full_scale[] = {2.0, 0.2};
        for (int ch = 1; ch <= 2; ++ch) {
            SCOPED_TRACE(ch);
            const Expect& x = row.ch[ch - 1];
            EXPECT_EQ(Fe(ch).Gain(), x.gain);
            EXPECT_EQ(Fe(ch).GainComplement(), 255 - x.gain);
            EXPECT_EQ(Fe(ch).FullScale(), std::optional<double>(full_scale[ch - 1]));
            EXPECT_EQ(Fe(ch).DcCoupled(), ch == 1);
            EXPECT_EQ(Fe(ch).CrossConnected(), x.cross);
            EXPECT_EQ(OffsetsOf(Fe(ch)), x.sent);
        }
        EXPECT_EQ(FramingErrors(), 0);
    }
}

// Interleaving in a mode that measures both channels or none: no DAC word, just the two relay
// bytes, neither cross-connected.
TEST_F(FrontEndProgramming, InterleavedWithoutAMeasuredChannelSendsOnlyRelays) {
    for (const TMeasureMode mode : {mChop, mXY, mNone}) {
        SCOPED_TRACE(int(mode));
        ROVAD50& e = OnFreshCard();
        e.SetrCh1Sens(4.0L);
        e.SetrCh2Sens(0.1L);
        e.SetmMeasureMode(mode);
        e.FInterleaved = true;
        bus().ClearTrace();
        e.ProgramFrontEnd();
        EXPECT_EQ(Writes(), 2 * 19);
        for (int ch = 1; ch <= 2; ++ch) {
            EXPECT_EQ(Fe(ch).DacWords(), 0) << ch;
            EXPECT_EQ(Fe(ch).Latches(), 1) << ch;
            EXPECT_FALSE(Fe(ch).CrossConnected()) << ch;
        }
        EXPECT_EQ(Fe(1).Relays(), 0x14);
        EXPECT_EQ(Fe(2).Relays(), 0x42);
    }
}

TEST_F(FrontEndProgramming, DcCoupledChannel2OnTheLargestRangeLatches0x89) {
    ROVAD50& e = BroughtUp();
    e.SetrCh2Sens(80.0L);
    e.SetctCh2Coupling(ctDC);
    bus().ClearTrace();
    e.ProgramFrontEnd();
    const auto& trace = bus().Trace();
    ASSERT_GE(trace.size(), 2u);
    // Channel 2's relay byte ends the programming: the latch pulse, then register 0 idle again.
    EXPECT_EQ(trace[trace.size() - 2].offset, kRegFrontEndLines);
    EXPECT_EQ(trace[trace.size() - 2].value, 0x7E);
    EXPECT_EQ(trace.back().value, kFrontEndIdle);
    EXPECT_EQ(Fe(2).Relays(), 0x89);
    EXPECT_EQ(Fe(2).FullScale(), std::optional<double>(80.0));
    EXPECT_EQ(Fe(1).Relays(), 0x82);  // the default 0.8 V range, AC
}
