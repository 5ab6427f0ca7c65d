// A fake device tree per test, with the PCI back-end over it as the active kernel driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "zovov50_lib.h"
#include "PciBackend.h"
#include "CardRegisters.h"
#include "FakeSysfs.h"

namespace pcitest {

// The back-end that ActiveKernelDriver() returns in this test program.
void Install(platform::pci::PciBackend* backend);

inline constexpr std::uint32_t kVendor = mv2840::kVendorId;
inline constexpr std::uint32_t kDevice = mv2840::kDeviceId;

class PciTest : public ::testing::Test {
protected:
    void SetUp() override { UseTree(tree_.Path()); }
    void TearDown() override {
        backend_.reset();
        Install(nullptr);
    }
    // A fresh back-end over the folder at `path`.
    void UseTree(const std::string& path) {
        backend_ = std::make_unique<platform::pci::PciBackend>(path);
        Install(backend_.get());
    }
    fake::Held Held() const { return fake::HeldUnder(tree_.Path()); }

    fake::SysfsTree tree_;
    std::unique_ptr<platform::pci::PciBackend> backend_;
};

}  // namespace pcitest
