// A PCI device tree as sysfs shows it, built in a temporary folder: per device its identity,
// class, interrupt line, resource list, configuration space and enable files, and regular files
// standing in for the resource files, which map and read like the real ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct Bar {
    bool memory = true;
    std::uint64_t start = 0;
    std::uint64_t size = 0;  // 0: the register is not used
};

struct Device {
    std::string location = "0000:01:00.0";
    std::uint16_t vendor = 0x10B5;
    std::uint16_t device = 0x2840;
    std::uint32_t device_class = 0x118000;
    int irq = 0;
    bool enabled = false;
    std::array<Bar, 6> bars{};
    // The base address registers as the configuration space reports them; by default each
    // resource's start with its I/O bit.
    std::array<std::uint32_t, 6> config_bars{};
    bool config_bars_given = false;
};

// The MV2840 as these tests see it: registers in a memory range (BAR 0), a small I/O range
// (BAR 1) and the data ports in a second memory range (BAR 4).
Device Card(const std::string& location = "0000:01:00.0");

class SysfsTree {
public:
    SysfsTree();
    ~SysfsTree();
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    // The folder that holds `devices`.
    const std::string& Path() const { return root_; }
    void Add(const Device& device) const;

    std::string File(const std::string& location, const std::string& name) const;
    std::vector<std::uint8_t> Read(const std::string& location, const std::string& name) const;
    void Write(const std::string& location, const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void Poke(const std::string& location, const std::string& name, std::size_t offset, std::uint8_t value) const;
    std::string Text(const std::string& location, const std::string& name) const;
    // Puts a folder where the file was, which nobody (root included) can read as a file.
    void ReplaceByFolder(const std::string& location, const std::string& name) const;

private:
    std::string root_;
};

// What the process holds of a tree: its open files and its mappings of files under `path`.
struct Held {
    int files = 0;
    int mappings = 0;
    bool operator==(const Held&) const = default;
};
Held HeldUnder(const std::string& path);

}  // namespace fake
