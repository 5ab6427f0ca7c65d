// The virtual PCI bus and kernel driver.
#include "VirtualBus.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "CardRegisters.h"

namespace sim {

namespace rec = platform::rec;
using platform::DriverHandle;
using platform::DriverRequest;

// A new bus and a reset bus are the same thing: the defaults are applied in one place, including
// the single card that the member initialisers alone would not create.
VirtualBus::VirtualBus() { Reset(); }

// Old cards are destroyed before SetCardCount(1) builds a new one. Without the clear, card 0 would
// survive with whatever set-up and violations a caller had left on it.
void VirtualBus::Reset() {
    driver_present_ = true;
    driver_version_ = kDefaultDriverVersion;
    cards_.clear();
    handles_.clear();  // handle numbers go on counting, so a handle from before stays unknown
    registrations_.clear();
    trace_enabled_ = true;
    trace_.clear();
    clock_ = 0;
    // Card registration numbers are not restarted either, so a card handle from before the reset
    // cannot match a later registration.
    access_time_ = kDefaultAccessTime;
    SetCardCount(1);
}

// The bus's own destructor never runs, so the memory has to be given back here. Swapping with an
// empty temporary frees a vector's storage, whereas clear() would keep its capacity allocated.
void VirtualBus::Shutdown() {
    driver_present_ = false;
    std::vector<std::unique_ptr<VirtualCard>>().swap(cards_);
    std::vector<OpenHandle>().swap(handles_);
    std::vector<Registration>().swap(registrations_);
    trace_enabled_ = false;
    std::vector<TraceEntry>().swap(trace_);
}

void VirtualBus::SetCardCount(int count) {
    // Out-of-range counts are brought to the nearest limit instead of failing: -1 gives 0 cards,
    // 20 gives 8. Cards are added and removed at the end only, so a card's number stays equal to
    // its position, which FindCard and Decode rely on. Each card keeps a reference to clock_ and
    // so follows the bus's time without being told.
    count = std::clamp(count, 0, kMaxCards);
    while (int(cards_.size()) > count) cards_.pop_back();
    while (int(cards_.size()) < count) cards_.push_back(std::make_unique<VirtualCard>(int(cards_.size()), clock_));
    // Going from 3 cards to 1 drops the registrations of cards 1 and 2. If they stayed, a card
    // added later under the same number would have its ranges mapped without being registered.
    std::erase_if(registrations_, [count](const Registration& r) { return r.card >= count; });
}

VirtualCard& VirtualBus::Card(int index) {
    VirtualCard* card = FindCard(index);
    if (!card) throw std::out_of_range("no virtual card " + std::to_string(index));
    return *card;
}

// Cards are held by unique_ptr, so the pointer stays good when others are added; it dies when its
// own card is removed or the bus is reset or shut down.
VirtualCard* VirtualBus::FindCard(int index) {
    return index >= 0 && index < int(cards_.size()) ? cards_[std::size_t(index)].get() : nullptr;
}

VirtualCard* VirtualBus::CardAt(std::uint32_t bus, std::uint32_t slot, std::uint32_t function) {
    for (auto& card : cards_)
        if (card->Bus() == bus && card->Slot() == slot && card->Function() == function) return card.get();
    return nullptr;
}

// Presence is tested only here. Clearing the driver-present flag stops new handles, while those
// already open go on working until closed, reset or shut down.
DriverHandle VirtualBus::Open() {
    if (!driver_present_) return platform::kInvalidDriverHandle;
    const DriverHandle handle = next_handle_++;
    handles_.push_back({handle});
    return handle;
}

// Closing an unknown handle does nothing. Registrations are not tied to the driver handle and stay
// until UnregisterCard, a reset or the removal of their card.
void VirtualBus::Close(DriverHandle handle) {
    std::erase_if(handles_, [handle](const OpenHandle& open) { return open.value == handle; });
}

bool VirtualBus::IsOpen(DriverHandle handle) const {
    return std::any_of(handles_.begin(), handles_.end(), [handle](const OpenHandle& open) { return open.value == handle; });
}

// True means that the request was taken, not that it achieved anything: a scan that finds no card
// or a refused registration also returns true, and the caller must look in the record for the
// outcome.
bool VirtualBus::Request(DriverHandle handle, DriverRequest request, void* record, std::uint32_t size,
                         void* buffer) {
    if (!IsOpen(handle) || record == nullptr) return false;
    // The handlers read and write the record at fixed offsets without further checks, so the size
    // has to match the request exactly before any of them runs.
    if (size != rec::RecordSize(request)) return false;
    auto* r = static_cast<std::uint8_t*>(record);
    switch (request) {
        case DriverRequest::Version:
            Version(r);
            return true;
        case DriverRequest::PciScan:
            PciScan(r);
            return true;
        case DriverRequest::CardInfo:
            CardInfo(r);
            return true;
        case DriverRequest::RegisterCard:
            RegisterCard(r);
            return true;
        case DriverRequest::UnregisterCard:
            UnregisterCard(r);
            return true;
        case DriverRequest::ConfigRead:
            return ConfigRead(r, buffer);
        case DriverRequest::Transfer:
            return Transfer(r, buffer);
    }
    return false;
}

void VirtualBus::Version(std::uint8_t* record) { rec::Put32(record, rec::kVersionNumber, driver_version_); }

void VirtualBus::PciScan(std::uint8_t* record) {
    const bool ours = rec::Get32(record, rec::kScanVendor) == mv2840::kVendorId &&
                      rec::Get32(record, rec::kScanDevice) == mv2840::kDeviceId;
    // A scan for another vendor or device reports 0 found. The count is also held to the number of
    // locations the record has room for.
    const std::uint32_t found = ours ? std::min<std::uint32_t>(std::uint32_t(cards_.size()), rec::kMaxScanLocations) : 0;
    rec::Put32(record, rec::kScanCount, found);
    for (std::uint32_t i = 0; i < found; ++i) {
        const std::uint32_t at = rec::kScanLocations + i * rec::kLocationSize;
        rec::Put32(record, at, cards_[i]->Bus());
        rec::Put32(record, at + 4, cards_[i]->Slot());
        rec::Put32(record, at + 8, cards_[i]->Function());
    }
}

void VirtualBus::CardInfo(std::uint8_t* record) {
    std::uint8_t* description = record + rec::kCardInfoDescription;
    // Clearing first means that a location without a card comes back as a description with 0
    // items, which is how the caller learns that nothing is there.
    std::fill(description, description + rec::kDescriptionSize, std::uint8_t(0));
    VirtualCard* card = CardAt(rec::Get32(record, rec::kCardInfoBus), rec::Get32(record, rec::kCardInfoSlot),
                               rec::Get32(record, rec::kCardInfoFunction));
    if (!card) return;
    const int count = card->ResourceCount();
    rec::Put32(description, rec::kDescriptionCount, std::uint32_t(count));
    for (int k = 0; k < count; ++k) {
        const CardResource res = card->Resource(k);
        std::uint8_t* item = description + rec::kDescriptionItems + std::uint32_t(k) * rec::kItemSize;
        rec::Put32(item, rec::kItemKind, res.kind);
        if (res.kind == rec::kItemKindInterrupt) {
            rec::Put32(item, rec::kItemExclusive, 1);  // the card asks for its interrupt alone
            rec::Put32(item, rec::kItemKernelAddress, res.handle);
        } else {
            rec::Put32(item, rec::kItemBase, res.base);
            rec::Put32(item, rec::kItemLength, res.length);
        }
    }
}

void VirtualBus::RegisterCard(std::uint8_t* record) {
    // Handle 0 stands for failure, so it is written first and each early return leaves it in
    // place.
    rec::Put32(record, rec::kRegisterCardHandle, 0);
    const std::uint32_t count = std::min(rec::Get32(record, rec::kDescriptionCount), rec::kMaxItems);
    auto item_at = [record](std::uint32_t k) {
        return record + rec::kRegisterDescription + rec::kDescriptionItems + k * rec::kItemSize;
    };
    // The resource of a card that an item names by its base, or -1.
    auto resource_of = [](const VirtualCard& card, std::uint32_t kind, std::uint32_t base) {
        // Interrupt items are left out because they are not identified by a base address.
        for (int r = 0; r < card.ResourceCount(); ++r) {
            const CardResource res = card.Resource(r);
            if (res.kind == kind && res.kind != rec::kItemKindInterrupt && res.base == base) return r;
        }
        return -1;
    };

    // The card whose ranges every memory and I/O item of the description names.
    VirtualCard* card = nullptr;
    for (auto& candidate : cards_) {
        bool any = false, all = true;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t kind = rec::Get32(item_at(k), rec::kItemKind);
            if (kind != rec::kItemKindMemory && kind != rec::kItemKindIo) continue;
            any = true;
            if (resource_of(*candidate, kind, rec::Get32(item_at(k), rec::kItemBase)) < 0) all = false;
        }
        // Without the test of any, a description with no memory or I/O items would match the first
        // card, since nothing had contradicted it.
        if (any && all) {
            card = candidate.get();
            break;
        }
    }
    if (!card || card->registration_fails) return;

