// Bring-up on the virtual card: the driver check, the card search, identification, the serial
// memory's bit sequences and the calibration records.
#include "EngineFixture.h"

#include "CardRegisters.h"
#include "SerialMemory.h"

using namespace engine;
using sim::AccessKind;

TEST_F(EngineTest, DefaultCardIsIdentifiedAndReadied) {
    ROVAD50& e = NewEngine();
    e.nHardwareAddress = 0x300;
    ASSERT_TRUE(e.Initialise());
    EXPECT_TRUE(e.FInitialised);
    EXPECT_NE(e.FCard, nullptr);
    EXPECT_EQ(e.FInstrumentType, 13);
    EXPECT_EQ(e.FInstrumentName, "MV2840");
    EXPECT_EQ(e.FSerialNumber, sim::kDefaultSerialNumber);
    EXPECT_FALSE(e.FHasFuncGen);
    EXPECT_FALSE(e.FHasAnaExtTrigger);
    EXPECT_EQ(e.nHardwareAddress, 0);
    EXPECT_TRUE(e.FInterleaveCapable);
    EXPECT_EQ(e.FNrOfSampleFreqs, 4);
    EXPECT_EQ(e.GetMaxFreqByIndex(1), 100000000.0L);
    EXPECT_EQ(e.GetMaxFreqByIndex(4), 10000000.0L);
    EXPECT_EQ(e.FFuncGenSignalType, 3);
    EXPECT_EQ(e.FFuncGenFreq, 0.2L);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(bus().RegisteredCards(), 1);
    engine_.reset();
    EXPECT_EQ(bus().RegisteredCards(), 0);
    EXPECT_EQ(bus().OpenHandles(), 0);
}

// Both calibration blocks land in the per-range tables, words high byte first.
TEST_F(EngineTest, CalibrationRecordsOfBothBlocksAreLoaded) {
    sim::CalibrationRecord odd{};
    odd.gain_own = 0x81;
    odd.gain_cross = 0x7E;
    odd.zero = 0x1234;
    odd.zero_path1 = 0x2345;
    odd.zero_path2 = 0x3456;
    odd.step = 0x4567;
    odd.span = 0x5678;
    sim::PutCalibrationRecord(bus().Card(0).Memory().Image(), 2, 7, odd);
    ROVAD50& e = BroughtUp();
    EXPECT_EQ(e.FCalGainOwn[2][7], 0x81);
    EXPECT_EQ(e.FCalGainCross[2][7], 0x7E);
    EXPECT_EQ(e.FCalZero[2][7], 0x1234);
    EXPECT_EQ(e.FCalZeroInterleaved[2][1][7], 0x2345);
    EXPECT_EQ(e.FCalZeroInterleaved[2][2][7], 0x3456);
    EXPECT_EQ(e.FCalStep[2][7], 0x4567);
    EXPECT_EQ(e.FCalSpan[2][7], 0x5678);
    for (int block = 1; block <= 2; ++block)
        for (int k = 1; k <= 12; ++k) {
            if (block == 2 && k == 7) continue;
            const sim::CalibrationRecord r = sim::DefaultCalibrationRecord(block, k);
            EXPECT_EQ(e.FCalGainOwn[block][k], r.gain_own) << block << "/" << k;
            EXPECT_EQ(e.FCalZero[block][k], r.zero) << block << "/" << k;
            EXPECT_EQ(e.FCalSpan[block][k], r.span) << block << "/" << k;
        }
}

// Identification bytes 4 and 5, as the card's memory holds them.
TEST_F(EngineTest, IdentificationBytesDecideTypeAndCapabilities) {
    struct Case {
        std::uint8_t b4, b5;
        bool result;
        std::uint8_t type;
        const char* name;
        bool func_gen, ana_ext;
    };
    const Case cases[] = {
        {0xAA, 0x50, true, 13, "MV2840", false, false},
        {0xAA, 0x51, false, 0, "", true, true},
        {0xFF, 0x50, false, 13, "MV2840", false, false},  // not a card's memory: nothing changes
    };
    for (const Case& c : cases) {
        bus().Reset();
        Poke(0, mv2840::kMemIdent1, {c.b4, c.b5});
        ROVAD50& e = NewEngine();
        EXPECT_EQ(e.Initialise(), c.result) << std::hex << int(c.b4) << " " << int(c.b5);
        EXPECT_EQ(e.FInitialised, c.result);
        EXPECT_EQ(e.FInstrumentType, c.type);
        EXPECT_EQ(e.FInstrumentName, c.name);
        EXPECT_EQ(e.FHasFuncGen, c.func_gen);
        EXPECT_EQ(e.FHasAnaExtTrigger, c.ana_ext);
        // Any card reached gets the four sample frequencies and can interleave.
        EXPECT_EQ(e.FNrOfSampleFreqs, 4);
        EXPECT_TRUE(e.FInterleaveCapable);
        EXPECT_EQ(e.FCard != nullptr, true);  // the card stays open either way
    }
}

