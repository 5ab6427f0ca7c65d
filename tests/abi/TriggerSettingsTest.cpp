// The trigger setting exports through the C interface of the simulated library: the message of
// SetTriggerSource, codes, capabilities, and the volts of level and hysteresis against the
// channel's sensitivity.
#include <cmath>
#include <limits>

#include "LibraryFixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class TriggerTest : public LibraryTest {
protected:
    double Level(std::uint8_t ch) {
        double v = -99;
        EXPECT_EQ(MV(GetTriggerLevel)(ch, &v), MV_ST_OK);
        return v;
    }
    double Hys(std::uint8_t ch) {
        double v = -99;
        EXPECT_EQ(MV(GetTriggerHys)(ch, &v), MV_ST_OK);
        return v;
    }
    void Sensitivity(std::uint8_t ch, double volts) {
        ASSERT_EQ(MV(SetSensitivity)(ch, &volts), MV_ST_OK);
    }
};

// The text comes first, for every code, valid, unavailable or out of the table.
TEST_F(TriggerTest, SourceShowsItsTextThenChecks) {
    const std::string other = "DLL-> SetTriggerSource( ?????? )";
    const struct {
        std::uint8_t code;
        std::string text;
        std::uint16_t status;
        std::uint8_t source;  // GetTriggerSource afterwards
    } cases[] = {
        {MV_TRIG_CH2, "DLL-> SetTriggerSource( ltsCh2 )", 0, 1},
        {MV_TRIG_EXTERNAL, other, 0, 2},
        {MV_TRIG_AND, other, 0, 3},
        {MV_TRIG_OR, other, 0, 4},
        {MV_TRIG_NONE, other, 0, 5},
        {MV_TRIG_PXI, other, 0, 6},
        {MV_TRIG_XOR, other, 0, 7},
        {MV_TRIG_ANALOG_EXTERNAL, other, MV_ST_NOT_AVAILABLE, 7},
        {9, other, MV_ST_INVALID_VALUE, 7},
        {255, other, MV_ST_INVALID_VALUE, 7},
        {MV_TRIG_CH1, "DLL-> SetTriggerSource( ltsCh1 )", 0, 0},
    };
    std::uint8_t source = 99;
    EXPECT_EQ(MV(GetTriggerSource)(&source), MV_ST_OK);
    EXPECT_EQ(source, MV_TRIG_CH1);
    std::size_t shown = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(MV(SetTriggerSource)(c.code), c.status) << int(c.code);
        const auto texts = Messages();
        ASSERT_EQ(texts.size(), ++shown) << int(c.code);
        EXPECT_EQ(texts.back(), c.text);
        EXPECT_EQ(MV(GetTriggerSource)(&source), MV_ST_OK);
        EXPECT_EQ(source, c.source) << int(c.code);
    }
}

// A card whose memory does not identify it is taken to have the analog external input.
TEST_F(TriggerTest, AnalogExternalSourceOnAnUnidentifiedCard) {
    Poke(0, 4, {0xAA, 0x51});
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    EXPECT_EQ(MV(SetTriggerSource)(MV_TRIG_ANALOG_EXTERNAL), MV_ST_OK);
    std::uint8_t source = 99;
    EXPECT_EQ(MV(GetTriggerSource)(&source), MV_ST_OK);
    EXPECT_EQ(source, MV_TRIG_ANALOG_EXTERNAL);
}

TEST_F(TriggerTest, ModeCodes) {
    std::uint8_t mode = 99;
    EXPECT_EQ(MV(GetTriggerMode)(&mode), MV_ST_OK);
    EXPECT_EQ(mode, MV_TRIGMODE_RISING);
    for (std::uint8_t code = MV_TRIGMODE_FALLING; code <= MV_TRIGMODE_TV_FIELD_EVEN; ++code) {
        EXPECT_EQ(MV(SetTriggerMode)(code), MV_ST_OK) << int(code);
        EXPECT_EQ(MV(GetTriggerMode)(&mode), MV_ST_OK);
        EXPECT_EQ(mode, code);
    }
    for (std::uint8_t code : {7, 11, 255}) EXPECT_EQ(MV(SetTriggerMode)(code), MV_ST_INVALID_VALUE) << int(code);
    EXPECT_EQ(MV(GetTriggerMode)(&mode), MV_ST_OK);
    EXPECT_EQ(mode, MV_TRIGMODE_TV_FIELD_EVEN);
    EXPECT_TRUE(Messages().empty());
}

// Levels in steps of S / 128 about code 127, checked and rounded at 80 bits: the double 0.8 lies
// above the 80-bit 0.8 V full scale, and 0.003125 is a hair above half a step at 80 bits (a
// double computation finds exactly half a step and rounds to even, the other way).
TEST_F(TriggerTest, LevelInVoltsAgainstTheSensitivity) {
    EXPECT_EQ(Level(1), 0.0);
    const struct {
        double level;
        std::uint16_t status;
        double after;
    } cases[] = {
        {0.4, 0, 0.4},          {0.799, 0, 0.8},        {-0.799, 0, -0.79375}, {0.9, 32, -0.79375},
        {0, 0, 0},              {0.8, 32, 0},           {-0.8, 32, 0},         {kNaN, 32, 0},
        {0.003125, 0, 0.00625}, {-0.003125, 0, -0.00625}, {0.0046875, 0, 0.00625} /* 1.5 steps */,
        {0.7999999999999999, 0, 0.8}, {-std::numeric_limits<double>::infinity(), 32, 0.8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MV(SetTriggerLevel)(1, c.level), c.status) << c.level;
        EXPECT_EQ(Level(1), c.after) << c.level;
        EXPECT_EQ(Level(2), 0.0);
    }
}

