// The card access library against a programmable fake driver: counting and opening cards, the
// release of everything a failed open took, matching resources to base address registers, byte
// access to the spaces, and the bounds kept on what the driver answers.
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CardRegisters.h"
#include "FakeDriver.h"
#include "zovov50_lib.h"

namespace {

using namespace cardaccess;
namespace rec = platform::rec;
using platform::DriverRequest;

constexpr std::uint32_t kVendor = mv2840::kVendorId, kDevice = mv2840::kDeviceId;

// Item numbers and bases of the usual card.
constexpr std::uint32_t kRegItem = 1, kIoItem = 3, kDataItem = 4;
// Offsets 0 to 0xFF lie inside the register item. The data item is longer, so offset 0x100 is
// outside one and inside the other.
constexpr std::uint32_t kRegBase = 0xFE000000, kRegLength = 0x100;
constexpr std::uint32_t kIoBase = 0xE004;
constexpr std::uint32_t kDataBase = 0xFD000000, kDataLength = 0x1000;

// The usual card: an interrupt, registers in memory at BAR0 (prefetchable bit set), an I/O range
// at BAR1 (bit 1 set as well), data ports in memory at BAR4, and two memory items that match
// nothing: one whose base equals the I/O register's address, and one listed last, just before
// the expansion ROM would be tried.
fake::Card UsualCard(std::uint32_t bus = 1) {
    fake::Card card;
    // The location fields follow from the bus number: bus 1 gives slot 11 and function 1, bus 2
    // gives slot 12 and function 0. Cards built for different buses can therefore be told apart.
    card.bus = bus;
    card.slot = 10 + bus;
    card.function = bus % 2;
    // The position in this list is the item number, counted from 0, and kRegItem, kIoItem and
    // kDataItem rely on it. Inserting or moving an entry means changing those constants too.
    card.items = {
        {rec::kItemKindInterrupt, 1, 0, 0},
        {rec::kItemKindMemory, 0, kRegBase, kRegLength},
        {rec::kItemKindMemory, 0, kIoBase, 0x10},
        {rec::kItemKindIo, 0, kIoBase, 0x40},
        {rec::kItemKindMemory, 0, kDataBase, kDataLength},
        {rec::kItemKindMemory, 0, 0xFC000000, 0x100},
    };
    // The flag bits have to be masked off before a register can equal an item base: BAR0 reads
    // 0xFE000008 for base 0xFE000000, and BAR1 reads 0xE007 for base 0xE004. The value at 0x2C
    // differs by bus, so a configuration read shows which card answered.
    card.config = {{0x10, kRegBase | 0x8}, {0x14, kIoBase | 0x3}, {0x20, kDataBase},
                   {0x2C, 0x1000 + bus}};
    return card;
}

// Gives each test its own fake driver and makes it the one the library talks to. The tests program
// the driver's fields, call the library, and then inspect the logs and the held handles and
// registrations. Misuse that the fake has noted, such as closing an unknown handle, turns into
// test failures at teardown.
class CardAccess : public ::testing::Test {
protected:
    fake::Driver driver;

    // Has to come before the first library call, because ActiveKernelDriver dereferences this
    // pointer.
    void SetUp() override { fake::Installed() = &driver; }
    void TearDown() override {
        for (const std::string& fault : driver.faults) ADD_FAILURE() << "driver saw: " << fault;
        // The driver is a member of the fixture and is destroyed with it, so the pointer must not
        // outlive the test.
        fake::Installed() = nullptr;
    }

    void ExpectNothingHeld() {
        EXPECT_TRUE(driver.open_handles.empty()) << "device handles left open";
        EXPECT_TRUE(driver.registrations.empty()) << "card left registered";
    }

