// The virtual PCI bus and kernel driver: the back-end of the simulated library. It answers the
// driver's requests for the virtual cards on it, maps their memory ranges, keeps the trace of
// every access to their address spaces and the card time those accesses take.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/KernelDriver.h"
#include "sim/VirtualCard.h"

namespace sim {

enum class AccessKind : std::int32_t { Read = 0, Write = 1 };

// One access to a card's address space.
struct TraceEntry {
    int card = 0;
    AccessKind kind = AccessKind::Read;
    int space = 0;             // 0: registers, 4: data ports
    std::uint32_t offset = 0;  // the register number in space 0
    std::uint8_t value = 0;    // the value written, or the value returned
};

// One registration the driver holds.
struct Registration {
    std::uint32_t handle = 0;            // the card handle the driver returned
    int card = 0;
    bool interrupt = false;              // the interrupt item was registered
    bool interrupt_exclusive = false;    // ... and asked for exclusive use
};

class VirtualBus final : public platform::KernelDriver {
public:
    static constexpr int kMaxCards = 8;
    static constexpr std::uint32_t kDefaultDriverVersion = 1100;
    static constexpr std::uint32_t kDefaultAccessTime = 1000;  // nanoseconds per access

    // Mapped addresses of the cards' memory ranges: the driver hands out a user address (the
    // mapping into the process, reached by direct reads and writes) and a different kernel
    // address (reached only through the driver's transfer requests). Either one used the other
    // way reads as a bus with nothing on it.
    static constexpr std::uint32_t kMappedBase = 0x40000000u;
    static constexpr std::uint32_t kKernelBase = 0x90000000u;
    static constexpr std::uint32_t kMappedCardStride = 0x01000000u;
    static constexpr std::uint32_t kMappedItemStride = 0x00100000u;
    static std::uint32_t MappedAddress(int card, int item) {
        return kMappedBase + std::uint32_t(card) * kMappedCardStride + std::uint32_t(item) * kMappedItemStride;
    }
    static std::uint32_t KernelAddress(int card, int item) {
        return MappedAddress(card, item) - kMappedBase + kKernelBase;
    }

    VirtualBus();

    // Back to the defaults: a present driver of version 1100, one default card, no handle open,
    // no card registered, the trace on and empty, card time 0, 1000 ns per access.
    void Reset();

    // Lets go of every card, handle, registration and trace entry; afterwards the bus answers
    // as one without a driver until the next Reset. Runs when the module is torn down.
    void Shutdown();

    void SetDriverPresent(bool present) { driver_present_ = present; }
    bool DriverPresent() const { return driver_present_; }
    void SetDriverVersion(std::uint32_t version) { driver_version_ = version; }
    std::uint32_t DriverVersion() const { return driver_version_; }

    // 0 to kMaxCards cards; new ones get the default set-up, removed ones lose their registrations.
    void SetCardCount(int count);
    int CardCount() const { return int(cards_.size()); }
    // The card with this number; std::out_of_range when there is none.
    VirtualCard& Card(int index);
    // The card with this number, or null.
    VirtualCard* FindCard(int index);

    int RegisteredCards() const { return int(registrations_.size()); }
    int OpenHandles() const { return int(handles_.size()); }
    const std::vector<Registration>& Registrations() const { return registrations_; }

    void SetTraceEnabled(bool on) { trace_enabled_ = on; }
    bool TraceEnabled() const { return trace_enabled_; }
    void ClearTrace() { trace_.clear(); }
    const std::vector<TraceEntry>& Trace() const { return trace_; }

    // Card time in nanoseconds since the reset; each access to a card's space takes AccessTime.
    std::uint64_t Now() const { return clock_; }
    void SetAccessTime(std::uint32_t nanoseconds) { access_time_ = nanoseconds; }
    std::uint32_t AccessTime() const { return access_time_; }

    // platform::KernelDriver
    platform::DriverHandle Open() override;
    void Close(platform::DriverHandle handle) override;
    bool Request(platform::DriverHandle handle, platform::DriverRequest request, void* record,
                 std::uint32_t size, void* buffer) override;
    std::uint8_t ReadMapped(std::uint32_t address) override;
    void WriteMapped(std::uint32_t address, std::uint8_t value) override;

private:
    struct Target {
        VirtualCard* card = nullptr;
        int space = 0;
        std::uint32_t offset = 0;
    };
    // The card space behind a mapped address; no card while the card is not registered.
    Target Decode(std::uint32_t address, std::uint32_t base = kMappedBase);
    std::uint8_t AccessRead(const Target& target);
    void AccessWrite(const Target& target, std::uint8_t value);
    VirtualCard* CardAt(std::uint32_t bus, std::uint32_t slot, std::uint32_t function);

    void Version(std::uint8_t* record);
    void PciScan(std::uint8_t* record);
    void CardInfo(std::uint8_t* record);
    void RegisterCard(std::uint8_t* record);
    void UnregisterCard(std::uint8_t* record);
    bool ConfigRead(std::uint8_t* record, void* buffer);
    bool Transfer(std::uint8_t* record, void* buffer);

    bool driver_present_ = true;
    std::uint32_t driver_version_ = kDefaultDriverVersion;
    std::vector<std::unique_ptr<VirtualCard>> cards_;
    // Kept in a type of our own, so that no container code over plain integers is emitted with
    // default visibility and exported from the library.
    struct OpenHandle {
        platform::DriverHandle value;
    };
    std::vector<OpenHandle> handles_;
    bool IsOpen(platform::DriverHandle handle) const;
    platform::DriverHandle next_handle_ = 0x5100;
    std::vector<Registration> registrations_;
    std::uint32_t next_card_handle_ = 0x28400001u;
    bool trace_enabled_ = true;
    std::vector<TraceEntry> trace_;
    std::uint64_t clock_ = 0;
    std::uint32_t access_time_ = kDefaultAccessTime;
};

// The one virtual bus of the module, which ActiveKernelDriver returns. It stays usable while the
// module's other objects are destroyed.
VirtualBus& Bus();

}  // namespace sim
