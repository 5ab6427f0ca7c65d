// The memory side of the serial memory's two-wire bus: a state machine fed one line change at a
// time. It finds start and stop conditions, takes bits on the rising clock edge, acknowledges
// each byte it receives by pulling the data line low during the ninth clock, and when read puts
// its data bits on the line while the clock is low. It hands whole bytes to the memory behind it.
#pragma once

#include <cstdint>

#include "sim/SerialMemory.h"

namespace sim {

class TwoWireDecoder {
public:
    // In bus order: a transaction walks down this list.
    enum class State {
        Idle,            // waiting for a start condition
        DeviceByte,      // taking the device byte
        Ack,             // pulling the data line low through the ninth clock
        AddressHigh,     // taking the high byte of the memory address
        AddressLow,      // taking its low byte
        DataIn,          // taking bytes sent after the address
        DataOut,         // shifting a byte out, most significant bit first
        MasterAck,       // line released through the ninth clock, the master answers
        NotAddressed,    // the byte was not for this memory: waiting for a start or stop
    };

    explicit TwoWireDecoder(TwoWireMemory& memory);

    // Back to the idle bus: both lines high, nothing driven by the memory.
    void Reset();

    // A change of the master's side of the data line (true: driven high or released) or of the
    // clock line. A call that changes nothing is ignored.
    void SetData(bool level);
    void SetClock(bool level);

    // The data line as both sides make it: low when either pulls it low.
    bool DataLine() const { return master_data_ && !pull_low_; }
    bool MasterData() const { return master_data_; }
    bool ClockLine() const { return clock_; }
    bool PullsDataLow() const { return pull_low_; }
    State CurrentState() const { return state_; }
    // Bits taken in or put out of the current byte.
    int BitsTaken() const { return bits_; }

    // Transactions seen so far, for tests: start conditions and stop conditions.
    int Starts() const { return starts_; }
    int Stops() const { return stops_; }

private:
    void ByteReceived();
    void LoadNextByte();
    void PutBit();

    TwoWireMemory& memory_;
    State state_ = State::Idle;
    State after_ack_ = State::Idle;
    bool master_data_ = true;
    bool clock_ = true;
    bool pull_low_ = false;
    std::uint8_t shift_ = 0;
    int bits_ = 0;  // bits taken in or put out of the current byte
    bool master_acked_ = false;
    int starts_ = 0;
    int stops_ = 0;
};

const char* StateName(TwoWireDecoder::State state);

}  // namespace sim
