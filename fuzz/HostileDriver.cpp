// The hostile kernel driver and card of the driver fuzz target.
#include "HostileDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzing {

namespace rec = platform::rec;
using platform::DriverHandle;
using platform::DriverRequest;

// Points both streams into the caller's buffer without copying, so the input must outlive the
// calls that draw on it. Budget, next handle and next registration number carry over from the
// previous input; the sets and the access count start afresh.
void HostileDriver::Start(const std::uint8_t* data, std::size_t size) {
    std::size_t record_length = 0;
    if (size >= 2) {
        record_length = std::size_t(data[0]) | std::size_t(data[1]) << 8;
        data += 2;
        size -= 2;
    } else {
        // An input of 0 or 1 bytes leaves both streams empty: sound answers, and 0xFF for each
        // read.
        size = 0;
    }
    // A stated length beyond the input is cut to what is there: bytes 05 00 followed by three more
    // give three record bytes and an empty read stream.
    if (record_length > size) record_length = size;
    records_ = {data, data + record_length};
    reads_ = {data + record_length, data + size};
    handles_.clear();
    registrations_.clear();
    accesses_ = 0;
}

void HostileDriver::Fault(const std::string& what) const {
    std::fprintf(stderr, "library fault seen by the driver: %s\n", what.c_str());
    std::abort();
}

// Counts before comparing, so exactly budget_ accesses pass and the next one aborts.
void HostileDriver::Access() {
    if (++accesses_ > budget_) Fault("a call goes on past its budget of card accesses");
}

// The remainder maps onto the order of Answer (7 gives 3, Fail), so reordering that enum changes
// what existing inputs mean.
HostileDriver::Answer HostileDriver::NextAnswer() {
    std::uint8_t choice = 0;
    if (!records_.Next(choice)) return Answer::Sound;
    return Answer(choice % 4);
}

std::uint8_t HostileDriver::NextRead() {
    std::uint8_t byte = 0xFF;
    reads_.Next(byte);
    return byte;
}

// Only Fail matters here; the other three choices open normally and take no further bytes. Handle
// numbers are not reused, so a closed handle stays recognisable after a reopening.
DriverHandle HostileDriver::Open() {
    Access();
    if (NextAnswer() == Answer::Fail) return platform::kInvalidDriverHandle;
    const DriverHandle handle = next_handle_++;
    handles_.insert(handle);
    return handle;
}

void HostileDriver::Close(DriverHandle handle) {
    if (handles_.erase(handle) == 0) Fault("closes a device handle that is not open");
}

// The library's side is checked before the answer is drawn, so a protocol fault is reported even
// when the request would have failed.
bool HostileDriver::Request(DriverHandle handle, DriverRequest request, void* record,
                            std::uint32_t size, void* buffer) {
    Access();
    if (handles_.count(handle) == 0) Fault("a request on a device handle that is not open");
    if (record == nullptr || size != rec::RecordSize(request)) Fault("a request whose record has the wrong size");
    auto* r = static_cast<std::uint8_t*>(record);

    // The registration is dropped before the answer, so a refused request counts as handed back,
    // and a second try with the same number is a fault.
    if (request == DriverRequest::UnregisterCard) {
        // Whatever the driver then answers, the library must hand back a registration it holds.
        if (registrations_.erase(rec::Get32(r, rec::kRegisterCardHandle)) == 0)
            Fault("unregisters a card that is not registered");
    }
    if ((request == DriverRequest::ConfigRead || request == DriverRequest::Transfer) && buffer == nullptr)
        Fault("a request without the buffer its record names");

    switch (NextAnswer()) {
        case Answer::Fail: return false;
        case Answer::Sound: SoundAnswer(request, r, buffer); break;
        case Answer::OneField: {
            SoundAnswer(request, r, buffer);
            std::uint8_t field = 0, value = 0;
            // With the stream exhausted both bytes stay 0, which writes 0 at offset 0.
            records_.Next(field);
            records_.Next(value);
            // One 32-bit field of the record, chosen among all of them, takes a hostile value.
            const std::uint32_t at = (field * 4u) % (size - 3);
            // The low two bits of the byte also pick the pattern: 8 gives 8, 5 gives 0xFFFFFFFF, 6
            // gives 0x80000006, 7 gives 0x07070707. The remainder by size - 3 keeps the four bytes
            // inside the record, though not always aligned: field 5 in a 20-byte record lands at
            // 20 % 17 = 3.
            const std::uint32_t values[4] = {value, 0xFFFFFFFFu, 0x80000000u | value, value * 0x01010101u};
            rec::Put32(r, at, values[value % 4]);
            break;
        }
        case Answer::Raw:
            // Bytes past the end of the stream become 0, and the caller's buffer is left
            // untouched.
            for (std::uint32_t i = 0; i < size; ++i) {
                std::uint8_t byte = 0;
                records_.Next(byte);
                r[i] = byte;
            }
            // A registration the driver grants must be handed back before the library lets go.
            break;
    }
    // Read back after the answer, so a number altered by OneField or Raw is the one tracked, as it
    // is the one the library sees. Zero counts as no registration.
    if (request == DriverRequest::RegisterCard) {
        const std::uint32_t granted = rec::Get32(r, rec::kRegisterCardHandle);
        if (granted != 0) registrations_.insert(granted);
    }
    return true;
}