    Registration reg;
    reg.card = card->Index();
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint8_t* item = item_at(k);
        const std::uint32_t kind = rec::Get32(item, rec::kItemKind);
        // The answers go back into the caller's own items. The kernel address serves Transfer, the
        // user address ReadMapped and WriteMapped.
        if (kind == rec::kItemKindMemory) {
            const int resource = resource_of(*card, kind, rec::Get32(item, rec::kItemBase));
            rec::Put32(item, rec::kItemKernelAddress, KernelAddress(card->Index(), resource));
            rec::Put32(item, rec::kItemUserAddress, MappedAddress(card->Index(), resource));
        } else if (kind == rec::kItemKindInterrupt && card->interrupt_resource) {
            reg.interrupt = true;
            reg.interrupt_exclusive = rec::Get32(item, rec::kItemExclusive) != 0;
            rec::Put32(item, rec::kItemKernelAddress, card->InterruptHandle());
        }
    }
    reg.handle = next_card_handle_++;
    // From here on Decode lets accesses through to the card. A card may hold several
    // registrations, and its ranges stay mapped until the last one is gone.
    registrations_.push_back(reg);
    rec::Put32(record, rec::kRegisterCardHandle, reg.handle);
}

// An unknown handle removes nothing, and the request still succeeds.
void VirtualBus::UnregisterCard(std::uint8_t* record) {
    const std::uint32_t handle = rec::Get32(record, rec::kRegisterCardHandle);
    std::erase_if(registrations_, [handle](const Registration& r) { return r.handle == handle; });
}

