// The export layer in one process with the engine and the virtual card: capabilities and
// instrument types that no card of ours brings about, engine values without a caller code, the
// waveform memory, and that a refused request leaves every setting and the reprogramming flag
// as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ExportLayer.h"
#include "MessageBox.h"
#include "VirtualBus.h"
#include "VirtualPorts.h"

namespace {

using exportlayer::Instrument;

// The tests call the C export functions against a freshly loaded engine and then read the engine's
// own fields through e() to see what was stored. Capability flags, enum values and markers are
// written straight into those fields beforehand, which brings about states the virtual card does
// not produce. Output variables are preset to odd values, so a getter that writes during a refusal
// gives itself away. The engine, the bus, the ports and the message sink are shared by the
// process, so SetUp resets the simulation before loading the engine, and TearDown puts the former
// sink back and requires zero violations from each card on the bus.
class ExportStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Bus().Reset();
        sim::Ports().Reset();
        exportlayer::LoadInstrument();
        ASSERT_TRUE(Instrument);
        // Installed after loading, so messages_ holds only what the test itself provokes;
        // WaveformMemory compares the whole list.
        previous_ = platform::SetMessageSink([this](const std::string& t) { messages_.push_back(t); });
    }
    void TearDown() override {
        // The installed sink captures this fixture, so it must be gone before the fixture is
        // destroyed.
        platform::SetMessageSink(previous_);
        // The engine drives the card within its protocols.
        for (int card = 0; card < sim::Bus().CardCount(); ++card)
            EXPECT_EQ(sim::Bus().Card(card).Violations(), 0) << "card " << card;
    }
    // Instrument is dereferenced at each call, so a test that calls LoadInstrument again reaches
    // the engine that is current then.
    engine::ROVAD50& e() { return *Instrument; }

    std::vector<std::string> messages_;
    platform::MessageSink previous_;
};

// Every setting a refused request could touch, and the reprogramming flag.
struct Snapshot {
    // Copies plain values, so later changes to the engine do not alter the snapshot. Of the
    // waveform memory only the length and the filled flag are taken, not the samples.
    explicit Snapshot(const engine::ROVAD50& e)
        : mode(e.mMeasureMode), range1(e.FCh1Range), range2(e.FCh2Range), coupling1(e.ctCh1Coupling),
          coupling2(e.ctCh2Coupling), auto1(e.bCh1AutoRanging), auto2(e.bCh2AutoRanging),
          dc1(e.rCh1DClevel), dc2(e.rCh2DClevel), freq(e.FActualSampleFreq), length(e.lRecordLength),
          post(e.lPostSamples), external(e.bExternalClock), kind(e.tkTriggerKind), source(e.tsTriggerSource),
          lev1(e.nCh1TrigLev), lev2(e.nCh2TrigLev), hys1(e.nCh1TrigHys), hys2(e.nCh2TrigHys),
          timeout(e.rTrigTimeOut), gen_freq(e.FFuncGenFreq), gen_amp(e.FFuncGenAmplitude),
          gen_type(e.FFuncGenSignalType), gen_offset(e.FFuncGenDCOffset), gen_sym(e.FFuncGenSymmetry),
          gen_on(e.FFuncGenOutputOn), gen_length(e.FFuncGenMemoryLength), gen_filled(e.FFuncGenMemoryFilled),
          reprogram(e.FReprogram), calculations(e.nCalculations) {}
    // The defaulted comparison covers each member, so a new field is compared as soon as it is
    // declared, but it must also be initialised in the constructor.
    bool operator==(const Snapshot&) const = default;
    engine::TMeasureMode mode;
    std::uint16_t range1, range2;
    engine::TCouplingType coupling1, coupling2;
    bool auto1, auto2;
    engine::Extended dc1, dc2, freq;
    std::int32_t length, post;
    bool external;
    engine::TTrigKind kind;
    engine::TTrigSource source;
    std::uint8_t lev1, lev2, hys1, hys2;
    engine::Extended timeout, gen_freq, gen_amp;
    std::uint8_t gen_type;
    engine::Extended gen_offset, gen_sym;
    bool gen_on;
    std::int32_t gen_length;
    bool gen_filled, reprogram;
    std::int32_t calculations;
};

