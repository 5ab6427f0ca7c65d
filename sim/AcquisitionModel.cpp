// The acquisition registers of a virtual MV2840 and what the card makes of them.
#include "sim/AcquisitionModel.h"

#include "engine/CardRegisters.h"

namespace sim {

using namespace mv2840;

namespace {

// The prescaler chain behind the 25 MHz divided clock: the first tap halves, the second divides
// by five, the taps after it double up to 1280, then four stages of four and three of sixteen.
constexpr std::uint32_t kTapFactors[16] = {2,     5,      10,      20,       40,        80,
                                           160,   320,    640,     1280,     5120,      20480,
                                           81920, 1310720, 20971520, 335544320};
constexpr double kDividedBase = 25000000.0;

constexpr std::uint8_t kModeNormal = 6;
constexpr std::uint8_t kModeInterleaved = 2;
constexpr std::uint8_t kModeLowRate = 0xFF;
constexpr std::uint8_t kReadoutBit = 0x40;

// Channel 1's two condition codes; A above B turns the rising codes into the in-window ones.
Condition Channel1Condition(std::uint8_t c1, std::uint8_t c2, std::uint8_t a, std::uint8_t b) {
    // Both codes must match as a pair; a pair not listed here becomes Unknown. Codes 5 and 1 serve
    // two kinds, told apart by the compare values: a = 100, b = 120 is Rising, a = 120, b = 100 is
    // InWindow, and equal values count as Rising.
    if (c1 == 5 && c2 == 1) return a <= b ? Condition::Rising : Condition::InWindow;
    if (c1 == 5 && c2 == 2) return Condition::Falling;
    if (c1 == 4 && c2 == 1) return Condition::OutWindow;
    if (c1 == 2 && c2 == 0) return Condition::Net;
    if (c1 == 1 && c2 == 0) return Condition::Glitch;
    if (c1 == 0 && c2 == 0) return Condition::Off;
    return Condition::Unknown;
}

// Channel 2 has a single code with its own numbering, so 5 means OutWindow here while it begins an
// edge or in-window pair on channel 1. Net and Glitch cannot come out of it.
Condition Channel2Condition(std::uint8_t c, std::uint8_t a, std::uint8_t b) {
    switch (c) {
        case 0: return Condition::Off;
        case 1: return a <= b ? Condition::Rising : Condition::InWindow;
        case 2: return Condition::Falling;
        case 5: return Condition::OutWindow;
        default: return Condition::Unknown;
    }
}

}  // namespace

// Write indexes reg_ on the strength of this test alone, so a register accepted here must lie
// within the 33 entries of that array.
bool AcquisitionModel::Owns(std::uint32_t reg) {
    return (reg >= kRegStrobe && reg <= kRegGlitch) || (reg >= kRegCh2CompareA && reg <= kRegPostCountHigh) ||
           reg == kRegAcqControl || reg == kRegPxiEnables || reg == kRegPxiSlopes;
}

// A tap outside 0 to 15 gives 0, which a caller must not divide by.
std::uint32_t AcquisitionModel::TapFactor(int tap) { return tap >= 0 && tap < 16 ? kTapFactors[tap] : 0; }

// The two sequence handlers run before the value is stored, because Strobe compares the new value
// with the one the register still holds. Storing first would make both the same and lose the 1 to
// 0 and 4 to 0 transitions.
AcquisitionModel::Event AcquisitionModel::Write(std::uint32_t reg, std::uint8_t value) {
    if (!Owns(reg)) return Event::None;
    Event e = Event::None;
    if (reg == kRegStrobe) e = Strobe(value);
    if (reg == kRegAcqControl) e = AcquisitionControl(value);
    // Reported on each write of 3, even when the register already holds 3.
    if (reg == kRegTriggerMode && value == 3) e = Event::ForceTrigger;
    reg_[reg] = value;
    return e;
}

// Register 3: 1 then 0 loads the divider's reload value from registers 5 and 6; 0x7E then 0x20
// is the middle of the start sequence; 4 then 0 returns the address counter to 0; 0x56, 0x46, 0
// prepares the counter run.
AcquisitionModel::Event AcquisitionModel::Strobe(std::uint8_t value) {
    const std::uint8_t before = reg_[kRegStrobe];
    if (before == 1 && value == 0) {
        // Writing the reload registers alone leaves the running divider as it was; this strobe
        // takes both bytes at once. Low 0x34 and high 0x12 load 0x1234.
        loaded_reload_ = std::uint16_t(reg_[kRegReloadLow] | reg_[kRegReloadHigh] << 8);
        ++loads_;
    }
    // Step 1 comes from AcquisitionControl on 0xAC. Another strobe value in between, a repeated
    // 0x7E included, drops the sequence back to 0, while writes to registers other than these two
    // leave the progress alone.
    if (start_step_ == 1 && value == 0x7E) start_step_ = 2;
    else if (start_step_ == 2 && value == 0x20) start_step_ = 3;
    else start_step_ = 0;
    // 0x56 begins the run sequence again from whatever step it had reached. The closing 0x00
    // follows 0x46, so it triggers neither the reload nor the counter reset.
    if (value == 0x56) run_step_ = 1;
    else if (run_step_ == 1 && value == 0x46) run_step_ = 2;
    else if (run_step_ == 2 && value == 0x00) run_step_ = 3;
    else run_step_ = 0;
    return before == 0x04 && value == 0 ? Event::CounterReset : Event::None;
}

AcquisitionModel::Event AcquisitionModel::AcquisitionControl(std::uint8_t value) {
    // 0xAE starts an acquisition only straight after the full sequence; otherwise it falls through
    // and counts as a stop.
    if (start_step_ == 3 && value == 0xAE) {
        ++arms_;
        // A decoded copy, so register writes after the start do not alter what the acquisition was
        // armed with.
        last_arm_ = ArmedSettings{Clock(), PostTriggerCount(), Trigger()};
        start_step_ = 0;
        run_step_ = 0;
        return Event::Started;
    }
    // 0xAC opens the start sequence from whatever state it finds, and is itself still reported as
    // StopAcquisition, as is the 0xA1 of the counter run.
    start_step_ = value == 0xAC ? 1 : 0;
    if (run_step_ == 3 && value == 0xA1) {
        run_step_ = 4;
    } else if (run_step_ == 4 && value == 0xA3) {
        run_step_ = 0;
        return Event::CounterRun;
    } else {
        run_step_ = 0;
    }
    return Event::StopAcquisition;
}

// Decodes the registers afresh on each call. The divisor comes from the loaded reload value, not
// from the reload registers, which may hold a value not yet strobed in.
SampleClock AcquisitionModel::Clock() const {
    SampleClock c;
    // The read-out bit shares this register, so it is masked off first: 0x4F selects the same
    // clock as 0x0F.
    const std::uint8_t select = reg_[kRegClockSelect] & ~kReadoutBit;
    const std::uint8_t mode = reg_[kRegClockMode];
    c.readout_bit = (reg_[kRegClockSelect] & kReadoutBit) != 0;
    switch (select) {
        case 0x0F: c.rate = 50000000.0; break;
        case 0x10: c.rate = 25000000.0; break;
        case 0x11: c.rate = 10000000.0; break;
        case 0x12: c.rate = 5000000.0; break;
        default: break;
    }
    // A rate set by the switch marks a fixed setting. A wrong clock mode does not clear the rate;
    // it only leaves mode_matches false.
    if (c.rate != 0) {
        c.source = SampleClock::Source::Fixed;
        c.interleaved = mode == kModeInterleaved;
        c.mode_matches = mode == kModeNormal || mode == kModeInterleaved;
        return c;
    }
    const std::uint8_t range = select & 0xF0;
    // An unknown select code returns with source Unknown and rate 0.
    if (range != 0x20 && range != 0x30) return c;
    c.source = SampleClock::Source::Divided;
    c.tap = select & 0x0F;
    c.tap_factor = kTapFactors[c.tap];
    // The 16-bit reload keeps this between 2 (reload 65535) and 65537 (reload 0), so the division
    // below cannot meet a zero.
    c.divisor = 65537u - loaded_reload_;
    // Select 0x22 is tap 2 with factor 10; with reload 65535 the divisor is 2 and the rate 25 MHz
    // / 10 / 2 = 1.25 MHz.
    c.rate = kDividedBase / c.tap_factor / c.divisor;
    c.mode_matches = mode == (range == 0x30 ? kModeLowRate : kModeNormal);
    return c;
}

// Builds the whole configuration from the stored registers without changing the model, so it can
// be called at any time, also halfway through a set-up.
TriggerConfig AcquisitionModel::Trigger() const {
    using T = TriggerConfig;
    T t;
    t.mode = reg_[kRegTriggerMode];
    t.select = reg_[kRegTriggerSource];
    t.immediate = t.mode == 3;
    switch (t.select) {
        case 0: t.source = T::Source::None; break;
        case 1: t.source = T::Source::Channel1; break;
        case 2: t.source = T::Source::Channel2; break;
        case 3: t.source = T::Source::Logic; break;
        case 4: t.source = T::Source::ExternalOrTv; break;
        case 8: t.source = T::Source::Pxi; break;
        default: t.source = T::Source::Unknown; break;
    }

    t.ch1.a = reg_[kRegCh1CompareA];
    t.ch1.b = reg_[kRegCh1CompareB];
    t.ch1.c = reg_[kRegCh1CompareC];
    t.ch1.d = reg_[kRegCh1CompareD];
    t.ch1.codes[0] = reg_[kRegCh1Condition1];
    t.ch1.codes[1] = reg_[kRegCh1Condition2];
    // The condition depends on the codes and on a and b; c and d are handed on undecoded.
    t.ch1.condition = Channel1Condition(t.ch1.codes[0], t.ch1.codes[1], t.ch1.a, t.ch1.b);
    t.ch2.a = reg_[kRegCh2CompareA];
    t.ch2.b = reg_[kRegCh2CompareB];
    t.ch2.codes[0] = reg_[kRegCh2Condition];
    t.ch2.condition = Channel2Condition(t.ch2.codes[0], t.ch2.a, t.ch2.b);
    t.glitch = reg_[kRegGlitch];
    t.glitch_unit = t.glitch == 0x8C;

    // The mode register names a combination only for the logic source. Mode 3 leaves logic at
    // None, since immediate already covers it.
    if (t.source == T::Source::Logic) {
        switch (t.mode) {
            case 0: t.logic = T::Logic::And; break;
            case 1: t.logic = T::Logic::Or; break;
            case 2: t.logic = T::Logic::Xor; break;
            default: break;
        }
    }

    // Register 23: the edge of the external input (mode 0), or with mode 1 the analog external
    // comparator or the TV sync separator, whose codes name the channel and the sync pulse.
    t.tv_ext_code = reg_[kRegTvExtCode];
    // The same code means different things by mode: 1 is a digital rising edge in mode 0 and an
    // analog rising one in mode 1. In other modes external stays None.
    if (t.source == T::Source::ExternalOrTv && t.mode == 0) {
        t.external = t.tv_ext_code == 1 ? T::External::DigitalRising
                     : t.tv_ext_code == 0 ? T::External::DigitalFalling
                                          : T::External::Unknown;
    } else if (t.source == T::Source::ExternalOrTv && t.mode == 1) {
        struct TvCode {
            std::uint8_t code;
            int channel;
            T::TvSync sync;
        };
        static constexpr TvCode kTv[] = {
            {0x29, 1, T::TvSync::Line}, {0x19, 1, T::TvSync::FieldOdd}, {0x18, 1, T::TvSync::FieldEven},
            {0x49, 2, T::TvSync::Line}, {0x39, 2, T::TvSync::FieldOdd}, {0x38, 2, T::TvSync::FieldEven},
        };
        // Stays Unknown unless a code below matches. The table shares no code with the analog
        // values 1, 2 and 6, so at most one assignment follows.
        t.external = T::External::Unknown;
        for (const TvCode& tv : kTv)
            if (tv.code == t.tv_ext_code) {
                t.external = T::External::Tv;
                t.tv_channel = tv.channel;
                t.tv_sync = tv.sync;
            }
        // The analog comparator: code 1 rises (the in-window kind uses it too), 2 falls, 6 leaves
        // the window.
        if (t.tv_ext_code == 1) t.external = T::External::AnalogRising;
        if (t.tv_ext_code == 2) t.external = T::External::AnalogFalling;
        if (t.tv_ext_code == 6) t.external = T::External::AnalogOutWindow;
    }

    // Copied raw whatever the source, so a caller has to check for Source::Pxi before acting on
    // them.
    t.pxi_enables = reg_[kRegPxiEnables];
    t.pxi_slopes = reg_[kRegPxiSlopes];
    return t;
}

}  // namespace sim
