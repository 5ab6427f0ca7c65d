// The virtual card's acquisition registers, driven by register writes alone: the sample clock,
// the start sequence and the trigger unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "CardRegisters.h"
#include "VirtualCard.h"

using namespace mv2840;
using sim::Condition;
using sim::SampleClock;
using T = sim::TriggerConfig;

namespace {

using Writes = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// Gives a test one virtual card of its own: Put sends register writes, Acq reads back what the
// model made of them, and the destructor checks the violation count when the card goes out of
// scope. A test that loops over rows and builds the card inside the loop therefore gets that check
// once per row.
class CardUnderTest {
public:
    CardUnderTest() : card_(0, clock_) {}
    // The acquisition registers are written as the card expects: no protocol violation.
    ~CardUnderTest() { EXPECT_EQ(card_.Violations(), 0); }
    // Writes go out one by one in list order, and a register may appear more than once. The strobe
    // and start sequences depend on this, since their meaning lies in the order of the values.
    void Put(const Writes& writes) {
        for (auto [reg, value] : writes) card_.Write(kRegisterSpace, reg, value);
    }
    // Refers to the live model inside card_, so a later Put shows in what it returns; keep a copy
    // of a result to compare before and after.
    const sim::AcquisitionModel& Acq() const { return card_.Acquisition(); }

private:
    // Declared ahead of card_ so that it already holds 0 when the card's constructor receives it,
    // and is destroyed after the card.
    std::uint64_t clock_ = 0;
    sim::VirtualCard card_;
};

// Reload value for divisor N.
Writes Reload(std::uint32_t n) {
    // The divisor is 65537 minus the 16-bit reload value. For n = 5000, m is 60537 = 0xEC79, so
    // 0x79 goes to the low register and 0xEC to the high one. n must lie in 2 to 65537: n = 1
    // gives 65536, whose two bytes are both 0, the same as for 65537.
    const std::uint32_t m = 65537u - n;
    return {{kRegReloadLow, std::uint8_t(m & 0xFF)}, {kRegReloadHigh, std::uint8_t(m >> 8)}};
}

// Latches whatever the reload registers hold at that moment, so Reload's writes must be sent
// first.
const Writes kLoad = {{kRegStrobe, 1}, {kRegStrobe, 0}};
// Arms the card when its last write arrives, provided the three before it came in this order.
const Writes kStart = {{kRegAcqControl, 0xAC}, {kRegStrobe, 0x7E}, {kRegStrobe, 0x20}, {kRegAcqControl, 0xAE}};

}  // namespace

TEST(AcquisitionModel, ClockSelectAndModeGiveTheConverterRate) {
    struct Row {
        std::uint8_t select, mode;
        SampleClock::Source source;
        double rate;
        bool interleaved, matches, readout;
    };
    // The first two rows share a select and differ in mode alone: both modes match, and mode 2
    // turns on interleaving. Mode 0xFF with select 0x12 is reported as a mismatch, yet the rate
    // stays 5e6. 0x4F is 0x0F with bit 0x40 added.
    const Row rows[] = {
        {0x0F, 6, SampleClock::Source::Fixed, 50e6, false, true, false},
        {0x0F, 2, SampleClock::Source::Fixed, 50e6, true, true, false},
        {0x10, 6, SampleClock::Source::Fixed, 25e6, false, true, false},
        {0x11, 6, SampleClock::Source::Fixed, 10e6, false, true, false},
        {0x12, 6, SampleClock::Source::Fixed, 5e6, false, true, false},
        {0x12, 0xFF, SampleClock::Source::Fixed, 5e6, false, false, false},
        // The read-out's control bit leaves the clock as it is.
        {0x4F, 2, SampleClock::Source::Fixed, 50e6, true, true, true},
        {0x13, 6, SampleClock::Source::Unknown, 0, false, false, false},
    };
    for (const Row& r : rows) {
        CardUnderTest card;
        card.Put({{kRegClockSelect, r.select}, {kRegClockMode, r.mode}});
        const SampleClock c = card.Acq().Clock();
        // The casts to int make the bytes print as numbers, not characters. std::hex stays in
        // force, so the mode is printed in hexadecimal too.
        SCOPED_TRACE(testing::Message() << "select 0x" << std::hex << int(r.select) << " mode " << int(r.mode));
        EXPECT_EQ(c.source, r.source);
        EXPECT_EQ(c.rate, r.rate);
        EXPECT_EQ(c.interleaved, r.interleaved);
        // Interleaving doubles the record rate but not the converter rate: 50e6 becomes 100e6.
        EXPECT_EQ(c.RecordRate(), r.interleaved ? 2 * r.rate : r.rate);
        EXPECT_EQ(c.mode_matches, r.matches);
        EXPECT_EQ(c.readout_bit, r.readout);
    }
}

