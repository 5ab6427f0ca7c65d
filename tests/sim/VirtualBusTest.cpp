// The virtual bus through the kernel-driver interface, as the card access routines use it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/CardRegisters.h"
#include "mv2840_sim.h"
#include "platform/KernelDriver.h"
#include "sim/VirtualBus.h"

namespace {

namespace rec = platform::rec;
using platform::DriverRequest;
using Record = std::vector<std::uint8_t>;
using Location = std::array<std::uint32_t, 3>;

// Drives the simulated bus as a client of the kernel driver would, with flat byte records whose
// fields are read and written by offset. Scan yields card locations, Description turns one into
// the front of a registration record, and RegisterCard fills in a card handle and the addresses of
// the ranges. Tests then reach the card through ReadMapped and WriteMapped with user addresses, or
// through Transfer with kernel addresses, and check the outcome on the bus. The bus is one object
// shared by all tests, so it is reset before and after each of them.
class VirtualBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset has to come before Open: a bus left without a driver by an earlier test would give
        // out no handle.
        sim::Bus().Reset();
        handle = driver.Open();
        // A fatal failure here makes the test framework skip the test body, so no test runs with
        // an invalid handle.
        ASSERT_NE(handle, platform::kInvalidDriverHandle);
    }
    void TearDown() override { sim::Bus().Reset(); }

    // The record carries the question and the answer: the driver writes its results in place. Its
    // size is passed along, so the caller must size the vector for the request first. Only
    // requests that move data beside the record need a buffer.
    bool Ask(DriverRequest request, Record& record, void* buffer = nullptr) {
        return driver.Request(handle, request, record.data(), std::uint32_t(record.size()), buffer);
    }
    // A scan without a match still succeeds as a request; it reports a count of 0 and the result
    // is empty. That is why success is expected here for every vendor and device.
    std::vector<Location> Scan(std::uint32_t vendor = mv2840::kVendorId, std::uint32_t device = mv2840::kDeviceId) {
        Record r(rec::kScanSize);
        rec::Put32(r.data(), rec::kScanVendor, vendor);
        rec::Put32(r.data(), rec::kScanDevice, device);
        EXPECT_TRUE(Ask(DriverRequest::PciScan, r));
        std::vector<Location> found;
        for (std::uint32_t i = 0; i < rec::Get32(r.data(), rec::kScanCount); ++i) {
            const std::uint32_t at = rec::kScanLocations + i * rec::kLocationSize;
            // A location is three 32-bit words at offsets 0, 4 and 8 of its slot. They are kept in
            // this order because the card and configuration requests take them back the same way.
            found.push_back({rec::Get32(r.data(), at), rec::Get32(r.data(), at + 4), rec::Get32(r.data(), at + 8)});
        }
        return found;
    }
    // The card description, as the first bytes of a registration record.
    Record Description(const Location& at) {
        Record r(rec::kCardInfoSize);
        for (int i = 0; i < 3; ++i) rec::Put32(r.data(), 4 * i, at[i]);
        EXPECT_TRUE(Ask(DriverRequest::CardInfo, r));
        // The description goes to the front of a zeroed record, so the item offsets used by Item
        // and SetItem hold before and after registration.
        Record reg(rec::kRegisterSize);
        std::copy_n(r.begin() + rec::kCardInfoDescription, rec::kDescriptionSize, reg.begin());
        return reg;
    }
    std::uint32_t Config(const Location& at, std::uint32_t offset) {
        std::uint32_t value = 0;
        Record r(rec::kConfigSize);
        for (int i = 0; i < 3; ++i) rec::Put32(r.data(), 4 * i, at[i]);
        // The destination is given twice, as an address field in the record and as the buffer
        // argument of the request, and both must mean the same variable.
        rec::Put32(r.data(), rec::kConfigBuffer, rec::AddressField(&value));
        rec::Put32(r.data(), rec::kConfigOffset, offset);
        rec::Put32(r.data(), rec::kConfigBytes, 4);
        rec::Put32(r.data(), rec::kConfigDirection, 1);
        EXPECT_TRUE(Ask(DriverRequest::ConfigRead, r, &value));
        return value;
    }
    // The field is a byte offset within an item, not an index. Item 1, for example, starts one
    // kItemSize after kDescriptionItems.
    static std::uint32_t Item(const Record& r, int item, std::uint32_t field) {
        return rec::Get32(r.data(), rec::kDescriptionItems + std::uint32_t(item) * rec::kItemSize + field);
    }
    // Edits a description between CardInfo and RegisterCard, which is how the tests pass the
    // driver something other than what the card reported.
    static void SetItem(Record& r, int item, std::uint32_t field, std::uint32_t value) {
        rec::Put32(r.data(), rec::kDescriptionItems + std::uint32_t(item) * rec::kItemSize + field, value);
    }
    // Zero means that the card was not registered. The request itself still returns true then, so
    // this field is the only sign of the failure.
    static std::uint32_t CardHandle(const Record& r) { return rec::Get32(r.data(), rec::kRegisterCardHandle); }
    // Runs the whole path for one card: scan, description, registration. It leaves the card handle
    // unchecked, because the failure test needs a record with handle 0; other callers check it
    // where it matters. An index beyond the scan result throws and fails the test.
    Record Registered(int card) {
        Record r = Description(Scan().at(std::size_t(card)));
        EXPECT_TRUE(Ask(DriverRequest::RegisterCard, r));
        return r;
    }
    // Sends a one-byte transfer; returns the byte of a read.
    std::uint8_t Transfer(std::uint32_t command, std::uint32_t address, std::uint8_t value = 0) {
        Record r(rec::kTransferSize);
        rec::Put32(r.data(), rec::kTransferCommand, command);
        rec::Put32(r.data(), rec::kTransferAddress, address);
        rec::Put32(r.data(), rec::kTransferCount, 1);
        rec::Put32(r.data(), rec::kTransferUnit, 1);
        // The by-value parameter serves as the transfer buffer, so a read overwrites it and the
        // return hands back the result. It starts at 0 for reads, so a 0xFF result was put there
        // by the driver.
        rec::Put32(r.data(), rec::kTransferBuffer, rec::AddressField(&value));
        EXPECT_TRUE(Ask(DriverRequest::Transfer, r, &value));
        return value;
    }

    sim::VirtualBus& bus = sim::Bus();
    platform::KernelDriver& driver = platform::ActiveKernelDriver();
    platform::DriverHandle handle = platform::kInvalidDriverHandle;
};

