// A kernel driver and card that answer from the fuzzer's input: every driver record, every
// register read and every data-port read. It also watches the library's side of the protocol
// (record sizes, handles, registrations) and counts the card accesses of each call.
//
// Input layout: two bytes (little-endian) give the length of the record stream, which follows;
// the rest is the read stream.
// - Record stream: each driver request takes one choice byte: 0 answers like a sound driver with
//   one MV2840, 1 like a sound driver but with one field of the answer replaced (two more bytes:
//   which field, and a byte to spread over it), 2 fills the whole record from the stream, 3 fails
//   the request and leaves the record alone. Opening the device takes a byte too: 3 refuses it.
//   An exhausted record stream answers soundly.
// - Read stream: one byte per read of a register, a data port or an I/O space. An exhausted read
//   stream reads 0xFF, as a card that was pulled out does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "KernelDriver.h"

namespace fuzzing {

class HostileDriver final : public platform::KernelDriver {
public:
    // Where the sound answers map the card's two memory ranges, and their physical bases.
    static constexpr std::uint32_t kMappedRegisters = 0x40000000u;
    static constexpr std::uint32_t kMappedDataPorts = 0x40100000u;
    static constexpr std::uint32_t kRegisterBar = 0xE0000000u;
    static constexpr std::uint32_t kDataBar = 0xE0010000u;
    static constexpr std::uint32_t kRangeLength = 256;

    void Start(const std::uint8_t* data, std::size_t size);

    // What the library holds right now.
    int OpenHandles() const { return int(handles_.size()); }
    int Registrations() const { return int(registrations_.size()); }
    // Card accesses and driver requests since the last ResetAccesses.
    std::uint64_t Accesses() const { return accesses_; }
    void ResetAccesses() { accesses_ = 0; }
    // A call that goes on past this many accesses is taken to wait without bound: the fuzzer
    // stops with a report.
    void SetAccessBudget(std::uint64_t budget) { budget_ = budget; }

    platform::DriverHandle Open() override;
    void Close(platform::DriverHandle handle) override;
    bool Request(platform::DriverHandle handle, platform::DriverRequest request, void* record,
                 std::uint32_t size, void* buffer) override;
    std::uint8_t ReadMapped(std::uint32_t address) override;
    void WriteMapped(std::uint32_t address, std::uint8_t value) override;

private:
    struct Stream {
        const std::uint8_t* at = nullptr;
        const std::uint8_t* end = nullptr;
        bool Next(std::uint8_t& byte) {
            if (at == end) return false;
            byte = *at++;
            return true;
        }
    };
    enum class Answer { Sound, OneField, Raw, Fail };
    Answer NextAnswer();
    void Access();
    [[noreturn]] void Fault(const std::string& what) const;
    std::uint8_t NextRead();
    void SoundAnswer(platform::DriverRequest request, std::uint8_t* record, void* buffer);

    Stream records_, reads_;
    std::set<platform::DriverHandle> handles_;
    platform::DriverHandle next_handle_ = 0x7000;
    std::set<std::uint32_t> registrations_;
    std::uint32_t next_registration_ = 0x100;
    std::uint64_t accesses_ = 0;
    std::uint64_t budget_ = ~std::uint64_t(0);
};

// The driver the fuzz target's library talks to.
HostileDriver& Driver();

}  // namespace fuzzing
