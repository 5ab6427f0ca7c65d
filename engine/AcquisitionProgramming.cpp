// Acquisition programming: the sample clock, the post-trigger count, the trigger registers and
// the start sequence.
#include <cmath>

#include "CardRegisters.h"
#include "adpxiq50.h"

namespace engine {

using namespace mv2840;

// ProgramClock divides half the base clock by one of these and then by a reload divider. Its
// search begins at index 1, so it does not pick the first entry. Steps between neighbours from
// index 1 on are at most 16, so each move to the next tap keeps the reload divider well above its
// minimum of 2.
const std::int32_t ClockDividers[16] = {2,    5,     10,    20,      40,       80,
                                        160,  320,   640,   1280,    5120,     20480,
                                        81920, 1310720, 20971520, 335544320};
// Indexed by the same tap as ClockDividers, so the two tables must keep the same length and order.
// The code is added to 0x20 or 0x30.
const std::int32_t ClockDividerCodes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The two shadows hold the clock mode and clock select that ProgramClock last chose. They are
// globals, so all engine objects share them.
std::uint8_t ClockModeShadow = 6;
std::uint8_t ClockSelectShadow = 0;

namespace {
constexpr std::uint8_t kClock50MHz = 0x0F;
constexpr std::uint8_t kClock25MHz = 0x10;
constexpr std::uint8_t kClock10MHz = 0x11;
constexpr std::uint8_t kClock5MHz = 0x12;
constexpr std::uint8_t kClockDivided = 0x20;     // plus the tap code, above 100 kHz
constexpr std::uint8_t kClockDividedLow = 0x30;  // plus the tap code, up to 100 kHz
constexpr std::uint8_t kModeNormal = 6;
constexpr std::uint8_t kModeInterleaved = 2;
constexpr std::uint8_t kModeLowRate = 0xFF;
}  // namespace

// Does nothing before initialisation. Afterwards it reprograms clock, count and trigger in full
// and finishes with the start sequence.
void ROVAD50::ApplySettings() {
    if (!FInitialised) return;
    // ProgramClock replaces this copy with the rate the card can really make. A difference from
    // the stored rate means the request was rounded, so the stored value is corrected and the
    // change announced.
    Extended f = FActualSampleFreq;
    ProgramClock(f);
    if (f != FActualSampleFreq) {
        FActualSampleFreq = f;
        FReprogram = true;
        DoSettingsChanged();
    }
    // The card counts ten samples more than it is asked for. The count registers are 16 bits
    // wide: a larger count is written as the largest they hold.
    const std::int64_t count = std::int64_t(lPostSamples) + 10;
    // The sum is formed in 64 bits so that adding ten cannot wrap before the limit applies. A
    // request of 65520 gives 65530, while 65530 gives 65540 and is written as 65535.
    WritePostTriggerCount(std::uint16_t(count > 65535 ? 65535 : (count < 0 ? 0 : count)));
    // Must run before ProgramTrigger, which reads the level slots filled here.
    ComputeTriggerLevels();
    ProgramTrigger();
    // The start sequence stays last, so that clock, count and trigger are already on the card. The
    // first and last control values differ in bit 1 alone.
    WriteRegister(kRegAcqControl, 0xAC);
    WriteRegister(kRegStrobe, 0x7E);
    WriteRegister(kRegStrobe, 0x20);
    WriteRegister(kRegAcqControl, 0xAE);
}

// A count of 0 is raised to 1. The value is split over two registers, low byte first: 1010 is
// 0x03F2 and goes out as 0xF2, then 0x03.
void ROVAD50::WritePostTriggerCount(std::uint16_t n) {
    if (n == 0) n = 1;
    WriteRegister(kRegPostCountLow, std::uint8_t(n & 0xFF));
    WriteRegister(kRegPostCountHigh, std::uint8_t(n >> 8));
}

// Sets the clock nearest to what the hardware offers and returns the resulting rate through f.
// High rates use fixed settings; lower ones use a tap and a 16-bit reload value.
void ROVAD50::ProgramClock(Extended& f) {
    const Extended Fb = BaseClock;
    // This choice reaches the card only with a fixed clock; the divided path below replaces it
    // with the normal or low-rate mode.
    ClockModeShadow = FInterleaved ? kModeInterleaved : kModeNormal;

    auto fixed = [&](Extended frequency, std::uint8_t code) {
        WriteRegister(kRegClockMode, ClockModeShadow);
        f = frequency;
        ClockSelectShadow = code;
        WriteRegister(kRegClockSelect, ClockSelectShadow);
    };
    // The tests run from high to low, so each one relies on those above having failed. With a base
    // clock of 50 MHz, a request of 20 MHz becomes 25 MHz, 12 MHz becomes 10 MHz and 7 MHz becomes
    // 5 MHz.
    if (f > Fb / 2) return fixed(50000000.0L, kClock50MHz);
    if (f > Fb / 4) return fixed(25000000.0L, kClock25MHz);
    if (f >= Fb / 5) return fixed(10000000.0L, kClock10MHz);
    if (f >= Fb / 10) return fixed(5000000.0L, kClock5MHz);

    // Divided clock: the first tap at which the divider stays at or below 16384.
    int i = 15;
    // For 100 Hz from a 50 MHz base, taps 5 and 10 would need dividers of 50000 and 25000; tap 20
    // needs 12500 and is taken. If no tap fits, the last one stays selected.
    for (int tap = 1; tap <= 15; ++tap) {
        if (f / 2 >= Fb / 65536 / ClockDividers[tap]) {
            i = tap;
            break;
        }
    }
    const std::int32_t N = RoundToInt32((Fb / 2) / ClockDividers[i] / f);
    // Requests between 10/3 MHz and 5 MHz round to a divider of 1, whose reload value does not
    // fit the registers; the divider of 1 would make 5 MHz, which the fixed setting makes.
    if (i == 1 && N == 1) return fixed(5000000.0L, kClock5MHz);
    // The reload value is 65537 - N, so a divider of 2 gives 65535, the largest that fits. A
    // divider of 5 gives 65532, written as 0xFC and 0xFF.
    const std::int32_t M = 65535 - N + 2;
    // Thrown before any register is written and before f changes, though ClockModeShadow has
    // already been set.
    if (N < 2 || M < 0 || M > 65535) throw ERangeError("clock divider out of range");

    // The rate is recomputed from the rounded divider: 3 MHz from a 50 MHz base gives a divider of
    // 2 and so 2.5 MHz.
    f = (Fb / 2) / ClockDividers[i] / N;
    // Tested on the rounded rate, not the request. Exactly 100 kHz takes the low-rate branch.
    if (f > 100000) {
        ClockSelectShadow = std::uint8_t(ClockDividerCodes[i] + kClockDivided);
        WriteRegister(kRegClockSelect, ClockSelectShadow);
        ClockModeShadow = kModeNormal;
    } else {
        ClockSelectShadow = std::uint8_t(ClockDividerCodes[i] + kClockDividedLow);
        WriteRegister(kRegClockSelect, ClockSelectShadow);
        ClockModeShadow = kModeLowRate;
    }
    WriteRegister(kRegReloadLow, std::uint8_t(M & 0xFF));
    WriteRegister(kRegReloadHigh, std::uint8_t(M >> 8));
    WriteRegister(kRegStrobe, 1);  // 1 then 0 loads the divider
    WriteRegister(kRegStrobe, 0);
    WriteRegister(kRegClockMode, ClockModeShadow);
}

std::int32_t ROVAD50::ClampValue(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    if (lo > v) return lo;
    if (v > hi) return hi;
    return v;
}

// Turns level and hysteresis into a pair of compare values per slot. Slots 1 and 3 take channel
// 1's settings, slot 2 takes channel 2's; kinds without levels get 0x80 for both.
void ROVAD50::ComputeTriggerLevels() {
    for (int s = 1; s <= 3; ++s) {
        const std::int32_t lev = (s == 2) ? nCh2TrigLev : nCh1TrigLev;
        const std::int32_t hys = (s == 2) ? nCh2TrigHys : nCh1TrigHys;
        std::int32_t a = 0x80, b = 0x80;
        switch (tkTriggerKind) {
            case tkRising: a = lev - hys; b = lev; break;
            case tkFalling: a = lev + hys; b = lev; break;
            // The pair is in the reverse order of the rising case. ProgramTrigger gives both kinds
            // the same condition codes, so this order is what tells them apart.
            case tkInWindow: a = lev; b = lev - hys; break;
            case tkOutWindow: a = lev - hys; b = lev; break;
            default: break;
        }
        TLevelSlot& slot = FTrigLevelSlots[s];
        // Keeps each level within one byte: a rising level of 5 with hysteresis 10 gives A = -5,
        // stored as 0.
        slot.A = ClampValue(a, 0, 255);
        slot.B = ClampValue(b, 0, 255);
        slot.C = 0;
        slot.D = 0;
    }
}

void ROVAD50::ProgramTrigger() {
    // The shadow bytes of registers 8, 9, 14, 15, 23 and 24: a source or kind that does not
    // assign a byte leaves what an earlier setting put there.
    std::uint8_t& R8 = FTrigRegShadow[0];
    std::uint8_t& R9 = FTrigRegShadow[1];
    std::uint8_t& R14 = FTrigRegShadow[2];
    std::uint8_t& R15 = FTrigRegShadow[3];
    std::uint8_t& R23 = FTrigRegShadow[4];
    std::uint8_t& R24 = FTrigRegShadow[5];
    // The slots are already limited to 0 to 255, so the mask loses nothing.
    auto low = [](std::int32_t v) { return std::uint8_t(v & 0xFF); };
    const TLevelSlot& s1 = FTrigLevelSlots[1];
    const TLevelSlot& s2 = FTrigLevelSlots[2];

    switch (tsTriggerSource) {
        case tsCh1: {
            R8 = 1;
            auto set = [&](std::uint8_t r9, std::uint8_t r14, std::uint8_t r15) {
                R9 = r9;
                R14 = r14;
                R15 = r15;
            };
            switch (tkTriggerKind) {
                case tkRising: set(1, 5, 1); break;
                case tkFalling: set(1, 5, 2); break;
                case tkInWindow: set(1, 5, 1); break;
                case tkOutWindow: set(1, 4, 1); break;
                case tkTVLine: set(4, 0, 0); R23 = 0x29; break;
                case tkTVFieldOdd: set(4, 0, 0); R23 = 0x19; break;
                case tkTVFieldEven: set(4, 0, 0); R23 = 0x18; break;
                case tkNet: set(1, 2, 0); break;
                case tkNthPulse:
                case tkPulseLargerM:
                case tkPulseSmallerM: break;
                case tkGlitch:
                    set(1, 1, 0);
                    WriteRegister(kRegGlitch, 0x8C);
                    break;
            }
            WriteRegister(kRegCh1CompareA, low(s1.A));
            WriteRegister(kRegCh1CompareB, low(s1.B));
            WriteRegister(kRegCh1CompareC, low(s1.C));
            WriteRegister(kRegCh1CompareD, low(s1.D));
            break;
        }
        case tsCh2:
            R8 = 1;
            switch (tkTriggerKind) {
                case tkRising: R9 = 2; R24 = 1; break;
                case tkFalling: R9 = 2; R24 = 2; break;
                case tkInWindow: R9 = 2; R24 = 1; break;
                case tkOutWindow: R9 = 2; R24 = 5; break;
                // The TV codes for channel 2 are those for channel 1 plus 0x20.
                case tkTVLine: R9 = 4; R23 = 0x49; break;
                case tkTVFieldOdd: R9 = 4; R23 = 0x39; break;
                case tkTVFieldEven: R9 = 4; R23 = 0x38; break;
                default: break;
            }
            WriteRegister(kRegCh2CompareA, low(s2.A));
            WriteRegister(kRegCh2CompareB, low(s2.B));
            break;
        case tsExternal:
            R9 = 4;
            R8 = 0;
            if (tkTriggerKind == tkRising) R23 = 1;
            if (tkTriggerKind == tkFalling) R23 = 0;
            break;
        case tsAnaExt:
            R9 = 4;
            R8 = 1;
            switch (tkTriggerKind) {
                case tkRising: R23 = 1; break;
                case tkFalling: R23 = 2; break;
                case tkInWindow: R23 = 1; break;
                case tkOutWindow: R23 = 6; break;
                default: break;
            }
            break;
        case tsAnd:
        case tsOr:
        case tsXor:
            R9 = 3;
            R8 = (tsTriggerSource == tsAnd) ? 0 : (tsTriggerSource == tsOr) ? 1 : 2;
            switch (tkTriggerKind) {
                case tkRising: R14 = 5; R15 = 1; R24 = 1; break;
                case tkFalling: R14 = 5; R15 = 2; R24 = 2; break;
                case tkInWindow: R14 = 5; R15 = 1; R24 = 1; break;
                case tkOutWindow: R14 = 4; R15 = 1; R24 = 5; break;
                default: break;
            }
            WriteRegister(kRegCh1CompareA, low(s1.A));
            WriteRegister(kRegCh1CompareB, low(s1.B));
            WriteRegister(kRegCh2CompareA, low(s2.A));
            WriteRegister(kRegCh2CompareB, low(s2.B));
            break;
        case tsNoTrig:
        case tsNeverTrig:
            break;
        case tsPxiExt:
            R9 = 8;
            R8 = 1;
            WriteRegister(kRegPxiSlopes, FPxiTrigSlopes);
            WriteRegister(kRegPxiEnables, FPxiTrigEnables);
            break;
    }
    // Placed after the switch so that it overrides the mode the source chose. R8 refers to the
    // shadow, so the 3 is stored there too.
    if (rTrigTimeOut == 0.0L) R8 = 3;  // trigger at once
    WriteRegister(kRegTriggerSource, R9);
    WriteRegister(kRegTriggerMode, R8);
    WriteRegister(kRegCh1Condition1, R14);
    WriteRegister(kRegCh1Condition2, R15);
    WriteRegister(kRegCh2Condition, R24);
    WriteRegister(kRegTvExtCode, R23);
}

// Only stores the settings; no register is written here. A frequency within 0.00001 of zero, of
// either sign, gets amplitude 0, but the output flag is still set.
void ROVAD50::SetSquareWavePreset(Extended f) {
    FFuncGenFreq = f;
    FFuncGenAmplitude = (std::fabs(f) > 0.00001L) ? 2.5L : 0.0L;
    FFuncGenSignalType = 2;
    FFuncGenDCOffset = 0;
    FFuncGenSymmetry = 0.5L;
    FFuncGenOutputOn = true;
}

}  // namespace engine