TEST_F(VirtualBusTest, DriverPresenceVersionAndHandles) {
    EXPECT_EQ(&driver, static_cast<platform::KernelDriver*>(&bus));
    Record version(rec::kVersionSize);
    EXPECT_TRUE(Ask(DriverRequest::Version, version));
    EXPECT_EQ(rec::Get32(version.data(), rec::kVersionNumber), 1100u);
    // The new version is seen through the handle that is already open; no reopening is needed.
    bus.SetDriverVersion(431);
    EXPECT_TRUE(Ask(DriverRequest::Version, version));
    EXPECT_EQ(rec::Get32(version.data(), rec::kVersionNumber), 431u);

    const platform::DriverHandle second = driver.Open();
    EXPECT_EQ(bus.OpenHandles(), 2);
    driver.Close(second);
    EXPECT_EQ(bus.OpenHandles(), 1);
    // Taking the driver away refuses new handles but does not close those already open, so the
    // count stays at 1.
    bus.SetDriverPresent(false);
    EXPECT_EQ(driver.Open(), platform::kInvalidDriverHandle);
    EXPECT_EQ(bus.OpenHandles(), 1);

    // A closed or never opened handle reaches no driver and leaves the record as it was.
    for (platform::DriverHandle stale : {second, second + 1000}) {
        // The fill pattern makes a stray write visible, even one that only stores zeros.
        Record r(rec::kScanSize, 0xA5);
        EXPECT_FALSE(driver.Request(stale, DriverRequest::PciScan, r.data(), rec::kScanSize, nullptr));
        EXPECT_EQ(r, Record(rec::kScanSize, 0xA5));
    }
}

TEST_F(VirtualBusTest, ScanFindsEveryMatchingCardAndNoOther) {
    bus.SetCardCount(3);
    const auto found = Scan();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NE(found[0], found[1]);
    EXPECT_NE(found[1], found[2]);
    // Vendor and device are each varied alone, so a scan that compared only one of them would fail
    // here.
    EXPECT_TRUE(Scan(mv2840::kVendorId, 0x2841).empty());
    EXPECT_TRUE(Scan(0x8086, mv2840::kDeviceId).empty());
    bus.SetCardCount(0);
    EXPECT_TRUE(Scan().empty());
}

