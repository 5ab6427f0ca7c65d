// InPort and OutPort: a byte of the processor's I/O ports, through the ports layer of the
// platform (the machine's ports where the process may reach them, or the virtual card's).
#include <cstdint>

#include "export/ExportLayer.h"
#include "platform/Ports.h"

using namespace exportlayer;

extern "C" {

MV2840_API std::uint8_t MV2840_CALL InPort(std::uint16_t port) {
    return Value<std::uint8_t>([&](ROVAD50&) { return platform::ActivePorts().In(port); });
}

MV2840_API void MV2840_CALL OutPort(std::uint16_t port, std::uint8_t value) {
    Value<int>([&](ROVAD50&) {
        platform::ActivePorts().Out(port, value);
        return 0;
    });
}

}  // extern "C"
