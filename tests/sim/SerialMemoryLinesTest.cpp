// The serial memory as the engine reaches it: register 1 drives the lines, register 34 bit 4
// shows the data line.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "engine/CardRegisters.h"
#include "sim/VirtualCard.h"

namespace {

using namespace mv2840;

// A bus master bit-banging the memory through the card's registers.
class Master {
public:
    explicit Master(sim::VirtualCard& card) : card_(card) {}

    void Lines(bool data, bool clock) {
        card_.Write(kRegisterSpace, kRegSerialLines,
                    std::uint8_t(kMemAlways | kMemDrive | (data ? kMemData : 0) | (clock ? kMemClock : 0)));
    }
    // Releases the data line and reads it back.
    int Released(bool clock) {
        card_.Write(kRegisterSpace, kRegSerialLines, std::uint8_t(kMemAlways | (clock ? kMemClock : 0)));
        return (card_.Read(kRegisterSpace, kRegStatus) & kStatusMemData) ? 1 : 0;
    }
    // Sends a byte; returns the level of the ninth clock (0: acknowledged).
    int Send(int byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool b = (byte >> bit) & 1;
            Lines(b, false), Lines(b, true), Lines(b, false);
        }
        Released(false);
        const int ack = Released(true);
        Lines(false, false);
        return ack;
    }
    int Start(int byte) {
        Lines(true, true), Lines(false, true), Lines(false, false);
        return Send(byte);
    }
    // Eight bits, then no acknowledge.
    int Receive() {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            Released(false);
            byte = byte << 1 | Released(true);
            Released(false);
        }
        Lines(true, false), Lines(true, true), Lines(true, false);
        return byte;
    }
    // The data line falls with the clock low, then rises with the clock high.
    void Stop() { Lines(false, false), Lines(false, true), Lines(true, true); }
    // A receive that keeps driving the data line high instead of releasing it.
    int ReceiveDrivingHigh() {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            Lines(true, false);
            Lines(true, true);
            byte = byte << 1 | ((card_.Read(kRegisterSpace, kRegStatus) & kStatusMemData) ? 1 : 0);
            Lines(true, false);
        }
        Lines(true, false), Lines(true, true), Lines(true, false);
        return byte;
    }

    // One addressed read: the address phase ends with a stop, the read opens a new start.
    int ReadByte(int address, std::vector<int>& acks) {
        acks = {Start(kMemDeviceWrite), Send(address >> 8), Send(address & 0xFF)};
        Stop();
        acks.push_back(Start(kMemDeviceRead));
        const int byte = Receive();
        Stop();
        return byte;
    }

private:
    sim::VirtualCard& card_;
};

class SerialMemoryLines : public ::testing::Test {
protected:
    std::uint64_t clock = 0;
    sim::VirtualCard card{0, clock};
    Master master{card};
};

TEST_F(SerialMemoryLines, AddressedReadsReturnTheImageBytes) {
    card.Memory().Image()[0x1234] = 0x77;
    card.Memory().Image()[0x1412] = 0x11;  // where a low-byte-first address would land
    const std::vector<std::pair<int, int>> cases = {
        {kMemIdent1, 0xAA}, {kMemIdent2, 0x50}, {kMemSerial, 2840 & 0xFF}, {kMemSerial + 1, 2840 >> 8},
        {0x1234, 0x77},     {0x1FFF, 0xFF},
    };
    for (const auto& [address, expected] : cases) {
        SCOPED_TRACE(address);
        std::vector<int> acks;
        EXPECT_EQ(master.ReadByte(address, acks), expected);
        EXPECT_EQ(acks, std::vector<int>(4, 0));
        EXPECT_EQ(card.MemoryBus().CurrentState(), sim::TwoWireDecoder::State::Idle);
    }
    // Every stop of the sequence is seen as a stop and nothing else as a start.
    EXPECT_EQ(card.MemoryBus().Starts(), 2 * int(cases.size()));
    EXPECT_EQ(card.MemoryBus().Stops(), 2 * int(cases.size()));
    EXPECT_EQ(card.Violations(), 0);
}

// The data line is open-drain: a master that drives it high while the memory answers fights the
// memory, and reads what the wired line carries, low wherever the memory pulls it low.
TEST_F(SerialMemoryLines, DrivingTheDataLineWhileTheMemoryAnswersIsContention) {
    card.Memory().Image()[0x0100] = 0x5A;  // 0101 1010: four zero bits
    std::vector<int> acks = {master.Start(kMemDeviceWrite), master.Send(0x01), master.Send(0x00)};
    master.Stop();
    master.Start(kMemDeviceRead);
    EXPECT_EQ(card.Violations(), 0);
    EXPECT_EQ(master.ReceiveDrivingHigh(), 0x5A);
    // Each zero bit is fought over in all three writes of its clock.
    EXPECT_EQ(card.Violations(sim::Violation::Contention), 12);
    EXPECT_EQ(card.Violations(), 12);
    card.ClearViolations();
    EXPECT_EQ(card.Violations(), 0);
}

