// A programmable kernel driver for the card access tests, written from the record layout: it
// answers the requests from a list of cards, keeps count of what is open and registered, checks
// the fields the library must fill, and backs the registered memory ranges with plain bytes.
// It carries what the virtual bus cannot: malformed answers that a real driver could give (counts
// beyond the record, private bytes after the card handle, resources in any order) and a back-end
// that throws. Missing or old drivers, refused registrations and absent cards are faults of the
// virtual bus (CardAccessOnTheBusTest.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CardRegisters.h"
#include "KernelDriver.h"

namespace fake {

namespace rec = platform::rec;
using platform::DriverRequest;

struct Item {
    std::uint32_t kind = rec::kItemKindNone;
    std::uint32_t exclusive = 0;
    std::uint32_t base = 0;
    std::uint32_t length = 0;
};

struct Card {
    std::uint32_t bus = 0, slot = 0, function = 0;
    std::vector<Item> items;
    std::optional<std::uint32_t> reported_item_count;  // the count the description claims
    std::map<std::uint32_t, std::uint32_t> config;     // configuration dwords by offset
};

// What the fake fills into a registered memory item, and the interrupt handle it hands out.
inline std::uint32_t UserAddressOf(std::uint32_t item) { return 0x10000000u + item * 0x100000u; }
inline std::uint32_t KernelAddressOf(std::uint32_t item) { return 0x80000000u + item * 0x100000u; }
inline constexpr std::uint32_t kInterruptHandle = 0x4711;
// The version the driver reports: the oldest that the card routines accept.
inline constexpr std::uint32_t kVersion = 432;

struct Transfer {
    std::uint32_t command, address, count, unit, flags;
};

class Driver final : public platform::KernelDriver {
public:
    // Set up by the test.
    std::uint32_t vendor_id = mv2840::kVendorId, device_id = mv2840::kDeviceId;
    std::vector<Card> cards;
    std::optional<std::uint32_t> reported_card_count;
    std::optional<DriverRequest> throw_on;
    bool throw_on_open = false;
    bool throw_on_mapped = false;
    // Bytes the driver keeps for itself in the registration record, beyond the card handle.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registration_private;

    // Observed.
    std::set<platform::DriverHandle> open_handles;
    std::map<std::uint32_t, std::array<std::uint8_t, rec::kRegisterSize>> registrations;
    std::vector<DriverRequest> requests;
    std::vector<std::string> faults;  // protocol errors of the library
    std::optional<std::array<std::uint8_t, rec::kRegisterSize>> last_registered;  // as received
    std::vector<std::uint32_t> card_info_locations;                             // bus of each
    std::vector<Transfer> transfers;
    std::map<std::uint32_t, std::uint8_t> memory;  // mapped bytes by user address
    std::map<std::uint32_t, std::uint8_t> ports;   // I/O bytes by port
    std::vector<std::uint32_t> mapped_reads;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> mapped_writes;

    int Count(DriverRequest request) const;

    platform::DriverHandle Open() override;
    void Close(platform::DriverHandle handle) override;
    bool Request(platform::DriverHandle handle, DriverRequest request, void* record,
                 std::uint32_t size, void* buffer) override;
    std::uint8_t ReadMapped(std::uint32_t address) override;
    void WriteMapped(std::uint32_t address, std::uint8_t value) override;

private:
    const Card* Find(std::uint32_t bus, std::uint32_t slot, std::uint32_t function) const;
    platform::DriverHandle next_handle_ = 100;
    std::uint32_t next_registration_ = 1;
};

// The driver that ActiveKernelDriver() returns; each test installs a fresh one.
Driver*& Installed();

}  // namespace fake
