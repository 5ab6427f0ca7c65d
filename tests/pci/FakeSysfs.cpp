// The fake PCI device tree.
#include "FakeSysfs.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fake {

// Plays the kernel's PCI folder with ordinary files, so that code which takes its sysfs path as a
// parameter can run against made-up cards. A test describes a card in a `Device`; `Add` writes it
// out below `root_`, and the other members then read, change or break those files by location and
// name. `Add` has to come first for a location, because it alone creates the device's folder. The
// object's only state is the path in `root_`, so the members are const even where they change the
// disk. `HeldUnder` looks at the process instead of the tree, and so counts whatever the code
// under test has left open or mapped.
Device Card(const std::string& location) {
    Device d;
    d.location = location;
    d.bars[0] = {true, 0xFEBF0000u, 0x100};
    d.bars[1] = {false, 0xE000u, 0x80};
    d.bars[4] = {true, 0xFEBE0000u, 0x1000};
    return d;
}

SysfsTree::SysfsTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mv2840-sysfs-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real path
    // afterwards. It makes the folder with mode 0700, hence the wider permissions set below.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directory(root_ + "/devices");
    // Other users may walk the tree (a process without rights is played by another user).
    std::filesystem::permissions(root_, std::filesystem::perms(0755));
}

SysfsTree::~SysfsTree() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing, which a
    // destructor must not do.
    std::filesystem::remove_all(root_, ignored);
}

namespace {
void Put(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // the call returns.
    std::ofstream(path, std::ios::binary) << text;
}
// `digits` counts the hex digits without the 0x: Hex(0x100, 16) gives 0x0000000000000100. A longer
// value is not cut.
std::string Hex(std::uint64_t v, int digits) {
    char s[32];
    std::snprintf(s, sizeof s, "0x%0*llx", digits, static_cast<unsigned long long>(v));
    return s;
}
}  // namespace

void SysfsTree::Add(const Device& d) const {
    const std::string dir = root_ + "/devices/" + d.location;
    std::filesystem::create_directory(dir);
    Put(dir + "/vendor", Hex(d.vendor, 4) + "\n");
    Put(dir + "/device", Hex(d.device, 4) + "\n");
    Put(dir + "/class", Hex(d.device_class, 6) + "\n");
    Put(dir + "/irq", std::to_string(d.irq) + "\n");
    Put(dir + "/enable", d.enabled ? "1\n" : "0\n");

    // The resource list: start, end and flags per line, six registers, the ROM and the bridge
    // windows; the flags tell memory from I/O as the kernel's do.
    std::string resources;
    std::vector<std::uint8_t> config(256, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        // Configuration space is little-endian: 0x284010B5 is stored as B5 10 40 28.
        for (int i = 0; i < 4; ++i) config[at + i] = std::uint8_t(v >> (8 * i));
    };
    put32(0, std::uint32_t(d.device) << 16 | d.vendor);
    // The class code takes the upper three bytes of this word and the revision the lowest, which
    // stays 0: 0x118000 becomes 0x11800000.
    put32(8, d.device_class << 8);
    for (int b = 0; b < 6; ++b) {
        const Bar& bar = d.bars[b];
        if (bar.size == 0) {
            // An unused register still gets its line, since a line's position in the list is what
            // tells its register number.
            resources += Hex(0, 16) + " " + Hex(0, 16) + " " + Hex(0, 16) + "\n";
        } else {
            // The end address is inclusive: 0x100 bytes from 0xFEBF0000 end at 0xFEBF00FF.
            resources += Hex(bar.start, 16) + " " + Hex(bar.start + bar.size - 1, 16) + " " +
                         Hex(bar.memory ? 0x40200 : 0x40101, 16) + "\n";
            // The stand-in of the resource file: as long as the range, all zero.
            std::ofstream(dir + "/resource" + std::to_string(b), std::ios::binary)
                << std::string(std::size_t(bar.size), '\0');
        }
        // Bit 0 marks an I/O range, so the one at 0xE000 is reported as 0xE001. Registers given by
        // the test are written unchanged, even where they contradict the resource list.
        const std::uint32_t reported =
            d.config_bars_given ? d.config_bars[b] : bar.size == 0 ? 0 : std::uint32_t(bar.start) | (bar.memory ? 0 : 1);
        put32(0x10 + 4 * std::size_t(b), reported);
    }
    for (int i = 0; i < 7; ++i) resources += Hex(0, 16) + " " + Hex(0, 16) + " " + Hex(0, 16) + "\n";
    Put(dir + "/resource", resources);
    Write(d.location, "config", config);
}

std::string SysfsTree::File(const std::string& location, const std::string& name) const {
    return root_ + "/devices/" + location + "/" + name;
}

std::vector<std::uint8_t> SysfsTree::Read(const std::string& location, const std::string& name) const {
    // A file that is not there reads as an empty vector, not as an error.
    std::ifstream in(File(location, name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string SysfsTree::Text(const std::string& location, const std::string& name) const {
    const std::vector<std::uint8_t> bytes = Read(location, name);
    return {bytes.begin(), bytes.end()};
}

void SysfsTree::Write(const std::string& location, const std::string& name,
                      const std::vector<std::uint8_t>& bytes) const {
    // Opening for output truncates, so the file ends up exactly as long as `bytes`; tests use this
    // to shorten a resource file.
    std::ofstream(File(location, name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void SysfsTree::Poke(const std::string& location, const std::string& name, std::size_t offset,
                     std::uint8_t value) const {
    std::vector<std::uint8_t> bytes = Read(location, name);
    // `at` throws for an offset past the end, so a poke cannot lengthen the file.
    bytes.at(offset) = value;
    Write(location, name, bytes);
}

void SysfsTree::ReplaceByFolder(const std::string& location, const std::string& name) const {
    std::filesystem::remove(File(location, name));
    std::filesystem::create_directory(File(location, name));
}

// Descriptors and mappings are counted apart because a mapping outlives the close of the
// descriptor it was made from.
Held HeldUnder(const std::string& path) {
    Held held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        // Descriptors whose link can no longer be read are skipped.
        if (!error && target.string().rfind(path, 0) == 0) ++held.files;
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(path) != std::string::npos) ++held.mappings;
    return held;
}

}  // namespace fake