bool VirtualBus::ConfigRead(std::uint8_t* record, void* buffer) {
    // The record names the caller's buffer by the low 32 bits of its address.
    if (!buffer || rec::Get32(record, rec::kConfigBuffer) != rec::AddressField(buffer)) return false;
    if (rec::Get32(record, rec::kConfigDirection) != 1) return true;  // configuration writes are not taken
    const std::uint32_t offset = rec::Get32(record, rec::kConfigOffset);
    // At most one dword is answered per request. Reading 2 bytes at offset 2 returns the upper
    // half of the first dword, the device number, low byte first. Configuration reads cost no card
    // time and leave no trace.
    const std::uint32_t bytes = std::min<std::uint32_t>(rec::Get32(record, rec::kConfigBytes), 4);
    VirtualCard* card = CardAt(rec::Get32(record, rec::kConfigBus), rec::Get32(record, rec::kConfigSlot),
                               rec::Get32(record, rec::kConfigFunction));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < bytes; ++i) out[i] = card ? card->ConfigByte(offset + i) : 0xFF;  // no device: all ones
    return true;
}

bool VirtualBus::Transfer(std::uint8_t* record, void* buffer) {
    if (!buffer || rec::Get32(record, rec::kTransferBuffer) != rec::AddressField(buffer)) return false;
    const std::uint32_t command = rec::Get32(record, rec::kTransferCommand);
    std::uint32_t unit = 0;
    bool memory = false, write = false;
    switch (command) {
        case rec::kIoReadByte: unit = 1; break;
        case rec::kIoReadWord: unit = 2; break;
        case rec::kIoReadDword: unit = 4; break;
        case rec::kIoWriteByte: unit = 1, write = true; break;
        case rec::kIoWriteWord: unit = 2, write = true; break;
        case rec::kIoWriteDword: unit = 4, write = true; break;
        case rec::kMemReadByte: unit = 1, memory = true; break;
        case rec::kMemReadWord: unit = 2, memory = true; break;
        case rec::kMemReadDword: unit = 4, memory = true; break;
        case rec::kMemWriteByte: unit = 1, memory = true, write = true; break;
        case rec::kMemWriteWord: unit = 2, memory = true, write = true; break;
        case rec::kMemWriteDword: unit = 4, memory = true, write = true; break;
        // An unknown command is refused before the buffer is touched.
        default: return false;
    }
    const std::uint32_t address = rec::Get32(record, rec::kTransferAddress);
    // The count is in units, so 3 words make 6 bytes. Each byte is its own access at the next
    // address: a dword read from a mapped range leaves 4 trace entries and takes 4000 ns at the
    // default access time.
    const std::uint32_t bytes = rec::Get32(record, rec::kTransferCount) * unit;
    auto* data = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < bytes; ++i) {
        if (!memory) {
            // The card has no I/O range: nothing answers on the I/O bus.
            if (!write) data[i] = 0xFF;
        } else {
            // A kernel transfer names the range by its kernel address.
            const Target t = Decode(address + i, kKernelBase);
            if (write) {
                if (t.card) AccessWrite(t, data[i]);
            } else {
                data[i] = t.card ? AccessRead(t) : 0xFF;
            }
        }
    }
    return true;
}