TEST_F(VirtualBusTest, EachCardIsDescribedRegisteredAndMappedOnItsOwn) {
    bus.SetCardCount(2);
    const auto found = Scan();
    std::vector<std::uint32_t> handles;
    for (int card = 0; card < 2; ++card) {
        SCOPED_TRACE(card);
        const Location at = found[std::size_t(card)];
        // Configuration register 0 holds the vendor in the low 16 bits and the device above it:
        // vendor 0x1234 with device 0x5678 would read 0x56781234.
        EXPECT_EQ(Config(at, 0), mv2840::kVendorId | mv2840::kDeviceId << 16);
        Record r = Description(at);
        ASSERT_EQ(rec::Get32(r.data(), rec::kDescriptionCount), 2u);
        // Registers behind BAR 0, data ports behind BAR 4: memory registers, bit 0 clear; the
        // data ports are prefetchable (bit 3), so only the memory mask finds their base.
        const std::uint32_t bars[] = {Config(at, 0x10), Config(at, 0x20)};
        for (int item = 0; item < 2; ++item) {
            EXPECT_EQ(Item(r, item, rec::kItemKind), rec::kItemKindMemory);
            EXPECT_EQ(Item(r, item, rec::kItemLength), 256u);
            EXPECT_EQ(bars[item] & 1u, 0u);
            EXPECT_EQ(bars[item] & ~0xFu, Item(r, item, rec::kItemBase));
        }
        EXPECT_EQ(bars[0] & 0xFu, 0u);
        EXPECT_EQ(bars[1] & 0xFu, 0x8u);
        // Clearing only the two low bits, as for an I/O range, leaves the prefetchable bit in: a
        // register of 0xE0000008 would stay so and not equal the base 0xE0000000.
        EXPECT_NE(bars[1] & ~0x3u, Item(r, 1, rec::kItemBase));
        ASSERT_TRUE(Ask(DriverRequest::RegisterCard, r));
        handles.push_back(CardHandle(r));
        EXPECT_NE(CardHandle(r), 0u);
        // The kernel address of a range is not its user address.
        EXPECT_EQ(Item(r, 0, rec::kItemKernelAddress), sim::VirtualBus::KernelAddress(card, 0));
        EXPECT_NE(Item(r, 0, rec::kItemUserAddress), Item(r, 0, rec::kItemKernelAddress));
        EXPECT_EQ(Item(r, 0, rec::kItemUserAddress), sim::VirtualBus::MappedAddress(card, 0));
        EXPECT_EQ(Item(r, 1, rec::kItemUserAddress), sim::VirtualBus::MappedAddress(card, 1));
        // Both cards get a write at the same offset but with different values, 0x60 and 0x61, so
        // the checks after the loop show a write that landed on the wrong card.
        driver.WriteMapped(Item(r, 0, rec::kItemUserAddress) + mv2840::kRegClockMode, std::uint8_t(0x60 + card));
    }
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(bus.RegisteredCards(), 2);
    EXPECT_EQ(bus.Card(0).LastWritten(mv2840::kRegClockMode), 0x60);
    EXPECT_EQ(bus.Card(1).LastWritten(mv2840::kRegClockMode), 0x61);
    EXPECT_EQ(Config({99, 99, 0}, 0), 0xFFFFFFFFu);  // no device there
}

TEST_F(VirtualBusTest, ResourceFaultsLeaveRangesWithoutARegister) {
    const std::pair<sim::Resources, int> cases[] = {
        {sim::Resources::All, 2}, {sim::Resources::Some, 1}, {sim::Resources::None, 0}};
    for (const auto& [mode, matching] : cases) {
        SCOPED_TRACE(matching);
        // The mode must be set before the description and the configuration registers are read,
        // since the comparison below is between those two.
        bus.Card(0).resources = mode;
        const Location at = Scan().at(0);
        Record r = Description(at);
        int matched = 0;
        // For each described range, looks through the six base address registers and the expansion
        // ROM register at 0x30 for a memory register with the same base. The break counts a range
        // once at most, so the total runs from 0 to 2.
        for (int item = 0; item < 2; ++item)
            for (std::uint32_t offset : {0x10u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x24u, 0x30u}) {
                const std::uint32_t bar = Config(at, offset);
                if ((bar & 1u) == 0 && (bar & ~0xFu) == Item(r, item, rec::kItemBase)) {
                    ++matched;
                    break;
                }
            }
        EXPECT_EQ(matched, matching);
        ASSERT_TRUE(Ask(DriverRequest::RegisterCard, r));
        EXPECT_NE(CardHandle(r), 0u);  // the driver registers what the card reports
    }
}

