// The front ends' three-wire bus on registers 0 and 1: each channel's gain and offset DAC words
// and its relay byte, from the channel settings, the interleave state and the calibration.
#include <cmath>

#include "CardRegisters.h"
#include "adpxiq50.h"

namespace engine {

using namespace mv2840;

namespace {
// Relay bits per range index 1 to 12, the same for both channels.
constexpr std::uint16_t kRelayBits[12] = {0x42, 0x42, 0x42, 0x52, 0x12, 0x82,
                                          0x54, 0x14, 0x84, 0x58, 0x18, 0x88};
constexpr std::uint8_t kRelayDC = 0x01;
constexpr std::uint8_t kRelayCross = 0x20;  // digitises the other channel's input
constexpr Extended kOffsetBias = 10.0L;

// A DAC word: the output address in bits 10 to 8, the value in bits 7 to 0.
constexpr int kDacWordBits = 11;
// DAC output addresses.
constexpr int kDacGain = 0, kDacGainComplement = 2;
constexpr int kDacCoarseUpper = 5, kDacCoarseLower = 1, kDacFine = 4;

std::uint16_t DacWord(int address, std::int32_t value) {
    return std::uint16_t((address << 8) | (value & 0xFF));
}
}  // namespace

// Line primitives. Register 0 carries the select lines of the two DACs (active low) and the
// latch lines of the two relay registers (pulsed high); register 1 the shared data and clock
// lines. Every write puts the whole byte, so the serial memory's lines are low meanwhile.
void ROVAD50::FrontEndIdle() { WriteRegister(kRegFrontEndLines, kFrontEndIdle); }

void ROVAD50::FrontEndSelectDac(int ch) {
    const std::uint8_t select = (ch == 2) ? kFrontEndSelectDac2 : kFrontEndSelectDac1;
    WriteRegister(kRegFrontEndLines, std::uint8_t(kFrontEndIdle & ~select));
}

void ROVAD50::FrontEndLatch(std::uint8_t latch) {
    WriteRegister(kRegFrontEndLines, std::uint8_t(kFrontEndIdle | latch));
}

void ROVAD50::SetFrontEndLines(bool data, bool clock) {
    WriteRegister(kRegSerialLines, std::uint8_t((data ? kFrontEndData : 0) | (clock ? kFrontEndClock : 0)));
}

// Each bit goes onto the data line with the clock low and is taken on the rising clock.
bool ROVAD50::FrontEndShift(std::uint32_t bits, int count) {
    bool d = false;
    for (int bit = count - 1; bit >= 0; --bit) {
        d = ((bits >> bit) & 1) != 0;
        SetFrontEndLines(d, false);
        SetFrontEndLines(d, true);
    }
    return d;
}

// The DAC takes the word when its select rises after exactly eleven bits.
void ROVAD50::SendDacWord(std::uint16_t word, int ch) {
    SetFrontEndLines(false, false);
    FrontEndSelectDac(ch);
    const bool last = FrontEndShift(word, kDacWordBits);
    SetFrontEndLines(last, false);  // clock low again before the select rises
    FrontEndIdle();
}

// The relay register shifts on every clock; the latch pulse moves its last eight bits to the
// relays. The clock stays high after the last bit.
void ROVAD50::SendRelayByte(std::uint8_t bits, std::uint8_t latch) {
    FrontEndIdle();
    FrontEndShift(bits, 8);
    FrontEndLatch(latch);
    FrontEndIdle();
}

void ROVAD50::WriteGainDac(int ch, std::int32_t value) {
    const std::int32_t g = ClampValue(value, 0, 255);
    SendDacWord(DacWord(kDacGain, g), ch);
    SendDacWord(DacWord(kDacGainComplement, 255 - g), ch);
}

void ROVAD50::WriteOffsetDacs(int b, std::int32_t level, std::int32_t steps) {
    steps = ClampValue(steps, 1, 254);
    level = ClampValue(level, 0, 255);
    SendDacWord(DacWord(kDacCoarseUpper, 255 - (steps + 1)), b);
    SendDacWord(DacWord(kDacCoarseLower, steps - 1), b);
    SendDacWord(DacWord(kDacFine, 255 - level), b);
}

void ROVAD50::ComputeOffsetDacs(int a, int b, Extended dc, Extended zero, int k) {
    // A DC level of +full scale gives a target of -20480; a negative level a positive target.
    const Extended L = dc / (FSensitivities[k] / 4.0L) * (-5120.0L);
    const Extended step = FCalStep[a][k] / 100.0L;
    const Extended span = FCalSpan[a][k] / 50.0L;
    std::int32_t n = 0;
    Extended sum = 0;
    do {
        n = n + 1;
        sum = sum + step;
    } while (!(sum > L + zero) && n < 255);
    n = n - 1;
    sum = sum - step;
    // The fine value is clamped into 0..65535 whatever its size, also beyond the 32-bit range.
    // A blank calibration (span 0) gives the end of the fine range on the side of the residue
    // (level 0 for a residue of 0) without dividing by zero.
    const Extended residue = L + kOffsetBias + zero - sum;
    std::int32_t level = 0;
    if (span == 0) {
        level = residue > 0 ? 65535 : 0;
    } else {
        const Extended fine = std::nearbyintl(residue * 256.0L / span);
        if (std::isnan(fine) || fine < 0)
            level = 0;
        else if (fine > 65535)
            level = 65535;
        else
            level = std::int32_t(fine);
    }
    WriteOffsetDacs(b, level, n);
}

void ROVAD50::ProgramGainDac(int ch) {
    const int k1 = FCh1Range, k2 = FCh2Range;
    std::int32_t g = 0;
    if (!FInterleaved) {
        g = (ch == 1) ? FCalGainOwn[1][k1] : FCalGainOwn[2][k2];
    } else if (mMeasureMode == mCh1) {
        g = (ch == 1) ? FCalGainOwn[1][k1] : FCalGainCross[2][k1];
    } else if (mMeasureMode == mCh2) {
        g = (ch == 1) ? FCalGainCross[1][k2] : FCalGainOwn[2][k2];
    } else {
        return;  // interleaving in another mode: no gain is sent
    }
    WriteGainDac(ch, g);
}

void ROVAD50::ProgramOffsetDacs(int ch) {
    const int k1 = FCh1Range, k2 = FCh2Range;
    if (!FInterleaved) {
        if (ch == 1)
            ComputeOffsetDacs(1, 1, rCh1DClevel, FCalZero[1][k1], k1);
        else
            ComputeOffsetDacs(2, 2, rCh2DClevel, FCalZero[2][k2], k2);
    } else if (mMeasureMode == mCh1) {
        // Both converters sample channel 1: its level and range, block 1 and 2 calibration.
        if (ch == 1)
            ComputeOffsetDacs(1, 1, rCh1DClevel, FCalZeroInterleaved[1][1][k1], k1);
        else
            ComputeOffsetDacs(2, 2, rCh1DClevel, FCalZeroInterleaved[1][2][k1], k1);
    } else if (mMeasureMode == mCh2) {
        if (ch == 1)
            ComputeOffsetDacs(2, 1, rCh2DClevel, FCalZeroInterleaved[2][1][k2], k2);
        else
            ComputeOffsetDacs(2, 2, rCh2DClevel, FCalZeroInterleaved[2][2][k2], k2);
    }
}

void ROVAD50::ProgramChannel(int ch) {
    ProgramOffsetDacs(ch);
    ProgramGainDac(ch);
    const int k = (ch == 1) ? FCh1Range : FCh2Range;
    const TCouplingType coupling = (ch == 1) ? ctCh1Coupling : ctCh2Coupling;
    if (k < 1 || k > 12) throw ERangeError("range index out of range");
    std::uint8_t bits = std::uint8_t(kRelayBits[k - 1]);
    if (coupling == ctDC) bits |= kRelayDC;
    if (FInterleaved && ((mMeasureMode == mCh1 && ch == 2) || (mMeasureMode == mCh2 && ch == 1)))
        bits |= kRelayCross;
    SendRelayByte(bits, (ch == 1) ? kFrontEndLatchRelay1 : kFrontEndLatchRelay2);
}

void ROVAD50::ProgramFrontEnd() {
    ProgramChannel(1);
    ProgramChannel(2);
}

}  // namespace engine