    // Replaces the card list but keeps the rest of the driver, including the request log and
    // earlier registrations. Returns null when the open fails, so callers assert on the result
    // before using it. The caller closes the handle.
    TCardHandle* OpenUsual(bool use_interrupts = false) {
        driver.cards = {UsualCard()};
        TCardHandle* handle = nullptr;
        EXPECT_TRUE(OpenCard(handle, kVendor, kDevice, use_interrupts, 0)) << LastCardError();
        return handle;
    }

    // Requests and mapped accesses since the last call.
    std::size_t Activity() {
        // One I/O byte access adds 2, as a request and as a transfer, while one mapped access adds
        // 1. Opening and closing the device are not logged here. Because the logs are emptied as
        // well, tests also call this to discard what OpenCard did before the part they measure.
        const std::size_t n = driver.transfers.size() + driver.mapped_reads.size() +
                              driver.mapped_writes.size() + driver.requests.size();
        driver.transfers.clear();
        driver.mapped_reads.clear();
        driver.mapped_writes.clear();
        driver.requests.clear();
        return n;
    }
};

// ---- counting ----------------------------------------------------------------------------------

TEST_F(CardAccess, CountCardsReportsEachOutcome) {
    struct Case {
        const char* name;
        std::function<void(fake::Driver&)> setup;
        std::uint32_t count;
        std::string error;
    } cases[] = {
        {"two cards", [](fake::Driver&) {}, 2, ""},
        {"scan count 40", [](fake::Driver& d) {
             d.cards.clear();
             for (std::uint32_t bus = 1; bus <= 30; ++bus) d.cards.push_back(UsualCard(bus));
             // The fake lists at most 30 locations whatever count it reports, so the library has
             // to cap 40 at 30 instead of trusting the number.
             d.reported_card_count = 40;
         }, 30, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns into the same object, so the pointer in Installed() stays valid while cards,
        // logs and faults start afresh.
        driver = fake::Driver{};
        driver.cards = {UsualCard(1), UsualCard(2)};
        // Comes after the two default cards so that a row can replace them.
        c.setup(driver);
        EXPECT_EQ(CountCards(kVendor, kDevice), c.count);
        EXPECT_EQ(LastCardError(), c.error);
        ExpectNothingHeld();
    }
}

// ---- opening -----------------------------------------------------------------------------------

TEST_F(CardAccess, FailedOpenReleasesEverythingItTook) {
    struct Case {
        const char* name;
        std::function<void(fake::Driver&)> setup;
        bool use_interrupts;
        std::uint32_t index;
        std::string error;
        // Expected number of unregister requests. It is 1 only in the rows where the registration
        // went through before the open failed, and 0 where the failure came earlier or the
        // registration itself threw.
        int unregisters;
    } cases[] = {
        {"device open throws", [](fake::Driver& d) { d.throw_on_open = true; }, false, 0,
         "Failed opening WinDriver device", 0},
        {"index 30 of a scan count of 40", [](fake::Driver& d) {
             d.cards.clear();
             for (std::uint32_t bus = 1; bus <= 30; ++bus) d.cards.push_back(UsualCard(bus));
             d.reported_card_count = 40;
         }, false, 30, "Card out of range of available cards", 0},
        {"registration throws", [](fake::Driver& d) { d.throw_on = DriverRequest::RegisterCard; },
         false, 0, "Failed locking device", 0},
        {"configuration reads throw", [](fake::Driver& d) { d.throw_on = DriverRequest::ConfigRead; },
         false, 0, "Card does not have all items expected for ZOVOV50", 1},
        {"a second interrupt ends the item scan", [](fake::Driver& d) {
             auto& items = d.cards[0].items;
             // The new interrupt lands at position 1, ahead of the memory and I/O items. The scan
             // stops there, before any item could be matched to a register, so the open fails with
             // the card already registered.
             items.insert(items.begin() + 1, {rec::kItemKindInterrupt, 0, 0, 0});
         }, true, 0, "Card does not have all items expected for ZOVOV50", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver = fake::Driver{};
        driver.cards = {UsualCard(1), UsualCard(2)};
        c.setup(driver);
        TCardHandle stale;
        TCardHandle* handle = &stale;  // must come back null
        EXPECT_FALSE(OpenCard(handle, kVendor, kDevice, c.use_interrupts, c.index));
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(LastCardError(), c.error);
        // Looks at the requests themselves, because an unneeded unregister for a card that was
        // never registered would not show in the held registrations.
        EXPECT_EQ(driver.Count(DriverRequest::UnregisterCard), c.unregisters);
        ExpectNothingHeld();
    }
}

TEST_F(CardAccess, IndexSelectsTheLocationOfTheScan) {
    struct Case {
        // The expected bus is the index plus 1, since the cards are added from bus 1 upwards.
        // Index 29 is the last location that the fake can list.
        std::uint32_t cards, index, bus;
    } cases[] = {{2, 0, 1}, {2, 1, 2}, {30, 29, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index << " of " << c.cards);
        driver = fake::Driver{};
        for (std::uint32_t bus = 1; bus <= c.cards; ++bus) driver.cards.push_back(UsualCard(bus));
        // Reports more cards than are listed, to show that capping the count does not cost the
        // last real entry.
        if (c.cards == 30) driver.reported_card_count = 40;
        TCardHandle* handle = nullptr;
        ASSERT_TRUE(OpenCard(handle, kVendor, kDevice, false, c.index)) << LastCardError();
        const fake::Card expected = UsualCard(c.bus);
        // The card information has to be asked for at the selected location, not at the first one
        // of the scan.
        EXPECT_EQ(driver.card_info_locations.back(), c.bus);
        EXPECT_EQ(handle->Bus, expected.bus);
        EXPECT_EQ(handle->Slot, expected.slot);
        EXPECT_EQ(handle->Function, expected.function);
        // The fake finds the card by bus, slot and function and answers 0 if there is none. For
        // bus 30 the value must be 0x101E, so this also proves that the handle's location is used
        // for configuration reads.
        EXPECT_EQ(ReadConfigDword(handle, 0x2C), 0x1000 + c.bus);
        CloseCard(handle);
        ExpectNothingHeld();
    }
}

TEST_F(CardAccess, InterruptIsRegisteredOnlyWhenWanted) {
    struct Case {
        bool wanted;
        // What item 0 must hold in the record sent for registration. The card reports its
        // interrupt as exclusive; a wanted interrupt is sent with that flag cleared, and an
        // unwanted one has its kind replaced by none.
        std::uint32_t kind, exclusive, interrupt_handle;
    } cases[] = {{false, rec::kItemKindNone, 1, 0},
                 {true, rec::kItemKindInterrupt, 0, fake::kInterruptHandle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted ? "wanted" : "not wanted");
        driver = fake::Driver{};
        TCardHandle* handle = OpenUsual(c.wanted);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(driver.last_registered.has_value());
        // The fake copies the record before it writes its own answers, so these bytes are what the
        // library sent.
        const std::uint8_t* sent = driver.last_registered->data();
        // No multiple of the item size is added to the offset, so this reads the first item, the
        // interrupt of the usual card.
        EXPECT_EQ(rec::Get32(sent, rec::kDescriptionItems + rec::kItemKind), c.kind);
        EXPECT_EQ(rec::Get32(sent, rec::kDescriptionItems + rec::kItemExclusive), c.exclusive);
        EXPECT_EQ(handle->UseInterrupts, c.wanted);
        EXPECT_EQ(handle->InterruptHandle, c.interrupt_handle);
        CloseCard(handle);
        ExpectNothingHeld();
    }
}

TEST_F(CardAccess, ItemsAreMatchedToTheRegistersTheyDecode) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    // One entry for each space. Space 1 must take item 3 and not item 2: both have base 0xE004,
    // but bit 0 of the register marks an I/O range and item 2 is memory. The absent spaces have no
    // entry in the card's configuration, so their registers read 0.
    struct Expected {
        bool present;
        std::uint32_t item;
        bool memory;
    } expected[kNumSpaces] = {{true, kRegItem, true}, {true, kIoItem, false}, {false, 0, false},
                              {false, 0, false},      {true, kDataItem, true}, {false, 0, false},
                              {false, 0, false}};
    for (int b = 0; b < kNumSpaces; ++b) {
        SCOPED_TRACE(::testing::Message() << "space " << b);
        EXPECT_EQ(SpacePresent(handle, b), expected[b].present);
        if (!expected[b].present) continue;
        EXPECT_EQ(handle->Spaces[b].ItemIndex, expected[b].item);
        EXPECT_EQ(handle->Spaces[b].IsMemory, expected[b].memory);
    }
    CloseCard(handle);
}

TEST_F(CardAccess, ExpansionRomRegisterIsAtOffset0x30) {
    fake::Card card;
    card.items = {{rec::kItemKindMemory, 0, 0xFB000000, 0x800}};
    // The ROM register does not continue the row of base address registers: stepping on by four
    // would give 0x10 + 6 * 4 = 0x28. As this is the only register set, the open succeeds only if
    // 0x30 is read for space 6.
    card.config = {{0x30, 0xFB000000}};
    driver.cards = {card};
    TCardHandle* handle = nullptr;
    ASSERT_TRUE(OpenCard(handle, kVendor, kDevice, false, 0)) << LastCardError();
    EXPECT_TRUE(SpacePresent(handle, 6));
    EXPECT_TRUE(handle->Spaces[6].IsMemory);
    for (int b = 0; b < 6; ++b) EXPECT_FALSE(SpacePresent(handle, b)) << "space " << b;
    CloseCard(handle);
}

// ---- closing -----------------------------------------------------------------------------------

TEST_F(CardAccess, CloseUnregistersWithTheKeptRecordAndClosesTheDevice) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(driver.open_handles.size(), 1u);
    EXPECT_EQ(driver.registrations.size(), 1u);
    CloseCard(handle);  // the fake checks the unregister record against its registration
    EXPECT_EQ(driver.Count(DriverRequest::UnregisterCard), 1);
    ExpectNothingHeld();

    handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    // A copy of the full records, so the comparison below also notices changed bytes.
    const auto registered = driver.registrations;
    // Wipes the card handle in the record kept by the library, as if the registration had given
    // none. CloseCard must then skip the unregister and still close the device.
    rec::Put32(handle->Registration, rec::kRegisterCardHandle, 0);
    CloseCard(handle);
    // The log still holds the unregister of the first close, so a count of 1 means that the second
    // close added none.
    EXPECT_EQ(driver.Count(DriverRequest::UnregisterCard), 1) << "no card handle, no unregister";
    EXPECT_TRUE(driver.open_handles.empty());
    // The fake still holds the second registration, which is why ExpectNothingHeld is not used
    // here.
    EXPECT_EQ(driver.registrations, registered);

    Activity();
    CloseCard(nullptr);
    EXPECT_EQ(Activity(), 0u);
}

// ---- byte access -------------------------------------------------------------------------------

TEST_F(CardAccess, MemorySpaceBytesGoThroughTheMappingWithoutRequests) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    // The user address that the fake assigned to the register item at registration. Mapped
    // accesses must use it plus the offset.
    const std::uint32_t user = fake::UserAddressOf(kRegItem);
    driver.memory[user + 0x22] = 0x5A;
    // Drops the requests made while opening, so the empty request log below speaks for the byte
    // accesses alone.
    Activity();

