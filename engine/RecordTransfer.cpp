// Record transfer: finding the record in the card's circular memory, reading the channels'
// data ports, merging interleaved converters, averaging and rating for automatic ranging.
#include <cmath>

#include "CardRegisters.h"
#include "adpxiq50.h"

namespace engine {

using namespace mv2840;

namespace {
constexpr TRangeLimits InitialRangeLimits() {
    TRangeLimits limits;
    for (int c = 1; c <= 2; ++c) {
        limits.ClipHigh[c] = 0xFD00;
        limits.ClipLow[c] = 0x0300;
        limits.BandHigh[c] = 0xAC00;
        limits.BandLow[c] = 0x5400;
    }
    return limits;
}
}  // namespace

constinit TRangeLimits RangeLimits = InitialRangeLimits();

void ResetRangeLimits() { RangeLimits = InitialRangeLimits(); }

namespace {

constexpr std::int32_t kAverageBlock = 16380;  // values per average block
constexpr std::uint16_t kMidScale = 0x8000;

// Index 1 to 65520 lies in block (index - 1) / 16380, at position index - 16380 * block.
template <class Blocks>
auto AverageSlot(Blocks& blocks, std::int32_t index) -> decltype(&blocks[0][0]) {
    if (index < 1 || index > 65520) return nullptr;
    const std::int32_t block = (index - 1) / kAverageBlock;
    return &blocks[block][index - block * kAverageBlock];
}
}  // namespace

Extended ROVAD50::GetCh1Average(std::int32_t index) const {
    const float* slot = AverageSlot(FAverage1, index);
    return slot ? Extended(*slot) : 32768.0L;
}

void ROVAD50::SetCh1Average(std::int32_t index, float value) {
    if (float* slot = AverageSlot(FAverage1, index)) *slot = value;
}

Extended ROVAD50::GetCh2Average(std::int32_t index) const {
    const float* slot = AverageSlot(FAverage2, index);
    return slot ? Extended(*slot) : 32768.0L;
}

void ROVAD50::SetCh2Average(std::int32_t index, float value) {
    if (float* slot = AverageSlot(FAverage2, index)) *slot = value;
}

bool ROVAD50::AcquisitionReady() { return (ReadRegister(kRegStatus) & kStatusBusy) == 0; }

std::uint16_t ROVAD50::ReadEndAddress() {
    const std::uint16_t high = ReadRegister(kRegEndAddressHigh);
    const std::uint16_t low = ReadRegister(kRegEndAddressLow);
    return std::uint16_t(high * 256 + low);
}

// Samples between the trigger and the end address that the card reports.
std::int32_t ROVAD50::ReadoutLatency() const {
    const bool fast = rSampleFreq() > 100000;
    switch (FReadoutSource) {
        case tsExternal: return fast ? 5 : 11;
        case tsNoTrig: return 10;
        default: return fast ? 13 : 11;
    }
}

void ROVAD50::ReadDataPort(std::uint8_t port, Block<std::uint8_t>& buffer, std::int32_t count) {
    if (FCard == nullptr || !cardaccess::SpacePresent(FCard, kDataSpace) ||
        !FCard->Spaces[kDataSpace].IsMemory)
        return;
    for (std::int32_t k = 0; k <= count; ++k)
        buffer[k] = cardaccess::ReadSpaceByte(FCard, kDataSpace, DataPortOffset(port));
}

bool ROVAD50::WaitUntilReady(std::int32_t polls) {
    for (std::int32_t n = 0; n < polls; ++n)
        if (AcquisitionReady()) return true;
    return false;
}

// Positions the card's memory address counter: a short acquisition at 50 MHz whose end is the
// address wanted.
bool ROVAD50::SetReadAddress(std::uint16_t a) {
    if (a == 0) {
        WriteRegister(kRegStrobe, 0x04);
        WriteRegister(kRegStrobe, 0x00);
        return true;
    }
    const std::uint16_t n = (a <= 2) ? 1 : std::uint16_t(a - 2);
    WriteRegister(kRegAcqControl, 0x01);
    WritePostTriggerCount(n);
    Extended f = 50000000.0L;
    ProgramClock(f);
    WriteRegister(kRegTriggerMode, 0x03);
    WriteRegister(kRegStrobe, 0x56);
    WriteRegister(kRegStrobe, 0x46);
    WriteRegister(kRegStrobe, 0x00);
    WriteRegister(kRegAcqControl, 0xA1);
    WriteRegister(kRegAcqControl, 0xA3);
    // The run takes a few samples at 50 MHz; a card that stays busy far longer is given up on
    // rather than waited for forever.
    return WaitUntilReady(PositioningReadyPolls);
}

ROVAD50::TRatings ROVAD50::ReadChannel(int c, std::uint16_t start, std::int32_t pad,
                                       Block<std::uint16_t>& R) {
    const std::int32_t RL = lRecordLength;
    WriteRegister(kRegAcqControl, 0x01);
    // A card still busy after the positioning run is read where its counter stands, as it would
    // be without the wait; the transfer has no way to report it.
    [[maybe_unused]] const bool positioned = SetReadAddress(start);
    ClockSelectShadow = std::uint8_t(ClockSelectShadow | 0x40);
    WriteRegister(kRegClockSelect, ClockSelectShadow);
    WriteRegister(kRegReadControl, 0x01);
    WriteRegister(kRegAcqControl, 0x47);
    ReadDataPort(c == 1 ? kDataPortCh1 : kDataPortCh2, FReadBuffer, RL + 1);
    for (std::int32_t i = 0; i <= RL + 1 && i <= 65520; ++i) R[i] = std::uint16_t(FReadBuffer[i] * 256);
    if (pad > 0)
        for (std::int32_t i = 0; i <= pad; ++i) R[i] = kMidScale;
    TRatings ratings;
    ratings.InBand = true;
    for (std::int32_t i = 0; i <= RL; ++i) {
        const std::uint16_t s = R[i];
        if (s > RangeLimits.ClipHigh[c] || s < RangeLimits.ClipLow[c]) ratings.Clipped = true;
        if (!(s > RangeLimits.BandLow[c] && s < RangeLimits.BandHigh[c])) ratings.InBand = false;
    }
    WriteRegister(kRegAcqControl, 0x01);
    WriteRegister(kRegReadControl, 0x00);
    return ratings;
}

void ROVAD50::TransferRecord() {
    FRangeStep1 = 0;
    FRangeStep2 = 0;
    const std::uint8_t mask = FInterleaved ? 3 : FChannelMask;
    const bool wrapped = (ReadRegister(kRegStatus) & kStatusWrapped) != 0;
    const std::int32_t pos = ReadEndAddress();
    const std::int32_t D = ReadoutLatency();
    const std::int32_t RL = lRecordLength;
    std::int32_t start = 0, pad = 0;
    if (pos - D - 1 >= RL) {
        start = pos - RL - D - 1;
    } else {
        start = MemoryDepth + pos - RL - D - 1;
        pad = wrapped ? 0 : RL - pos + D + 1;
    }
    const std::uint16_t start16 = Narrow<std::uint16_t>(start);

    TRatings r1, r2;
    bool read1 = false, read2 = false;
    switch (mMeasureMode) {
        case mCh1:
            if (FInterleaved) {
                r1 = ReadChannel(1, start16, pad, FInterleaveA);
                r2 = ReadChannel(2, start16, pad, FInterleaveB);
                read1 = read2 = true;
                // Converter 1 and 2 alternate, converter 1 first, from sample s + 1 on.
                const std::int32_t s = lPreSamples / 2;
                FRecord1[0] = FInterleaveB[s];
                for (std::int32_t j = 1; j <= RL / 2 + 1 && 2 * j <= 65520; ++j) {
                    FRecord1[2 * j - 1] = FInterleaveA[s + j];
                    FRecord1[2 * j] = FInterleaveB[s + j];
                }
            } else {
                r1 = ReadChannel(1, start16, pad, FRecord1);
                read1 = true;
            }
            break;
        case mCh2:
            r2 = ReadChannel(2, start16, pad, FRecord2);
            read2 = true;
            break;
        case mChop:
        case mXY:
            r1 = ReadChannel(1, start16, pad, FRecord1);
            r2 = ReadChannel(2, start16, pad, FRecord2);
            read1 = read2 = true;
            break;
        case mNone: break;
    }

    if (nAverageNumber != 1) {
        const Extended n = nCalculations;
        const std::int32_t T = Narrow<std::int32_t>(std::int64_t(lPreSamples) + lPostSamples);
        const bool ch1 = mMeasureMode == mCh1 || mMeasureMode == mChop || mMeasureMode == mXY;
        const bool ch2 = mMeasureMode == mCh2 || mMeasureMode == mChop || mMeasureMode == mXY;
        for (std::int32_t t = 1; t <= T; ++t) {
            if (ch1) {
                const Extended a = (n - 1) * GetCh1Average(t) / n + Extended(FRecord1[t]) / n;
                SetCh1Average(t, float(a));
                FRecord1[t] = Narrow<std::uint16_t>(RoundToInt32(a));
            }
            if (ch2) {
                const Extended a = (n - 1) * GetCh2Average(t) / n + Extended(FRecord2[t]) / n;
                SetCh2Average(t, float(a));
                FRecord2[t] = Narrow<std::uint16_t>(RoundToInt32(a));
            }
        }
    }

    auto rate = [&](const TRatings& r, std::uint16_t range, std::int32_t& step) {
        if (r.InBand && range > 3) step = -1;
        if (r.Clipped && range < FNrOfRanges + 2) step = +1;
    };
    if (read1 && (mask & 1)) rate(r1, FCh1Range, FRangeStep1);
    if (read2 && (mask & 2)) rate(r2, FCh2Range, FRangeStep2);
}

}  // namespace engine