TEST_F(ExportStatesTest, RefusalsChangeNothing) {
    // The loop accepts any status but MV_ST_OK, so a refusal for a missing generator would hide
    // whether the generator's value checks work.
    e().FHasFuncGen = true;
    // A range setter that runs in full sets this flag and brings nCalculations to 1, as the
    // settings handler test shows; false and 5 make such a run visible.
    e().FReprogram = false;
    e().nCalculations = 5;
    double d = 0.0005;  // neither a range nor a generator frequency
    const std::vector<std::uint16_t> wave(MV_WAVEFORM_64K, 1);
    // Some values sit just past a limit. On the 0.8 V range a trigger level becomes code 127 +
    // level / 0.8 * 128: 0.81 V gives about 256.6, above 255, and -0.8 V gives -1, below 0. A
    // hysteresis of 0.9 V would be 144 codes, more than the 128 of the full range.
    const std::function<std::uint16_t()> refused[] = {
        [] { return SetMeasureMode(5); },         [] { return SetResolution(10); },
        [] { return SetRecordLength(132001); },   [] { return SetRecordLength(100); },
        [] { return SetPostSamples(513); },       [&] { return SetSensitivity(3, &d); },
        [] { return SetAutoRanging(1, 2); },      [] { return SetAutoRanging(0, 1); },
        [] { return SetCoupling(1, 2); },         [] { return SetCoupling(0, 1); },
        [] { return SetDcLevel(1, 1.7); },        [] { return SetDcLevel(3, 0); },
        [] { return SetTriggerSource(9); },       [] { return SetTriggerSource(8); },
        [] { return SetTriggerMode(7); },         [] { return SetTriggerLevel(1, 0.81); },
        [] { return SetTriggerLevel(2, -0.8); },  [] { return SetTriggerHys(0, 0.1); },
        [] { return SetTriggerHys(1, 0.9); },     [] { return SetFuncGenAmplitude(12.5); },
        [&] { return SetFuncGenFrequency(&d); },  [] { return SetFuncGenAmplitude(-12.5); },
        [] { return SetFuncGenSignalType(6); },   [] { return SetFuncGenDCOffset(-13); },
        [] { return SetFuncGenSymmetry(100.5); }, [] { return SetFuncGenOutputOn(2); },
        [] { return FillFuncGenMemory(2048, nullptr); },
        [&] { return FillFuncGenMemory(MV_WAVEFORM_64K, wave.data()); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        // Taken anew in each round, so one request that does change something is reported alone
        // and does not fail the entries after it.
        const Snapshot before(e());
        EXPECT_NE(refused[i](), MV_ST_OK) << i;
        EXPECT_TRUE(Snapshot(e()) == before) << i;
    }
    // SetSensitivity writes the chosen range back through its pointer when it succeeds; a refusal
    // must leave the caller's value alone.
    EXPECT_EQ(d, 0.0005);
    // The same 0.1 V is accepted with an edge trigger, so this refusal comes from the trigger
    // kind. The kind is changed by hand, hence the new snapshot.
    e().tkTriggerKind = engine::tkTVLine;
    const Snapshot before(e());
    EXPECT_EQ(SetTriggerHys(1, 0.1), MV_ST_INVALID_VALUE);
    EXPECT_TRUE(Snapshot(e()) == before);
}

// The capability flags decide which sources and modes are offered.
TEST_F(ExportStatesTest, SourcesAndModesNeedTheirCapability) {
    using engine::ROVAD50;
    // The pointer to member lets one loop switch a different flag in each row.
    const struct {
        bool ROVAD50::*flag;
        std::vector<std::uint8_t> sources, modes;
    } cases[] = {
        {&ROVAD50::FHasExtTrigger, {MV_TRIG_EXTERNAL}, {}},
        {&ROVAD50::FHasAndOrTrigger, {MV_TRIG_AND, MV_TRIG_OR}, {}},
        {&ROVAD50::FHasPxiTrigger, {MV_TRIG_PXI}, {}},
        {&ROVAD50::FHasXorTrigger, {MV_TRIG_XOR}, {}},
        {&ROVAD50::FHasWindowTrigger, {}, {MV_TRIGMODE_IN_WINDOW, MV_TRIGMODE_OUT_WINDOW}},
        {&ROVAD50::FHasTVLineTrigger, {}, {MV_TRIGMODE_TV_LINE}},
        {&ROVAD50::FHasTVFieldTrigger, {}, {MV_TRIGMODE_TV_FIELD_ODD, MV_TRIGMODE_TV_FIELD_EVEN}},
    };
    for (const auto& c : cases) {
        // The previous row ended with accepted settings; reloading brings back tsCh1 and tkRising,
        // which the checks after a refusal rely on.
        exportlayer::LoadInstrument();
        e().*c.flag = false;
        for (std::uint8_t s : c.sources) {
            // The cast makes a failure print the code as a number; a std::uint8_t would be
            // streamed as a character.
            EXPECT_EQ(SetTriggerSource(s), MV_ST_NOT_AVAILABLE) << int(s);
            EXPECT_EQ(e().tsTriggerSource, engine::tsCh1);
        }
        for (std::uint8_t m : c.modes) {
            EXPECT_EQ(SetTriggerMode(m), MV_ST_NOT_AVAILABLE) << int(m);
            EXPECT_EQ(e().tkTriggerKind, engine::tkRising);
        }
        // Repeating the same calls with only the flag changed shows that the flag alone caused the
        // refusal.
        e().*c.flag = true;
        for (std::uint8_t s : c.sources) EXPECT_EQ(SetTriggerSource(s), MV_ST_OK) << int(s);
        for (std::uint8_t m : c.modes) EXPECT_EQ(SetTriggerMode(m), MV_ST_OK) << int(m);
    }
    exportlayer::LoadInstrument();
    e().FNrOfChannels = 1;
    EXPECT_EQ(SetTriggerSource(MV_TRIG_CH2), MV_ST_NOT_AVAILABLE);
    e().FHasAnaExtTrigger = true;
    EXPECT_EQ(SetTriggerSource(MV_TRIG_ANALOG_EXTERNAL), MV_ST_OK);
    EXPECT_EQ(e().tsTriggerSource, engine::tsAnaExt);
}

// Engine values that no caller code expresses: the getters refuse and write nothing.
TEST_F(ExportStatesTest, GettersRefuseValuesWithoutACode) {
    // One marker serves all the byte getters and is checked once after the last of them.
    std::uint8_t b = 0xEE;
    e().tsTriggerSource = engine::tsNeverTrig;
    EXPECT_EQ(GetTriggerSource(&b), MV_ST_INVALID_VALUE);
    for (auto k : {engine::tkNet, engine::tkNthPulse, engine::tkPulseLargerM, engine::tkPulseSmallerM, engine::tkGlitch}) {
        e().tkTriggerKind = k;
        EXPECT_EQ(GetTriggerMode(&b), MV_ST_INVALID_VALUE) << int(k);
        EXPECT_EQ(SetTriggerHys(1, 0.1), MV_ST_INVALID_VALUE) << int(k);
    }
    e().mMeasureMode = engine::TMeasureMode(5);
    EXPECT_EQ(GetMeasureMode(&b), MV_ST_INVALID_VALUE);
    e().ctCh2Coupling = engine::TCouplingType(2);
    EXPECT_EQ(GetCoupling(2, &b), MV_ST_INVALID_VALUE);
    EXPECT_EQ(b, 0xEE);

    e().FHasFuncGen = true;
    std::uint16_t w = 0xEEEE;
    e().FFuncGenSignalType = 6;
    EXPECT_EQ(GetFuncGenSignalType(&w), MV_ST_INVALID_VALUE);
    EXPECT_EQ(w, 0xEEEE);
    double d = -5;
    // Both lie just outside 0 to 1. At 80 bits the first literal is the next value above 1, but as
    // a double it would round to exactly 1 and pass as 100 percent, so the limit has to be tested
    // before narrowing.
    for (engine::Extended s : {1.0000000000000000001L, -0.0000001L}) {
        e().FFuncGenSymmetry = s;
        EXPECT_EQ(GetFuncGenSymmetry(&d), MV_ST_INVALID_VALUE);
    }
    EXPECT_EQ(d, -5);
}

// Channel 3 is invalid even when the DC level is available, yet here it must give the same status
// as channel 1, so the capability has to be checked before the channel number.
TEST_F(ExportStatesTest, DcLevelNotAvailableComesBeforeTheChannel) {
    e().FHasDCLevel = false;
    EXPECT_EQ(GetDCLevelStatus(), std::uint32_t(MV_ST_NOT_AVAILABLE));
    double d = 3;
    for (std::uint8_t ch : {1, 3}) {
        EXPECT_EQ(GetDcLevel(ch, &d), MV_ST_NOT_AVAILABLE);
        EXPECT_EQ(SetDcLevel(ch, 0.5), MV_ST_NOT_AVAILABLE);
    }
    EXPECT_EQ(d, 3);
    EXPECT_EQ(e().rCh1DClevel, 0);
}

// Instrument type 18 with a 50 MHz clock offers the external clock and burst mode; a refusal
// switches the external clock off; types 2, 3 and 4 carry no calibration data.
TEST_F(ExportStatesTest, InstrumentTypes) {
    e().FInstrumentType = 18;
    std::uint16_t on = 9;
    EXPECT_EQ(GetExternalClock(&on), MV_ST_OK);
    EXPECT_EQ(on, 0);
    // The rows depend on their order, each starting from the state the one before left. The value
    // 2 arrives while the clock is on, so its switching off is visible, and the last row leaves
    // the clock on for the refusal further down.
    const struct {
        std::uint16_t value, status;
        bool after;
    } cases[] = {{1, 0, true}, {1, 0, true}, {2, 32, false}, {1, 0, true}, {0, 0, false}, {1, 0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetExternalClock(c.value), c.status) << c.value;
        EXPECT_EQ(e().bExternalClock, c.after) << c.value;
        EXPECT_EQ(GetExternalClock(&on), MV_ST_OK);
        EXPECT_EQ(on, c.after ? 1 : 0);
    }
    EXPECT_EQ(FuncGenBurst(0), MV_ST_OK);
    // About 1e-9 below 50 MHz. A double would round this to 50000000 and the clock would still be
    // offered, so the comparison must keep 80 bits.
    e().FMaxSampleFreq = 49999999.999999999L;
    EXPECT_EQ(SetExternalClock(1), MV_ST_NOT_AVAILABLE);
    EXPECT_FALSE(e().bExternalClock) << "switched off by the refusal";
    on = 9;
    EXPECT_EQ(GetExternalClock(&on), MV_ST_NOT_AVAILABLE);
    // Unlike the getters that leave their output alone, this one writes 0 even when it refuses.
    EXPECT_EQ(on, 0);

    for (std::uint8_t type : {2, 3, 4}) {
        e().FInstrumentType = type;
        // A nonzero number in the engine shows that the 0 handed back does not come from this
        // field. The date, in contrast, keeps the caller's 7.
        e().FSerialNumber = 2840;
        std::uint32_t serial = 7, date = 7;
        EXPECT_EQ(GetSerialNumber(&serial), MV_ST_NOT_AVAILABLE);
        EXPECT_EQ(serial, 0u);
        EXPECT_EQ(GetCalibrationDate(&date), MV_ST_NOT_AVAILABLE);
        EXPECT_EQ(date, 7u);
        EXPECT_EQ(FuncGenBurst(0), MV_ST_NOT_AVAILABLE);
    }
}

// The square-wave generator, which no card of ours has: it presets the function generator for
// a square wave of the whole frequency asked.
TEST_F(ExportStatesTest, SquareWaveGenerator) {
    e().FHasSquareWaveGen = true;
    EXPECT_EQ(GetSquareWaveGenStatus(), MV_ST_OK);
    std::uint32_t f = 1000;
    EXPECT_EQ(SetSquareWaveGenFrequency(&f), MV_ST_OK);
    EXPECT_EQ(f, 1000u);
    EXPECT_EQ(GetSquareWaveGenFrequency(), 1000);
    EXPECT_EQ(e().FFuncGenFreq, 1000);
    EXPECT_EQ(e().FFuncGenSignalType, 2);
    EXPECT_TRUE(e().FFuncGenOutputOn);
    // The accepted call set type 2; clearing it shows whether the refused call presets the
    // generator again.
    e().FFuncGenSignalType = 0;
    // The first value past the largest signed 32-bit number, 2147483647.
    f = 0x80000000u;
    EXPECT_EQ(SetSquareWaveGenFrequency(&f), MV_ST_INVALID_VALUE);
    EXPECT_EQ(f, 0x80000000u);
    EXPECT_EQ(GetSquareWaveGenFrequency(), 1000);
    EXPECT_EQ(e().FFuncGenSignalType, 0) << "the generator is not touched";
}

// The waveform is stored zero-extended; an oversized one keeps what was loaded, its length and
// whether anything was loaded.
TEST_F(ExportStatesTest, WaveformMemory) {
    e().FHasFuncGen = true;
    e().FFuncGenMemoryLength = 77;
    std::vector<std::uint16_t> wave(MV_WAVEFORM_128K);
    // The first samples have their top bit set, so sign extension would show: 0xFFFF would become
    // 0xFFFFFFFF. Sample 1023 is 0xFFFF - 1023 = 0xFC00.
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = std::uint16_t(0xFFFF - i);
    // The caller's buffer is longer than the length passed, so the refusal is about the engine's
    // memory, not the buffer.
    EXPECT_EQ(FillFuncGenMemory(MV_WAVEFORM_64K, wave.data()), MV_ST_INVALID_VALUE);
    EXPECT_FALSE(e().FFuncGenMemoryFilled);
    EXPECT_EQ(e().FFuncGenMemoryLength, 77);

    EXPECT_EQ(FillFuncGenMemory(MV_WAVEFORM_1K, wave.data()), MV_ST_OK);
    EXPECT_TRUE(e().FFuncGenMemoryFilled);
    EXPECT_EQ(e().FFuncGenMemoryLength, MV_WAVEFORM_1K);
    EXPECT_EQ(e().FFuncGenMemory[0], 0x0000FFFFu);
    EXPECT_EQ(e().FFuncGenMemory[1023], std::uint32_t(0xFFFF - 1023));

    // Overwriting the caller's buffer proves two things at once: the engine holds its own copy,
    // and the refused load copied nothing into it.
    for (auto& s : wave) s = 0x1111;
    EXPECT_EQ(FillFuncGenMemory(MV_WAVEFORM_128K, wave.data()), MV_ST_INVALID_VALUE);
    EXPECT_EQ(e().FFuncGenMemory[0], 0x0000FFFFu);
    EXPECT_EQ(e().FFuncGenMemoryLength, MV_WAVEFORM_1K);
    // One message for each of the two oversized loads, and none for the load that fitted.
    EXPECT_EQ(messages_, (std::vector<std::string>{"not enough memory allocated", "not enough memory allocated"}));
}

// Loading computes each channel's volts per count from the default 0.8 V; SetSensitivity and the
// settings handler keep them on the channel's own range. The handler sets each range again as a
// double: below 2 V the double differs from the table's 80-bit value, so the setter runs in full.
TEST_F(ExportStatesTest, VoltsPerCountAndTheSettingsHandler) {
    EXPECT_EQ(exportlayer::rCh1VoltsPerCount, 0.8 / 32768);
    EXPECT_EQ(exportlayer::rCh2VoltsPerCount, 0.8 / 32768);
    EXPECT_FALSE(e().bCh1AutoRanging);
    EXPECT_FALSE(e().bCh2AutoRanging);
    // 0.5 V is 0.1 away from the 0.4 V range and 0.3 away from 0.8 V, so 0.4 V is chosen.
    double s = 0.5;
    ASSERT_EQ(SetSensitivity(1, &s), MV_ST_OK);
    EXPECT_EQ(exportlayer::rCh1VoltsPerCount, 0.4 / 32768);
    EXPECT_EQ(exportlayer::rCh2VoltsPerCount, 0.8 / 32768);

    // One channel below 2 V is enough for setter_runs, as in {2, 0.1}. Whole numbers such as 2 and
    // 80 are exact in both formats, so {2, 80} counts as unchanged.
    const struct {
        double ch1, ch2;
        bool setter_runs;
    } cases[] = {{0.4, 0.8, true}, {2, 0.1, true}, {2, 80, false}, {8, 20, false}, {0.2, 40, true}};
    ASSERT_TRUE(e().OnSettingsChanged);
    for (const auto& c : cases) {
        double s1 = c.ch1, s2 = c.ch2;
        ASSERT_EQ(SetSensitivity(1, &s1), MV_ST_OK);
        ASSERT_EQ(SetSensitivity(2, &s2), MV_ST_OK);
        // Zeroed so that the factors checked below can only come from the handler. The counter and
        // the flag are set after the SetSensitivity calls, which may change them too.
        exportlayer::rCh1VoltsPerCount = exportlayer::rCh2VoltsPerCount = 0;
        e().nCalculations = 5;
        e().FReprogram = false;
        e().OnSettingsChanged(&e());
        EXPECT_EQ(double(e().rCh1Sens()), c.ch1) << "the range stays";
        EXPECT_EQ(double(e().rCh2Sens()), c.ch2);
        EXPECT_EQ(exportlayer::rCh1VoltsPerCount, c.ch1 / 32768) << c.ch1;
        EXPECT_EQ(exportlayer::rCh2VoltsPerCount, c.ch2 / 32768) << c.ch2;
        EXPECT_EQ(e().nCalculations, c.setter_runs ? 1 : 5) << c.ch1 << " " << c.ch2;
        EXPECT_EQ(e().FReprogram, c.setter_runs) << c.ch1 << " " << c.ch2;
    }
}

// The address is kept zero-extended; a bring-up that opens a card clears it, and a call after a
// successful bring-up stores nothing.
TEST_F(ExportStatesTest, InitInstrumentKeepsTheAddress) {
    sim::Bus().SetCardCount(0);
    EXPECT_EQ(InitInstrument(0xFFFF), MV_ST_INIT_FAILED);
    // Sign extension of 0xFFFF would give -1 here.
    EXPECT_EQ(e().nHardwareAddress, 65535);
    sim::Bus().SetCardCount(1);
    EXPECT_EQ(InitInstrument(0x300), MV_ST_OK);
    EXPECT_EQ(e().nHardwareAddress, 0);
    EXPECT_EQ(InitInstrument(0x300), MV_ST_OK);
    EXPECT_EQ(e().nHardwareAddress, 0);
}

// Conversions at 80 bits: a millisecond is 1/1000 s of the engine's own precision, a percent
// 1/100 of the fraction, a DC level the caller's double exactly.
TEST_F(ExportStatesTest, EightyBitConversions) {
    EXPECT_EQ(SetTriggerTimeOut(1), MV_ST_OK);
    EXPECT_EQ(e().rTrigTimeOut, 1.0L / 1000);
    // The double nearest 0.001 differs from 1.0L / 1000 when widened, so a conversion that passes
    // through a double is caught.
    EXPECT_NE(e().rTrigTimeOut, engine::Extended(0.001));
    EXPECT_EQ(SetTriggerTimeOut(MV_NO_TIMEOUT), MV_ST_OK);
    // The no-time-out code is stored as -1 and is not divided by 1000.
    EXPECT_EQ(e().rTrigTimeOut, -1);
    e().FHasFuncGen = true;
    EXPECT_EQ(SetFuncGenSymmetry(7), MV_ST_OK);
    EXPECT_EQ(e().FFuncGenSymmetry, 7.0L / 100);
    EXPECT_EQ(SetDcLevel(1, 0.1), MV_ST_OK);
    // Here the double is widened as it stands; the 80-bit value 0.1L would be a different number.
    EXPECT_EQ(e().rCh1DClevel, engine::Extended(0.1));
    EXPECT_EQ(SetTriggerLevel(1, 0.4), MV_ST_OK);
    // 127 + 0.4 / 0.8 * 128 = 127 + 64 = 191.
    EXPECT_EQ(e().nCh1TrigLev, 191);
}

}  // namespace
