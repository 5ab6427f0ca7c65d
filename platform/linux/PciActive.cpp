// The hardware variant's back-end on Linux: the kernel's PCI subsystem at its usual place.
#include <new>

#include "PciBackend.h"

namespace {

// The back-end itself is never destroyed: an engine that closes its card while the module is torn
// down may still reach it. What it holds is released when the module unloads or the process ends;
// from then on it answers as a machine without a PCI subsystem.
alignas(platform::pci::PciBackend) unsigned char backend_storage[sizeof(platform::pci::PciBackend)];

platform::pci::PciBackend& Backend() {
    static platform::pci::PciBackend* const backend = new (backend_storage) platform::pci::PciBackend;
    return *backend;
}

struct ReleaseAtTeardown {
    ReleaseAtTeardown() { Backend(); }
    ~ReleaseAtTeardown() { Backend().Shutdown(); }
} release_at_teardown;

}  // namespace

platform::KernelDriver& platform::ActiveKernelDriver() { return Backend(); }