    EXPECT_EQ(ReadRegisterByte(handle, 0x22), 0x5A);
    WriteRegisterByte(handle, 0x23, 0xA5);
    // Space 4 has its own mapping, so this read must land in the data item and not in the
    // registers.
    EXPECT_EQ(ReadSpaceByte(handle, 4, 0x800), 0);

    EXPECT_TRUE(driver.requests.empty());
    const std::vector<std::uint32_t> reads = {user + 0x22, fake::UserAddressOf(kDataItem) + 0x800};
    EXPECT_EQ(driver.mapped_reads, reads);
    ASSERT_EQ(driver.mapped_writes.size(), 1u);
    EXPECT_EQ(driver.mapped_writes[0].first, user + 0x23);
    EXPECT_EQ(driver.mapped_writes[0].second, 0xA5);
    CloseCard(handle);
}

TEST_F(CardAccess, IoSpaceBytesGoThroughTransfers) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    // The fake keys its ports by full address, so offset 3 of the space is found at 0xE004 + 3 =
    // 0xE007.
    driver.ports[kIoBase + 3] = 0x77;
    Activity();

    EXPECT_EQ(ReadSpaceByte(handle, 1, 3), 0x77);
    WriteSpaceByte(handle, 1, 5, 0x12);
    EXPECT_EQ(driver.ports[kIoBase + 5], 0x12);
    ASSERT_EQ(driver.transfers.size(), 2u);
    const fake::Transfer& read = driver.transfers[0];
    const fake::Transfer& write = driver.transfers[1];
    EXPECT_EQ(read.command, rec::kIoReadByte);
    EXPECT_EQ(read.address, kIoBase + 3);
    EXPECT_EQ(write.command, rec::kIoWriteByte);
    EXPECT_EQ(write.address, kIoBase + 5);
    // A single byte access is sent as one unit of one byte with no flags, in both directions.
    for (const fake::Transfer& t : driver.transfers) {
        EXPECT_EQ(t.count, 1u);
        EXPECT_EQ(t.unit, 1u);
        EXPECT_EQ(t.flags, 0u);
    }
    EXPECT_TRUE(driver.mapped_reads.empty());
    CloseCard(handle);
}

