// The virtual card's I/O port space: the ports back-end of the simulated library, 65536 bytes
// that InPort reads and OutPort writes, so that no test reaches the machine's ports.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Ports.h"

namespace sim {

class VirtualPorts final : public platform::PortSpace {
public:
    // A port nothing has written reads as an unclaimed port does: all bits set.
    static constexpr std::uint8_t kUnwritten = 0xFF;

    VirtualPorts() { Reset(); }
    void Reset() { bytes_.fill(kUnwritten); }

    std::uint8_t In(std::uint16_t port) override { return bytes_[port]; }
    void Out(std::uint16_t port, std::uint8_t value) override { bytes_[port] = value; }

private:
    std::array<std::uint8_t, 65536> bytes_;
};

// The one port space of the module, which ActivePorts returns.
VirtualPorts& Ports();

}  // namespace sim
