// Range-checked arrays and integer conversions: a value outside its type or an index outside its
// array raises ERangeError instead of corrupting memory.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

// The one exception type of the engine. The exports catch it at the C boundary.
class ERangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

[[noreturn]] inline void ThrowIndexError(long long i) {
    throw ERangeError("index " + std::to_string(i) + " out of range");
}

// An array indexed from Lo to Hi inclusive, as the engine's tables are numbered.
template <class T, long Lo, long Hi>
class RangeArray {
public:
    static constexpr long kLow = Lo;
    static constexpr long kHigh = Hi;

    constexpr T& operator[](long long i) {
        Check(i);
        return items_[i - Lo];
    }
    constexpr const T& operator[](long long i) const {
        Check(i);
        return items_[i - Lo];
    }
    constexpr void Fill(const T& value) {
        for (auto& item : items_) item = value;
    }

private:
    static constexpr void Check(long long i) {
        if (i < Lo || i > Hi) ThrowIndexError(i);
    }
    T items_[Hi - Lo + 1]{};
};

// A heap block of n elements indexed from 0, allocated once and never resized. The elements are
// left as the allocator hands them out unless the caller fills them.
template <class T>
class Block {
public:
    Block() = default;
    explicit Block(std::size_t n) : items_(new T[n]), size_(n) {}
    Block(Block&& other) noexcept : items_(other.items_), size_(other.size_) {
        other.items_ = nullptr;
        other.size_ = 0;
    }
    Block& operator=(Block&& other) noexcept {
        if (this != &other) {
            delete[] items_;
            items_ = other.items_;
            size_ = other.size_;
            other.items_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~Block() { delete[] items_; }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    T& operator[](long long i) {
        Check(i);
        return items_[i];
    }
    const T& operator[](long long i) const {
        Check(i);
        return items_[i];
    }
    std::size_t size() const { return size_; }
    bool allocated() const { return items_ != nullptr; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    void reset() {
        delete[] items_;
        items_ = nullptr;
        size_ = 0;
    }

private:
    void Check(long long i) const {
        if (i < 0 || static_cast<unsigned long long>(i) >= size_) ThrowIndexError(i);
    }
    T* items_ = nullptr;
    std::size_t size_ = 0;
};

// Converts an integer to a narrower integer type, raising ERangeError when it does not fit.
template <class To, class From>
To Narrow(From v) {
    static_assert(std::numeric_limits<To>::is_integer && std::numeric_limits<From>::is_integer);
    if (!std::in_range<To>(v)) throw ERangeError("value " + std::to_string(v) + " out of range");
    return static_cast<To>(v);
}

// Rounds to the nearest integer, halves to even, through the default rounding mode, and raises
// ERangeError when the result does not fit a signed 32-bit integer (or is not a number).
inline std::int32_t RoundToInt32(long double x) {
    const long double r = std::nearbyintl(x);
    if (!(r >= -2147483648.0L && r <= 2147483647.0L)) throw ERangeError("rounded value out of range");
    return static_cast<std::int32_t>(r);
}

}  // namespace engine
