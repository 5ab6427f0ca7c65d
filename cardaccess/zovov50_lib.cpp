// The card access library: finds the card through the kernel driver, registers it, matches its
// resources to its base address registers and reads and writes single bytes of its spaces.
//
// Everything the driver writes into a record is outside input: counts and indices taken from it
// are bounded before they are used, and nothing the driver or the back-end throws leaves these
// routines, which the engine calls from behind the C exports.
#include "zovov50_lib.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace cardaccess {
namespace {

namespace rec = platform::rec;
using platform::DriverHandle;
using platform::DriverRequest;
using platform::kInvalidDriverHandle;

// The configuration offsets of the six base address registers and of the expansion ROM register.
constexpr std::uint32_t kFirstBarOffset = 0x10;
constexpr std::uint32_t kRomBarOffset = 0x30;

std::string g_last_error;

void SetError(const char* text) noexcept {
    try {
        g_last_error = text;
    } catch (...) {
        // Out of memory for a short text: keep whatever the text held.
    }
}

platform::KernelDriver& Driver() { return platform::ActiveKernelDriver(); }

DriverHandle OpenDevice() noexcept {
    try {
        return Driver().Open();
    } catch (...) {
        return kInvalidDriverHandle;
    }
}

void CloseDevice(DriverHandle device) noexcept {
    try {
        Driver().Close(device);
    } catch (...) {
    }
}

// One request. Its own result is never looked at: the caller judges the request by the record
// fields it returns, so a request that throws reads like one that left the record untouched.
void Send(DriverHandle device, DriverRequest request, void* record, std::uint32_t size,
          void* buffer = nullptr) noexcept {
    try {
        Driver().Request(device, request, record, size, buffer);
    } catch (...) {
    }
}

bool VersionAccepted(DriverHandle device) noexcept {
    std::uint8_t record[rec::kVersionSize] = {};
    Send(device, DriverRequest::Version, record, sizeof record);
    return rec::Get32(record, rec::kVersionNumber) >= kMinDriverVersion;
}

// Scans for the cards; the returned count is kept to the 30 locations the record holds.
std::uint32_t Scan(DriverHandle device, std::uint32_t vendor_id, std::uint32_t device_id,
                   std::uint8_t (&record)[rec::kScanSize]) noexcept {
    std::memset(record, 0, sizeof record);
    rec::Put32(record, rec::kScanVendor, vendor_id);
    rec::Put32(record, rec::kScanDevice, device_id);
    Send(device, DriverRequest::PciScan, record, sizeof record);
    return std::min(rec::Get32(record, rec::kScanCount), rec::kMaxScanLocations);
}

// The number of resource items of a description; the description holds at most 20, so a larger
// count from the driver is taken as 20.
std::uint32_t ItemCount(const std::uint8_t* description) {
    return std::min(rec::Get32(description, rec::kDescriptionCount), rec::kMaxItems);
}

std::uint32_t ItemOffset(std::uint32_t item) { return rec::kDescriptionItems + item * rec::kItemSize; }

std::uint32_t ItemField(const TCardHandle& card, std::uint32_t item, std::uint32_t field) {
    return rec::Get32(card.Registration, ItemOffset(item) + field);
}

bool Registered(const TCardHandle& card) {
    return rec::Get32(card.Registration, rec::kRegisterCardHandle) != 0;
}

// The space entry behind a space number, or null when the number is outside 0 to 6, the space is
// not present, or its item index lies outside the 20 items of the registration.
const TSpace* UsableSpace(const TCardHandle* handle, int space) {
    if (handle == nullptr || space < 0 || space >= kNumSpaces) return nullptr;
    const TSpace& entry = handle->Spaces[space];
    if (!entry.Present || entry.ItemIndex >= rec::kMaxItems) return nullptr;
    return &entry;
}

// Whether a byte at this offset lies inside the memory range of the space's item; a memory
// access beyond the range's length is dropped without reaching the back-end.
bool InsideRange(const TCardHandle& card, const TSpace& entry, std::uint32_t offset) {
    return offset < ItemField(card, entry.ItemIndex, rec::kItemLength);
}

std::uint32_t TransferCommand(bool memory, TransferSize size, TransferDirection direction) {
    const std::uint32_t base = memory ? rec::kMemReadByte : rec::kIoReadByte;
    const std::uint32_t write = direction == TransferDirection::Write ? 3 : 0;
    std::uint32_t width = 0;
    switch (size) {
        case TransferSize::Byte: width = 0; break;
        case TransferSize::Word: width = 1; break;
        case TransferSize::Dword: width = 2; break;
    }
    return base + write + width;
}

// Releases what a failed open took and frees the handle.
void Release(TCardHandle* card) noexcept {
    if (Registered(*card)) {
        Send(card->DriverHandle, DriverRequest::UnregisterCard, card->Registration,
             sizeof card->Registration);
    }
    if (card->DriverHandle != kInvalidDriverHandle) CloseDevice(card->DriverHandle);
    delete card;
}

}  // namespace

