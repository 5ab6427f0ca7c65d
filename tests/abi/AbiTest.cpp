// The simulated library through its C interface: the library's life and the identification.
#include "LibraryFixture.h"

#include <functional>

namespace {

constexpr std::uint32_t kPacked1980 = 1u * 16777216 + 1u * 65536 + 1980;  // 16844732

TEST_F(LibraryTest, DefaultCardComesUpOnceAndReportsItsIdentity) {
    EXPECT_EQ(SimTraceCount(), 0u) << "loading touches no card";
    EXPECT_EQ(InitInstrument(0x300), MV_ST_OK);
    const std::uint32_t accesses = SimTraceCount();
    EXPECT_GT(accesses, 0u);
    EXPECT_EQ(InitInstrument(0x300), MV_ST_OK);
    EXPECT_EQ(SimTraceCount(), accesses) << "a second call does nothing";
    std::uint32_t serial = 0, date = 0;
    EXPECT_EQ(GetSerialNumber(&serial), MV_ST_OK);
    EXPECT_EQ(serial, 2840u);
    EXPECT_EQ(GetCalibrationDate(&date), MV_ST_OK);
    EXPECT_EQ(date, 285411284u);  // 17 March 2004: 0x110307D4
    EXPECT_EQ(SimRegisteredCards(), 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LibraryTest, BeforeBringupTheEngineAnswersFromItsDefaults) {
    std::uint32_t serial = 99, date = 0;
    EXPECT_EQ(GetSerialNumber(&serial), MV_ST_OK);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(GetCalibrationDate(&date), MV_ST_OK);
    EXPECT_EQ(date, kPacked1980);
}

TEST_F(LibraryTest, WithoutACardBringupFailsEachTime) {
    SimSetCardCount(0);
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    std::uint32_t date = 0;
    EXPECT_EQ(GetCalibrationDate(&date), MV_ST_OK);
    EXPECT_EQ(date, kPacked1980);
    EXPECT_EQ(SimOpenHandles(), 0);
    EXPECT_TRUE(Messages().empty());
}

// Each fault that the control interface sets reaches the library's bring-up across the module
// boundary, and the caller sees the failed bring-up as its status and the message box's text.
// What each fault does to the engine is the engine tests' business.
TEST_F(LibraryTest, FaultsOfTheControlInterfaceFailTheBringup) {
    struct Case {
        const char* what;
        std::function<void()> inject;
        const char* message;
    };
    const Case cases[] = {
        {"no driver", [this] { SimSetDriverPresent(0); }, "Cannot open Driver"},
        {"driver 431", [this] { SimSetDriverVersion(431); }, "Error - incorrect Driver version"},
        {"registration refused", [this] { SimSetRegistrationFails(0, 1); }, nullptr},
        {"silent memory", [this] { SimSetMemoryAnswers(0, 0); }, nullptr},
        {"another card of the family", [this] { Poke(0, 4, {0xAA, 0x51}); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unload();
        Load();
        c.inject();
        EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
        EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        std::uint32_t serial = 77;
        EXPECT_EQ(GetSerialNumber(&serial), MV_ST_OK);
        EXPECT_EQ(serial, 0u);
    }
}

TEST_F(LibraryTest, CalibrationDateIsPackedDayMonthYear) {
    EXPECT_EQ(InitInstrument(0), MV_ST_OK);
    std::uint32_t date = 0;
    Poke(0, 11, {0xD3, 0x07, 3, 15, 9, 30});
    EXPECT_EQ(GetCalibrationDate(&date), MV_ST_OK);
    EXPECT_EQ(date, 15u * 16777216 + 3u * 65536 + 2003);
    Poke(0, 13, {13});  // month 13: not a date
    EXPECT_EQ(GetCalibrationDate(&date), MV_ST_OK);
    EXPECT_EQ(date, kPacked1980);
}

// A card that has gone from the bus reads all ones: at once, or part-way through the bring-up.
TEST_F(LibraryTest, VanishedCardFailsBringup) {
    MV(SimSetVanished)(0, 1);
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    SimReset();
    MV(SimSetVanishAfter)(0, 20000);  // past the identification, within the calibration
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    EXPECT_EQ(MV(StartMeasurement)(), MV_ST_NOT_INITIALISED);
    std::uint32_t date = 0;
    EXPECT_EQ(GetCalibrationDate(&date), MV_ST_OK);  // read afresh: all ones, no date
    EXPECT_EQ(date, kPacked1980);
}

// The true calibration is the card's own; the stored one is what the memory holds.
TEST_F(LibraryTest, TrueCalibrationIsSetApartFromTheStoredOne) {
    SimCalibration cal{};
    ASSERT_EQ(MV(SimGetTrueCalibration)(0, 2, 12, &cal), 1);
    EXPECT_EQ(cal.zero, 30000 + 9 * 12 + 60);
    cal.zero = 12345;
    MV(SimSetTrueCalibration)(0, 2, 12, &cal);
    SimCalibration back{};
    MV(SimGetTrueCalibration)(0, 2, 12, &back);
    EXPECT_EQ(back.zero, 12345);
    EXPECT_EQ(MV(SimGetTrueCalibration)(0, 3, 12, &back), 0);
    std::uint8_t stored[2] = {};
    MV(SimReadMemory)(0, 164 + 12 * 11 + 2, stored, 2);
    EXPECT_EQ(stored[0] << 8 | stored[1], 30000 + 9 * 12 + 60);
}

// A repeated bring-up after a failed identification releases the card it had opened.
TEST_F(LibraryTest, RepeatedFailedBringupLeavesOneRegistration) {
    Poke(0, 4, {0xAA, 0x51});
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    EXPECT_EQ(SimRegisteredCards(), 1);
    EXPECT_EQ(ExitInstrument(), MV_ST_OK);
    EXPECT_EQ(SimRegisteredCards(), 0);
    EXPECT_EQ(SimOpenHandles(), 0);
}

// After ExitInstrument the engine is gone: nothing reaches it, nothing is written back.
TEST_F(LibraryTest, ExportsAfterExitDoNotTouchTheReleasedEngine) {
    EXPECT_EQ(InitInstrument(0), MV_ST_OK);
    EXPECT_EQ(ExitInstrument(), MV_ST_OK);
    EXPECT_EQ(SimRegisteredCards(), 0);
    EXPECT_EQ(SimOpenHandles(), 0);
    SimTraceClear();
    std::uint32_t serial = 0xDEADBEEF, date = 0xDEADBEEF;
    EXPECT_EQ(GetSerialNumber(&serial), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(GetCalibrationDate(&date), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(serial, 0xDEADBEEFu);
    EXPECT_EQ(date, 0xDEADBEEFu);
    EXPECT_EQ(InitInstrument(0), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(ExitInstrument(), MV_ST_NOT_INITIALISED);
    EXPECT_EQ(SimTraceCount(), 0u);
}

// Unloading and loading again gives a new engine and a new virtual card.
TEST_F(LibraryTest, ReloadingStartsAfresh) {
    SimSetCardCount(0);
    EXPECT_EQ(InitInstrument(0), MV_ST_INIT_FAILED);
    EXPECT_EQ(ExitInstrument(), MV_ST_OK);
    Unload();
    Load();
    EXPECT_EQ(InitInstrument(0), MV_ST_OK);
}

}  // namespace