TEST_F(CardAccess, TransferCommandFollowsDirectionSizeAndSpaceKind) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    using D = TransferDirection;
    using S = TransferSize;
    struct Case {
        int space;
        S size;
        D direction;
        // The number is 20 for I/O or 40 for memory, plus 3 for a write, plus 0, 1 or 2 for byte,
        // word or dword. A dword write to memory is 40 + 3 + 2 = 45. Plain numbers are used here
        // so that a changed constant in the library would show.
        std::uint32_t command;
    } cases[] = {
        {1, S::Byte, D::Read, 20},  {1, S::Word, D::Read, 21},  {1, S::Dword, D::Read, 22},
        {1, S::Byte, D::Write, 23}, {1, S::Word, D::Write, 24}, {1, S::Dword, D::Write, 25},
        {0, S::Byte, D::Read, 40},  {0, S::Word, D::Read, 41},  {0, S::Dword, D::Read, 42},
        {0, S::Byte, D::Write, 43}, {0, S::Word, D::Write, 44}, {0, S::Dword, D::Write, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "expected command " << c.command);
        Activity();
        std::uint8_t buffer[4] = {};
        // The count of 3 must reach the driver as it is, in units and not in bytes. The fake moves
        // at most one byte whatever the count.
        KernelTransfer(handle, c.space, 0x10, c.size, 3, buffer, c.direction);
        ASSERT_EQ(driver.transfers.size(), 1u);
        EXPECT_EQ(driver.transfers[0].command, c.command);
        // A memory space is addressed here through the kernel address of its item, unlike the byte
        // functions, which use the user mapping. An I/O space uses its port base directly.
        EXPECT_EQ(driver.transfers[0].address,
                  (c.space == 0 ? fake::KernelAddressOf(kRegItem) : kIoBase) + 0x10);
        EXPECT_EQ(driver.transfers[0].count, 3u);
    }
    CloseCard(handle);
}