const std::string& LastCardError() { return g_last_error; }

std::uint32_t CountCards(std::uint32_t vendor_id, std::uint32_t device_id) {
    g_last_error.clear();
    const DriverHandle device = OpenDevice();
    if (device == kInvalidDriverHandle) {
        SetError("Failed opening WinDriver device");
        return 0;
    }
    if (!VersionAccepted(device)) {
        SetError("Incorrect WinDriver version");
        CloseDevice(device);
        return 0;
    }
    std::uint8_t scan[rec::kScanSize];
    const std::uint32_t found = Scan(device, vendor_id, device_id, scan);
    CloseDevice(device);
    if (found == 0) SetError("no cards found");
    return found;
}

bool OpenCard(TCardHandle*& handle, std::uint32_t vendor_id, std::uint32_t device_id,
              bool use_interrupts, std::uint32_t card_index) {
    handle = nullptr;
    g_last_error.clear();
    TCardHandle* card = new (std::nothrow) TCardHandle{};
    if (card == nullptr) return false;
    rec::Put32(card->Registration, rec::kRegisterCardHandle, 0);

    auto fail = [card](const char* text) {
        SetError(text);
        Release(card);
        return false;
    };

    card->DriverHandle = OpenDevice();
    if (card->DriverHandle == kInvalidDriverHandle) return fail("Failed opening WinDriver device");
    if (!VersionAccepted(card->DriverHandle)) return fail("Incorrect WinDriver version");

    std::uint8_t scan[rec::kScanSize];
    // The count is at most 30, so an index above 29 is refused here like any index out of range.
    const std::uint32_t found = Scan(card->DriverHandle, vendor_id, device_id, scan);
    if (found == 0) return fail("Could not find PCI card");
    if (card_index >= found) return fail("Card out of range of available cards");

    const std::uint32_t location = rec::kScanLocations + card_index * rec::kLocationSize;
    std::uint8_t info[rec::kCardInfoSize] = {};
    rec::Put32(info, rec::kCardInfoBus, rec::Get32(scan, location + 0));
    rec::Put32(info, rec::kCardInfoSlot, rec::Get32(scan, location + 4));
    rec::Put32(info, rec::kCardInfoFunction, rec::Get32(scan, location + 8));
    Send(card->DriverHandle, DriverRequest::CardInfo, info, sizeof info);
    card->Bus = rec::Get32(info, rec::kCardInfoBus);
    card->Slot = rec::Get32(info, rec::kCardInfoSlot);
    card->Function = rec::Get32(info, rec::kCardInfoFunction);
    std::memcpy(card->Registration + rec::kRegisterDescription, info + rec::kCardInfoDescription,
                rec::kDescriptionSize);

    // An interrupt is registered only when it is wanted, and then not for exclusive use.
    card->UseInterrupts = use_interrupts;
    const std::uint32_t items = ItemCount(card->Registration);
    for (std::uint32_t k = 0; k < items; ++k) {
        if (ItemField(*card, k, rec::kItemKind) != rec::kItemKindInterrupt) continue;
        if (use_interrupts) {
            rec::Put32(card->Registration, ItemOffset(k) + rec::kItemExclusive, 0);
        } else {
            rec::Put32(card->Registration, ItemOffset(k) + rec::kItemKind, rec::kItemKindNone);
        }
    }

    rec::Put32(card->Registration, rec::kRegisterOptions, 0);
    Send(card->DriverHandle, DriverRequest::RegisterCard, card->Registration,
         sizeof card->Registration);
    if (!Registered(*card)) return fail("Failed locking device");

    if (!FindAddressSpaces(card)) return fail("Card does not have all items expected for ZOVOV50");

    handle = card;
    return true;
}

void CloseCard(TCardHandle* handle) {
    if (handle == nullptr) return;  // nothing is open
    Release(handle);
}

bool SpacePresent(const TCardHandle* handle, int space) {
    // A space number outside 0 to 6 names no space.
    if (handle == nullptr || space < 0 || space >= kNumSpaces) return false;
    return handle->Spaces[space].Present;
}

std::uint8_t ReadSpaceByte(TCardHandle* handle, int space, std::uint32_t offset) {
    // No handle, a number outside 0 to 6, a space not present or an item index above 19: 0.
    const TSpace* entry = UsableSpace(handle, space);
    if (entry == nullptr) return 0;
    if (entry->IsMemory) {
        if (!InsideRange(*handle, *entry, offset)) return 0;
        try {
            return Driver().ReadMapped(ItemField(*handle, entry->ItemIndex, rec::kItemUserAddress) +
                                       offset);
        } catch (...) {
            return 0;
        }
    }
    std::uint8_t value = 0;
    KernelTransfer(handle, space, offset, TransferSize::Byte, 1, &value, TransferDirection::Read);
    return value;
}