// A memory that does not answer floats its data line high: every byte reads 0xFF.
TEST_F(EngineTest, SilentMemoryFailsIdentification) {
    bus().Card(0).memory_answers = false;
    ROVAD50& e = NewEngine();
    EXPECT_FALSE(e.Initialise());
    EXPECT_EQ(e.ReadMemoryByte(mv2840::kMemIdent1), 0xFF);
    EXPECT_EQ(e.FInstrumentType, 13);
    EXPECT_FALSE(e.FCycleTimer->Enabled());
}

// One addressed read is 146 register writes and 32 reads, on registers 1 and 34 only (the stop
// after the byte read first lowers the data line with the clock low); the bring-up reads five
// identification bytes and 288 calibration bytes, and then the status once.
TEST_F(EngineTest, SerialMemoryCostsOfOneByteAndOfTheBringup) {
    ROVAD50& e = BroughtUp();
    bus().ClearTrace();
    const std::uint16_t probe = mv2840::kMemCalBlock2 + 5;
    EXPECT_EQ(e.ReadMemoryByte(probe), bus().Card(0).Memory().Image()[probe]);
    EXPECT_EQ(CountAccesses(AccessKind::Write), 146);
    EXPECT_EQ(CountAccesses(AccessKind::Read), 32);
    for (const sim::TraceEntry& entry : bus().Trace()) {
        if (entry.kind == AccessKind::Write) {
            EXPECT_EQ(entry.offset, mv2840::kRegSerialLines);
            EXPECT_EQ(entry.value & 0xF0, 0) << "front-end lines stay low";
            EXPECT_TRUE(entry.value & mv2840::kMemAlways);
        } else {
            EXPECT_EQ(entry.offset, mv2840::kRegStatus);
        }
    }

    bus().ClearTrace();
    e.ReadCalibration();
    EXPECT_EQ(CountAccesses(AccessKind::Write), 288 * 146);
    EXPECT_EQ(CountAccesses(AccessKind::Read), 288 * 32);

    bus().Reset();
    ROVAD50& again = NewEngine();
    ASSERT_TRUE(again.Initialise());
    EXPECT_EQ(CountAccesses(AccessKind::Write), (5 + 288) * 146);
    EXPECT_EQ(CountAccesses(AccessKind::Read), (5 + 288) * 32 + 1);
}

TEST_F(EngineTest, SerialNumberIsStoredLowByteFirst) {
    Poke(0, mv2840::kMemSerial, {0x39, 0x30});
    ROVAD50& e = BroughtUp();
    EXPECT_EQ(e.FSerialNumber, 12345);
    EXPECT_EQ(e.ReadSerialNumber(), 0x3039);
}