// ---- bounds on what the driver and the caller pass ---------------------------------------------

TEST_F(CardAccess, MemoryAccessBeyondTheItemLengthIsDropped) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    struct Case {
        int space;
        std::uint32_t item, offset;
        // Whether the access may reach the mapping. For the registers 0xFF is the last good offset
        // and 0x100 is dropped, while 0x100 is still good in space 4, so the limit comes from the
        // item and is not fixed.
        bool reaches;
    } cases[] = {
        {0, kRegItem, kRegLength - 1, true},  {0, kRegItem, kRegLength, false},
        {0, kRegItem, 0xFFFFFFFF, false},     {4, kDataItem, kRegLength, true},
        {4, kDataItem, kDataLength, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "space " << c.space << " offset " << c.offset);
        // The sum wraps in 32 bits: offset 0xFFFFFFFF gives the byte just before the mapping. That
        // is where an access would land if the bound were missing.
        const std::uint32_t address = fake::UserAddressOf(c.item) + c.offset;
        // Plants a value at the target, so a forbidden read would return 0x3C instead of 0 and a
        // forbidden write would overwrite it.
        driver.memory[address] = 0x3C;
        Activity();
        EXPECT_EQ(ReadSpaceByte(handle, c.space, c.offset), c.reaches ? 0x3C : 0);
        WriteSpaceByte(handle, c.space, c.offset, 0x99);
        EXPECT_EQ(driver.memory[address], c.reaches ? 0x99 : 0x3C);
        // One mapped read and one mapped write make 2. The test's own use of driver.memory is not
        // logged.
        EXPECT_EQ(Activity(), c.reaches ? 2u : 0u);
    }
    CloseCard(handle);
}

