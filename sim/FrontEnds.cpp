// The analog front ends of the two input channels and their serial bus.
#include "FrontEnds.h"

#include <stdexcept>

#include "CardRegisters.h"

namespace sim {

using namespace mv2840;

// Decodes register writes, seen as line levels, into DAC outputs and relay patterns.
// InputFrontEnds splits each written value into lines and passes them to both channels' decoders,
// which act only on level changes. Data and clock are common to all decoders, so the select and
// latch lines decide which one keeps the bits. A DAC word carries its output number in bits 8 to
// 10 and the value below: 0x3A5 sets output 3 to 0xA5.
void OctalDac::Take(std::uint16_t word) {
    outputs_[(word >> 8) & 0x07] = std::uint8_t(word & 0xFF);
    ++words_;
}

void DacWordDecoder::SetSelect(bool level) {
    // Register writes repeat unchanged levels, which must not restart or end a word.
    if (level == select_) return;
    select_ = level;
    if (!select_) {
        // Falling select line: a new word begins.
        shift_ = 0;
        bits_ = 0;
        state_ = State::Shifting;
        return;
    }
    // Rising select line: the DAC takes a whole word and nothing else.
    if (state_ == State::Complete)
        dac_.Take(std::uint16_t(shift_ & 0x7FF));
    else
        ++framing_errors_;
    // Reached after a framing error too, so the next falling select starts afresh.
    state_ = State::Deselected;
}

void DacWordDecoder::SetClock(bool level) {
    if (level == clock_) return;
    clock_ = level;
    if (!clock_) return;
    switch (state_) {
        // Clock edges meant for another decoder are ignored while this DAC is not selected.
        case State::Deselected:
            break;
        case State::Shifting:
        case State::Complete:
        case State::Overrun:
            // Bits arrive highest first, and the mask keeps the last eleven.
            shift_ = (shift_ << 1 | (data_ ? 1u : 0u)) & 0x7FFu;
            ++bits_;
            // An extra bit moves a complete word to Overrun, and the rising select line then
            // counts an error instead of updating the DAC.
            state_ = bits_ < kWordBits ? State::Shifting : bits_ == kWordBits ? State::Complete : State::Overrun;
            break;
    }
}

void DacWordDecoder::SetData(bool level) { data_ = level; }

// The relays change only on the rising latch edge, which copies whatever the register holds at
// that moment; there is no check on the number of bits.
void RelayShiftDecoder::SetLatch(bool level) {
    if (level == latch_line_) return;
    latch_line_ = level;
    if (latch_line_) {
        latch_.Take(shift_);
        state_ = State::Latched;
    } else {
        state_ = State::Holding;
    }
}

void RelayShiftDecoder::SetClock(bool level) {
    if (level == clock_) return;
    clock_ = level;
    // The register shifts on every rising edge, whoever the bits are meant for.
    if (clock_) shift_ = std::uint8_t(shift_ << 1 | (data_ ? 1 : 0));
}

void RelayShiftDecoder::SetData(bool level) { data_ = level; }

std::optional<double> FullScaleOfRelays(std::uint8_t relays) {
    // Bits outside the range mask, such as coupling or cross connection, do not affect the result.
    // A pattern not listed gives no range, and DecodePath then leaves its path at mid-scale.
    switch (relays & kRelayRangeMask) {
        case 0x42: return 0.1;
        case 0x52: return 0.2;
        case 0x12: return 0.4;
        case 0x82: return 0.8;
        case 0x54: return 2.0;
        case 0x14: return 4.0;
        case 0x84: return 8.0;
        case 0x58: return 20.0;
        case 0x18: return 40.0;
        case 0x88: return 80.0;
        default: return std::nullopt;
    }
}

void InputFrontEnds::WriteControlLines(std::uint8_t value) {
    channels_[0].DacBus().SetSelect((value & kFrontEndSelectDac1) != 0);
    channels_[1].DacBus().SetSelect((value & kFrontEndSelectDac2) != 0);
    channels_[0].RelayBus().SetLatch((value & kFrontEndLatchRelay1) != 0);
    channels_[1].RelayBus().SetLatch((value & kFrontEndLatchRelay2) != 0);
}

void InputFrontEnds::WriteSerialLines(std::uint8_t value) {
    const bool data = (value & kFrontEndData) != 0;
    const bool clock = (value & kFrontEndClock) != 0;
    // Data goes to every decoder before any clock edge, so a write that changes both lines at once
    // shifts in the new data bit.
    for (FrontEnd& fe : channels_) {
        fe.DacBus().SetData(data);
        fe.RelayBus().SetData(data);
    }
    for (FrontEnd& fe : channels_) {
        fe.DacBus().SetClock(clock);
        fe.RelayBus().SetClock(clock);
    }
}

FrontEnd& InputFrontEnds::Channel(int ch) {
    // Channels count from 1 here but from 0 in the array, so 0 is rejected instead of wrapping to
    // a huge index.
    if (ch != 1 && ch != 2) throw std::out_of_range("no such channel");
    return channels_[std::size_t(ch - 1)];
}

const FrontEnd& InputFrontEnds::Channel(int ch) const {
    if (ch != 1 && ch != 2) throw std::out_of_range("no such channel");
    return channels_[std::size_t(ch - 1)];
}

const char* StateName(DacWordDecoder::State state) {
    switch (state) {
        case DacWordDecoder::State::Deselected: return "Deselected";
        case DacWordDecoder::State::Shifting: return "Shifting";
        case DacWordDecoder::State::Complete: return "Complete";
        case DacWordDecoder::State::Overrun: return "Overrun";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

const char* StateName(RelayShiftDecoder::State state) {
    switch (state) {
        case RelayShiftDecoder::State::Holding: return "Holding";
        case RelayShiftDecoder::State::Latched: return "Latched";
    }
    return "?";
}

}  // namespace sim
