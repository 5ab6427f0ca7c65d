// The card routines over the PCI back-end, on a fake device tree.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "PciFixture.h"

namespace rec = platform::rec;
using cardaccess::TCardHandle;
using namespace pcitest;

namespace pcitest {
namespace {
platform::pci::PciBackend* g_installed = nullptr;
}
void Install(platform::pci::PciBackend* backend) { g_installed = backend; }
}  // namespace pcitest

platform::KernelDriver& platform::ActiveKernelDriver() {
    static platform::pci::PciBackend nothing("/nonexistent");
    return g_installed ? *static_cast<platform::KernelDriver*>(g_installed) : nothing;
}

namespace {

TCardHandle* Open(std::uint32_t index = 0, bool interrupts = false) {
    TCardHandle* card = nullptr;
    const bool opened = cardaccess::OpenCard(card, kVendor, kDevice, interrupts, index);
    EXPECT_EQ(opened, card != nullptr);
    return card;
}

// Runs `f` in a child process and hands back its exit status and what it wrote to the pipe.
std::pair<int, std::string> InChild(const std::function<int(int out)>& f) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::_exit(f(pipe_fds[1]));
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A child's attempt to open the first card: exit 0 when it opened, 1 when not, with the text.
int OpenInChild(int out) {
    TCardHandle* card = nullptr;
    const bool opened = cardaccess::OpenCard(card, kVendor, kDevice, false, 0);
    const std::string& text = cardaccess::LastCardError();
    if (::write(out, text.data(), text.size()) < 0) return 2;
    cardaccess::CloseCard(card);
    return opened ? 0 : 1;
}

class CardRoutines : public PciTest {};

// Only the card's vendor and device ID count; the scan lists the cards in bus order.
TEST_F(CardRoutines, CountsAndOpensTheMatchingCardsOnly) {
    tree_.Add(fake::Card("0000:05:00.0"));
    fake::Device other_vendor = fake::Card("0000:02:00.0");
    other_vendor.vendor = 0x8086;
    fake::Device other_device = fake::Card("0000:03:00.0");
    other_device.device = 0x9050;
    other_device.bars[0].start = 0xFE000000u;  // their ranges must not be mistaken for a card's
    tree_.Add(other_vendor);
    tree_.Add(other_device);
    tree_.Add(fake::Card("0000:01:00.0"));

    EXPECT_EQ(cardaccess::CountCards(kVendor, kDevice), 2u);
    EXPECT_EQ(cardaccess::LastCardError(), "");
    EXPECT_EQ(cardaccess::CountCards(0x8086, kDevice), 1u);

    TCardHandle* first = Open(0);
    TCardHandle* second = Open(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Bus, 1u);
    EXPECT_EQ(second->Bus, 5u);
    EXPECT_EQ(second->Slot, 0u);
    EXPECT_EQ(second->Function, 0u);
    EXPECT_EQ(Open(2), nullptr);
    EXPECT_EQ(cardaccess::LastCardError(), "Card out of range of available cards");
    cardaccess::CloseCard(first);
    cardaccess::CloseCard(second);
    EXPECT_EQ(Held(), fake::Held{});
}

TEST_F(CardRoutines, NoMatchingCard) {
    fake::Device other = fake::Card();
    other.device = 0x2841;
    tree_.Add(other);
    EXPECT_EQ(cardaccess::CountCards(kVendor, kDevice), 0u);
    EXPECT_EQ(cardaccess::LastCardError(), "no cards found");
    EXPECT_EQ(Open(0), nullptr);
    EXPECT_EQ(cardaccess::LastCardError(), "Could not find PCI card");
    EXPECT_EQ(Held(), fake::Held{});
}

// The version query answers this back-end's own version, which the card routines accept.
TEST_F(CardRoutines, ReportsItsOwnVersion) {
    std::uint32_t version = 0;
    ASSERT_TRUE(cardaccess::QueryDriverVersion(version));
    EXPECT_EQ(version, platform::pci::kBackendVersion);
    EXPECT_GE(version, cardaccess::kMinDriverVersion);
}

// The description lists the ranges in register order with the resource file's bases; the
// configuration space's registers decide which range is which space.
TEST_F(CardRoutines, MatchesResourcesToTheBaseAddressRegisters) {
    struct Case {
        const char* name;
        std::function<void(fake::Device&)> change;
        bool opens;
        std::array<bool, 7> present;
    };
    const Case cases[] = {
        {"every register", [](fake::Device&) {}, true, {true, true, false, false, true, false, false}},
        {"the I/O register names another port",
         [](fake::Device& d) { d.config_bars = {0xFEBF0000u, 0xD001u, 0, 0, 0xFEBE0000u, 0}; }, true,
         {true, false, false, false, true, false, false}},
        {"the data-port register reports a prefetchable 64-bit range",
         [](fake::Device& d) { d.config_bars = {0xFEBF0000u, 0xE001u, 0, 0, 0xFEBE000Cu, 0}; }, true,
         {true, true, false, false, true, false, false}},
        {"no register", [](fake::Device& d) { d.config_bars = {0xFC000000u, 0xD001u, 0, 0, 0xFC100000u, 0}; },
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::SysfsTree tree;
        fake::Device card = fake::Card();
        card.config_bars_given = true;
        card.config_bars = {0xFEBF0000u, 0xE001u, 0, 0, 0xFEBE0000u, 0};
        c.change(card);
        tree.Add(card);
        UseTree(tree.Path());

        TCardHandle* handle = Open(0);
        ASSERT_EQ(handle != nullptr, c.opens);
        if (!c.opens) {
            EXPECT_EQ(cardaccess::LastCardError(), "Card does not have all items expected for ZOVOV50");
            EXPECT_EQ(fake::HeldUnder(tree.Path()), fake::Held{});
            EXPECT_EQ(tree.Text("0000:01:00.0", "enable"), "0\n");  // left as it was found
            continue;
        }
        for (int s = 0; s < 7; ++s) EXPECT_EQ(cardaccess::SpacePresent(handle, s), c.present[s]) << "space " << s;
        EXPECT_TRUE(handle->Spaces[0].IsMemory);
        EXPECT_EQ(handle->Spaces[0].ItemIndex, 0u);
        EXPECT_EQ(handle->Spaces[4].ItemIndex, 2u);
        EXPECT_TRUE(handle->Spaces[4].IsMemory);
        if (c.present[1]) {
            EXPECT_FALSE(handle->Spaces[1].IsMemory);
            EXPECT_EQ(handle->Spaces[1].ItemIndex, 1u);
        }
        EXPECT_EQ(rec::Get32(handle->Registration, 4 + rec::kItemBase), 0xFEBF0000u);
        EXPECT_EQ(rec::Get32(handle->Registration, 4 + rec::kItemLength), 0x100u);
        EXPECT_EQ(rec::Get32(handle->Registration, 4 + rec::kItemSize + rec::kItemBase), 0xE000u);
        cardaccess::CloseCard(handle);
    }
}

// The interrupt line is offered as the card's interrupt, and dropped when it is not wanted.
TEST_F(CardRoutines, InterruptLineOnlyWhenWanted) {
    fake::Device card = fake::Card();
    card.irq = 11;
    tree_.Add(card);
    for (bool wanted : {false, true}) {
        TCardHandle* handle = Open(0, wanted);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->InterruptHandle, wanted ? 11u : 0u);
        EXPECT_TRUE(cardaccess::SpacePresent(handle, 0));
        cardaccess::CloseCard(handle);
    }
}

// Memory spaces are the mapped resource files; I/O spaces are reads and writes of theirs.
TEST_F(CardRoutines, ByteAccessesLandAtTheirOffsetsOfTheResourceFiles) {
    tree_.Add(fake::Card());
    const std::string at = "0000:01:00.0";
    tree_.Poke(at, "resource0", 0x22, 0x81);
    tree_.Poke(at, "resource4", 0x801, 0x5C);
    tree_.Poke(at, "resource1", 0x05, 0x3E);
    TCardHandle* card = Open();
    ASSERT_NE(card, nullptr);

    EXPECT_EQ(cardaccess::ReadRegisterByte(card, 0x22), 0x81);
    EXPECT_EQ(cardaccess::ReadSpaceByte(card, 4, 0x801), 0x5C);
    EXPECT_EQ(cardaccess::ReadSpaceByte(card, 1, 0x05), 0x3E);
    cardaccess::WriteRegisterByte(card, 7, 0x5A);
    cardaccess::WriteRegisterByte(card, 0xFF, 0x11);
    cardaccess::WriteSpaceByte(card, 4, 0x0FFF, 0x22);
    cardaccess::WriteSpaceByte(card, 1, 0x03, 0xA5);
    cardaccess::WriteSpaceByte(card, 1, 0x80, 0x77);  // beyond the I/O range: goes nowhere

    std::vector<std::uint8_t> registers(0x100, 0), ports(0x1000, 0), io(0x80, 0);
    registers[0x22] = 0x81, registers[7] = 0x5A, registers[0xFF] = 0x11;
    ports[0x801] = 0x5C, ports[0xFFF] = 0x22;
    io[0x05] = 0x3E, io[0x03] = 0xA5;
    EXPECT_EQ(tree_.Read(at, "resource0"), registers);
    EXPECT_EQ(tree_.Read(at, "resource4"), ports);
    EXPECT_EQ(tree_.Read(at, "resource1"), io);
    cardaccess::CloseCard(card);
}

// A registered card is locked: a second open fails, in this process as in another, until the
// card is closed.
TEST_F(CardRoutines, LockRefusesASecondOpenUntilClose) {
    tree_.Add(fake::Card());
    TCardHandle* card = Open();
    ASSERT_NE(card, nullptr);
    const fake::Held one_open = Held();

    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(cardaccess::LastCardError(), "Failed locking device");
    EXPECT_NE(backend_->LastReason().find("in use"), std::string::npos) << backend_->LastReason();
    EXPECT_EQ(Held(), one_open);  // the refused open keeps nothing
    const auto [refused, text] = InChild(OpenInChild);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(text, "Failed locking device");

    cardaccess::CloseCard(card);
    EXPECT_EQ(InChild(OpenInChild).first, 0);
    card = Open();
    EXPECT_NE(card, nullptr);
    cardaccess::CloseCard(card);
}

// Registration enables a disabled device; closing leaves it as it was found, and nothing held.
TEST_F(CardRoutines, CloseReleasesEverything) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "found enabled" : "found disabled");
        fake::SysfsTree tree;
        fake::Device device = fake::Card();
        device.enabled = enabled;
        tree.Add(device);
        UseTree(tree.Path());
        const std::string before = tree.Text("0000:01:00.0", "enable");

        TCardHandle* card = Open();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(tree.Text("0000:01:00.0", "enable")[0], '1');
        const fake::Held held = fake::HeldUnder(tree.Path());
        EXPECT_EQ(held.mappings, 2);  // the two memory ranges
        EXPECT_GE(held.files, 2);     // the lock and the I/O range at least
        cardaccess::CloseCard(card);
        EXPECT_EQ(fake::HeldUnder(tree.Path()), fake::Held{});
        EXPECT_EQ(tree.Text("0000:01:00.0", "enable"), before);
    }
}