// Calibration dates, valid and not: an invalid one reads as 1 January 1980, 00:00.
TEST_F(EngineTest, CalibrationDateIsDecodedOrFallsBack) {
    struct Case {
        std::vector<std::uint8_t> bytes;  // year low, year high, month, day, hour, minute
        int year;
        unsigned month, day;
        int hour, minute;
    };
    const Case cases[] = {
        {{0xD3, 0x07, 3, 15, 9, 30}, 2003, 3, 15, 9, 30},
        {{0xD4, 0x07, 2, 29, 23, 59}, 2004, 2, 29, 23, 59},
        {{0xD3, 0x07, 2, 29, 12, 0}, 1980, 1, 1, 0, 0},   // no 29 February in 2003
        {{0x00, 0x00, 3, 15, 9, 30}, 1980, 1, 1, 0, 0},   // year 0
        {{0xD3, 0x07, 0, 15, 9, 30}, 1980, 1, 1, 0, 0},   // month 0
        {{0xD3, 0x07, 13, 15, 9, 30}, 1980, 1, 1, 0, 0},  // month 13
        {{0xD3, 0x07, 3, 15, 24, 0}, 1980, 1, 1, 0, 0},   // hour 24
        {{0xD3, 0x07, 3, 15, 9, 60}, 1980, 1, 1, 0, 0},   // minute 60
        {{0x10, 0x27, 1, 1, 0, 0}, 1980, 1, 1, 0, 0},     // year 10000
    };
    ROVAD50& e = BroughtUp();
    for (const Case& c : cases) {
        Poke(0, mv2840::kMemCalYear, c.bytes);
        const platform::DateTime t = e.ReadCalibrationDate();
        EXPECT_EQ(t.Year(), c.year) << int(c.bytes[0]) << " " << int(c.bytes[2]);
        EXPECT_EQ(t.Month(), c.month);
        EXPECT_EQ(t.Day(), c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
    }
}

TEST_F(EngineTest, WithoutACardEveryMemoryByteReadsZero) {
    ROVAD50& e = NewEngine();
    EXPECT_EQ(e.ReadMemoryByte(mv2840::kMemIdent1), 0);
    EXPECT_EQ(e.ReadCalibrationDate().Year(), 1980);
    EXPECT_TRUE(bus().Trace().empty());
}

// The driver check: absent, too old, just new enough.
TEST_F(EngineTest, DriverCheckRefusesAMissingOrOldDriver) {
    struct Case {
        bool present;
        std::uint32_t version;
        bool result;
        const char* message;
    };
    const Case cases[] = {
        {false, 1100, false, "Cannot open Driver"},
        {true, 431, false, "Error - incorrect Driver version"},
        {true, 432, true, nullptr},
    };
    for (const Case& c : cases) {
        bus().Reset();
        bus().SetDriverPresent(c.present);
        bus().SetDriverVersion(c.version);
        messages_.clear();
        ROVAD50& e = NewEngine();
        e.FCycleTimer->SetEnabled(true);
        EXPECT_EQ(e.Initialise(), c.result) << c.version;
        if (c.message) {
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0], c.message);
            EXPECT_EQ(e.FCard, nullptr);
            EXPECT_FALSE(e.FCycleTimer->Enabled());
        } else {
            EXPECT_TRUE(messages_.empty());
        }
        EXPECT_EQ(bus().OpenHandles(), c.result ? 1 : 0);
    }
}

TEST_F(EngineTest, NoMatchingCardFailsWithoutAMessage) {
    bus().SetCardCount(0);
    ROVAD50& e = NewEngine();
    EXPECT_FALSE(e.Initialise());
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(cardaccess::LastCardError(), "no cards found");
    EXPECT_EQ(bus().OpenHandles(), 0);
}

TEST_F(EngineTest, SecondCardIsOpenedWhenTheFirstFailsToRegister) {
    bus().SetCardCount(2);
    bus().Card(0).registration_fails = true;
    Poke(1, mv2840::kMemSerial, {0x39, 0x30});
    ROVAD50& e = BroughtUp();
    EXPECT_EQ(e.FSerialNumber, 12345);
    ASSERT_EQ(bus().Registrations().size(), 1u);
    EXPECT_EQ(bus().Registrations()[0].card, 1);
}

// A repeated bring-up after one that opened a card and failed identification releases that card
// first: the driver never holds two registrations.
TEST_F(EngineTest, RepeatedBringupReleasesTheUnidentifiedCard) {
    Poke(0, mv2840::kMemIdent1, {0xAA, 0x51});
    ROVAD50& e = NewEngine();
    EXPECT_FALSE(e.Initialise());
    EXPECT_EQ(bus().RegisteredCards(), 1);
    EXPECT_FALSE(e.Initialise());
    EXPECT_EQ(bus().RegisteredCards(), 1);
    EXPECT_EQ(bus().OpenHandles(), 1);
    engine_.reset();
    EXPECT_EQ(bus().RegisteredCards(), 0);
    EXPECT_EQ(bus().OpenHandles(), 0);
}

// The card's resources as the driver reports them: an interrupt the engine does not want is left
// out of the registration; a card whose data ports match no base address register still opens,
// one whose registers match none does not.
TEST_F(EngineTest, ResourcesDecideWhetherTheCardOpens) {
    struct Case {
        sim::Resources resources;
        bool interrupt;
        bool opens;
        const char* error;
    };
    const Case cases[] = {
        {sim::Resources::All, true, true, ""},
        {sim::Resources::Some, false, true, ""},
        {sim::Resources::None, false, false, "Card does not have all items expected for ZOVOV50"},
    };
    for (const Case& c : cases) {
        bus().Reset();
        bus().Card(0).resources = c.resources;
        bus().Card(0).interrupt_resource = c.interrupt;
        ROVAD50& e = NewEngine();
        EXPECT_EQ(e.Initialise(), c.opens) << int(c.resources);
        EXPECT_EQ(cardaccess::LastCardError(), c.error);
        EXPECT_EQ(bus().RegisteredCards(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_FALSE(bus().Registrations()[0].interrupt);
            EXPECT_EQ(e.FCard->InterruptHandle, 0u);
            EXPECT_EQ(cardaccess::SpacePresent(e.FCard, mv2840::kDataSpace),
                      c.resources == sim::Resources::All);
        }
    }
}