// The reload registers are only latched by 1 then 0 on register 3; the start sequence's values
// on register 3 do not latch them.
TEST(AcquisitionModel, DividedClockChangesOnlyOnTheLoadStrobe) {
    CardUnderTest card;
    card.Put({{kRegClockSelect, 0x31}, {kRegClockMode, 0xFF}});
    card.Put(Reload(5000));
    EXPECT_EQ(card.Acq().DividerLoads(), 0);
    EXPECT_EQ(card.Acq().Clock().divisor, 65537u);  // the counter's power-up reload of 0
    card.Put({{kRegStrobe, 1}});
    // The 1 alone changes nothing; the reload value is taken over when the 0 follows.
    EXPECT_EQ(card.Acq().Clock().divisor, 65537u);
    card.Put({{kRegStrobe, 0}});
    SampleClock c = card.Acq().Clock();
    EXPECT_EQ(c.source, SampleClock::Source::Divided);
    EXPECT_EQ(c.tap, 1);
    EXPECT_EQ(c.tap_factor, 5u);
    EXPECT_EQ(c.divisor, 5000u);
    // Both divided rates checked in this test fit 25e6 / (tap factor * divisor): here 25e6 / (5 *
    // 5000) = 1000.
    EXPECT_DOUBLE_EQ(c.rate, 1000.0);
    EXPECT_TRUE(c.mode_matches);

    card.Put(Reload(25));
    // The last strobe value before this was already 0, so the first write here is a 0 without a 1
    // before it. The reload registers hold the value for 25 by now, but the divisor in use stays
    // 5000.
    card.Put({{kRegStrobe, 0}, {kRegStrobe, 0x7E}, {kRegStrobe, 0x20}});
    EXPECT_EQ(card.Acq().Clock().divisor, 5000u);
    card.Put(kLoad);
    EXPECT_EQ(card.Acq().Clock().divisor, 25u);
    EXPECT_EQ(card.Acq().DividerLoads(), 2);

    // A new select takes effect at once with the divisor already loaded.
    card.Put({{kRegClockSelect, 0x2A}, {kRegClockMode, 6}});
    // c is a copy and must be read again after the select changes. With the divisor still 25, the
    // rate is 25e6 / (5120 * 25) = 195.3125.
    c = card.Acq().Clock();
    EXPECT_EQ(c.tap_factor, 5120u);
    EXPECT_DOUBLE_EQ(c.rate, 195.3125);
}

