/*
 * Stands in for the kernel driver by answering the library's requests from plain data that a test
 * sets up. A call reaches it through ActiveKernelDriver, which returns the installed Driver.
 * Request logs the call, checks the handle and the record size, and then reads and fills the
 * record in place. Registration keeps a full copy of the finished record, against which the
 * unregister is compared later. Misuse by the caller is collected in faults and not thrown;
 * exceptions come only from the throw switches that a test sets.
 */
#include "FakeDriver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fake {

// Returns the pointer itself by reference, so the fixture can assign to it. It is null until then
// and does not own the driver.
Driver*& Installed() {
    static Driver* driver = nullptr;
    return driver;
}

// Includes requests that threw or were refused, because they are logged before they are handled.
int Driver::Count(DriverRequest request) const {
    return int(std::count(requests.begin(), requests.end(), request));
}

platform::DriverHandle Driver::Open() {
    if (throw_on_open) throw std::runtime_error("device open");
    // Each open takes a new number, so within one driver a handle that was closed earlier is never
    // mistaken for a current one.
    const platform::DriverHandle handle = next_handle_++;
    open_handles.insert(handle);
    return handle;
}

void Driver::Close(platform::DriverHandle handle) {
    // An erase count of 0 means a second close or an unknown handle.
    if (open_handles.erase(handle) == 0) faults.push_back("close of a handle that is not open");
}

// Bus, slot and function must all match; otherwise the result is null. The pointer refers into
// cards and is good only while that list is unchanged.
const Card* Driver::Find(std::uint32_t bus, std::uint32_t slot, std::uint32_t function) const {
    for (const Card& card : cards)
        if (card.bus == bus && card.slot == slot && card.function == function) return &card;
    return nullptr;
}

