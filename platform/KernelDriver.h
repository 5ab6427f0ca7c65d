// The kernel-driver interface: device handles, the requests and their fixed-layout records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// An open handle on the driver's device; kInvalidDriverHandle when the device could not be opened.
using DriverHandle = std::intptr_t;
inline constexpr DriverHandle kInvalidDriverHandle = -1;

// The device-control requests of the driver. The codes are ours; each request passes one record
// of the size given below, which the driver reads its input from and writes its results into.
enum class DriverRequest : std::uint32_t {
    Version = 0x9D00,
    PciScan,
    CardInfo,
    RegisterCard,
    UnregisterCard,
    ConfigRead,
    Transfer,
};

// Byte offsets and sizes of the records. All fields are 32-bit little-endian.
namespace rec {
inline constexpr std::uint32_t kVersionSize = 104;
inline constexpr std::uint32_t kVersionNumber = 0;

inline constexpr std::uint32_t kItemSize = 28;
inline constexpr std::uint32_t kItemKind = 0;
inline constexpr std::uint32_t kItemExclusive = 4;
inline constexpr std::uint32_t kItemBase = 8;
inline constexpr std::uint32_t kItemLength = 12;
inline constexpr std::uint32_t kItemKernelAddress = 16;  // interrupt: the interrupt handle
inline constexpr std::uint32_t kItemUserAddress = 20;
inline constexpr std::uint32_t kItemKindNone = 0;
inline constexpr std::uint32_t kItemKindInterrupt = 1;
inline constexpr std::uint32_t kItemKindMemory = 2;
inline constexpr std::uint32_t kItemKindIo = 3;

inline constexpr std::uint32_t kMaxItems = 20;
inline constexpr std::uint32_t kDescriptionSize = 4 + kMaxItems * kItemSize;  // 564
inline constexpr std::uint32_t kDescriptionCount = 0;
inline constexpr std::uint32_t kDescriptionItems = 4;

inline constexpr std::uint32_t kScanSize = 612;
inline constexpr std::uint32_t kScanVendor = 0;
inline constexpr std::uint32_t kScanDevice = 4;
inline constexpr std::uint32_t kScanCount = 8;
inline constexpr std::uint32_t kScanLocations = 252;
inline constexpr std::uint32_t kLocationSize = 12;  // bus, slot, function
inline constexpr std::uint32_t kMaxScanLocations = 30;

inline constexpr std::uint32_t kCardInfoSize = 576;
inline constexpr std::uint32_t kCardInfoBus = 0;
inline constexpr std::uint32_t kCardInfoSlot = 4;
inline constexpr std::uint32_t kCardInfoFunction = 8;
inline constexpr std::uint32_t kCardInfoDescription = 12;

inline constexpr std::uint32_t kRegisterSize = 708;
inline constexpr std::uint32_t kRegisterDescription = 0;
inline constexpr std::uint32_t kRegisterOptions = 564;
inline constexpr std::uint32_t kRegisterCardHandle = 568;

inline constexpr std::uint32_t kConfigSize = 32;
inline constexpr std::uint32_t kConfigBus = 0;
inline constexpr std::uint32_t kConfigSlot = 4;
inline constexpr std::uint32_t kConfigFunction = 8;
inline constexpr std::uint32_t kConfigBuffer = 12;
inline constexpr std::uint32_t kConfigOffset = 16;
inline constexpr std::uint32_t kConfigBytes = 20;
inline constexpr std::uint32_t kConfigDirection = 24;  // 1: read

inline constexpr std::uint32_t kTransferSize = 24;
inline constexpr std::uint32_t kTransferCommand = 0;
inline constexpr std::uint32_t kTransferAddress = 4;
inline constexpr std::uint32_t kTransferCount = 8;
inline constexpr std::uint32_t kTransferUnit = 12;
inline constexpr std::uint32_t kTransferFlags = 16;
inline constexpr std::uint32_t kTransferBuffer = 20;

// Transfer commands: I/O space and memory space.
inline constexpr std::uint32_t kIoReadByte = 20, kIoReadWord = 21, kIoReadDword = 22;
inline constexpr std::uint32_t kIoWriteByte = 23, kIoWriteWord = 24, kIoWriteDword = 25;
inline constexpr std::uint32_t kMemReadByte = 40, kMemReadWord = 41, kMemReadDword = 42;
inline constexpr std::uint32_t kMemWriteByte = 43, kMemWriteWord = 44, kMemWriteDword = 45;

inline std::uint32_t Get32(const void* record, std::uint32_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(record) + offset;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void Put32(void* record, std::uint32_t offset, std::uint32_t value) {
    auto* p = static_cast<std::uint8_t*>(record) + offset;
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
    p[2] = std::uint8_t(value >> 16);
    p[3] = std::uint8_t(value >> 24);
}
// The low 32 bits of a caller buffer's address, as the address fields of the records carry it.
inline std::uint32_t AddressField(const void* buffer) {
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(buffer));
}

// The size of the one record each request passes; 0 for a code that is no request.
constexpr std::uint32_t RecordSize(DriverRequest request) {
    switch (request) {
        case DriverRequest::Version: return kVersionSize;
        case DriverRequest::PciScan: return kScanSize;
        case DriverRequest::CardInfo: return kCardInfoSize;
        case DriverRequest::RegisterCard:
        case DriverRequest::UnregisterCard: return kRegisterSize;
        case DriverRequest::ConfigRead: return kConfigSize;
        case DriverRequest::Transfer: return kTransferSize;
    }
    return 0;
}
}  // namespace rec

// One back-end of the kernel-driver layer: the real driver, a stand-in that reports that no
// driver is present, or the virtual card.
class KernelDriver {
public:
    virtual ~KernelDriver() = default;

    // Opens the driver's device; kInvalidDriverHandle when there is no driver.
    virtual DriverHandle Open() = 0;
    virtual void Close(DriverHandle handle) = 0;

    // One device-control request. `record` is read and written in place. Where the record names
    // a caller buffer by address (configuration read, transfer), `buffer` is that buffer: the
    // address fields are 32 bits wide, so the pointer itself travels beside the record. The
    // result tells whether the request reached the driver; callers judge the request by the
    // record fields it returns.
    virtual bool Request(DriverHandle handle, DriverRequest request, void* record,
                         std::uint32_t size, void* buffer) = 0;

    // A byte of a registered memory range, at the user address that the registration filled in
    // plus an offset. A real driver's mapping is read and written directly; the virtual card
    // answers the access itself.
    virtual std::uint8_t ReadMapped(std::uint32_t address) = 0;
    virtual void WriteMapped(std::uint32_t address, std::uint8_t value) = 0;
};

// The back-end this build of the library talks to. Each variant of the library links exactly one
// definition: the hardware back-end or the virtual card.
KernelDriver& ActiveKernelDriver();

}  // namespace platform
