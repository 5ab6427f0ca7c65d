// Record transfer: finding the record in the card's circular memory, reading the channels'
// data ports, merging interleaved converters, averaging and rating for automatic ranging.
#include <algorithm>
#include <cmath>

#include "engine/CardRegisters.h"
#include "engine/adpxiq50.h"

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
// The longest read-out: the read buffer holds 65522 bytes, two more than this.
constexpr std::int32_t kLongestReadout = 65520;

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

std::int32_t ROVAD50::ReadoutLength() const { return std::clamp(lRecordLength, 0, kLongestReadout); }

// The record ends `latency` samples before the end address; one that reaches back past
// address 0 wraps to the end of the memory, and on a memory that has not wrapped yet the part
// before address 0 holds no samples.
ROVAD50::TReadoutWindow ROVAD50::ReadoutWindow(std::int32_t pos, std::int32_t latency, std::int32_t length,
                                               bool wrapped) {
    TReadoutWindow w;
    if (pos - latency - 1 >= length) {
        w.Start = Narrow<std::uint16_t>(pos - length - latency - 1);
        w.Pad = 0;
    } else {
        w.Start = Narrow<std::uint16_t>(MemoryDepth + pos - length - latency - 1);
        w.Pad = wrapped ? 0 : length - pos + latency + 1;
    }
    return w;
}

void ROVAD50::ReadDataPort(std::uint8_t port, Block<std::uint8_t>& buffer, std::int32_t count) {
    if (FCard == nullptr || !cardaccess::SpacePresent(FCard, kDataSpace) ||
        !FCard->Spaces[kDataSpace].IsMemory)
        return;
    if (count < 0) return;
    if (std::size_t(count) >= buffer.size()) ThrowIndexError(count);
    std::uint8_t* const out = buffer.data();
    const std::uint32_t offset = DataPortOffset(port);
    for (std::int32_t k = 0; k <= count; ++k) out[k] = cardaccess::ReadSpaceByte(FCard, kDataSpace, offset);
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
    // The run takes n and a few samples at 50 MHz; a card that is busy far longer, or has gone,
    // is given up on.
    const std::int64_t bound = ReadyPollBound(Extended(n) + 10 + 64, 50000000.0L);
    for (std::int64_t polls = 0;; ++polls) {
        const std::uint8_t status = ReadRegister(kRegStatus);
        if (CardSilent(status)) return false;
        if ((status & kStatusBusy) == 0) return true;
        if (polls >= bound) return false;
    }
}

ROVAD50::TRatings ROVAD50::RateRecord(int c, const Block<std::uint16_t>& R, std::int32_t last) const {
    const std::uint16_t clip_high = RangeLimits.ClipHigh[c], clip_low = RangeLimits.ClipLow[c];
    const std::uint16_t band_high = RangeLimits.BandHigh[c], band_low = RangeLimits.BandLow[c];
    if (std::size_t(last) >= R.size()) ThrowIndexError(last);
    const std::uint16_t* const r = &R[0];
    std::uint16_t lowest = 0xFFFF, highest = 0;
    for (std::int32_t i = 0; i <= last; ++i) {
        lowest = std::min(lowest, r[i]);
        highest = std::max(highest, r[i]);
    }
    TRatings ratings;
    ratings.Clipped = highest > clip_high || lowest < clip_low;
    ratings.InBand = highest < band_high && lowest > band_low;
    return ratings;
}

std::optional<ROVAD50::TRatings> ROVAD50::ReadChannel(int c, std::uint16_t start, std::int32_t pad,
                                                      Block<std::uint16_t>& R) {
    const std::int32_t RL = ReadoutLength();
    WriteRegister(kRegAcqControl, 0x01);
    if (!SetReadAddress(start)) return std::nullopt;
    ClockSelectShadow = std::uint8_t(ClockSelectShadow | 0x40);
    WriteRegister(kRegClockSelect, ClockSelectShadow);
    WriteRegister(kRegReadControl, 0x01);
    WriteRegister(kRegAcqControl, 0x47);
    ReadDataPort(c == 1 ? kDataPortCh1 : kDataPortCh2, FReadBuffer, RL + 1);

    // RL + 2 samples, no further than index 65520; the entries before the start of a memory
    // that has not wrapped are mid-scale.
    const std::int32_t last = std::min(RL + 1, kLongestReadout);
    if (std::size_t(last) >= R.size()) ThrowIndexError(last);
    std::uint16_t* const r = &R[0];
    const std::uint8_t* const bytes = FReadBuffer.data();
    for (std::int32_t i = 0; i <= last; ++i) r[i] = std::uint16_t(bytes[i] << 8);
    if (pad > 0) std::fill(r, r + std::min(pad, last) + 1, kMidScale);

    const TRatings ratings = RateRecord(c, R, RL);
    WriteRegister(kRegAcqControl, 0x01);
    WriteRegister(kRegReadControl, 0x00);
    return ratings;
}

