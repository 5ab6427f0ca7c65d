// The kernel-driver back-end for real cards on Linux: the kernel's PCI subsystem as sysfs shows
// it, read through pciutils' libpci, with no kernel module of our own.
//
// The requests and records are those of the kernel-driver layer:
// - a PCI scan lists the devices with the vendor and device ID asked for, sorted by location;
//   the bus field of a location carries the PCI domain above the bus number (domain << 8 | bus);
// - card information describes the device's memory and I/O ranges in the order of its base
//   address registers, with the bases and lengths of its resource file, and its interrupt line
//   when it has one (the line number is the interrupt handle);
// - registering a card takes an exclusive lock on its configuration file, enables the device when
//   it is not enabled, maps each memory range (the device's resource file, uncached) and opens each
//   I/O range for transfers; the user and kernel address of a memory range is a 32-bit address of
//   this back-end's own that ReadMapped, WriteMapped and the transfers decode;
// - unregistering unmaps, closes, disables the device again if registering enabled it, and unlocks.
// The lock is an flock() on an open file of its own, so a second registration of the same card is
// refused whether it comes from another process or from this one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KernelDriver.h"

namespace platform::pci {

// The version number the version query reports.
inline constexpr std::uint32_t kBackendVersion = 1000;
// Where the kernel shows its PCI devices.
inline constexpr const char* kSysfsPciPath = "/sys/bus/pci";

// One matching card as the listing shows it.
struct ListedResource {
    int bar = 0;
    bool memory = false;
    std::uint64_t base = 0;
    std::uint64_t length = 0;
};
struct ListedCard {
    std::string location;          // domain:bus:slot.function, as lspci shows it
    std::string kernel_driver;     // the kernel driver bound to the device, empty when none
    std::vector<ListedResource> resources;
    int irq = 0;
    bool can_open = false;         // this process registered the card (and released it again)
    std::string why_not;           // why it could not, when it could not
};
struct Listing {
    bool bus_readable = false;     // the PCI subsystem could be read
    std::string reason;            // why not, when not
    std::vector<ListedCard> cards;
};

class PciBackend final : public KernelDriver {
public:
    // `sysfs_path` is the folder that holds the `devices` folder of the PCI bus.
    explicit PciBackend(std::string sysfs_path = kSysfsPciPath);
    ~PciBackend() override;
    PciBackend(const PciBackend&) = delete;
    PciBackend& operator=(const PciBackend&) = delete;

    const std::string& SysfsPath() const { return sysfs_path_; }

    // Why the last Open or card registration failed, for the user; empty after a success.
    const std::string& LastReason() const { return reason_; }

    // The cards with these IDs, and whether this process can register each of them: each is
    // registered and released again, which leaves it as it was found.
    Listing List(std::uint32_t vendor_id, std::uint32_t device_id);

    // Releases every registration and open handle; from then on the back-end answers as one
    // without a PCI subsystem. Runs when the module is torn down.
    void Shutdown();

    DriverHandle Open() override;
    void Close(DriverHandle handle) override;
    bool Request(DriverHandle handle, DriverRequest request, void* record, std::uint32_t size,
                 void* buffer) override;
    std::uint8_t ReadMapped(std::uint32_t address) override;
    void WriteMapped(std::uint32_t address, std::uint8_t value) override;

private:
    struct Session;
    struct Claim;
    struct Window;

    Session* FindSession(DriverHandle handle);
    void PciScan(Session& session, std::uint8_t* record);
    void CardInfo(Session& session, std::uint8_t* record);
    void RegisterCard(Session& session, std::uint8_t* record);
    void UnregisterCard(std::uint8_t* record);
    bool ConfigRead(Session& session, std::uint8_t* record, void* buffer);
    bool Transfer(std::uint8_t* record, void* buffer);
    void Release(Claim& claim);
    const Window* WindowAt(std::uint32_t address, std::uint32_t bytes) const;
    std::uint32_t AllocateAddress(std::uint32_t length, const std::vector<Window>& pending) const;

    std::string sysfs_path_;
    std::string reason_;
    bool shut_down_ = false;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<std::unique_ptr<Claim>> claims_;
    DriverHandle next_handle_ = 0x2840;
    std::uint32_t next_card_handle_ = 1;
};

// The cards with these IDs on the bus under `sysfs_path`, and whether this process can register
// each of them: each is registered and released again, which leaves it as it was found.
Listing ListCards(const std::string& sysfs_path, std::uint32_t vendor_id, std::uint32_t device_id);

}  // namespace platform::pci