TEST(AcquisitionModel, StartSequenceArmsWithASnapshotOfTheSettings) {
    CardUnderTest card;
    card.Put({{kRegClockSelect, 0x10}, {kRegClockMode, 6}, {kRegPostCountLow, 0x0A}, {kRegPostCountHigh, 0x01}});
    card.Put({{kRegTriggerSource, 2}, {kRegTriggerMode, 1}, {kRegCh2Condition, 2}});

    // Broken or reordered sequences start nothing.
    const Writes broken[] = {
        {{kRegAcqControl, 0xAC}, {kRegStrobe, 0x20}, {kRegStrobe, 0x7E}, {kRegAcqControl, 0xAE}},
        {{kRegAcqControl, 0xAC}, {kRegStrobe, 0x7E}, {kRegAcqControl, 0xAE}},
        {{kRegStrobe, 0x7E}, {kRegStrobe, 0x20}, {kRegAcqControl, 0xAE}},
        {{kRegAcqControl, 0xAC}, {kRegStrobe, 0x7E}, {kRegStrobe, 0x01}, {kRegStrobe, 0x20}, {kRegAcqControl, 0xAE}},
    };
    // The four run back to back on one card, so this also shows that the end of one cannot
    // complete the next. They have, in turn, the strobe values swapped, 0x20 missing, the opening
    // 0xAC missing, and a stray 0x01 between the strobe values.
    for (const Writes& w : broken) card.Put(w);
    EXPECT_EQ(card.Acq().ArmCount(), 0);
    EXPECT_FALSE(card.Acq().Armed());

    // Writes to other registers in between do not break it.
    card.Put({{kRegAcqControl, 0xAC}, {kRegStrobe, 0x7E}, {kRegTvExtCode, 0}, {kRegStrobe, 0x20}, {kRegAcqControl, 0xAE}});
    // Must stop the test on failure, because the settings of the last arm are dereferenced below.
    ASSERT_TRUE(card.Acq().Armed());
    EXPECT_EQ(card.Acq().ArmCount(), 1);
    const sim::ArmedSettings armed = *card.Acq().LastArm();
    EXPECT_EQ(armed.clock.rate, 25e6);
    EXPECT_FALSE(armed.clock.interleaved);
    // High byte 0x01 and low byte 0x0A give 256 + 10 = 266.
    EXPECT_EQ(armed.post_trigger_count, 266);
    EXPECT_EQ(armed.trigger.source, T::Source::Channel2);
    EXPECT_EQ(armed.trigger.ch2.condition, Condition::Falling);

    // Later writes change the card, not the settings the acquisition started with.
    card.Put({{kRegClockSelect, 0x0F}, {kRegClockMode, 2}, {kRegPostCountHigh, 0}});
    EXPECT_EQ(card.Acq().LastArm()->clock.rate, 25e6);
    EXPECT_EQ(card.Acq().LastArm()->post_trigger_count, 266);
    // Clearing the high byte leaves the low byte 0x0A, so the live count is 10 while the snapshot
    // keeps 266.
    EXPECT_EQ(card.Acq().PostTriggerCount(), 10);
    // A second start needs no reset in between and replaces the snapshot with the present
    // settings.
    card.Put(kStart);
    EXPECT_EQ(card.Acq().ArmCount(), 2);
    EXPECT_TRUE(card.Acq().LastArm()->clock.interleaved);
    EXPECT_EQ(card.Acq().LastArm()->post_trigger_count, 10);
}

