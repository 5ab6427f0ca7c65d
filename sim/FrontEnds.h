// The analog front ends of the two input channels, as the card's three-wire bus reaches them.
// Each channel carries a DAC with eight addressable 8-bit outputs (gain and offset trims) and an
// 8-bit relay shift register whose latched outputs select the range, the coupling and the
// cross-connection of the inputs.
//
// The bus: register 1 bit 0x10 is the data line and bit 0x20 the clock, shared by all four
// devices; register 0 carries each DAC's select line (active low: 0x02 channel 1, 0x10
// channel 2) and each relay register's latch line (0x01 channel 1, 0x08 channel 2). Both kinds
// of device take the data line on the clock's rising edge, most significant bit first.
//
// - A DAC shifts only while its select line is low and takes the word when the line rises
//   again. A word is 11 bits: the output address in bits 10..8, the value in bits 7..0. A select
//   pulse that framed any other number of bits is a framing error: the DAC keeps its outputs
//   and the error is counted.
// - A relay shift register has no select line: it shifts on every rising clock edge, also while
//   a DAC is selected and the DAC words pass through it. Only the latch matters: on the latch
//   line's rising edge the outputs take the last eight bits shifted in.
//
// The line decoders below are pure state machines fed one line change at a time; behind them
// the devices work on whole words and bytes. At power-up the outputs are 0, register 0 sits at
// its idle value (selects high, latches low) and the clock and data lines are low.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

// A DAC with eight addressable 8-bit outputs, loaded one whole word at a time.
class OctalDac {
public:
    static constexpr int kOutputs = 8;
    // An 11-bit word: the output address in bits 10..8, the value in bits 7..0.
    void Take(std::uint16_t word);
    std::uint8_t Output(int address) const { return outputs_.at(std::size_t(address)); }
    int WordsTaken() const { return words_; }

private:
    std::array<std::uint8_t, kOutputs> outputs_{};
    int words_ = 0;
};

// The relay register's outputs, loaded one whole byte at a time.
class RelayLatch {
public:
    void Take(std::uint8_t byte) {
        outputs_ = byte;
        ++latches_;
    }
    std::uint8_t Outputs() const { return outputs_; }
    int Latches() const { return latches_; }

private:
    std::uint8_t outputs_ = 0;
    int latches_ = 0;
};

// The DAC's side of the bus: frames a word between the falling and the rising select line.
class DacWordDecoder {
public:
    static constexpr int kWordBits = 11;
    enum class State {
        Deselected,  // select line high: the clock is ignored
        Shifting,    // selected, fewer than 11 bits taken
        Complete,    // selected, exactly 11 bits taken: the rising select line loads the word
        Overrun,     // selected, more than 11 bits taken
    };

    explicit DacWordDecoder(OctalDac& dac) : dac_(dac) {}

    // A change of the select line (true: high, deselected), the clock or the data line. A call
    // that changes nothing is ignored.
    void SetSelect(bool level);
    void SetClock(bool level);
    void SetData(bool level);

    State CurrentState() const { return state_; }
    int BitsTaken() const { return bits_; }
    // Select pulses that framed a bit count other than 11.
    int FramingErrors() const { return framing_errors_; }

private:
    OctalDac& dac_;
    State state_ = State::Deselected;
    bool select_ = true;
    bool clock_ = false;
    bool data_ = false;
    std::uint32_t shift_ = 0;
    int bits_ = 0;
    int framing_errors_ = 0;
};

// The relay register's side of the bus: an 8-bit shift register and its output latch.
class RelayShiftDecoder {
public:
    enum class State {
        Holding,  // latch line low: bits shift in, the outputs hold
        Latched,  // latch line high: the outputs took the shift register on the rising edge
    };

    explicit RelayShiftDecoder(RelayLatch& latch) : latch_(latch) {}

    void SetLatch(bool level);
    void SetClock(bool level);
    void SetData(bool level);

    State CurrentState() const { return state_; }
    std::uint8_t ShiftRegister() const { return shift_; }

private:
    RelayLatch& latch_;
    State state_ = State::Holding;
    bool latch_line_ = false;
    bool clock_ = false;
    bool data_ = false;
    std::uint8_t shift_ = 0;
};

// The relay bits of the range selection, apart from the coupling and cross-connection bits.
inline constexpr std::uint8_t kRelayCoupledDC = 0x01;
inline constexpr std::uint8_t kRelayCrossConnected = 0x20;
inline constexpr std::uint8_t kRelayRangeMask = std::uint8_t(~(kRelayCoupledDC | kRelayCrossConnected));

// The full scale in volts that a pattern of range relays selects; none for a pattern the
// front end does not know. The coupling and cross-connection bits are ignored.
std::optional<double> FullScaleOfRelays(std::uint8_t relays);

// One channel's front end: the DAC and the relay register with their decoders, and the analog
// state they set.
class FrontEnd {
public:
    // DAC output addresses.
    static constexpr int kGain = 0, kGainComplement = 2;
    static constexpr int kOffsetCoarseUpper = 5, kOffsetCoarseLower = 1, kOffsetFine = 4;

    FrontEnd() : dac_decoder_(dac_), relay_decoder_(relays_) {}
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    DacWordDecoder& DacBus() { return dac_decoder_; }
    const DacWordDecoder& DacBus() const { return dac_decoder_; }
    RelayShiftDecoder& RelayBus() { return relay_decoder_; }
    const RelayShiftDecoder& RelayBus() const { return relay_decoder_; }

    // The relays: the latched byte and what it selects.
    std::uint8_t Relays() const { return relays_.Outputs(); }
    std::optional<double> FullScale() const { return FullScaleOfRelays(Relays()); }
    bool DcCoupled() const { return (Relays() & kRelayCoupledDC) != 0; }
    bool CrossConnected() const { return (Relays() & kRelayCrossConnected) != 0; }
    int Latches() const { return relays_.Latches(); }

    // The DAC outputs.
    std::uint8_t DacOutput(int address) const { return dac_.Output(address); }
    std::uint8_t Gain() const { return dac_.Output(kGain); }
    std::uint8_t GainComplement() const { return dac_.Output(kGainComplement); }
    std::uint8_t OffsetCoarseUpper() const { return dac_.Output(kOffsetCoarseUpper); }
    std::uint8_t OffsetCoarseLower() const { return dac_.Output(kOffsetCoarseLower); }
    std::uint8_t OffsetFine() const { return dac_.Output(kOffsetFine); }
    int DacWords() const { return dac_.WordsTaken(); }
    int FramingErrors() const { return dac_decoder_.FramingErrors(); }

private:
    OctalDac dac_;
    RelayLatch relays_;
    DacWordDecoder dac_decoder_;
    RelayShiftDecoder relay_decoder_;
};

// Both channels' front ends behind registers 0 and 1.
class InputFrontEnds {
public:
    InputFrontEnds() = default;

    // A write of register 0: the select and latch lines.
    void WriteControlLines(std::uint8_t value);
    // A write of register 1: its front-end data and clock bits. Within one write the data line
    // settles before the clock moves.
    void WriteSerialLines(std::uint8_t value);

    // Channel 1 or 2; std::out_of_range otherwise.
    FrontEnd& Channel(int ch);
    const FrontEnd& Channel(int ch) const;

private:
    std::array<FrontEnd, 2> channels_;
};

const char* StateName(DacWordDecoder::State state);
const char* StateName(RelayShiftDecoder::State state);

}  // namespace sim