// Undoes MappedAddress or KernelAddress. For 0x91100005 with the kernel base the difference is
// 0x01100005: card 1, item 1, offset 5. Given the mapped base instead, the same address yields
// card number 81 and is rejected. Callers must test only the card, since the offset may be filled
// in even when nothing was found.
VirtualBus::Target VirtualBus::Decode(std::uint32_t address, std::uint32_t base) {
    Target t;
    if (address < base) return t;
    const std::uint32_t card_index = (address - base) / kMappedCardStride;
    if (card_index >= std::uint32_t(kMaxCards)) return t;
    const std::uint32_t within = (address - base) % kMappedCardStride;
    const int item = int(within / kMappedItemStride);
    t.offset = within % kMappedItemStride;
    VirtualCard* card = FindCard(int(card_index));
    if (!card || item >= card->ResourceCount()) return t;
    const CardResource res = card->Resource(item);
    if (res.kind != rec::kItemKindMemory || t.offset >= res.length) return t;
    const bool registered = std::any_of(registrations_.begin(), registrations_.end(),
                                        [&](const Registration& r) { return r.card == card->Index(); });
    if (!registered) return t;
    t.card = card;
    t.space = res.space;
    return t;
}

// Each access happens at the present card time and takes the access time.
std::uint8_t VirtualBus::AccessRead(const Target& t) {
    // The card is read before the clock moves, so the first access after a reset sees time 0 and
    // the second 1000 at the default. Time passes whether or not the trace is on.
    const std::uint8_t value = t.card->Read(t.space, t.offset);
    if (trace_enabled_) trace_.push_back({t.card->Index(), AccessKind::Read, t.space, t.offset, value});
    clock_ += access_time_;
    return value;
}

void VirtualBus::AccessWrite(const Target& t, std::uint8_t value) {
    t.card->Write(t.space, t.offset, value);
    if (trace_enabled_) trace_.push_back({t.card->Index(), AccessKind::Write, t.space, t.offset, value});
    clock_ += access_time_;
}

// An address that maps no registered range reads as a bus with nothing on it.
std::uint8_t VirtualBus::ReadMapped(std::uint32_t address) {
    const Target t = Decode(address);
    // An access that reaches no card takes no card time and is not traced.
    return t.card ? AccessRead(t) : 0xFF;
}

void VirtualBus::WriteMapped(std::uint32_t address, std::uint8_t value) {
    const Target t = Decode(address);
    if (t.card) AccessWrite(t, value);
}

namespace {

// The bus itself is never destroyed: an object torn down with the module (an engine that closes
// its card from its destructor) may still reach the driver after the bus would have gone. Only
// the bus's contents are released, when the module unloads or the process ends; from then on it
// answers as a bus without a driver.
alignas(VirtualBus) unsigned char bus_storage[sizeof(VirtualBus)];

struct ReleaseAtTeardown {
    // Creates the bus while the module loads, so that the destructor always has one to release.
    ReleaseAtTeardown() { Bus(); }
    ~ReleaseAtTeardown() { Bus().Shutdown(); }
} release_at_teardown;

}  // namespace

VirtualBus& Bus() {
    // The static is a plain pointer to an object placed in bus_storage, so no destructor is queued
    // for the bus at exit. The first call constructs it, whichever object makes that call.
    static VirtualBus* const bus = new (bus_storage) VirtualBus;
    return *bus;
}

}  // namespace sim

// Ties the platform layer to this bus: code asking for the active driver gets the same object that
// Bus() hands out, so settings made on one are seen through the other.
platform::KernelDriver& platform::ActiveKernelDriver() { return sim::Bus(); }
