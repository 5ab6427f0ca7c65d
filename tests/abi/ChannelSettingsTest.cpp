// The acquisition and channel setting exports through the C interface of the simulated library:
// status codes, the order of the checks, units and the written-back values.
#include <cmath>
#include <functional>
#include <limits>

#include "LibraryFixture.h"

namespace {

// The tests set acquisition and channel options through the library's exports and read each one
// back through its getter, so a case checks both the status and the state the engine kept. They
// expect the engine's load-time defaults at the start, and most run without InitInstrument, since
// the settings answer before bring-up. The tables are sequences rather than independent rows: a
// refused row must leave what the last accepted row set, so reordering rows changes the expected
// values. Output variables start at values no correct call would produce, which exposes a getter
// that reports success without writing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both channels' flags in one value, used for what the getters return and for the state a table
// row expects.
struct AutoRanging {
    std::uint8_t ch1, ch2;
};

class SettingsTest : public LibraryTest {
protected:
    // Reads both channels each time, so a setter that changed the wrong one is noticed. The 9 is
    // neither on nor off and fails the caller's comparison if a getter writes nothing.
    AutoRanging Ranging() {
        AutoRanging r{9, 9};
        EXPECT_EQ(MV(GetAutoRanging)(1, &r.ch1), MV_ST_OK);
        EXPECT_EQ(MV(GetAutoRanging)(2, &r.ch2), MV_ST_OK);
        return r;
    }
    double Sens(std::uint8_t ch) {
        double v = -1;
        EXPECT_EQ(MV(GetSensitivity)(ch, &v), MV_ST_OK);
        return v;
    }
    double Dc(std::uint8_t ch) {
        double v = -99;
        EXPECT_EQ(MV(GetDcLevel)(ch, &v), MV_ST_OK);
        return v;
    }
};

// Both faults at once add up; the engine changes only when the call succeeds.
TEST_F(SettingsTest, AutoRangingCodesAndTheirSum) {
    // Status 16 marks a bad channel and 32 a bad switch value, so channel 3 with value 5 gives 16
    // + 32 = 48. `after` is the state left by all rows so far: {2, 2} is refused and both channels
    // stay on from the two rows before it.
    const struct {
        std::uint8_t ch, on;
        std::uint16_t status;
        AutoRanging after;
    } cases[] = {
        {3, 5, 48, {0, 0}}, {3, 1, 16, {0, 0}}, {0, 0, 16, {0, 0}}, {1, 5, 32, {0, 0}},
        {1, 1, 0, {1, 0}},  {2, 1, 0, {1, 1}},  {2, 2, 32, {1, 1}}, {255, 0, 16, {1, 1}},
        {1, 0, 0, {0, 1}},
    };
    const AutoRanging loaded = Ranging();
    EXPECT_EQ(loaded.ch1, 0) << "loading switches automatic ranging off";
    EXPECT_EQ(loaded.ch2, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(MV(SetAutoRanging)(c.ch, c.on), c.status) << int(c.ch) << "," << int(c.on);
        const AutoRanging now = Ranging();
        EXPECT_EQ(now.ch1, c.after.ch1) << int(c.ch) << "," << int(c.on);
        EXPECT_EQ(now.ch2, c.after.ch2) << int(c.ch) << "," << int(c.on);
    }
}

// Every per-channel export tests the channel before anything else, and writes nothing then.
TEST_F(SettingsTest, ChannelIsCheckedFirstAndNothingIsWritten) {
    // The values just below and just above the valid channels 1 and 2, and the largest a byte can
    // hold.
    for (std::uint8_t ch : {0, 3, 255}) {
        double d = 123.0;
        std::uint8_t b = 77;
        // SetSensitivity writes through its pointer on success, so this setter too must leave the
        // 123.0 alone.
        EXPECT_EQ(MV(SetSensitivity)(ch, &d), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(d, 123.0);
        EXPECT_EQ(MV(GetSensitivity)(ch, &d), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(GetAutoRanging)(ch, &b), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(GetCoupling)(ch, &b), MV_ST_INVALID_CHANNEL);
        // Coupling 7 is invalid as well, yet only the channel is reported; SetAutoRanging, by
        // contrast, adds the two codes. The out-of-range levels and NaN below test the same
        // precedence.
        EXPECT_EQ(MV(SetCoupling)(ch, 7), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(GetDcLevel)(ch, &d), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(SetDcLevel)(ch, 99.0), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(SetDcLevel)(ch, kNaN), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(GetTriggerLevel)(ch, &d), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(SetTriggerLevel)(ch, 99.0), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(GetTriggerHys)(ch, &d), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(MV(SetTriggerHys)(ch, kNaN), MV_ST_INVALID_CHANNEL);
        EXPECT_EQ(d, 123.0);
        EXPECT_EQ(b, 77);
    }
    // Had a refused call taken the 123.0, the nearest range would be 80; both channels still show
    // the default.
    EXPECT_DOUBLE_EQ(Sens(1), 0.8);
    EXPECT_DOUBLE_EQ(Sens(2), 0.8);
}

// The nearest range wins; its full scale is written back and read by GetSensitivity, and the
// other channel keeps its own.
TEST_F(SettingsTest, SensitivityTakesTheNearestRange) {
    // 0.5 is 0.1 from 0.4 but 0.3 from 0.8, so it becomes 0.4. 6 lies midway between 4 and 8, and
    // the tie goes to the smaller range. Requests beyond either end, even a negative one, take the
    // end range: 1000 gives 80 and -5 gives 0.1.
    const struct {
        double asked, got;
    } cases[] = {{0.5, 0.4}, {6, 4}, {0.01, 0.1}, {0.02, 0.1}, {1000, 80}, {-5, 0.1}, {0.3, 0.2},
                 {0.8, 0.8}, {20, 20}, {35, 40}};
    for (const auto& c : cases) {
        double v = c.asked;
        EXPECT_EQ(MV(SetSensitivity)(2, &v), MV_ST_OK) << c.asked;
        EXPECT_EQ(v, c.got) << c.asked;
        EXPECT_EQ(Sens(2), c.got) << c.asked;
        EXPECT_EQ(Sens(1), 0.8) << c.asked;
    }
}

TEST_F(SettingsTest, ListsOfRangesAndResolutions) {
    // The extra element is a guard: it must still hold -1 after the call, or the export wrote past
    // its list.
    double list[MV_LIST_ENTRIES + 1];
    for (double& x : list) x = -1;
    EXPECT_EQ(MV(GetAvailableSensitivities)(list), MV_ST_OK);
    const double ranges[] = {80, 40, 20, 8, 4, 2, 0.8, 0.4, 0.2, 0.1};
    // The ranges run from the largest down, and the unused tail must be written as 0; the -1 fill
    // shows that it really was.
    for (int i = 0; i < MV_LIST_ENTRIES; ++i) EXPECT_EQ(list[i], i < 10 ? ranges[i] : 0.0) << i;
    EXPECT_EQ(list[MV_LIST_ENTRIES], -1) << "twenty entries, no more";

    for (double& x : list) x = -1;
    EXPECT_EQ(MV(GetAvailableResolutions)(list), MV_ST_OK);
    for (int i = 0; i < MV_LIST_ENTRIES; ++i) EXPECT_EQ(list[i], i == 0 ? 8.0 : 0.0) << i;
    EXPECT_EQ(list[MV_LIST_ENTRIES], -1);

    EXPECT_EQ(MV(SetResolution)(8), MV_ST_OK);
    EXPECT_EQ(MV(SetResolution)(12), MV_ST_INVALID_VALUE);
    EXPECT_EQ(MV(SetResolution)(0), MV_ST_INVALID_VALUE);
    std::uint8_t r = 0;
    EXPECT_EQ(MV(GetResolution)(&r), MV_ST_OK);
    EXPECT_EQ(r, 8);
}

TEST_F(SettingsTest, MeasureModeAndCouplingCodes) {
    std::uint8_t m = 99;
    EXPECT_EQ(MV(GetMeasureMode)(&m), MV_ST_OK);
    EXPECT_EQ(m, MV_MODE_CHOP);
    // The chop mode comes last so that the refused codes below have a known mode to leave in
    // place.
    for (std::uint8_t code : {MV_MODE_NONE, MV_MODE_CH1, MV_MODE_CH2, MV_MODE_XY, MV_MODE_CHOP}) {
        EXPECT_EQ(MV(SetMeasureMode)(code), MV_ST_OK);
        EXPECT_EQ(MV(GetMeasureMode)(&m), MV_ST_OK);
        EXPECT_EQ(m, code);
    }
    EXPECT_EQ(MV(SetMeasureMode)(5), MV_ST_INVALID_VALUE);
    EXPECT_EQ(MV(SetMeasureMode)(255), MV_ST_INVALID_VALUE);
    EXPECT_EQ(MV(GetMeasureMode)(&m), MV_ST_OK);
    EXPECT_EQ(m, MV_MODE_CHOP);

    // Channel 3 with code 7 gives 16, not 48, because the channel check ends the call. The last
    // two columns carry over from row to row, so each refused row repeats the couplings of the row
    // before.
    const struct {
        std::uint8_t ch, code;
        std::uint16_t status;
        std::uint8_t ch1, ch2;  // the couplings afterwards
    } cases[] = {{1, MV_COUPLING_DC, 0, 1, 0}, {2, MV_COUPLING_DC, 0, 1, 1}, {1, 2, 32, 1, 1},
                 {3, 7, 16, 1, 1},             {2, MV_COUPLING_AC, 0, 1, 0}, {2, 255, 32, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MV(SetCoupling)(c.ch, c.code), c.status) << int(c.ch) << "," << int(c.code);
        std::uint8_t c1 = 9, c2 = 9;
        EXPECT_EQ(MV(GetCoupling)(1, &c1), MV_ST_OK);
        EXPECT_EQ(MV(GetCoupling)(2, &c2), MV_ST_OK);
        EXPECT_EQ(c1, c.ch1);
        EXPECT_EQ(c2, c.ch2);
    }
}

// Twice the sensitivity either way, compared with the 80-bit full scale: the double nearest 1.6
// lies a hair above 2 x 0.8 at 80 bits and is refused.
TEST_F(SettingsTest, DcLevelWithinTwiceTheSensitivity) {
    EXPECT_EQ(MV(GetDCLevelStatus)(), 0u);
    // The range is 0.8, so the limit is about 1.6; 1.5999999999999999 is the next double below 1.6
    // and is accepted. Every comparison with NaN is false, so a check that only asked whether the
    // level exceeds the limit would let NaN through.
    const struct {
        double level;
        std::uint16_t status;
        double after;
    } cases[] = {{1.5, 0, 1.5},  {-1.5, 0, -1.5}, {1.7, 32, -1.5},     {-1.7, 32, -1.5},
                 {1.6, 32, -1.5}, {-1.6, 32, -1.5}, {kNaN, 32, -1.5},  {1.5999999999999999, 0, 1.5999999999999999},
                 {0, 0, 0},       {std::numeric_limits<double>::infinity(), 32, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MV(SetDcLevel)(1, c.level), c.status) << c.level;
        EXPECT_EQ(Dc(1), c.after) << c.level;
        EXPECT_EQ(Dc(2), 0.0);
    }
}

// An accepted level is kept within the range's limit, now and when the range changes.
TEST_F(SettingsTest, DcLevelFollowsTheRangeLimit) {
    EXPECT_EQ(MV(SetDcLevel)(2, 1.0), MV_ST_OK);
    // The range drops from 0.8 to 0.2, which pulls the stored 1.0 down to 2 x 0.2 = 0.4 without a
    // further SetDcLevel.
    double s = 0.2;
    EXPECT_EQ(MV(SetSensitivity)(2, &s), MV_ST_OK);
    EXPECT_EQ(Dc(2), 0.4);
    EXPECT_EQ(MV(SetDcLevel)(2, -0.39), MV_ST_OK);
    EXPECT_EQ(Dc(2), -0.39);
    // A new request beyond the limit is refused, whereas a stored level is pulled in when the
    // range shrinks.
    EXPECT_EQ(MV(SetDcLevel)(2, 0.41), MV_ST_INVALID_VALUE);
}

// Comparisons are unsigned: all bits set is a very long record, not a negative one.
TEST_F(SettingsTest, RecordLengthAndPostSamples) {
    // This figure is not the bound SetRecordLength applies here: the steps below accept up to
    // 132000.
    EXPECT_EQ(MV(GetMaxRecordLength)(), 65520);
    EXPECT_EQ(MV(GetRecordLength)(), 512);
    EXPECT_EQ(MV(GetPostSamples)(), 256);
    enum Op { Length, Post };
    // The rows keep 0 <= post <= length <= 132000. Length 1000 is refused while post is 132000, so
    // shrinking a record means lowering the post samples first: post 100, then length 100.
    // Equality is allowed, but length 99 is then refused.
    const struct {
        Op op;
        std::uint32_t value;
        std::uint16_t status;
        std::int32_t length, post;
    } steps[] = {
        {Length, 132000, 0, 132000, 256},     {Length, 132001, 32, 132000, 256},
        {Length, 0xFFFFFFFF, 32, 132000, 256}, {Post, 132000, 0, 132000, 132000},
        {Post, 132001, 32, 132000, 132000},   {Length, 1000, 32, 132000, 132000},
        {Post, 100, 0, 132000, 100},          {Length, 100, 0, 100, 100},
        {Length, 99, 32, 100, 100},           {Post, 0xFFFFFFFF, 32, 100, 100},
        {Post, 0, 0, 100, 0},                 {Length, 0, 0, 0, 0},
    };
    for (const auto& s : steps) {
        const auto status = s.op == Length ? MV(SetRecordLength)(s.value) : MV(SetPostSamples)(s.value);
        EXPECT_EQ(status, s.status) << (s.op == Length ? "length " : "post ") << s.value;
        EXPECT_EQ(MV(GetRecordLength)(), s.length) << s.value;
        EXPECT_EQ(MV(GetPostSamples)(), s.post) << s.value;
    }
}

// The frequency the clock makes is written back, rounded to whole hertz.
TEST_F(SettingsTest, SampleFrequencyWrittenBack) {
    EXPECT_EQ(MV(GetSampleFrequency)(), 25000000);
    EXPECT_EQ(MV(GetMaxSampleFrequency)(), 50000000);
    // A request of 0 keeps the present frequency, which is why it appears twice: it returns
    // 25000000 at the start and 1 after the 1 Hz row. 80000000 is held to the 50000000 maximum
    // that applies before bring-up.
    const struct {
        std::uint32_t asked, got;
    } before[] = {{0, 25000000}, {12500000, 10000000}, {3000000, 2500000}, {80000000, 50000000},
                  {1, 1} /* 0.99996 Hz */, {0, 1}, {1000, 1000}};
    for (const auto& c : before) {
        std::uint32_t f = c.asked;
        EXPECT_EQ(MV(SetSampleFrequency)(&f), MV_ST_OK) << c.asked;
        EXPECT_EQ(f, c.got) << c.asked;
        EXPECT_EQ(MV(GetSampleFrequency)(), std::int32_t(c.got)) << c.asked;
    }
    ASSERT_EQ(InitInstrument(0), MV_ST_OK);
    // Bring-up doubles the maximum, so the 80000000 that gave 50000000 above now gives 100000000.
    EXPECT_EQ(MV(GetMaxSampleFrequency)(), 100000000);
    std::uint32_t f = 80000000;
    EXPECT_EQ(MV(SetSampleFrequency)(&f), MV_ST_OK);
    EXPECT_EQ(f, 100000000u) << "both converters on channel 1";
}

// This card offers no external clock: the getter writes 0 and every request is refused.
TEST_F(SettingsTest, ExternalClockNotOffered) {
    // The order matters: the first pass must run before InitInstrument, because the second leaves
    // the card up.
    for (bool up : {false, true}) {
        if (up) {
            ASSERT_EQ(InitInstrument(0), MV_ST_OK);
        }
        // Unlike a getter refused for its channel, this one writes its output although the status
        // is an error, so the 7 must become 0.
        std::uint16_t on = 7;
        EXPECT_EQ(MV(GetExternalClock)(&on), MV_ST_NOT_AVAILABLE);
        EXPECT_EQ(on, 0);
        for (std::uint16_t v : {1, 0, 2})
            EXPECT_EQ(MV(SetExternalClock)(v), MV_ST_NOT_AVAILABLE) << v;
    }
}

// An 8-bit argument arrives in a full 32-bit slot; only its low bits count, whatever
// the caller leaves above them.
TEST_F(SettingsTest, NarrowArgumentsUseOnlyTheirLowBits) {
    using One = std::uint16_t (MV2840_CALL*)(std::uint32_t);
    using Two = std::uint16_t (MV2840_CALL*)(std::uint32_t, std::uint32_t);
    // The header's narrow parameter types would let the compiler drop the upper bits, so the
    // export is called through a type with 32-bit parameters. The type given to Fn does not
    // matter, as the pointer is cast before the call.
    auto one = [&](const char* name) { return reinterpret_cast<One>(Fn<void()>(name)); };
    auto two = [&](const char* name) { return reinterpret_cast<Two>(Fn<void()>(name)); };
    EXPECT_EQ(one("SetMeasureMode")(0xFFFFFF00u | MV_MODE_CH2), MV_ST_OK);
    // The low byte of 0x108 is 8, the one resolution accepted; taken whole, the value would be 264
    // and refused.
    EXPECT_EQ(one("SetResolution")(0x00000108u), MV_ST_OK);
    EXPECT_EQ(one("SetPXITriggerSlopes")(0x12345600u | 0xA5), MV_ST_OK);
    EXPECT_EQ(two("SetCoupling")(0xABCDEF00u | MV_CHANNEL_2, 0x100u | MV_COUPLING_DC), MV_ST_OK);
    // The low bytes are 1 and 1: channel 1, switched on.
    EXPECT_EQ(two("SetAutoRanging")(0x00000201u, 0x00000301u), MV_ST_OK);
    std::uint8_t mode = 0, slopes = 0, coupling = 0;
    EXPECT_EQ(MV(GetMeasureMode)(&mode), MV_ST_OK);
    EXPECT_EQ(mode, MV_MODE_CH2);
    EXPECT_EQ(MV(GetPXITriggerSlopes)(&slopes), MV_ST_OK);
    EXPECT_EQ(slopes, 0xA5);
    EXPECT_EQ(MV(GetCoupling)(MV_CHANNEL_2, &coupling), MV_ST_OK);
    EXPECT_EQ(coupling, MV_COUPLING_DC);
    EXPECT_EQ(Ranging().ch1, MV_ON);
}

// GetDCLevelStatus is the one status delivered in 32 bits: the upper half is 0 too.
TEST_F(SettingsTest, DcLevelStatusInThirtyTwoBits) {
    using Wide = std::uint32_t (MV2840_CALL*)(void);
    // Reading the result as 32 bits makes the comparisons cover the upper half, which a 16-bit
    // return type would hide.
    auto wide = reinterpret_cast<Wide>(Fn<decltype(::GetDCLevelStatus)>("GetDCLevelStatus"));
    EXPECT_EQ(wide(), 0u);
    // Exit releases the engine but leaves the library loaded, so the pointer fetched above can
    // still be called.
    ASSERT_EQ(ExitInstrument(), MV_ST_OK);
    EXPECT_EQ(wide(), std::uint32_t(MV_ST_NOT_INITIALISED));
    std::uint8_t m = 42;
    EXPECT_EQ(MV(GetMeasureMode)(&m), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(m, 42);
    // This export returns the length itself and has no status to give, so without an engine it
    // answers 0 instead of the default 512.
    EXPECT_EQ(MV(GetRecordLength)(), 0);
}

}  // namespace
