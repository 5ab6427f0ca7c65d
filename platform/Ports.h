// The processor's I/O ports behind InPort and OutPort: an interface with one back-end per variant
// of the library, as the kernel-driver layer has. The hardware variant reaches the machine's
// ports where the process has been granted them; the simulated variant reaches a port space of
// the virtual card.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What a read returns from a port the process may not reach.
inline constexpr std::uint8_t kNoPortAccess = 0xFF;

class PortSpace {
public:
    virtual ~PortSpace() = default;
    virtual std::uint8_t In(std::uint16_t port) = 0;
    virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

// The ports through a port device at `path`, a byte per offset (on Linux the kernel's /dev/port,
// which takes CAP_SYS_RAWIO to open). The device is opened at the first access, for reading and
// writing, else for reading only; where it cannot be opened, or an access fails, a read returns
// kNoPortAccess and a write does nothing. Where the system has no such device, every access
// fails so.
std::unique_ptr<PortSpace> OpenPortDevice(std::string path);

// The back-end this build of the library talks to. Each variant links exactly one definition.
PortSpace& ActivePorts();

}  // namespace platform