// Converter 1 and 2 alternate, converter 1 first, from sample s + 1 on; index 0 takes converter
// 2's sample s.
void ROVAD50::MergeInterleaved() {
    const std::int32_t RL = ReadoutLength();
    const std::int32_t s = lPreSamples >> 1;  // rounded down
    FRecord1[0] = FInterleaveB[s];
    for (std::int32_t j = 1; j <= RL / 2 + 1 && 2 * j <= kLongestReadout; ++j) {
        FRecord1[2 * j - 1] = FInterleaveA[s + j];
        FRecord1[2 * j] = FInterleaveB[s + j];
    }
}

// The k-th record of a block (nCalculations = k) is folded into the running mean; the record
// takes the rounded mean. The mean covers indices 1 to lPreSamples + lPostSamples, within the
// read-out and the average arrays.
void ROVAD50::AverageRecords() {
    const Extended n = nCalculations;
    const std::int32_t T = Narrow<std::int32_t>(std::int64_t(lPreSamples) + lPostSamples);
    const std::int32_t last = std::min({T, ReadoutLength() + 1, kLongestReadout});
    const bool ch1 = mMeasureMode == mCh1 || mMeasureMode == mChop || mMeasureMode == mXY;
    const bool ch2 = mMeasureMode == mCh2 || mMeasureMode == mChop || mMeasureMode == mXY;
    for (std::int32_t t = 1; t <= last; ++t) {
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

bool ROVAD50::TransferRecord() {
    FRangeStep1 = 0;
    FRangeStep2 = 0;
    const std::uint8_t mask = FInterleaved ? 3 : FChannelMask;
    const std::uint8_t status = ReadRegister(kRegStatus);
    if (CardSilent(status)) return false;
    const bool wrapped = (status & kStatusWrapped) != 0;
    const std::int32_t pos = ReadEndAddress();
    const TReadoutWindow w = ReadoutWindow(pos, ReadoutLatency(), ReadoutLength(), wrapped);

    std::optional<TRatings> r1, r2;
    switch (mMeasureMode) {
        case mCh1:
            if (FInterleaved) {
                if (!(r1 = ReadChannel(1, w.Start, w.Pad, FInterleaveA))) return false;
                if (!(r2 = ReadChannel(2, w.Start, w.Pad, FInterleaveB))) return false;
                MergeInterleaved();
            } else if (!(r1 = ReadChannel(1, w.Start, w.Pad, FRecord1))) {
                return false;
            }
            break;
        case mCh2:
            if (!(r2 = ReadChannel(2, w.Start, w.Pad, FRecord2))) return false;
            break;
        case mChop:
        case mXY:
            if (!(r1 = ReadChannel(1, w.Start, w.Pad, FRecord1))) return false;
            if (!(r2 = ReadChannel(2, w.Start, w.Pad, FRecord2))) return false;
            break;
        case mNone: break;
    }
    // Samples read from a card that went during the read-out are all ones: not a record.
    if ((r1 || r2) && CardSilent(ReadRegister(kRegStatus))) return false;

    if (nAverageNumber != 1) AverageRecords();

    auto rate = [&](const TRatings& r, std::uint16_t range, std::int32_t& step) {
        if (r.InBand && range > 3) step = -1;
        if (r.Clipped && range < FNrOfRanges + 2) step = +1;
    };
    if (r1 && (mask & 1)) rate(*r1, FCh1Range, FRangeStep1);
    if (r2 && (mask & 2)) rate(*r2, FCh2Range, FRangeStep2);
    return true;
}

}  // namespace engine