TEST_F(VirtualBusTest, FailingRegistrationReturnsHandleZero) {
    bus.SetCardCount(2);
    // Only card 0 is made to fail, so that card 1 can show further down that the fault stays with
    // its card.
    bus.Card(0).registration_fails = true;
    Record first = Registered(0);
    EXPECT_EQ(CardHandle(first), 0u);
    EXPECT_EQ(Item(first, 0, rec::kItemUserAddress), 0u);
    EXPECT_EQ(bus.RegisteredCards(), 0);

    Record stranger = Description(Scan().at(1));
    // One foreign range is enough to refuse the whole registration, although item 0 still belongs
    // to card 1. The same card registers below with its description unchanged.
    SetItem(stranger, 1, rec::kItemBase, 0x12340000);  // a range no card has
    ASSERT_TRUE(Ask(DriverRequest::RegisterCard, stranger));
    EXPECT_EQ(CardHandle(stranger), 0u);

    EXPECT_NE(CardHandle(Registered(1)), 0u);
    ASSERT_EQ(bus.RegisteredCards(), 1);
    // The first entry is card 1, so neither failed attempt left one behind.
    EXPECT_EQ(bus.Registrations()[0].card, 1);
}

TEST_F(VirtualBusTest, InterruptItemIsRegisteredAsTheCallerLeftIt) {
    bus.Card(0).interrupt_resource = true;
    struct Case {
        std::uint32_t kind, exclusive;
        bool registered, exclusive_kept;
    };
    // The exclusive flag counts only together with an interrupt item: in the last case the kind is
    // cleared, and the flag of 1 is not kept either.
    for (const Case& c : {Case{rec::kItemKindInterrupt, 0, true, false}, Case{rec::kItemKindInterrupt, 1, true, true},
                          Case{rec::kItemKindNone, 1, false, false}}) {
        Record r = Description(Scan().at(0));
        // The interrupt comes as a third item after the two memory ranges, hence index 2 below.
        ASSERT_EQ(rec::Get32(r.data(), rec::kDescriptionCount), 3u);
        ASSERT_EQ(Item(r, 2, rec::kItemKind), rec::kItemKindInterrupt);
        EXPECT_EQ(Item(r, 2, rec::kItemKernelAddress), SimInterruptHandle(0));
        SetItem(r, 2, rec::kItemKind, c.kind);
        SetItem(r, 2, rec::kItemExclusive, c.exclusive);
        ASSERT_TRUE(Ask(DriverRequest::RegisterCard, r));
        ASSERT_NE(CardHandle(r), 0u);
        // This refers into the bus's own list, so it is read before the card is unregistered.
        const sim::Registration& reg = bus.Registrations().back();
        EXPECT_EQ(reg.interrupt, c.registered);
        EXPECT_EQ(reg.interrupt_exclusive, c.exclusive_kept);
        ASSERT_TRUE(Ask(DriverRequest::UnregisterCard, r));
    }
    EXPECT_EQ(bus.RegisteredCards(), 0);
}

TEST_F(VirtualBusTest, UnregisteredCardIsNoLongerReachable) {
    Record r = Registered(0);
    const std::uint32_t status = Item(r, 0, rec::kItemUserAddress) + mv2840::kRegStatus;
    EXPECT_EQ(driver.ReadMapped(status), mv2840::kStatusMemData);  // the idle data line is high
    ASSERT_TRUE(Ask(DriverRequest::UnregisterCard, r));
    EXPECT_EQ(bus.RegisteredCards(), 0);
    // Cleared after the valid read above, so that an entry found later can only come from the
    // stale address.
    bus.ClearTrace();
    const std::uint64_t before = bus.Now();
    EXPECT_EQ(driver.ReadMapped(status), 0xFF);
    driver.WriteMapped(Item(r, 0, rec::kItemUserAddress) + 7, 0x55);
    EXPECT_TRUE(bus.Trace().empty());
    // An access that reaches no card costs no simulated time.
    EXPECT_EQ(bus.Now(), before);
    EXPECT_EQ(bus.Card(0).LastWritten(7), 0);
}