void WriteSpaceByte(TCardHandle* handle, int space, std::uint32_t offset, std::uint8_t value) {
    // No handle, a number outside 0 to 6, a space not present or an item index above 19: ignored.
    const TSpace* entry = UsableSpace(handle, space);
    if (entry == nullptr) return;
    if (entry->IsMemory) {
        if (!InsideRange(*handle, *entry, offset)) return;
        try {
            Driver().WriteMapped(ItemField(*handle, entry->ItemIndex, rec::kItemUserAddress) + offset,
                                 value);
        } catch (...) {
        }
        return;
    }
    KernelTransfer(handle, space, offset, TransferSize::Byte, 1, &value, TransferDirection::Write);
}

std::uint8_t ReadRegisterByte(TCardHandle* handle, std::uint8_t reg) {
    return ReadSpaceByte(handle, 0, reg);
}

void WriteRegisterByte(TCardHandle* handle, std::uint8_t reg, std::uint8_t value) {
    WriteSpaceByte(handle, 0, reg, value);
}

void KernelTransfer(TCardHandle* handle, int space, std::uint32_t offset, TransferSize size,
                    std::uint32_t count, void* buffer, TransferDirection direction) {
    // No handle, a number outside 0 to 6, a space not present or an item index above 19: nothing.
    const TSpace* entry = UsableSpace(handle, space);
    if (entry == nullptr) return;
    const std::uint32_t start = entry->IsMemory
                                    ? ItemField(*handle, entry->ItemIndex, rec::kItemKernelAddress)
                                    : ItemField(*handle, entry->ItemIndex, rec::kItemBase);
    std::uint8_t record[rec::kTransferSize] = {};
    rec::Put32(record, rec::kTransferCommand, TransferCommand(entry->IsMemory, size, direction));
    rec::Put32(record, rec::kTransferAddress, start + offset);
    rec::Put32(record, rec::kTransferCount, count);
    rec::Put32(record, rec::kTransferUnit, 1);
    rec::Put32(record, rec::kTransferFlags, 0);
    rec::Put32(record, rec::kTransferBuffer, rec::AddressField(buffer));
    Send(handle->DriverHandle, DriverRequest::Transfer, record, sizeof record, buffer);
}

std::uint32_t ReadConfigDword(TCardHandle* handle, std::uint32_t offset) {
    if (handle == nullptr) return 0;
    std::uint8_t value[4] = {};
    std::uint8_t record[rec::kConfigSize] = {};
    rec::Put32(record, rec::kConfigBus, handle->Bus);
    rec::Put32(record, rec::kConfigSlot, handle->Slot);
    rec::Put32(record, rec::kConfigFunction, handle->Function);
    rec::Put32(record, rec::kConfigBuffer, rec::AddressField(value));
    rec::Put32(record, rec::kConfigOffset, offset);
    rec::Put32(record, rec::kConfigBytes, sizeof value);
    rec::Put32(record, rec::kConfigDirection, 1);
    Send(handle->DriverHandle, DriverRequest::ConfigRead, record, sizeof record, value);
    return rec::Get32(value, 0);
}

bool FindAddressSpaces(TCardHandle* handle) {
    if (handle == nullptr) return false;
    handle->InterruptHandle = 0;
    for (TSpace& space : handle->Spaces) space = TSpace{};

    const std::uint32_t items = ItemCount(handle->Registration);
    for (std::uint32_t k = 0; k < items; ++k) {
        const std::uint32_t kind = ItemField(*handle, k, rec::kItemKind);
        if (kind == rec::kItemKindInterrupt) {
            // The first interrupt gives the handle; a second one ends the scan of the items.
            if (handle->InterruptHandle != 0) break;
            handle->InterruptHandle = ItemField(*handle, k, rec::kItemKernelAddress);
            continue;
        }
        if (kind != rec::kItemKindMemory && kind != rec::kItemKindIo) continue;

        const std::uint32_t base = ItemField(*handle, k, rec::kItemBase);
        // An item that matches none of the registers stays unassigned.
        for (int b = 0; b < kNumSpaces; ++b) {
            if (handle->Spaces[b].Present) continue;
            const std::uint32_t offset =
                b < kNumSpaces - 1 ? kFirstBarOffset + 4 * std::uint32_t(b) : kRomBarOffset;
            const std::uint32_t bar = ReadConfigDword(handle, offset);
            const bool io_register = (bar & 1) != 0;
            const bool match = io_register ? kind == rec::kItemKindIo && base == (bar & ~0x3u)
                                           : kind == rec::kItemKindMemory && base == (bar & ~0xFu);
            if (match) {
                handle->Spaces[b] = TSpace{k, kind == rec::kItemKindMemory, true};
                break;
            }
        }
    }

    return std::any_of(std::begin(handle->Spaces), std::end(handle->Spaces),
                       [](const TSpace& space) { return space.Present; });
}

}  // namespace cardaccess