TEST_F(CardAccess, UnusableSpacesAreNeverReached) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char* name;
        int space;
        std::uint32_t item_index;  // written into the entry of a valid space
    } cases[] = {
        {"space -1", -1, 0},        {"space 7", 7, 0},
        {"space INT_MIN", INT_MIN, 0}, {"space 1000", 1000, 0},
        {"space not present", 2, 0}, {"memory space, item 20", 0, 20},
        {"I/O space, item 20", 1, 20}, {"memory space, item 0xFFFFFFFF", 4, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the test's own indexing of Spaces, which rows such as -1 and INT_MIN must not
        // reach.
        const bool valid = c.space >= 0 && c.space < kNumSpaces;
        TSpace saved{};
        // An item index of 0 in the table means that the entry is left as the open filled it.
        if (valid && c.item_index != 0) {
            // All rows share one open handle, so the entry is kept here and put back at the end of
            // the row.
            saved = handle->Spaces[c.space];
            handle->Spaces[c.space].ItemIndex = c.item_index;
        }
        Activity();
        if (!valid) {
            EXPECT_FALSE(SpacePresent(handle, c.space));
        }
        EXPECT_EQ(ReadSpaceByte(handle, c.space, 0), 0);
        WriteSpaceByte(handle, c.space, 0, 0x55);
        std::uint8_t buffer = 0;
        KernelTransfer(handle, c.space, 0, TransferSize::Byte, 1, &buffer, TransferDirection::Read);
        // A result of 0 alone could also come from reading an empty port or memory byte. The
        // silent logs show that the driver was not asked at all.
        EXPECT_EQ(Activity(), 0u);
        if (valid && c.item_index != 0) handle->Spaces[c.space] = saved;
    }
    CloseCard(handle);
}

TEST_F(CardAccess, NullHandleIsIgnored) {
    std::uint8_t buffer = 0;
    EXPECT_FALSE(SpacePresent(nullptr, 0));
    EXPECT_EQ(ReadSpaceByte(nullptr, 0, 0), 0);
    EXPECT_EQ(ReadRegisterByte(nullptr, 0), 0);
    WriteSpaceByte(nullptr, 0, 0, 1);
    WriteRegisterByte(nullptr, 0, 1);
    KernelTransfer(nullptr, 1, 0, TransferSize::Byte, 1, &buffer, TransferDirection::Write);
    EXPECT_EQ(ReadConfigDword(nullptr, 0), 0u);
    EXPECT_FALSE(FindAddressSpaces(nullptr));
    CloseCard(nullptr);
    // No card is opened in this test, so the logs start empty and need no clearing first.
    EXPECT_EQ(Activity(), 0u);
}

