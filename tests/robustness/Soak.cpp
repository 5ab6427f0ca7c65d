// The soak: measuring continuously on the virtual card for a set number of measurements, then
// loading and unloading the library many times in one process. It fails when the memory in use
// or the driver's registrations at the end differ from what they were after the warm-up, or when
// load and unload cycles leave memory behind. The first uses keep a few structures for good (the
// loader's tables, the first read-out's), so the comparison starts after kWarmUp measurements
// and kWarmUp loads. Not part of the test suite; scripts/soak.sh runs it under the sanitizers.
//
//   soak [measurements [loads]]   (defaults: 20000 and 300)
#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mv2840_sim.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif

#ifdef SOAK_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int kWarmUp = 10;

// Bytes of heap in use right now.
long long MemoryInUse() {
#ifdef SOAK_ASAN
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    return (long long)mallinfo2().uordblks;
#endif
}

int failures = 0;
void Check(bool ok, const char* what, long long a, long long b) {
    std::printf("%-52s %lld -> %lld %s\n", what, a, b, ok ? "ok" : "FAILED");
    if (!ok) ++failures;
}

struct Library {
    void* handle = nullptr;
    template <class F>
    F* Fn(const char* name) {
        auto* f = reinterpret_cast<F*>(dlsym(handle, name));
        if (!f) {
            std::fprintf(stderr, "not exported: %s\n", name);
            std::exit(2);
        }
        return f;
    }
    explicit Library() {
        handle = dlopen(MV2840_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::exit(2);
        }
    }
    ~Library() { dlclose(handle); }
};
#define LIB(lib, name) (*(lib).Fn<decltype(::name)>(#name))

// One measurement with the read-out in volts and raw; false when a status is not MV_ST_OK.
bool MeasureOnce(Library& lib, std::vector<double>& v1, std::vector<double>& v2,
                 std::vector<std::uint16_t>& r1, std::vector<std::uint16_t>& r2) {
    return LIB(lib, StartMeasurement)() == MV_ST_OK && LIB(lib, GetMeasurement)(v1.data(), v2.data()) == MV_ST_OK &&
           LIB(lib, ADC_Start)() == MV_ST_OK && LIB(lib, ADC_GetData)(r1.data(), r2.data()) == MV_ST_OK;
}

void ContinuousMeasuring(long measurements) {
    Library lib;
    if (LIB(lib, InitInstrument)(0) != MV_ST_OK) {
        std::printf("bring-up failed\n");
        ++failures;
        return;
    }
    LIB(lib, SimTraceEnable)(0);
    LIB(lib, SimSetSignal)(0, 1, SIM_SIGNAL_SINE, 0.5, 1e5, 0, 0);
    LIB(lib, SimSetSignal)(0, 2, SIM_SIGNAL_SQUARE, 0.3, 3e4, 0.1, 0);
    const std::size_t n = std::size_t(LIB(lib, GetRecordLength)());
    std::vector<double> v1(n), v2(n);
    std::vector<std::uint16_t> r1(n), r2(n);
    bool ok = true;
    long done = 0;
    for (; ok && done < kWarmUp; ++done) ok = MeasureOnce(lib, v1, v2, r1, r2);
    const long long memory = MemoryInUse();
    const int registered = LIB(lib, SimRegisteredCards)(), handles = LIB(lib, SimOpenHandles)();
    for (; ok && done < measurements; ++done) ok = MeasureOnce(lib, v1, v2, r1, r2);
    Check(ok, "measurements, all with MV_ST_OK", measurements, done);
    Check(MemoryInUse() == memory, "heap in use after the warm-up and at the end", memory, MemoryInUse());
    Check(LIB(lib, SimRegisteredCards)() == registered, "cards registered", registered, LIB(lib, SimRegisteredCards)());
    Check(LIB(lib, SimOpenHandles)() == handles, "driver handles open", handles, LIB(lib, SimOpenHandles)());
    Check(LIB(lib, SimViolationCount)(0) == 0, "protocol violations seen by the card", 0, LIB(lib, SimViolationCount)(0));
    LIB(lib, ExitInstrument)();
}

void LoadAndUnload(int loads) {
    auto cycle = [] {
        Library lib;
        LIB(lib, InitInstrument)(0);
        LIB(lib, StartMeasurement)();
        LIB(lib, ExitInstrument)();
    };
    for (int i = 0; i < kWarmUp; ++i) cycle();
    const long long memory = MemoryInUse();
    for (int i = kWarmUp; i < loads; ++i) cycle();
#ifdef SOAK_ASAN
    // Under AddressSanitizer every load leaves a few hundred bytes that are still reachable (the
    // plain build keeps none); the leak check at exit judges what is lost. Reported, not judged.
    std::printf("%-52s %lld -> %lld (%lld bytes a load, left to the leak check)\n",
                "heap in use after the warm-up loads and the last", memory, MemoryInUse(),
                (MemoryInUse() - memory) / (loads > kWarmUp ? loads - kWarmUp : 1));
#else
    Check(MemoryInUse() == memory, "heap in use after the warm-up loads and the last", memory, MemoryInUse());
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const long measurements = argc > 1 ? std::atol(argv[1]) : 20000;
    const int loads = argc > 2 ? std::atoi(argv[2]) : 300;
    // The first line also gives standard output its buffer before any memory is compared.
    std::printf("soak: %ld measurements, %d loads of %s\n", measurements, loads, MV2840_SIM_LIBRARY);
    ContinuousMeasuring(measurements);
    LoadAndUnload(loads);
    std::printf(failures ? "soak FAILED\n" : "soak passed\n");
    return failures ? 1 : 0;
}
