// The hardware back-end on systems without a PCI driver for the card: the device never opens.
#include "KernelDriver.h"

namespace platform {
namespace {

class NoDriverBackend final : public KernelDriver {
public:
    DriverHandle Open() override { return kInvalidDriverHandle; }
    void Close(DriverHandle) override {}
    bool Request(DriverHandle, DriverRequest, void*, std::uint32_t, void*) override { return false; }
    std::uint8_t ReadMapped(std::uint32_t) override { return 0; }
    void WriteMapped(std::uint32_t, std::uint8_t) override {}
};

}  // namespace

KernelDriver& ActiveKernelDriver() {
    static NoDriverBackend backend;
    return backend;
}

}  // namespace platform