TEST_F(VirtualBusTest, TransfersReachMemoryRangesAndNoIoRange) {
    Record r = Registered(0);
    const std::uint32_t registers = Item(r, 0, rec::kItemKernelAddress);
    EXPECT_EQ(Transfer(rec::kMemReadByte, registers + mv2840::kRegStatus), mv2840::kStatusMemData);
    Transfer(rec::kMemWriteByte, registers + mv2840::kRegTriggerMode, 3);
    EXPECT_EQ(bus.Card(0).LastWritten(mv2840::kRegTriggerMode), 3);
    bus.ClearTrace();
    EXPECT_EQ(Transfer(rec::kIoReadByte, 0x0300), 0xFF);
    // The address is a valid one for memory commands, so it is the I/O command alone that keeps
    // the write from the card.
    Transfer(rec::kIoWriteByte, registers + 5, 0x42);
    EXPECT_TRUE(bus.Trace().empty());
    EXPECT_EQ(bus.Card(0).LastWritten(5), 0);
    // Each address works only its own way: the kernel address is no mapping into the process,
    // and a transfer does not take the user address.
    EXPECT_EQ(driver.ReadMapped(registers + mv2840::kRegStatus), 0xFF);
    EXPECT_EQ(Transfer(rec::kMemReadByte, Item(r, 0, rec::kItemUserAddress) + mv2840::kRegStatus), 0xFF);
    EXPECT_TRUE(bus.Trace().empty());

    // The record must name the buffer that travels with it.
    std::uint8_t byte = 0, other = 0;
    Record t(rec::kTransferSize);
    rec::Put32(t.data(), rec::kTransferCommand, rec::kMemReadByte);
    rec::Put32(t.data(), rec::kTransferAddress, registers + mv2840::kRegStatus);
    rec::Put32(t.data(), rec::kTransferCount, 1);
    rec::Put32(t.data(), rec::kTransferBuffer, rec::AddressField(&other));
    EXPECT_FALSE(Ask(DriverRequest::Transfer, t, &byte));
}

TEST_F(VirtualBusTest, TraceRecordsEveryAccessAndEachTakesTheAccessTime) {
    bus.SetCardCount(2);
    // Card 1 rather than card 0, so a trace that left the card number at zero would be noticed.
    Record r = Registered(1);
    const std::uint32_t registers = Item(r, 0, rec::kItemUserAddress);
    const std::uint32_t ports = Item(r, 1, rec::kItemUserAddress);
    bus.ClearTrace();
    const std::uint64_t t0 = bus.Now();
    driver.WriteMapped(registers + mv2840::kRegStrobe, 0x7E);
    driver.ReadMapped(registers + mv2840::kRegStatus);
    driver.ReadMapped(ports + mv2840::DataPortOffset(mv2840::kDataPortCh1));
    ASSERT_EQ(bus.Trace().size(), 3u);
    const struct {
        sim::AccessKind kind;
        int space;
        std::uint32_t offset;
        std::uint8_t value;
    } expected[] = {{sim::AccessKind::Write, 0, mv2840::kRegStrobe, 0x7E},
                    {sim::AccessKind::Read, 0, mv2840::kRegStatus, mv2840::kStatusMemData},
                    // The data ports are closed: nothing drives the bus.
                    {sim::AccessKind::Read, 4, mv2840::DataPortOffset(mv2840::kDataPortCh1), 0xFF}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const sim::TraceEntry& e = bus.Trace()[i];
        EXPECT_EQ(e.card, 1);
        EXPECT_EQ(e.kind, expected[i].kind);
        EXPECT_EQ(e.space, expected[i].space);
        EXPECT_EQ(e.offset, expected[i].offset);
        EXPECT_EQ(e.value, expected[i].value);
    }
    // Three accesses at the default 1000 ns each; the read from the closed port takes its time
    // like the others.
    EXPECT_EQ(bus.Now() - t0, 3000u);
    // The same closed-port read that returned 0xFF is also counted as one violation.
    EXPECT_EQ(bus.Card(1).Violations(sim::Violation::ReadOut), 1);

    bus.SetAccessTime(250);
    bus.SetTraceEnabled(false);
    driver.ReadMapped(registers + mv2840::kRegStatus);
    EXPECT_EQ(bus.Trace().size(), 3u);
    // Time goes on with the trace switched off: 3000 from before plus one access at the new 250
    // gives 3250, while the trace stays at three entries.
    EXPECT_EQ(bus.Now() - t0, 3250u);
}

