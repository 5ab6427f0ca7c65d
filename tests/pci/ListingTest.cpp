// The listing of the cards on the bus, and the command-line program's cards command over it.
#include <cstdio>
#include <string>

#include "PciFixture.h"

using namespace pcitest;

namespace {

// Checks the card listing twice over the same kind of fake tree: by calling `ListCards` in this
// process, and by running the command-line program and searching its output. The direct test holds
// one card open and breaks another, so that each is refused for its own reason, then closes the
// first and lists again. The program runs as a separate process and knows the tree only through
// the path given to `--sysfs`.
class Listing : public PciTest {};

// Hands back the command's standard output only; its exit status is dropped, and a pipe that
// cannot be opened gives an empty string.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

TEST_F(Listing, ShowsEachCardItsResourcesAndWhetherItOpens) {
    // This device has the lowest location, so it would show up as `cards[0]` if the listing did
    // not filter by vendor.
    fake::Device other = fake::Card("0000:00:02.0");
    other.vendor = 0x1AF4;
    tree_.Add(other);
    fake::Device first = fake::Card("0000:01:00.0");
    first.irq = 11;
    tree_.Add(first);
    tree_.Add(fake::Card("0000:03:00.0"));
    tree_.ReplaceByFolder("0000:03:00.0", "resource4");

    // The first card is held by an open of this process.
    cardaccess::TCardHandle* held = nullptr;
    // Index 0 counts matching cards only, so this opens 0000:01:00.0.
    ASSERT_TRUE(cardaccess::OpenCard(held, kVendor, kDevice, false, 0));
    const platform::pci::Listing listing = platform::pci::ListCards(tree_.Path(), kVendor, kDevice);
    ASSERT_TRUE(listing.bus_readable);
    ASSERT_EQ(listing.cards.size(), 2u);
    const platform::pci::ListedCard& card = listing.cards[0];
    EXPECT_EQ(card.location, "0000:01:00.0");
    EXPECT_EQ(card.irq, 11);
    ASSERT_EQ(card.resources.size(), 3u);
    const int bars[] = {0, 1, 4};
    const bool memory[] = {true, false, true};
    // `resources` holds the used registers without gaps, so its index is not the register number:
    // entry 2 is BAR 4.
    const std::uint64_t bases[] = {0xFEBF0000u, 0xE000u, 0xFEBE0000u}, lengths[] = {0x100, 0x80, 0x1000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(card.resources[i].bar, bars[i]);
        EXPECT_EQ(card.resources[i].memory, memory[i]);
        EXPECT_EQ(card.resources[i].base, bases[i]);
        EXPECT_EQ(card.resources[i].length, lengths[i]);
    }
    EXPECT_FALSE(card.can_open);
    EXPECT_NE(card.why_not.find("in use"), std::string::npos) << card.why_not;
    EXPECT_FALSE(listing.cards[1].can_open);
    EXPECT_NE(listing.cards[1].why_not.find("resource4"), std::string::npos) << listing.cards[1].why_not;

    // The handle must go before the second listing, which expects the card to be free, and before
    // the `Held` check, which expects nothing open.
    cardaccess::CloseCard(held);
    const platform::pci::Listing again = platform::pci::ListCards(tree_.Path(), kVendor, kDevice);
    ASSERT_EQ(again.cards.size(), 2u);
    EXPECT_TRUE(again.cards[0].can_open) << again.cards[0].why_not;
    // Probing leaves the card as it was found.
    EXPECT_EQ(tree_.Text("0000:01:00.0", "enable"), "0\n");
    EXPECT_EQ(Held(), fake::Held{});
}

TEST_F(Listing, TheProgramsCardsCommand) {
    tree_.Add(fake::Card("0000:01:00.0"));
    const std::string listed = RunCommand(std::string(MV2840_TOOL) + " cards --sysfs " + tree_.Path());
    EXPECT_NE(listed.find("0000:01:00.0  MV2840 (10b5:2840)"), std::string::npos) << listed;
    // The length is printed in decimal: BAR 4's 0x1000 bytes appear as 4096.
    EXPECT_NE(listed.find("BAR4  memory 0xfebe0000  4096 bytes"), std::string::npos) << listed;
    EXPECT_NE(listed.find("can open: yes"), std::string::npos) << listed;

    // Nothing creates the `none` folder, so the program meets a path without a device tree, which
    // it must tell apart from a bus without cards.
    const std::string none = RunCommand(std::string(MV2840_TOOL) + " cards --sysfs " + tree_.Path() + "/none");
    EXPECT_NE(none.find("cannot read the PCI bus"), std::string::npos) << none;
    EXPECT_NE(none.find("no PCI subsystem"), std::string::npos) << none;
}

}  // namespace