// Files that cannot be read fail as a missing driver (the bus) or a failed registration (the
// card), keep nothing, and say why.
TEST_F(CardRoutines, UnreadableFilesFailWithTheCardRoutinesTexts) {
    struct Case {
        const char* name;
        std::function<void(const fake::SysfsTree&)> breaks;
        const char* count_text;  // empty: CountCards finds the card
        const char* open_text;
        const char* reason;  // part of the back-end's reason
    };
    const std::string at = "0000:01:00.0";
    const Case cases[] = {
        {"no devices folder", [](const fake::SysfsTree& t) { std::filesystem::remove_all(t.Path() + "/devices"); },
         "Failed opening WinDriver device", "Failed opening WinDriver device", "no PCI subsystem"},
        {"another device's identity",
         [](const fake::SysfsTree& t) {
             fake::Device other = fake::Card("0000:00:1f.0");
             other.vendor = 0x8086;
             t.Add(other);
             t.ReplaceByFolder("0000:00:1f.0", "vendor");
         },
         "Failed opening WinDriver device", "Failed opening WinDriver device", "0000:00:1f.0/vendor"},
        {"configuration space", [&](const fake::SysfsTree& t) { t.ReplaceByFolder(at, "config"); }, "",
         "Failed locking device", "/config"},
        {"register range", [&](const fake::SysfsTree& t) { t.ReplaceByFolder(at, "resource0"); }, "",
         "Failed locking device", "/resource0"},
        {"I/O range", [&](const fake::SysfsTree& t) { t.ReplaceByFolder(at, "resource1"); }, "",
         "Failed locking device", "/resource1"},
        {"enable", [&](const fake::SysfsTree& t) { t.ReplaceByFolder(at, "enable"); }, "", "Failed locking device",
         "/enable"},
        {"a stand-in shorter than its range",
         [&](const fake::SysfsTree& t) { t.Write(at, "resource4", std::vector<std::uint8_t>(0x800)); }, "",
         "Failed locking device", "shorter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::SysfsTree tree;
        tree.Add(fake::Card());
        c.breaks(tree);
        UseTree(tree.Path());

        EXPECT_EQ(cardaccess::CountCards(kVendor, kDevice), *c.count_text ? 0u : 1u);
        EXPECT_EQ(cardaccess::LastCardError(), c.count_text);
        EXPECT_EQ(Open(), nullptr);
        EXPECT_EQ(cardaccess::LastCardError(), c.open_text);
        EXPECT_NE(backend_->LastReason().find(c.reason), std::string::npos) << backend_->LastReason();
        EXPECT_EQ(fake::HeldUnder(tree.Path()), fake::Held{});
        std::error_code no_file;
        if (std::filesystem::is_regular_file(tree.File(at, "enable"), no_file)) {
            EXPECT_EQ(tree.Text(at, "enable"), "0\n");
        }
    }
}

// A process without the right to open the card's resource files fails its registration. Root
// may open any file, so the process is played by the user nobody when the tests run as root.
TEST_F(CardRoutines, ProcessWithoutRightsToTheCardFailsRegistration) {
    tree_.Add(fake::Card());
    ::chmod(tree_.File("0000:01:00.0", "resource0").c_str(), 0600);
    ::chmod(tree_.File("0000:01:00.0", "enable").c_str(), 0600);
    const bool root = ::geteuid() == 0;
    if (!root) ::chmod(tree_.File("0000:01:00.0", "resource0").c_str(), 0);
    const auto [status, text] = InChild([&](int out) {
        if (root && ::setuid(65534) != 0) return 3;
        const int result = OpenInChild(out);
        const std::string& reason = backend_->LastReason();
        if (::write(out, "|", 1) < 0 || ::write(out, reason.data(), reason.size()) < 0) return 2;
        return result;
    });
    if (status == 3) GTEST_SKIP() << "cannot become the user nobody to play a process without rights";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text.substr(0, text.find('|')), "Failed locking device");
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find("README"), std::string::npos) << text;
}

}  // namespace