// What the module tears down after the bus (an engine closing its card) still finds a bus,
// one without a driver.
TEST_F(VirtualBusTest, ShutDownBusAnswersAsOneWithoutDriver) {
    Record r = Registered(0);
    const std::uint32_t registers = Item(r, 0, rec::kItemUserAddress);
    bus.Shutdown();
    EXPECT_FALSE(Ask(DriverRequest::UnregisterCard, r));
    // Closing after the shutdown has to be harmless, because an engine torn down late does just
    // this.
    driver.Close(handle);
    EXPECT_EQ(driver.Open(), platform::kInvalidDriverHandle);
    EXPECT_EQ(driver.ReadMapped(registers + mv2840::kRegStatus), 0xFF);
    EXPECT_EQ(bus.RegisteredCards(), 0);
    EXPECT_EQ(bus.CardCount(), 0);
}

// The C control interface: SimReset undoes every setting.
TEST_F(VirtualBusTest, SimResetRestoresTheDefaults) {
    SimSetDriverVersion(7);
    SimSetCardCount(3);
    SimSetRegistrationFails(0, 1);
    SimTraceEnable(0);
    SimSetAccessTime(5);
    const std::uint8_t zero = 0;
    SimWriteMemory(0, mv2840::kMemIdent1, &zero, 1);
    // Card 1 is used because card 0 has just been set to fail its registration.
    Record r = Registered(1);
    ASSERT_NE(CardHandle(r), 0u);
    // Advances the clock, so that the zero time expected after the reset proves something.
    driver.ReadMapped(Item(r, 0, rec::kItemUserAddress));

    SimReset();
    EXPECT_EQ(SimOpenHandles(), 0);
    EXPECT_EQ(SimRegisteredCards(), 0);
    EXPECT_EQ(SimTimeNanoseconds(), 0u);
    // The reset dropped the handle opened in SetUp, so the requests below need a new one.
    handle = driver.Open();
    Record version(rec::kVersionSize);
    EXPECT_TRUE(Ask(DriverRequest::Version, version));
    EXPECT_EQ(rec::Get32(version.data(), rec::kVersionNumber), 1100u);
    EXPECT_EQ(Scan().size(), 1u);
    std::uint8_t ident[3] = {};
    SimReadMemory(0, mv2840::kMemIdent1, ident, 2);
    SimReadMemory(0, mv2840::kMemImageSize - 1, ident + 2, 1);  // unused bytes read as erased
    // This byte was overwritten with 0 above, so 0xAA shows that the memory image was restored
    // too.
    EXPECT_EQ(ident[0], 0xAA);
    EXPECT_EQ(ident[1], 0x50);
    EXPECT_EQ(ident[2], 0xFF);
    // Success here shows that the registration fault set on card 0 is gone.
    Record again = Registered(0);
    ASSERT_NE(CardHandle(again), 0u);
    driver.WriteMapped(Item(again, 0, rec::kItemUserAddress) + 9, 0x04);
    SimAccess entry{};
    // Scan, description and registration leave no trace entries; only the mapped write does. It
    // also shows that tracing is on again.
    ASSERT_EQ(SimTraceCount(), 1u);
    ASSERT_EQ(SimTraceGet(0, &entry), 1);
    EXPECT_EQ(entry.kind, SIM_ACCESS_WRITE);
    EXPECT_EQ(entry.offset, 9u);
    EXPECT_EQ(entry.value, 0x04);
    EXPECT_EQ(SimTraceGet(1, &entry), 0);
    // One access at the default 1000 ns, not the 5 set above; the driver requests before it took
    // no time.
    EXPECT_EQ(SimTimeNanoseconds(), 1000u);
}

}  // namespace
