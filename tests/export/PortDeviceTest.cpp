// The hardware variant's port back-end, driven over ordinary files in place of the kernel's
// port device, so that no test reaches a port of the machine.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mv2840.h"
#include "platform/Ports.h"

namespace {

namespace fs = std::filesystem;

class PortDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mv2840-ports-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stand-in port space of `size` bytes, byte i holding i & 0xFF.
    std::string PortFile(std::size_t size) {
        const fs::path p = dir_ / "port";
        std::ofstream out(p, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) out.put(char(i & 0xFF));
        return p.string();
    }
    std::vector<std::uint8_t> Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(PortDeviceTest, ReadsAndWritesTheByteAtThePortNumber) {
    const std::string path = PortFile(65536);
    auto ports = platform::OpenPortDevice(path);
    EXPECT_EQ(ports->In(0x0000), 0x00);
    EXPECT_EQ(ports->In(0x0378), 0x78);
    EXPECT_EQ(ports->In(0xFFFF), 0xFF);
    ports->Out(0x0378, 0xA5);
    ports->Out(0xFFFF, 0x00);
    EXPECT_EQ(ports->In(0x0378), 0xA5);
    const auto bytes = Contents(path);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes[0x0378], 0xA5);
    EXPECT_EQ(bytes[0x0377], 0x77);
    EXPECT_EQ(bytes[0xFFFF], 0x00);
}

// Without access every read gives the no-access byte and every write is dropped, quietly.
TEST_F(PortDeviceTest, WithoutAccessReadsNoAccessAndWritesNothing) {
    const std::string missing = (dir_ / "none").string();
    const std::string directory = dir_.string();
    const std::string short_file = PortFile(16);
    for (const std::string& path : {missing, directory}) {
        auto ports = platform::OpenPortDevice(path);
        EXPECT_EQ(ports->In(0x0000), platform::kNoPortAccess) << path;
        EXPECT_EQ(ports->In(0x0378), platform::kNoPortAccess) << path;
        ports->Out(0x0378, 0x12);
    }
    EXPECT_FALSE(fs::exists(missing)) << "a write creates no device";
    auto ports = platform::OpenPortDevice(short_file);
    EXPECT_EQ(ports->In(0x0005), 0x05);
    EXPECT_EQ(ports->In(0x0010), platform::kNoPortAccess) << "beyond the device";
    EXPECT_EQ(platform::kNoPortAccess, MV_PORT_NO_ACCESS);
}

}  // namespace
#endif
