// The hardware variant's ports: the kernel's port device. A process without access to it reads
// kNoPortAccess from every port and writes nothing. Windows has no such device: there every
// access fails so until a port driver back-end takes this one's place.
#include "platform/Ports.h"

namespace platform {

PortSpace& ActivePorts() {
    static const std::unique_ptr<PortSpace> ports = OpenPortDevice("/dev/port");
    return *ports;
}

}  // namespace platform
