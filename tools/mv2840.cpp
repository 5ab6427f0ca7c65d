// mv2840: the command-line program. It loads the library (by default the variant on the virtual
// card), brings the card up and reports what it found.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "mv2840.h"

namespace {

#ifndef MV2840_DEFAULT_LIBRARY
#define MV2840_DEFAULT_LIBRARY "libmv2840sim.so.1"
#endif
#ifndef MV2840_LIBRARY_DIRS
#define MV2840_LIBRARY_DIRS {"lib"}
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

// The default library: a bare file name is looked for beside the program's own folder (in
// ../lib of the build tree, or in the installed library folder), then on the system's library
// path; a path is taken as it is.
std::string DefaultLibrary() {
    const std::string name = MV2840_DEFAULT_LIBRARY;
#if !defined(_WIN32)
    if (name.find('/') == std::string::npos) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            std::string bin = self;
            bin.erase(bin.rfind('/'));
            for (const char* dir : MV2840_LIBRARY_DIRS) {
                const std::string candidate = bin + "/../" + dir + "/" + name;
                if (access(candidate.c_str(), R_OK) == 0) return candidate;
            }
        }
    }
#endif
    return name;
}

void Usage() {
    std::printf(
        "usage: mv2840 [--library PATH] [info]\n"
        "  info     bring the card up and print its identification (the default)\n"
        "  --library PATH\n"
        "           the library to load; the default is the variant on the virtual card\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = DefaultLibrary();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            path = argv[++i];
        } else if (std::strcmp(argv[i], "info") == 0) {
        } else {
            Usage();
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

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
