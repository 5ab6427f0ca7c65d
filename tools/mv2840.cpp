// mv2840: the command-line program. It loads the library (by default the variant on the virtual
// card), brings the card up and reports what it found; on Linux it also lists the cards on the
// PCI bus and tells whether this process may open them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "mv2840.h"
#if defined(MV2840_HAVE_PCI)
#include "CardRegisters.h"
#include "PciBackend.h"
#endif

namespace {

#ifndef MV2840_DEFAULT_LIBRARY
#define MV2840_DEFAULT_LIBRARY "libDLLsim.so"
#endif

// The library, loaded at run time so that either variant can be chosen.
class Library {
public:
    explicit Library(const std::string& path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.c_str());
#else
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~Library() {
#if defined(_WIN32)
        if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
        if (handle_) dlclose(handle_);
#endif
    }
    bool loaded() const { return handle_ != nullptr; }
    template <class F>
    F* get(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
        return reinterpret_cast<F*>(dlsym(handle_, name));
#endif
    }

private:
    void* handle_ = nullptr;
};

void Usage() {
    std::printf(
        "usage: mv2840 [--library PATH] [info]\n"
        "       mv2840 cards [--sysfs PATH]\n"
        "  info     bring the card up and print its identification (the default)\n"
        "  cards    list the MV2840 cards on the PCI bus, their resources and whether this\n"
        "           process can open them (and why not)\n"
        "  --library PATH\n"
        "           the library to load; the default is the variant on the virtual card\n"
        "  --sysfs PATH\n"
        "           where the kernel shows the PCI bus (default /sys/bus/pci)\n");
}

// The cards command: the matching cards on the bus, as the hardware variant would find them.
int ListCards(const std::string& sysfs) {
#if defined(MV2840_HAVE_PCI)
    const unsigned vendor = mv2840::kVendorId, device = mv2840::kDeviceId;
    const platform::pci::Listing listing = platform::pci::ListCards(sysfs, vendor, device);
    if (!listing.bus_readable) {
        std::printf("cannot read the PCI bus: %s\n", listing.reason.c_str());
        return 1;
    }
    if (listing.cards.empty()) {
        std::printf("no MV2840 (%04x:%04x) on the PCI bus in %s\n", vendor, device, sysfs.c_str());
        return 1;
    }
    bool all_open = true;
    for (const platform::pci::ListedCard& card : listing.cards) {
        std::printf("%s  MV2840 (%04x:%04x)", card.location.c_str(), vendor, device);
        if (!card.kernel_driver.empty()) std::printf("  kernel driver: %s", card.kernel_driver.c_str());
        std::printf("\n");
        for (const platform::pci::ListedResource& r : card.resources)
            std::printf("  BAR%d  %-6s 0x%08llx  %llu bytes\n", r.bar, r.memory ? "memory" : "I/O",
                        static_cast<unsigned long long>(r.base), static_cast<unsigned long long>(r.length));
        if (card.irq > 0) std::printf("  interrupt line %d\n", card.irq);
        if (card.can_open)
            std::printf("  can open: yes\n");
        else
            std::printf("  can open: no: %s\n", card.why_not.c_str());
        all_open = all_open && card.can_open;
    }
    return all_open ? 0 : 1;
#else
    std::printf("listing the cards on the PCI bus is not available on this platform (%s)\n", sysfs.c_str());
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = MV2840_DEFAULT_LIBRARY;
    std::string sysfs = "/sys/bus/pci";
    bool cards = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            path = argv[++i];
        } else if (std::strcmp(argv[i], "--sysfs") == 0 && i + 1 < argc) {
            sysfs = argv[++i];
        } else if (std::strcmp(argv[i], "info") == 0) {
        } else if (std::strcmp(argv[i], "cards") == 0) {
            cards = true;
        } else {
            Usage();
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    if (cards) return ListCards(sysfs);

    Library lib(path);
    if (!lib.loaded()) {
        std::fprintf(stderr, "mv2840: cannot load %s\n", path.c_str());
        return 1;
    }
    auto init = lib.get<std::uint16_t MV2840_CALL(std::uint16_t)>("InitInstrument");
    auto exit_instrument = lib.get<std::uint16_t MV2840_CALL()>("ExitInstrument");
    auto serial_number = lib.get<std::uint16_t MV2840_CALL(std::uint32_t*)>("GetSerialNumber");
    auto calibration_date = lib.get<std::uint16_t MV2840_CALL(std::uint32_t*)>("GetCalibrationDate");
    if (!init || !exit_instrument || !serial_number || !calibration_date) {
        std::fprintf(stderr, "mv2840: %s lacks the functions of the MV2840 library\n", path.c_str());
        return 1;
    }

    const std::uint16_t status = init(0);
    if (status != MV_ST_OK) {
        std::fprintf(stderr, "mv2840: InitInstrument failed (status %u): no driver, no card, or a card "
                             "that does not identify as an MV2840\n", unsigned(status));
#if defined(MV2840_HAVE_PCI)
        std::fprintf(stderr, "mv2840: 'mv2840 cards' lists the cards on the PCI bus and why they cannot be opened\n");
#endif
        exit_instrument();
        return 1;
    }
    std::uint32_t serial = 0, date = 0;
    const std::uint16_t serial_status = serial_number(&serial);
    const std::uint16_t date_status = calibration_date(&date);
    std::printf("card:        MV2840\n");
    if (serial_status == MV_ST_OK)
        std::printf("serial:      %u\n", unsigned(serial));
    else
        std::printf("serial:      not available (status %u)\n", unsigned(serial_status));
    if (date_status == MV_ST_OK)
        std::printf("calibrated:  %04u-%02u-%02u\n", unsigned(date & 0xFFFF), unsigned((date >> 16) & 0xFF),
                    unsigned(date >> 24));
    else
        std::printf("calibrated:  not available (status %u)\n", unsigned(date_status));
    exit_instrument();
    return 0;
}
