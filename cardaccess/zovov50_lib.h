// The card access library: finding, opening, registering and closing the card, and single-byte
// access to its address spaces, over the kernel-driver layer.
#pragma once

#include <cstdint>
#include <string>

#include "KernelDriver.h"

namespace cardaccess {

inline constexpr int kNumSpaces = 7;  // six base address registers and the expansion ROM
// The lowest driver version the card routines work with.
inline constexpr std::uint32_t kMinDriverVersion = 432;

struct TSpace {
    std::uint32_t ItemIndex = 0;  // resource item of the registration that provides the space
    bool IsMemory = false;
    bool Present = false;
};

// Everything about one open card.
struct TCardHandle {
    platform::DriverHandle DriverHandle = platform::kInvalidDriverHandle;
    bool UseInterrupts = false;
    std::uint32_t InterruptHandle = 0;
    std::uint32_t Bus = 0, Slot = 0, Function = 0;
    TSpace Spaces[kNumSpaces];
    std::uint8_t Registration[platform::rec::kRegisterSize] = {};
};

enum class TransferSize { Byte, Word, Dword };
enum class TransferDirection { Read, Write };

// The text of the last failure of CountCards or OpenCard; empty after a success.
const std::string& LastCardError();

// Number of cards with these IDs; 0 on any failure (the reason is in LastCardError).
std::uint32_t CountCards(std::uint32_t vendor_id, std::uint32_t device_id);

// Opens, registers and maps the card with the given index (from 0) among the matching cards.
// On success `handle` refers to a new TCardHandle; on failure it is null, everything that was
// taken is released and LastCardError says why.
bool OpenCard(TCardHandle*& handle, std::uint32_t vendor_id, std::uint32_t device_id,
              bool use_interrupts, std::uint32_t card_index);

// Unregisters the card, closes the driver device and frees the handle. A null handle is ignored.
void CloseCard(TCardHandle* handle);

// Space numbers outside 0 to 6 are treated as spaces that are not present.
bool SpacePresent(const TCardHandle* handle, int space);

// A byte of an address space: a memory space directly through its mapping, an I/O space through
// a kernel transfer. A space that is not present reads 0; an access beyond the length of the
// space's resource reads 0 and writes nothing.
std::uint8_t ReadSpaceByte(TCardHandle* handle, int space, std::uint32_t offset);
void WriteSpaceByte(TCardHandle* handle, int space, std::uint32_t offset, std::uint8_t value);

std::uint8_t ReadRegisterByte(TCardHandle* handle, std::uint8_t reg);
void WriteRegisterByte(TCardHandle* handle, std::uint8_t reg, std::uint8_t value);

void KernelTransfer(TCardHandle* handle, int space, std::uint32_t offset, TransferSize size,
                    std::uint32_t count, void* buffer, TransferDirection direction);

std::uint32_t ReadConfigDword(TCardHandle* handle, std::uint32_t offset);

// The driver check of the bring-up: opens the driver's device, asks its version and closes the
// device again. Returns false, keeping nothing open, when the device cannot be opened.
bool QueryDriverVersion(std::uint32_t& version);

// Matches the registered resources to the base address registers; true when at least one space
// was found.
bool FindAddressSpaces(TCardHandle* handle);

}  // namespace cardaccess
