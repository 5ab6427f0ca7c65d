// The memory side of the two-wire bus, fed line changes directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialMemory.h"
#include "TwoWireDecoder.h"

namespace {

using sim::TwoWireDecoder;
using State = TwoWireDecoder::State;

struct Op {
    bool clock;  // which line: the clock, or the master's side of the data line
    bool level;
};

// Line sequences as a master puts them on the bus.
struct Lines {
    std::vector<Op> ops;
    Lines& D(bool level) { ops.push_back({false, level}); return *this; }
    Lines& C(bool level) { ops.push_back({true, level}); return *this; }
    Lines& Start() { return D(1).C(1).D(0).C(0); }
    Lines& Stop() { return D(0).C(1).D(1); }  // from clock low
    Lines& Byte(int byte) {
        for (int bit = 7; bit >= 0; --bit) D((byte >> bit) & 1).C(1).C(0);
        return *this;
    }
    Lines& ReleaseForAck() { return D(1); }  // the master lets the memory answer
    Lines& NinthClock() { return C(1).C(0); }
    Lines& SetAddress(int address) {
        Start().Byte(0xA0).ReleaseForAck().NinthClock();
        Byte(address >> 8).ReleaseForAck().NinthClock();
        return Byte(address & 0xFF).ReleaseForAck().NinthClock().Stop();
    }
    Lines& BeginRead() { return Start().Byte(0xA1).ReleaseForAck().NinthClock(); }
};

class DecoderTest : public ::testing::Test {
protected:
    DecoderTest() : decoder(memory) {}

    // Applies the changes; checks on the way that the memory moves the line only with the
    // clock low.
    void Feed(const Lines& lines) {
        for (const Op& op : lines.ops) {
            const bool before = decoder.DataLine();
            if (op.clock) decoder.SetClock(op.level); else decoder.SetData(op.level);
            if (op.clock && decoder.DataLine() != before) {
                ASSERT_FALSE(decoder.ClockLine()) << "the memory changed the data line while the clock was high";
            }
        }
    }
    // Eight data bits as the master takes them on the rising edges, then its answer.
    int ReadByte(bool master_acks) {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            Feed(Lines().D(1).C(1));
            byte = byte << 1 | (decoder.DataLine() ? 1 : 0);
            Feed(Lines().C(0));
        }
        Feed(Lines().D(!master_acks).C(1).C(0));
        return byte;
    }

    sim::SerialEeprom memory;
    TwoWireDecoder decoder;
};

struct LineCase {
    const char* name;
    Lines lines;
    State state;
    bool data_line;
    int starts, stops;
};

TEST_F(DecoderTest, LineSequences) {
    memory.Image()[0x0123] = 0x5A;  // first bit 0
    const LineCase cases[] = {
        {"data falls while clock high: start", Lines().D(1).C(1).D(0), State::DeviceByte, false, 1, 0},
        {"data falls while clock low: no start", Lines().D(1).C(0).D(0).C(1), State::Idle, false, 0, 0},
        {"data rises while clock high: stop", Lines().Start().Stop(), State::Idle, true, 1, 1},
        {"start in the middle of a byte begins again", Lines().Start().D(1).C(1).C(0).C(1).D(0),
         State::DeviceByte, false, 2, 0},
        {"own device byte: line pulled low before the ninth clock",
         Lines().Start().Byte(0xA0).ReleaseForAck(), State::Ack, false, 1, 0},
        {"own device byte: still low with the ninth clock high",
         Lines().Start().Byte(0xA0).ReleaseForAck().C(1), State::Ack, false, 1, 0},
        {"own device byte: released after the ninth clock",
         Lines().Start().Byte(0xA0).ReleaseForAck().NinthClock(), State::AddressHigh, true, 1, 0},
        {"address high byte acknowledged",
         Lines().Start().Byte(0xA0).ReleaseForAck().NinthClock().Byte(0x01).ReleaseForAck(), State::Ack, false, 1, 0},
        {"foreign device byte: no acknowledge",
         Lines().Start().Byte(0xB0).ReleaseForAck().C(1), State::NotAddressed, true, 1, 0},
        {"read: first data bit on the line after the ninth clock",
         Lines().SetAddress(0x0123).BeginRead(), State::DataOut, false, 2, 1},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        decoder.Reset();
        Feed(c.lines);
        EXPECT_EQ(sim::StateName(decoder.CurrentState()), std::string(sim::StateName(c.state)));
        EXPECT_EQ(decoder.DataLine(), c.data_line);
        EXPECT_EQ(decoder.Starts(), c.starts);
        EXPECT_EQ(decoder.Stops(), c.stops);
    }
}

TEST_F(DecoderTest, ReadsBytesUntilTheMasterDoesNotAcknowledge) {
    memory.Image()[0x1FFF] = 0xC3;
    memory.Image()[0x0000] = 0x3C;
    Feed(Lines().SetAddress(0x1FFF).BeginRead());
    EXPECT_EQ(ReadByte(true), 0xC3);
    EXPECT_EQ(ReadByte(false), 0x3C);  // the counter wraps to the start of the image
    EXPECT_EQ(decoder.CurrentState(), State::Idle);
    EXPECT_TRUE(decoder.DataLine());
    // Clocks after the no-acknowledge shift nothing out.
    Feed(Lines().C(1).C(0).C(1).C(0));
    EXPECT_TRUE(decoder.DataLine());
    EXPECT_EQ(memory.AddressCounter(), 1);
}

}  // namespace
