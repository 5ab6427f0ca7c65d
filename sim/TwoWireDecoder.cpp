// The memory side of the two-wire bus.
#include "TwoWireDecoder.h"

namespace sim {

TwoWireDecoder::TwoWireDecoder(TwoWireMemory& memory) : memory_(memory) {}

void TwoWireDecoder::Reset() {
    state_ = after_ack_ = State::Idle;
    master_data_ = clock_ = true;
    pull_low_ = false;
    shift_ = 0;
    bits_ = 0;
    master_acked_ = false;
    starts_ = stops_ = 0;
}

void TwoWireDecoder::SetData(bool level) {
    if (level == master_data_) return;
    const bool before = DataLine();
    master_data_ = level;
    const bool after = DataLine();
    // Only a change of the line itself while the clock is high is a condition. The memory moves
    // the line only while the clock is low, so any such change is the master's.
    if (!clock_ || before == after) return;
    pull_low_ = false;
    bits_ = 0;
    shift_ = 0;
    if (!after) {
        ++starts_;
        state_ = State::DeviceByte;
    } else {
        ++stops_;
        state_ = State::Idle;
    }
}

void TwoWireDecoder::SetClock(bool level) {
    if (level == clock_) return;
    clock_ = level;
    if (clock_) {
        // Rising edge: the receiver takes the data line.
        switch (state_) {
            case State::DeviceByte:
            case State::AddressHigh:
            case State::AddressLow:
            case State::DataIn:
                if (bits_ < 8) {
                    shift_ = std::uint8_t(shift_ << 1 | (DataLine() ? 1 : 0));
                    ++bits_;
                }
                break;
            case State::MasterAck:
                master_acked_ = !DataLine();
                // A master that does not acknowledge ends the read.
                if (!master_acked_) state_ = State::Idle;
                break;
            case State::Idle:
            case State::Ack:
            case State::DataOut:
            case State::NotAddressed:
                break;
        }
        return;
    }
    // Falling edge: the memory may change its side of the data line now.
    switch (state_) {
        case State::DeviceByte:
        case State::AddressHigh:
        case State::AddressLow:
        case State::DataIn:
            if (bits_ == 8) ByteReceived();
            break;
        case State::Ack:
            pull_low_ = false;
            state_ = after_ack_;
            bits_ = 0;
            shift_ = 0;
            if (state_ == State::DataOut) LoadNextByte();
            break;
        case State::DataOut:
            if (bits_ < 8) {
                PutBit();
            } else {
                pull_low_ = false;  // the master answers on the ninth clock
                state_ = State::MasterAck;
            }
            break;
        case State::MasterAck:
            if (master_acked_) {
                state_ = State::DataOut;
                LoadNextByte();
            }
            break;
        case State::Idle:
        case State::NotAddressed:
            break;
    }
}

// A whole byte has come in and the eighth clock has fallen: answer it on the ninth.
void TwoWireDecoder::ByteReceived() {
    const std::uint8_t byte = shift_;
    bool ack = true;
    switch (state_) {
        case State::DeviceByte:
            ack = memory_.Addressed(byte);
            after_ack_ = (byte & 1) ? State::DataOut : State::AddressHigh;
            break;
        case State::AddressHigh:
            memory_.SetAddressHigh(byte);
            after_ack_ = State::AddressLow;
            break;
        case State::AddressLow:
            memory_.SetAddressLow(byte);
            after_ack_ = State::DataIn;
            break;
        default:
            ack = memory_.Receive(byte);
            after_ack_ = State::DataIn;
            break;
    }
    if (ack) {
        pull_low_ = true;
        state_ = State::Ack;
    } else {
        state_ = State::NotAddressed;
    }
}

void TwoWireDecoder::LoadNextByte() {
    shift_ = memory_.Transmit();
    bits_ = 0;
    PutBit();
}

void TwoWireDecoder::PutBit() {
    pull_low_ = (shift_ & 0x80) == 0;
    shift_ = std::uint8_t(shift_ << 1);
    ++bits_;
}

const char* StateName(TwoWireDecoder::State state) {
    switch (state) {
        case TwoWireDecoder::State::Idle: return "Idle";
        case TwoWireDecoder::State::DeviceByte: return "DeviceByte";
        case TwoWireDecoder::State::Ack: return "Ack";
        case TwoWireDecoder::State::AddressHigh: return "AddressHigh";
        case TwoWireDecoder::State::AddressLow: return "AddressLow";
        case TwoWireDecoder::State::DataIn: return "DataIn";
        case TwoWireDecoder::State::DataOut: return "DataOut";
        case TwoWireDecoder::State::MasterAck: return "MasterAck";
        case TwoWireDecoder::State::NotAddressed: return "NotAddressed";
    }
    return "?";
}

}  // namespace sim
