// The driver check: is the kernel driver there, and which version is it.
#include "zovov50_lib.h"

namespace cardaccess {

bool QueryDriverVersion(std::uint32_t& version) {
    platform::KernelDriver& driver = platform::ActiveKernelDriver();
    const platform::DriverHandle handle = driver.Open();
    if (handle == platform::kInvalidDriverHandle) return false;
    std::uint8_t record[platform::rec::kVersionSize] = {};
    driver.Request(handle, platform::DriverRequest::Version, record, sizeof record, nullptr);
    version = platform::rec::Get32(record, platform::rec::kVersionNumber);
    driver.Close(handle);
    return true;
}

}  // namespace cardaccess