// The codes stay when the range changes, so the volts follow the range.
TEST_F(TriggerTest, LevelAndHysteresisScaleWithTheRange) {
    EXPECT_EQ(Hys(1), 0.0625);  // code 10 at 0.8 V
    ASSERT_EQ(MV(SetTriggerLevel)(2, 0.4), MV_ST_OK);
    Sensitivity(2, 8);
    EXPECT_EQ(Level(2), 4.0);
    EXPECT_EQ(Hys(2), 0.625);
    EXPECT_EQ(MV(SetTriggerLevel)(2, 8.5), MV_ST_INVALID_VALUE);
    EXPECT_EQ(MV(SetTriggerLevel)(2, -7.9), MV_ST_OK);
    EXPECT_EQ(Level(2), -7.875);  // -126.4 steps: code 1
    EXPECT_EQ(Level(1), 0.0);
}

// Checked and converted in doubles, as the caller sees sensitivity and level: a hysteresis of
// exactly 0.8 from 0 V just reaches -0.8 and is accepted (at 80 bits it would pass -0.8 V), and
// 0.003125 is exactly half a step (at 80 bits a hair more).
TEST_F(TriggerTest, HysteresisCheckedAgainstTheMode) {
    const struct {
        std::uint8_t mode;
        double level, hys;
        std::uint16_t status;
        double after;
    } cases[] = {
        {MV_TRIGMODE_RISING, 0, 0.7, 0, 0.7},          {MV_TRIGMODE_RISING, 0, 0.9, 32, 0.7},
        {MV_TRIGMODE_RISING, 0, 0.8, 0, 0.8},          {MV_TRIGMODE_RISING, 0.4, 1.2, 0, 1.2},
        {MV_TRIGMODE_RISING, 0, -0.5, 0, 0},           {MV_TRIGMODE_RISING, 0, kNaN, 0, 0},
        {MV_TRIGMODE_FALLING, 0.4, 0.5, 32, 0},        {MV_TRIGMODE_FALLING, 0.4, 0.3, 0, 0.3},
        {MV_TRIGMODE_FALLING, 0.4, 0.4, 0, 0.4},       {MV_TRIGMODE_IN_WINDOW, 0, 10, 0, 1.59375},
        {MV_TRIGMODE_OUT_WINDOW, 0, -1, 0, 0},         {MV_TRIGMODE_IN_WINDOW, 0, 0.0078125, 0, 0.00625},
        {MV_TRIGMODE_RISING, 0, 0.003125, 0, 0} /* half a step in doubles: to even */,
        {MV_TRIGMODE_RISING, 0, 0.0078125, 0, 0.00625},
        {MV_TRIGMODE_TV_LINE, 0, 0.1, 32, 0.00625},     {MV_TRIGMODE_TV_FIELD_ODD, 0, 0, 32, 0.00625},
        {MV_TRIGMODE_TV_FIELD_EVEN, 0, kNaN, 32, 0.00625},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(MV(SetTriggerMode)(c.mode), MV_ST_OK);
        ASSERT_EQ(MV(SetTriggerLevel)(1, c.level), MV_ST_OK);
        EXPECT_EQ(MV(SetTriggerHys)(1, c.hys), c.status) << int(c.mode) << " " << c.hys;
        EXPECT_EQ(Hys(1), c.after) << int(c.mode) << " " << c.hys;
        EXPECT_EQ(Hys(2), 0.0625);
    }
}

TEST_F(TriggerTest, TimeOutInMilliseconds) {
    EXPECT_EQ(MV(GetTriggerTimeOut)(), 1000u);
    for (std::uint32_t ms : {1500u, MV_NO_TIMEOUT, 0u, 1u, 99999u, 4294967294u, 0x80000000u}) {
        EXPECT_EQ(MV(SetTriggerTimeOut)(ms), MV_ST_OK) << ms;
        EXPECT_EQ(MV(GetTriggerTimeOut)(), ms);
    }
}

TEST_F(TriggerTest, PxiBytesPassUnchanged) {
    for (std::uint8_t v : {0x00, 0xA5, 0xFF, 0x01}) {
        EXPECT_EQ(MV(SetPXITriggerSlopes)(v), MV_ST_OK);
        EXPECT_EQ(MV(SetPXITriggerEnables)(std::uint8_t(~v)), MV_ST_OK);
        std::uint8_t slopes = 0x5A, enables = 0x5A;
        EXPECT_EQ(MV(GetPXITriggerSlopes)(&slopes), MV_ST_OK);
        EXPECT_EQ(MV(GetPXITriggerEnables)(&enables), MV_ST_OK);
        EXPECT_EQ(slopes, v);
        EXPECT_EQ(enables, std::uint8_t(~v));
    }
}

}  // namespace