TEST(AcquisitionModel, TriggerRegistersDecodeIntoWhatTheCardDetects) {
    struct Row {
        const char* what;
        Writes writes;
        T::Source source;
        bool immediate;
        T::Logic logic;
        Condition ch1, ch2;
        T::External external;
        int tv_channel;
        T::TvSync tv;
    };
    // Register numbers are written in decimal. The first two rows differ only in registers 10 and
    // 11: 117 below 127 reads as rising, the same values swapped as in window. A channel the
    // source does not use is expected as Off, but an unknown source with unknown condition codes
    // gives Unknown for both.
    const Row rows[] = {
        {"ch1 rising", {{9, 1}, {8, 1}, {14, 5}, {15, 1}, {10, 117}, {11, 127}},
         T::Source::Channel1, false, T::Logic::None, Condition::Rising, Condition::Off, T::External::None, 0, T::TvSync::None},
        {"ch1 in window", {{9, 1}, {8, 1}, {14, 5}, {15, 1}, {10, 127}, {11, 117}},
         T::Source::Channel1, false, T::Logic::None, Condition::InWindow, Condition::Off, T::External::None, 0, T::TvSync::None},
        {"ch1 out of window, forced", {{9, 1}, {8, 3}, {14, 4}, {15, 1}},
         T::Source::Channel1, true, T::Logic::None, Condition::OutWindow, Condition::Off, T::External::None, 0, T::TvSync::None},
        {"ch1 glitch", {{9, 1}, {8, 1}, {14, 1}, {15, 0}, {16, 0x8C}},
         T::Source::Channel1, false, T::Logic::None, Condition::Glitch, Condition::Off, T::External::None, 0, T::TvSync::None},
        {"ch2 falling", {{9, 2}, {8, 1}, {24, 2}, {21, 210}, {22, 200}},
         T::Source::Channel2, false, T::Logic::None, Condition::Off, Condition::Falling, T::External::None, 0, T::TvSync::None},
        {"xor of out-window comparators", {{9, 3}, {8, 2}, {14, 4}, {15, 1}, {24, 5}},
         T::Source::Logic, false, T::Logic::Xor, Condition::OutWindow, Condition::OutWindow, T::External::None, 0, T::TvSync::None},
        {"and of rising comparators", {{9, 3}, {8, 0}, {14, 5}, {15, 1}, {24, 1}},
         T::Source::Logic, false, T::Logic::And, Condition::Rising, Condition::Rising, T::External::None, 0, T::TvSync::None},
        {"external falling", {{9, 4}, {8, 0}, {23, 0}},
         T::Source::ExternalOrTv, false, T::Logic::None, Condition::Off, Condition::Off, T::External::DigitalFalling, 0, T::TvSync::None},
        {"analog external out of window", {{9, 4}, {8, 1}, {23, 6}},
         T::Source::ExternalOrTv, false, T::Logic::None, Condition::Off, Condition::Off, T::External::AnalogOutWindow, 0, T::TvSync::None},
        {"TV odd field on ch2", {{9, 4}, {8, 1}, {23, 0x39}},
         T::Source::ExternalOrTv, false, T::Logic::None, Condition::Off, Condition::Off, T::External::Tv, 2, T::TvSync::FieldOdd},
        {"TV line on ch1", {{9, 4}, {8, 1}, {23, 0x29}},
         T::Source::ExternalOrTv, false, T::Logic::None, Condition::Off, Condition::Off, T::External::Tv, 1, T::TvSync::Line},
        {"PXI lines", {{9, 8}, {8, 1}, {30, 0x05}, {32, 0x04}},
         T::Source::Pxi, false, T::Logic::None, Condition::Off, Condition::Off, T::External::None, 0, T::TvSync::None},
        {"unknown codes", {{9, 6}, {8, 1}, {14, 3}, {15, 3}, {24, 7}},
         T::Source::Unknown, false, T::Logic::None, Condition::Unknown, Condition::Unknown, T::External::None, 0, T::TvSync::None},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new card for each row keeps registers that the row leaves out at their power-up
        // values.
        CardUnderTest card;
        card.Put(r.writes);
        const T t = card.Acq().Trigger();
        EXPECT_EQ(t.source, r.source);
        EXPECT_EQ(t.immediate, r.immediate);
        EXPECT_EQ(t.logic, r.logic);
        EXPECT_EQ(t.ch1.condition, r.ch1);
        EXPECT_EQ(t.ch2.condition, r.ch2);
        EXPECT_EQ(t.external, r.external);
        EXPECT_EQ(t.tv_channel, r.tv_channel);
        EXPECT_EQ(t.tv_sync, r.tv);
    }

    CardUnderTest card;
    // The rows are picked by position: 4 is ch2 falling, 11 the PXI lines, 3 the ch1 glitch.
    // Inserting a row ahead of them means adjusting these indices.
    card.Put(rows[4].writes);
    // The level of this falling trigger is the 200 written to register 22, not the 210 in register
    // 21.
    EXPECT_EQ(card.Acq().Trigger().ch2.Level(), 200);
    card.Put(rows[11].writes);
    EXPECT_EQ(card.Acq().Trigger().pxi_enables, 0x05);
    EXPECT_EQ(card.Acq().Trigger().pxi_slopes, 0x04);
    // The card still holds the writes of the two rows before; this row sets the source, mode and
    // channel 1 registers anew.
    card.Put(rows[3].writes);
    EXPECT_TRUE(card.Acq().Trigger().glitch_unit);
}