void HostileDriver::SoundAnswer(DriverRequest request, std::uint8_t* r, void* buffer) {
    switch (request) {
        case DriverRequest::Version: rec::Put32(r, rec::kVersionNumber, 1100); break;
        case DriverRequest::PciScan:
            rec::Put32(r, rec::kScanCount, 1);
            rec::Put32(r, rec::kScanLocations + 0, 3);
            rec::Put32(r, rec::kScanLocations + 4, 10);
            rec::Put32(r, rec::kScanLocations + 8, 0);
            break;
        case DriverRequest::CardInfo: {
            std::uint8_t* d = r + rec::kCardInfoDescription;
            // Clearing first leaves the unused items and the address fields at zero; RegisterCard
            // fills in the addresses.
            std::memset(d, 0, rec::kDescriptionSize);
            rec::Put32(d, rec::kDescriptionCount, 2);
            const std::uint32_t bases[2] = {kRegisterBar, kDataBar};
            for (std::uint32_t k = 0; k < 2; ++k) {
                std::uint8_t* item = d + rec::kDescriptionItems + k * rec::kItemSize;
                rec::Put32(item, rec::kItemKind, rec::kItemKindMemory);
                rec::Put32(item, rec::kItemBase, bases[k]);
                rec::Put32(item, rec::kItemLength, kRangeLength);
            }
            break;
        }
        case DriverRequest::RegisterCard: {
            const std::uint32_t count = rec::Get32(r, rec::kDescriptionCount);
            // The count comes from the library's record and may stem from an earlier hostile
            // answer, hence the second bound.
            for (std::uint32_t k = 0; k < count && k < rec::kMaxItems; ++k) {
                std::uint8_t* item = r + rec::kDescriptionItems + k * rec::kItemSize;
                if (rec::Get32(item, rec::kItemKind) != rec::kItemKindMemory) continue;
                // A memory item with any base other than kDataBar gets the register mapping, so an
                // altered base still yields an address.
                const std::uint32_t mapped = rec::Get32(item, rec::kItemBase) == kDataBar ? kMappedDataPorts
                                                                                         : kMappedRegisters;
                rec::Put32(item, rec::kItemKernelAddress, mapped);
                rec::Put32(item, rec::kItemUserAddress, mapped);
            }
            rec::Put32(r, rec::kRegisterCardHandle, next_registration_++);
            break;
        }
        case DriverRequest::UnregisterCard: break;
        case DriverRequest::ConfigRead: {
            const std::uint32_t offset = rec::Get32(r, rec::kConfigOffset);
            const std::uint32_t bytes = rec::Get32(r, rec::kConfigBytes);
            // PCI base address registers 0 and 4 (0x10 + 4 * 4 = 0x20); their values must match
            // the bases that CardInfo reports.
            const std::uint32_t value = offset == 0x10 ? kRegisterBar : offset == 0x20 ? kDataBar : 0;
            std::uint8_t v[4];
            rec::Put32(v, 0, value);
            // As many bytes as the record asks for, as a driver would copy them.
            auto* out = static_cast<std::uint8_t*>(buffer);
            // Bytes after the fourth are zero: a request for 6 gives the four value bytes and two
            // zeros.
            for (std::uint32_t i = 0; i < bytes; ++i) out[i] = i < 4 ? v[i] : 0;
            break;
        }
        case DriverRequest::Transfer: {
            const std::uint32_t command = rec::Get32(r, rec::kTransferCommand);
            const std::uint32_t count = rec::Get32(r, rec::kTransferCount);
            std::uint32_t unit = 0;
            bool read = true;
            switch (command) {
                case rec::kIoReadByte: case rec::kMemReadByte: unit = 1; break;
                case rec::kIoReadWord: case rec::kMemReadWord: unit = 2; break;
                case rec::kIoReadDword: case rec::kMemReadDword: unit = 4; break;
                case rec::kIoWriteByte: case rec::kMemWriteByte: unit = 1, read = false; break;
                case rec::kIoWriteWord: case rec::kMemWriteWord: unit = 2, read = false; break;
                case rec::kIoWriteDword: case rec::kMemWriteDword: unit = 4, read = false; break;
                default: Fault("a transfer with a command that is not one of the driver's");
            }
            // The driver touches as many bytes of the buffer as the record names.
            auto* data = static_cast<volatile std::uint8_t*>(buffer);
            // The product is 64-bit because 4 * 0x40000000 would wrap to 0 in 32 bits and skip the
            // loop. Counting each byte lets the budget stop a huge count. The volatile pointer
            // keeps the otherwise unused load of a write command, so a sanitizer can see a buffer
            // that is too short.
            for (std::uint64_t i = 0; i < std::uint64_t(unit) * count; ++i) {
                Access();
                if (read)
                    data[i] = NextRead();
                else
                    (void)data[i];
            }
            break;
        }
    }
}

// The address plays no part: registers and data ports draw from the same stream in the order they
// are read.
std::uint8_t HostileDriver::ReadMapped(std::uint32_t /*address*/) {
    Access();
    return NextRead();
}

// Nothing is stored, so a write cannot influence a later read; it only uses up budget.
void HostileDriver::WriteMapped(std::uint32_t /*address*/, std::uint8_t /*value*/) { Access(); }

// One instance for the whole process, created on first use, so state that Start does not reset
// lasts across inputs.
HostileDriver& Driver() {
    static HostileDriver driver;
    return driver;
}

}  // namespace fuzzing

// Gives the library the same object that the fuzz target starts, budgets and inspects.
platform::KernelDriver& platform::ActiveKernelDriver() { return fuzzing::Driver(); }
