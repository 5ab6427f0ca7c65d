// The front ends' DACs and relay registers as register writes reach them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "CardRegisters.h"
#include "FrontEnds.h"
#include "VirtualCard.h"

namespace {

using namespace mv2840;
using sim::DacWordDecoder;

// A bus master driving the front ends through registers 0 and 1 of one card.
class FrontEndMaster {
public:
    explicit FrontEndMaster(sim::VirtualCard& card) : card_(card) {}

    // `count` bits of `value`, most significant first, each put with the clock low, then high.
    void Clock(std::uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) {
            const std::uint8_t d = ((value >> bit) & 1) ? kFrontEndData : 0;
            Serial(d);
            Serial(std::uint8_t(d | kFrontEndClock));
        }
    }
    void DacWord(int ch, std::uint32_t word, int bits = DacWordDecoder::kWordBits) {
        Serial(0);
        Control(std::uint8_t(kFrontEndIdle & ~(ch == 1 ? kFrontEndSelectDac1 : kFrontEndSelectDac2)));
        Clock(word, bits);
        Serial(0);
        Control(kFrontEndIdle);
    }
    void RelayByte(int ch, std::uint8_t byte) {
        Control(kFrontEndIdle);
        Clock(byte, 8);
        Control(std::uint8_t(kFrontEndIdle | (ch == 1 ? kFrontEndLatchRelay1 : kFrontEndLatchRelay2)));
        Control(kFrontEndIdle);
    }

private:
    void Control(std::uint8_t v) { card_.Write(kRegisterSpace, kRegFrontEndLines, v); }
    void Serial(std::uint8_t v) { card_.Write(kRegisterSpace, kRegSerialLines, v); }
    sim::VirtualCard& card_;
};

class FrontEnds : public ::testing::Test {
protected:
    const sim::FrontEnd& Channel(int ch) const { return card.FrontEnds().Channel(ch); }

    std::uint64_t clock = 0;
    sim::VirtualCard card{0, clock};
    FrontEndMaster master{card};
};

// A word reaches only the selected DAC and only the output it addresses; the asymmetric value
// shows the bits are taken on the rising edge, most significant first.
TEST_F(FrontEnds, DacWordSetsTheAddressedOutputOfTheSelectedDac) {
    master.DacWord(2, (5u << 8) | 0xA6);
    for (int address = 0; address < sim::OctalDac::kOutputs; ++address) {
        EXPECT_EQ(Channel(2).DacOutput(address), address == 5 ? 0xA6 : 0) << address;
        EXPECT_EQ(Channel(1).DacOutput(address), 0) << address;
    }
    EXPECT_EQ(Channel(2).DacWords(), 1);
    EXPECT_EQ(Channel(1).DacWords(), 0);
    EXPECT_EQ(Channel(2).FramingErrors(), 0);
    EXPECT_EQ(Channel(2).DacBus().CurrentState(), DacWordDecoder::State::Deselected);
    // The word passed through both relay shift registers, but nothing was latched.
    EXPECT_EQ(Channel(1).Latches(), 0);
    EXPECT_EQ(Channel(2).Relays(), 0);
}

// Any bit count other than 11 inside one select pulse is counted and leaves the outputs alone.
TEST_F(FrontEnds, WordOfWrongLengthIsAFramingError) {
    struct Row {
        int bits;
        std::uint32_t clocked;  // the last 11 bits of a 12-bit run would be a valid word
        DacWordDecoder::State before_rise;
    };
    const Row rows[] = {
        {0, 0, DacWordDecoder::State::Shifting},
        {10, 0x21E, DacWordDecoder::State::Shifting},
        {11, 0x43C, DacWordDecoder::State::Complete},
        {12, 0x879, DacWordDecoder::State::Overrun},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        std::uint64_t t = 0;
        sim::VirtualCard fresh{0, t};
        FrontEndMaster m{fresh};
        const sim::FrontEnd& fe = fresh.FrontEnds().Channel(1);
        // Select, clock the bits, and look at the decoder before the select line rises.
        fresh.Write(kRegisterSpace, kRegSerialLines, 0);
        fresh.Write(kRegisterSpace, kRegFrontEndLines, kFrontEndIdle & ~kFrontEndSelectDac1);
        m.Clock(row.clocked, row.bits);
        EXPECT_EQ(fe.DacBus().CurrentState(), row.before_rise) << sim::StateName(fe.DacBus().CurrentState());
        EXPECT_EQ(fe.DacBus().BitsTaken(), row.bits);
        fresh.Write(kRegisterSpace, kRegFrontEndLines, kFrontEndIdle);
        const bool whole = row.bits == 11;
        EXPECT_EQ(fe.FramingErrors(), whole ? 0 : 1);
        EXPECT_EQ(fe.DacWords(), whole ? 1 : 0);
        for (int address = 0; address < sim::OctalDac::kOutputs; ++address)
            EXPECT_EQ(fe.DacOutput(address), whole && address == 4 ? 0x3C : 0) << address;
    }
}

// The relay register keeps shifting through the DAC words; the latch takes the last eight bits.
TEST_F(FrontEnds, RelayByteIsLatchedAfterDacTraffic) {
    master.DacWord(1, (0u << 8) | 0xFF);
    master.RelayByte(2, 0x89);
    EXPECT_EQ(Channel(2).Relays(), 0x89);
    EXPECT_EQ(Channel(2).FullScale(), std::optional<double>(80.0));
    EXPECT_TRUE(Channel(2).DcCoupled());
    EXPECT_FALSE(Channel(2).CrossConnected());
    EXPECT_EQ(Channel(2).RelayBus().CurrentState(), sim::RelayShiftDecoder::State::Holding);
    // Channel 1's register saw the same bits but no latch pulse.
    EXPECT_EQ(Channel(1).Latches(), 0);
    EXPECT_EQ(Channel(1).Relays(), 0);
    EXPECT_EQ(Channel(1).RelayBus().ShiftRegister(), 0x89);
    EXPECT_EQ(Channel(1).Gain(), 0xFF);
    EXPECT_EQ(Channel(1).FramingErrors() + Channel(2).FramingErrors(), 0);
}

TEST(FrontEndRelays, PatternsDecodeIntoFullScale) {
    struct Row {
        std::uint8_t relays;
        std::optional<double> full_scale;
    };
    const Row rows[] = {
        {0x42, 0.1}, {0x52, 0.2}, {0x12, 0.4}, {0x82, 0.8}, {0x54, 2.0},
        {0x14, 4.0}, {0x84, 8.0}, {0x58, 20.0}, {0x18, 40.0}, {0x88, 80.0},
        // The coupling and cross-connection bits do not change the range.
        {0x43, 0.1}, {0xA9, 80.0}, {0x35, 4.0},
        // Patterns no range uses.
        {0x00, std::nullopt}, {0x02, std::nullopt}, {0x44, std::nullopt}, {0xCA, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sim::FullScaleOfRelays(row.relays), row.full_scale) << int(row.relays);
}

}  // namespace
