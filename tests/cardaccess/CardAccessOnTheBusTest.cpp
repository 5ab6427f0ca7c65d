// The card access library over the virtual bus: the driver and card faults that the bus carries
// as settings (a missing or old driver, no card, a refused registration, resources that match
// no base address register), and that nothing stays open or registered after a failed open.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CardRegisters.h"
#include "VirtualBus.h"
#include "zovov50_lib.h"

namespace {

using namespace cardaccess;

class CardAccessOnTheBus : public ::testing::Test {
protected:
    // The tests work on the same bus through sim::Bus(), so a setting such as a missing driver
    // would carry over into the next test without a reset on both sides.
    void SetUp() override { Bus().Reset(); }
    void TearDown() override { Bus().Reset(); }

    static sim::VirtualBus& Bus() { return sim::Bus(); }
    // Uses EXPECT and not ASSERT, so a leak in one table row does not keep the later rows from
    // running.
    static void ExpectNothingHeld() {
        EXPECT_EQ(Bus().OpenHandles(), 0) << "device handles left open";
        EXPECT_EQ(Bus().RegisteredCards(), 0) << "card left registered";
    }
};

// Two cards on the bus unless the row says otherwise.
struct Fault {
    const char* name;
    // Runs after the reset and after two cards are set, so a row may override the card count.
    std::function<void(sim::VirtualBus&)> inject;
};

TEST_F(CardAccessOnTheBus, CountCardsReportsEachOutcome) {
    struct Case {
        Fault fault;
        std::uint32_t count;
        std::string error;
    };
    // Versions 431 and 432 sit on either side of the accepted minimum: the first gives an error
    // and a count of 0, the second finds both cards.
    const Case cases[] = {
        {{"no driver", [](sim::VirtualBus& b) { b.SetDriverPresent(false); }}, 0, "Failed opening WinDriver device"},
        {{"version 431", [](sim::VirtualBus& b) { b.SetDriverVersion(431); }}, 0, "Incorrect WinDriver version"},
        {{"version 432", [](sim::VirtualBus& b) { b.SetDriverVersion(432); }}, 2, ""},
        {{"no cards", [](sim::VirtualBus& b) { b.SetCardCount(0); }}, 0, "no cards found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.name);
        // Clears the fault of the previous row, which would otherwise add to this one.
        Bus().Reset();
        Bus().SetCardCount(2);
        c.fault.inject(Bus());
        EXPECT_EQ(CountCards(mv2840::kVendorId, mv2840::kDeviceId), c.count);
        EXPECT_EQ(LastCardError(), c.error);
        ExpectNothingHeld();
    }
}

TEST_F(CardAccessOnTheBus, FailedOpenReleasesEverythingItTook) {
    struct Case {
        Fault fault;
        std::uint32_t index;
        std::string error;
    };
    // Indexes start at 0, so with two cards 2 is the first one out of range. The last two rows
    // fail at or after registration, when a device handle is already open and has to be given
    // back.
    const Case cases[] = {
        {{"no driver", [](sim::VirtualBus& b) { b.SetDriverPresent(false); }}, 0, "Failed opening WinDriver device"},
        {{"version 431", [](sim::VirtualBus& b) { b.SetDriverVersion(431); }}, 0, "Incorrect WinDriver version"},
        {{"no cards", [](sim::VirtualBus& b) { b.SetCardCount(0); }}, 0, "Could not find PCI card"},
        {{"index 2 of two", [](sim::VirtualBus&) {}}, 2, "Card out of range of available cards"},
        {{"registration refused", [](sim::VirtualBus& b) { b.Card(0).registration_fails = true; }}, 0,
         "Failed locking device"},
        {{"no resource matches a register", [](sim::VirtualBus& b) { b.Card(0).resources = sim::Resources::None; }},
         0, "Card does not have all items expected for ZOVOV50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.name);
        Bus().Reset();
        Bus().SetCardCount(2);
        c.fault.inject(Bus());
        // A real object gives the handle a non-null start, so the null seen afterwards can only
        // have been written by OpenCard.
        TCardHandle stale;
        TCardHandle* handle = &stale;  // must come back null
        EXPECT_FALSE(OpenCard(handle, mv2840::kVendorId, mv2840::kDeviceId, false, c.index));
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(LastCardError(), c.error);
        ExpectNothingHeld();
    }
}

TEST_F(CardAccessOnTheBus, SuccessfulOpenClearsTheLastError) {
    // The failed open leaves an error text behind. Without it, an empty text after the good open
    // would prove nothing.
    Bus().SetDriverPresent(false);
    TCardHandle* handle = nullptr;
    ASSERT_FALSE(OpenCard(handle, mv2840::kVendorId, mv2840::kDeviceId, false, 0));
    Bus().SetDriverPresent(true);
    ASSERT_TRUE(OpenCard(handle, mv2840::kVendorId, mv2840::kDeviceId, false, 0)) << LastCardError();
    EXPECT_EQ(LastCardError(), "");
    // Shows that the counter moves while a card is open, which gives the zero after CloseCard its
    // meaning.
    EXPECT_EQ(Bus().RegisteredCards(), 1);
    CloseCard(handle);
    ExpectNothingHeld();
}

}  // namespace
