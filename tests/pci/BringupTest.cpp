// The engine's bring-up over the PCI back-end: on a fake device tree, and the hardware variant of
// the library on this machine.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adpxiq50.h"
#include "mv2840.h"
#include "MessageBox.h"
#include "PciFixture.h"

using namespace pcitest;

namespace {

class Bringup : public PciTest {
protected:
    void SetUp() override {
        PciTest::SetUp();
        previous_ = platform::SetMessageSink([this](const std::string& text) { messages_.push_back(text); });
    }
    void TearDown() override {
        platform::SetMessageSink(previous_);
        PciTest::TearDown();
    }
    std::vector<std::string> messages_;
    platform::MessageSink previous_;
};

TEST_F(Bringup, NoMatchingCardFailsWithoutAMessage) {
    fake::Device other = fake::Card();
    other.vendor = 0x1AF4;
    tree_.Add(other);
    engine::ROVAD50 e(nullptr);
    EXPECT_FALSE(e.Initialise());
    EXPECT_EQ(e.FCard, nullptr);
    EXPECT_TRUE(messages_.empty());
}

// A card whose serial memory does not answer (the stand-in files hold zeros) fails
// identification. The engine keeps it until it is destroyed or brought up again, which releases
// the card first, so that a second bring-up is not refused by the lock.
TEST_F(Bringup, CardThatFailsIdentificationIsReleased) {
    tree_.Add(fake::Card());
    {
        engine::ROVAD50 e(nullptr);
        EXPECT_FALSE(e.Initialise());
        EXPECT_NE(e.FCard, nullptr);
        const fake::Held held = Held();
        EXPECT_EQ(held.mappings, 2);
        EXPECT_FALSE(e.Initialise());
        EXPECT_NE(e.FCard, nullptr);
        EXPECT_EQ(Held(), held);
        EXPECT_TRUE(messages_.empty());
    }
    EXPECT_EQ(Held(), fake::Held{});
    EXPECT_EQ(tree_.Text("0000:01:00.0", "enable"), "0\n");
}

// The hardware variant on this machine: it reaches the kernel's PCI subsystem, finds no card and
// fails its bring-up with status 1, with no message about the driver.
TEST(HardwareVariant, BringupWithoutACardReturnsInitFailedQuietly) {
    if (::access("/sys/bus/pci/devices", R_OK) != 0) GTEST_SKIP() << "this machine shows no PCI bus in /sys/bus/pci";
    const platform::pci::Listing listing = platform::pci::ListCards(platform::pci::kSysfsPciPath, kVendor, kDevice);
    if (!listing.cards.empty()) GTEST_SKIP() << "an MV2840 is on this machine's bus; the bring-up would reach it";

    void* lib = ::dlopen(MV2840_HW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto init = reinterpret_cast<std::uint16_t MV2840_CALL (*)(std::uint16_t)>(::dlsym(lib, "InitInstrument"));
    auto exit_instrument = reinterpret_cast<std::uint16_t MV2840_CALL (*)()>(::dlsym(lib, "ExitInstrument"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(exit_instrument, nullptr);

    // The message box of this variant writes to standard error: catch what it writes.
    std::fflush(stderr);
    char name[] = "/tmp/mv2840-stderr-XXXXXX";
    const int capture = ::mkstemp(name);
    ASSERT_GE(capture, 0);
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    const std::uint16_t status = init(0);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    char text[512] = {};
    const ssize_t n = ::pread(capture, text, sizeof text - 1, 0);
    ::close(capture);
    ::unlink(name);

    EXPECT_EQ(status, MV_ST_INIT_FAILED);
    EXPECT_EQ(n, 0) << "message: " << text;
    EXPECT_EQ(exit_instrument(), MV_ST_OK);
    ::dlclose(lib);
}

// A real card on this machine opens, answers and closes through the card routines.
TEST(RealCard, OpensAndCloses) {
    platform::pci::PciBackend real;
    Install(&real);
    const std::uint32_t count = cardaccess::CountCards(kVendor, kDevice);
    if (count == 0) {
        Install(nullptr);
        GTEST_SKIP() << "no MV2840 on this machine (" << cardaccess::LastCardError() << ")";
    }
    cardaccess::TCardHandle* card = nullptr;
    if (!cardaccess::OpenCard(card, kVendor, kDevice, false, 0)) {
        const std::string reason = real.LastReason();
        Install(nullptr);
        GTEST_SKIP() << "the MV2840 here cannot be opened by this process: " << reason;
    }
    EXPECT_TRUE(cardaccess::SpacePresent(card, 0));
    (void)cardaccess::ReadRegisterByte(card, 34);  // the status register
    cardaccess::CloseCard(card);
    Install(nullptr);
}

}  // namespace
