// What both fuzz targets share: invariant checks that stop the fuzzer with a report, exports
// looked up by name (so that a target covers every export the library has), and caller arrays
// of exactly the stated size, on the heap, where AddressSanitizer sees any write beyond them.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace fuzzing {

[[noreturn]] inline void Failed(const char* what, const char* call, long long value) {
    std::fprintf(stderr, "invariant broken in %s: %s (value %lld)\n", call, what, value);
    std::abort();
}

// The status codes a call may answer.
inline void ExpectStatus(const char* call, unsigned status, std::initializer_list<unsigned> allowed) {
    for (unsigned a : allowed)
        if (status == a) return;
    Failed("a status that is not in the table", call, status);
}

// An export of the library by name, or null while the library has no such export.
template <class F>
F* Export(const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
}

// `n` elements of caller memory and not one more.
template <class T>
std::unique_ptr<T[]> CallerArray(std::size_t n) {
    return std::unique_ptr<T[]>(new T[n]());
}

}  // namespace fuzzing