bool Driver::Request(platform::DriverHandle handle, DriverRequest request, void* record,
                     std::uint32_t size, void* buffer) {
    // Logged ahead of the checks and the throw, so tests can count attempts that fail.
    requests.push_back(request);
    // Only notes the fault and goes on, so the caller still gets a normal answer and the test
    // reports the misuse at the end.
    if (open_handles.count(handle) == 0) faults.push_back("request on a handle that is not open");
    if (throw_on == request) throw std::runtime_error("request");
    auto* r = static_cast<std::uint8_t*>(record);
    // A wrong size is noted and the request refused before any field is read, since the field
    // offsets hold only for the expected record.
    auto expect_size = [&](std::uint32_t wanted) {
        if (size != wanted) faults.push_back("record of the wrong size");
        return size == wanted;
    };

    switch (request) {
        case DriverRequest::Version:
            if (!expect_size(rec::kVersionSize)) return false;
            rec::Put32(r, rec::kVersionNumber, kVersion);
            return true;

        case DriverRequest::PciScan: {
            if (!expect_size(rec::kScanSize)) return false;
            // A scan for other ids still succeeds, with a count of 0.
            const bool ours = rec::Get32(r, rec::kScanVendor) == vendor_id &&
                              rec::Get32(r, rec::kScanDevice) == device_id;
            const std::size_t listed = ours ? std::min<std::size_t>(cards.size(), 30) : 0;
            // The reported count may differ from the number of locations written. With 30 cards
            // and a reported count of 40, the record says 40 but only 30 locations are filled in.
            rec::Put32(r, rec::kScanCount, ours ? reported_card_count.value_or(listed) : 0);
            for (std::size_t i = 0; i < listed; ++i) {
                const std::uint32_t at = rec::kScanLocations + std::uint32_t(i) * rec::kLocationSize;
                rec::Put32(r, at, cards[i].bus);
                rec::Put32(r, at + 4, cards[i].slot);
                rec::Put32(r, at + 8, cards[i].function);
            }
            return true;
        }

        case DriverRequest::CardInfo: {
            if (!expect_size(rec::kCardInfoSize)) return false;
            // Logged before the lookup, so a request for a location without a card is seen too.
            card_info_locations.push_back(rec::Get32(r, rec::kCardInfoBus));
            const Card* card = Find(rec::Get32(r, rec::kCardInfoBus), rec::Get32(r, rec::kCardInfoSlot),
                                    rec::Get32(r, rec::kCardInfoFunction));
            if (card == nullptr) return false;
            // The description lies inside the card information record, so the item offsets below
            // count from here and not from the start of the record.
            std::uint8_t* d = r + rec::kCardInfoDescription;
            rec::Put32(d, rec::kDescriptionCount,
                       card->reported_item_count.value_or(std::uint32_t(card->items.size())));
            // Writes no more than the record has room for, even when the reported count is larger.
            for (std::size_t k = 0; k < card->items.size() && k < rec::kMaxItems; ++k) {
                const std::uint32_t at = rec::kDescriptionItems + std::uint32_t(k) * rec::kItemSize;
                rec::Put32(d, at + rec::kItemKind, card->items[k].kind);
                rec::Put32(d, at + rec::kItemExclusive, card->items[k].exclusive);
                rec::Put32(d, at + rec::kItemBase, card->items[k].base);
                rec::Put32(d, at + rec::kItemLength, card->items[k].length);
            }
            return true;
        }

        case DriverRequest::RegisterCard: {
            if (!expect_size(rec::kRegisterSize)) return false;
            // Taken before the answers are filled in, so tests can see exactly what the library
            // sent.
            last_registered.emplace();
            std::memcpy(last_registered->data(), r, rec::kRegisterSize);
            if (rec::Get32(r, rec::kRegisterOptions) != 0) faults.push_back("registration options");
            // In this record the description starts at offset 0. The count comes from the caller
            // and is capped, or a value such as 0xFFFFFFFF would run the loop past the record.
            const std::uint32_t items = std::min(rec::Get32(r, rec::kDescriptionCount), rec::kMaxItems);
            for (std::uint32_t k = 0; k < items; ++k) {
                const std::uint32_t at = rec::kDescriptionItems + k * rec::kItemSize;
                const std::uint32_t kind = rec::Get32(r, at + rec::kItemKind);
                if (kind == rec::kItemKindMemory) {
                    rec::Put32(r, at + rec::kItemKernelAddress, KernelAddressOf(k));
                    rec::Put32(r, at + rec::kItemUserAddress, UserAddressOf(k));
                } else if (kind == rec::kItemKindInterrupt) {
                    // An interrupt gets its handle in the field that holds the kernel address for
                    // memory items. Item 0 receives kInterruptHandle itself. I/O items and items
                    // of kind none are left as sent.
                    rec::Put32(r, at + rec::kItemKernelAddress, kInterruptHandle + k);
                }
            }
            const std::uint32_t id = next_registration_++;
            rec::Put32(r, rec::kRegisterCardHandle, id);
            // Goes in after the card handle and before the copy is kept, so the extra values count
            // as part of the registration.
            for (auto [offset, value] : registration_private) rec::Put32(r, offset, value);
            auto& kept = registrations[id];
            std::memcpy(kept.data(), r, rec::kRegisterSize);
            return true;
        }

        case DriverRequest::UnregisterCard: {
            if (!expect_size(rec::kRegisterSize)) return false;
            auto found = registrations.find(rec::Get32(r, rec::kRegisterCardHandle));
            if (found == registrations.end()) {
                faults.push_back("unregister of a card that is not registered");
                return false;
            }
            // Compares every byte, so the library has to hand back the record just as registration
            // left it. A difference is noted as a fault, but the card is still released.
            if (std::memcmp(found->second.data(), r, rec::kRegisterSize) != 0)
                faults.push_back("unregister record differs from the registration");
            registrations.erase(found);
            return true;
        }

        case DriverRequest::ConfigRead: {
            if (!expect_size(rec::kConfigSize)) return false;
            // The buffer is passed twice, as a pointer and as an address field in the record, and
            // the two must agree. Only reads of four bytes are accepted.
            if (rec::Get32(r, rec::kConfigBuffer) != rec::AddressField(buffer) || buffer == nullptr ||
                rec::Get32(r, rec::kConfigBytes) != 4 || rec::Get32(r, rec::kConfigDirection) != 1) {
                faults.push_back("configuration read record");
                return false;
            }
            const Card* card = Find(rec::Get32(r, rec::kConfigBus), rec::Get32(r, rec::kConfigSlot),
                                    rec::Get32(r, rec::kConfigFunction));
            // An unknown card or an unset register reads as 0, and the request still succeeds.
            std::uint32_t value = 0;
            if (card != nullptr) {
                auto at = card->config.find(rec::Get32(r, rec::kConfigOffset));
                if (at != card->config.end()) value = at->second;
            }
            rec::Put32(buffer, 0, value);
            return true;
        }

        case DriverRequest::Transfer: {
            if (!expect_size(rec::kTransferSize)) return false;
            const Transfer t{rec::Get32(r, rec::kTransferCommand), rec::Get32(r, rec::kTransferAddress),
                             rec::Get32(r, rec::kTransferCount), rec::Get32(r, rec::kTransferUnit),
                             rec::Get32(r, rec::kTransferFlags)};
            // Logged before the buffer check, so a refused transfer also appears in the log.
            transfers.push_back(t);
            if (rec::Get32(r, rec::kTransferBuffer) != rec::AddressField(buffer) || buffer == nullptr) {
                faults.push_back("transfer buffer field");
                return false;
            }
            auto* byte = static_cast<std::uint8_t*>(buffer);
            // Only the two single byte I/O commands move data. The others succeed and leave the
            // buffer as it was, so tests judge them by the log.
            if (t.command == rec::kIoReadByte) *byte = ports[t.address];
            if (t.command == rec::kIoWriteByte) ports[t.address] = *byte;
            return true;
        }
    }
    // Reached only by a request value that none of the cases handles.
    return false;
}

std::uint8_t Driver::ReadMapped(std::uint32_t address) {
    // Throws before logging, so a failed access does not appear among the mapped reads.
    if (throw_on_mapped) throw std::runtime_error("mapped read");
    mapped_reads.push_back(address);
    return memory[address];
}

void Driver::WriteMapped(std::uint32_t address, std::uint8_t value) {
    if (throw_on_mapped) throw std::runtime_error("mapped write");
    // The log keeps the order and repeats of writes, which the memory contents alone would not
    // show.
    mapped_writes.emplace_back(address, value);
    memory[address] = value;
}

}  // namespace fake

// Supplies the library's driver with whatever the fixture has installed. There is no null check,
// so a driver must be installed before the library is called.
platform::KernelDriver& platform::ActiveKernelDriver() { return *fake::Installed(); }