// Register 1's bit 3 is held high while the memory's lines are in use; register 0's bits 0x04,
// 0x20 and 0x40 high and 0x80 low, always.
TEST_F(SerialMemoryLines, FixedBitsOfTheLineRegistersAreChecked) {
    struct Case {
        std::uint8_t reg;
        std::vector<std::uint8_t> writes;
        int faults;
    };
    const Case cases[] = {
        {kRegSerialLines, {0x0F, 0x0D, 0x0C}, 0},
        {kRegSerialLines, {0x07}, 1},              // memory lines driven without bit 3
        {kRegSerialLines, {0x00, 0x10, 0x30, 0x20}, 0},  // front-end writes: memory idle and released
        {kRegSerialLines, {0x0F, 0x0D, 0x00}, 1},  // bit 3 dropped in the middle of a transaction
        {kRegFrontEndLines, {0x76, 0x74, 0x66, 0x77, 0x7E}, 0},
        {kRegFrontEndLines, {0x72, 0xF6, 0x56, 0x36}, 4},
    };
    for (const Case& c : cases) {
        std::uint64_t t = 0;
        sim::VirtualCard fresh(0, t);
        for (std::uint8_t w : c.writes) fresh.Write(kRegisterSpace, c.reg, w);
        SCOPED_TRACE(testing::Message() << "register " << int(c.reg) << " " << ::testing::PrintToString(c.writes));
        EXPECT_EQ(fresh.Violations(sim::Violation::FixedBits), c.faults);
    }
}

TEST_F(SerialMemoryLines, MemoryThatDoesNotAnswerReadsAllOnes) {
    card.memory_answers = false;
    std::vector<int> acks;
    EXPECT_EQ(master.ReadByte(kMemIdent1, acks), 0xFF);
    EXPECT_EQ(acks, std::vector<int>(4, 1));
}

// One register write that moves both lines acts as the data change followed by the clock change.
// Data and clock moved in one write: the memory sees the data settle before a rising clock and
// after a falling one, and the card counts the write as a set-up fault either way.
TEST_F(SerialMemoryLines, DataMovedWithTheClockIsASetUpFault) {
    struct Case {
        std::vector<std::uint8_t> writes;
        int starts, stops, setup;
    };
    const Case cases[] = {
        {{0x09, 0x0D}, 1, 0, 0},        // data falls, clock stays high: start
        {{0x0E, 0x0C, 0x0D}, 0, 0, 0},  // data falls with the clock low, then the clock rises
        {{0x08, 0x0D}, 0, 0, 1},        // data falls as the clock rises: not a start, a fault
        {{0x08, 0x0C, 0x0D, 0x0F}, 0, 1, 0},  // data rises, clock stays high: stop
        {{0x0E, 0x0C, 0x0B}, 0, 0, 1},  // data released as the clock rises
        {{0x09, 0x0C}, 0, 0, 1},        // data driven low as the clock falls: the memory holds, no start
    };
    for (const Case& c : cases) {
        std::uint64_t t = 0;
        sim::VirtualCard fresh(0, t);
        for (std::uint8_t w : c.writes) fresh.Write(kRegisterSpace, kRegSerialLines, w);
        SCOPED_TRACE(::testing::PrintToString(c.writes));
        EXPECT_EQ(fresh.MemoryBus().Starts(), c.starts);
        EXPECT_EQ(fresh.MemoryBus().Stops(), c.stops);
        EXPECT_EQ(fresh.Violations(sim::Violation::SetUp), c.setup);
        EXPECT_EQ(fresh.Violations(), c.setup);
    }
}

TEST(DefaultMemoryImage, RecordsDifferByRangeAndBlockAndStoreWordsHighByteFirst) {
    const sim::MemoryImage image = sim::DefaultMemoryImage();
    std::set<std::vector<std::uint8_t>> records;
    for (int block = 1; block <= 2; ++block)
        for (int range = 1; range <= 12; ++range) {
            const auto at = image.begin() + sim::CalibrationRecordAddress(block, range);
            records.insert(std::vector<std::uint8_t>(at, at + kMemCalRecordSize));
            SCOPED_TRACE(testing::Message() << "block " << block << " range " << range);
            EXPECT_NEAR(at[kCalGainOwn], 128, 16);
            // Zeros near 30000 (0x7530), step and span near 20000 (0x4E20): the high byte comes first.
            EXPECT_EQ(at[kCalZero], 0x75);
            EXPECT_EQ(at[kCalStep], 0x4E);
        }
    EXPECT_EQ(records.size(), 24u);
    EXPECT_EQ(image[kMemCalBlock2 + 12 * kMemCalRecordSize], 0xFF);  // past the last record
}

}  // namespace