TEST_F(CardAccess, ItemCountAbove20IsTakenAs20) {
    // The driver keeps bytes of its own after the card handle; read as items 21 and 22 they would
    // be a memory range matching BAR3 and an I/O range matching BAR5.
    constexpr std::uint32_t kItem21 = rec::kDescriptionItems + 21 * rec::kItemSize;
    // Items are numbered from 0, so these places lie beyond the 20 real ones, and a reported count
    // of 25 would make a trusting scan read them.
    constexpr std::uint32_t kItem22 = rec::kDescriptionItems + 22 * rec::kItemSize;
    for (std::uint32_t count : {25u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(::testing::Message() << "item count " << count);
        driver = fake::Driver{};
        fake::Card card = UsualCard();
        card.reported_item_count = count;
        // Offsets 0x1C and 0x24 are BAR3 and BAR5, from 0x10 plus four per register. In 0xD001 bit
        // 0 marks an I/O range, which leaves 0xD000 as the base planted in item 22.
        card.config[0x1C] = 0xFA000000;
        card.config[0x24] = 0xD001;
        driver.cards = {card};
        // The fake writes these values into the record before it keeps its copy, so the later
        // unregister still compares equal.
        driver.registration_private = {{kItem21 + rec::kItemKind, rec::kItemKindMemory},
                                       {kItem21 + rec::kItemBase, 0xFA000000},
                                       {kItem22 + rec::kItemKind, rec::kItemKindIo},
                                       {kItem22 + rec::kItemBase, 0xD000}};
        TCardHandle* handle = nullptr;
        ASSERT_TRUE(OpenCard(handle, kVendor, kDevice, false, 0)) << LastCardError();
        EXPECT_FALSE(SpacePresent(handle, 3));
        EXPECT_FALSE(SpacePresent(handle, 5));
        // Shows that the genuine items are still matched and that the oversized count does not
        // just discard the whole list.
        EXPECT_TRUE(SpacePresent(handle, 0));
        CloseCard(handle);
        ExpectNothingHeld();
    }
}

TEST_F(CardAccess, ThrowingBackEndDoesNotEscape) {
    TCardHandle* handle = OpenUsual();
    ASSERT_NE(handle, nullptr);
    // A non-zero port value makes the 0 returned below recognisable as the library's fallback and
    // not as data.
    driver.ports[kIoBase] = 0x42;
    // Holds one kind of request at a time, so each later assignment also ends the failure set
    // before it.
    driver.throw_on = DriverRequest::Transfer;
    EXPECT_NO_THROW(EXPECT_EQ(ReadSpaceByte(handle, 1, 0), 0));
    EXPECT_NO_THROW(WriteSpaceByte(handle, 1, 0, 1));
    driver.throw_on = DriverRequest::ConfigRead;
    EXPECT_NO_THROW(EXPECT_EQ(ReadConfigDword(handle, 0x10), 0u));
    // Mapped accesses are not requests and need a switch of their own.
    driver.throw_on_mapped = true;
    EXPECT_NO_THROW(EXPECT_EQ(ReadSpaceByte(handle, 0, 0), 0));
    EXPECT_NO_THROW(WriteSpaceByte(handle, 0, 0, 1));
    // The unregister fails in the middle of closing, and the device handle has to be closed all
    // the same.
    driver.throw_on = DriverRequest::UnregisterCard;
    EXPECT_NO_THROW(CloseCard(handle));
    // Only the handles are checked: the throw comes before the fake drops the registration, so
    // that one stays.
    EXPECT_TRUE(driver.open_handles.empty());
}

}  // namespace
