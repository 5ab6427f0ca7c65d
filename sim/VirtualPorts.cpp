// The simulated library's ports back-end.
#include "sim/VirtualPorts.h"

namespace sim {

VirtualPorts& Ports() {
    static VirtualPorts ports;
    return ports;
}

}  // namespace sim

namespace platform {

PortSpace& ActivePorts() { return sim::Ports(); }

}  // namespace platform
