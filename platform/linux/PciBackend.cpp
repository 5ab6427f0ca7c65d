// The kernel-driver back-end over the kernel's PCI subsystem.
#include "PciBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

extern "C" {
#include <pci/pci.h>
}

namespace platform::pci {
namespace {

namespace rec = platform::rec;

constexpr unsigned long kSysfsMagic = 0x62656572;  // the file system type of /sys
// These addresses are keys, not pointers: RegisterCard hands them out in the records, and WindowAt
// turns them back into a place in a mapping. That keeps them within the records' 32-bit fields
// wherever mmap puts the range.
constexpr std::uint32_t kFirstAddress = 0x10000000u;  // where the mapped ranges' addresses begin
constexpr std::uint32_t kAddressGrain = 0x10000u;     // ... each range on a 64 KiB grid, a gap between
constexpr int kNumBars = 6;

// libpci reports fatal errors through a callback that must not return; the guarded calls below
// jump back out of it. No object with a destructor lives between the jump and its target.
thread_local std::jmp_buf* g_jump = nullptr;
// Holds the message past the jump, when libpci's own frames are gone; Open puts it into its reason
// after a failed scan.
thread_local char g_pci_error[256];

// Installed by Open as libpci's error callback. The text is formatted before the jump, because the
// arguments belong to frames the jump abandons; a message longer than the buffer is cut short.
[[noreturn]] void OnPciError(char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_pci_error, sizeof g_pci_error, format, args);
    va_end(args);
    if (g_jump == nullptr) std::abort();  // every call into libpci that can fail is guarded
    std::longjmp(*g_jump, 1);
}

// libpci's warnings (a configuration space it cannot read, which then reads as all ones) and
// debugging output are not printed: the library prints nothing.
void OnPciQuiet(char*, ...) {}

// The first setjmp returns 0 and the scan runs; an error in it comes back here with 1. The jump
// target is cleared on both ways out, since the buffer on this stack is dead once the function
// returns.
bool GuardedInitAndScan(pci_access* access) {
    std::jmp_buf jump;
    g_jump = &jump;
    if (setjmp(jump) != 0) {
        g_jump = nullptr;
        return false;
    }
    pci_init(access);
    pci_scan_bus(access);
    g_jump = nullptr;
    return true;
}

// Guarded per device, so a failure here costs Open one device and not the whole scan.
bool GuardedFill(pci_dev* dev) {
    std::jmp_buf jump;
    g_jump = &jump;
    if (setjmp(jump) != 0) {
        g_jump = nullptr;
        return false;
    }
    pci_fill_info(dev, PCI_FILL_IDENT | PCI_FILL_CLASS | PCI_FILL_IRQ | PCI_FILL_BASES | PCI_FILL_SIZES);
    g_jump = nullptr;
    return true;
}

// A configuration register of 1, 2 or 4 bytes at an offset aligned to its size.
bool GuardedConfigRead(pci_dev* dev, int offset, int bytes, std::uint32_t& value) {
    std::jmp_buf jump;
    g_jump = &jump;
    if (setjmp(jump) != 0) {
        g_jump = nullptr;
        return false;
    }
    // A width other than 1 or 2 reads four bytes, so the caller has to check the width first, as
    // ConfigRead does. After a jump nothing has been assigned and value keeps what the caller put
    // there.
    value = bytes == 1 ? pci_read_byte(dev, offset) : bytes == 2 ? pci_read_word(dev, offset) : pci_read_long(dev, offset);
    g_jump = nullptr;
    return true;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// A hint for the user after the reason an open or a mapping failed.
std::string Hint(int error) {
    if (error == EACCES)
        return " (this user may not open the card's files: see \"Access to a card\" in the README)";
    if (error == EPERM)
        return " (the kernel forbids it: kernel lockdown under secure boot, or an IOMMU setting)";
    // Other errors add nothing, so callers can append the result without testing it.
    return "";
}

// Reads a small file; false when it cannot be opened or read, or is empty.
bool ReadSmallFile(const std::string& path, std::string& text, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // One read is enough for the callers: Open only wants to know that the file can be read, and
    // RegisterCard looks at the first character. Longer content is cut at the buffer's size.
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Saved before the close, which may overwrite errno.
    error = n < 0 ? errno : 0;
    ::close(fd);
    if (n <= 0) {
        // An empty read sets no errno, so the caller's message gets a code of its own.
        if (n == 0) error = ENODATA;
        return false;
    }
    text.assign(buffer, std::size_t(n));
    return true;
}

// The file must already exist, as it is neither created nor truncated. A write that takes only
// part of the text counts as failed.
bool WriteSmallFile(const std::string& path, const char* text, int& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const std::size_t length = std::strlen(text);
    const ssize_t n = ::write(fd, text, length);
    error = n < 0 ? errno : 0;
    ::close(fd);
    return n == ssize_t(length);
}

// The name of the device's folder under /sys: domain 0, bus 3, device 0, function 1 gives
// "0000:03:00.1". Open builds the folder's path from it.
std::string LocationName(const pci_dev* dev) {
    char name[32];
    std::snprintf(name, sizeof name, "%04x:%02x:%02x.%d", unsigned(dev->domain), unsigned(dev->bus),
                  unsigned(dev->dev), int(dev->func));
    return name;
}

// The device's location in the driver's field of each resource item, so that registration finds
// the device the description came from even where two devices name the same ranges.
constexpr std::uint32_t kItemDevice = 24;

// Rounds up to a multiple of the grain: 0x1234 on a grain of 0x10000 becomes 0x10000, and a value
// already on the grid stays as it is.
std::uint32_t Align(std::uint64_t value, std::uint64_t grain) {
    return std::uint32_t((value + grain - 1) / grain * grain);
}

}  // namespace

// One base address register. A size of 0 marks an unused one, and start has the register's flag
// bits already masked off.
struct Resource {
    bool memory = false;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// What Open learned about one device. The dev pointer leads into the libpci state of the session,
// so it is good only as long as that session. The bus field carries the domain above the bus
// number: domain 1, bus 2 gives 0x102.
struct Device {
    pci_dev* dev = nullptr;
    std::uint32_t bus_field = 0, slot = 0, function = 0;  // the location as the records carry it
    std::string location;
    std::string dir;  // the device's folder
    std::uint16_t vendor = 0, device = 0;
    int irq = 0;
    Resource bars[kNumBars];
};

// Packs the location into one 32-bit word: bus field 0x102, slot 3, function 1 gives 0x10219.
// CardInfo writes it into the memory and I/O items, and RegisterCard compares it to tell apart
// devices whose ranges look the same.
std::uint32_t Tag(const Device& d) {
    return (d.bus_field & 0xFFFFFFu) << 8 | (d.slot & 0x1F) << 3 | (d.function & 7);
}

// One open handle with its own scan of the bus. The device list is filled before the session is
// published and not changed afterwards, so pointers from At hold until Close.
struct PciBackend::Session {
    DriverHandle handle = kInvalidDriverHandle;
    pci_access* access = nullptr;
    std::vector<Device> devices;

    // Frees the libpci state that the devices' dev pointers lead into. It also runs when Open
    // gives up after a failed scan and drops the unfinished session.
    ~Session() {
        if (access != nullptr) pci_cleanup(access);
    }
    Device* At(std::uint32_t bus_field, std::uint32_t slot, std::uint32_t function) {
        for (Device& d : devices)
            if (d.bus_field == bus_field && d.slot == slot && d.function == function) return &d;
        return nullptr;
    }
};

// Ties an address from the records to a mapping. The start and length of the mapping are kept
// apart from data, because munmap needs the page-aligned pair while data may begin further into
// the page. Copies share the mapping; Release unmaps it.
struct PciBackend::Window {
    std::uint32_t address = 0;  // the range's address in the records
    std::uint32_t length = 0;
    volatile std::uint8_t* data = nullptr;  // the range's first byte in the mapping
    void* map = nullptr;
    std::size_t map_length = 0;
};

// The claim that lists the range owns the descriptor, and Release closes it; the struct has no
// destructor, so copying it is harmless.
struct IoRange {
    std::uint32_t base = 0;  // first port
    std::uint32_t length = 0;
    int fd = -1;             // the range's resource file: one read or write per access
};

// Everything held for one registered card: the lock, the mappings, the port files and whether the
// device was switched on here. There is no destructor to undo this, so Release has to run before a
// claim is dropped.
struct PciBackend::Claim {
    std::uint32_t card_handle = 0;
    DriverHandle session = kInvalidDriverHandle;
    std::string dir;
    int lock_fd = -1;
    bool enabled_here = false;
    std::vector<Window> windows;
    std::vector<IoRange> io;
};

PciBackend::PciBackend(std::string sysfs_path) : sysfs_path_(std::move(sysfs_path)) {}

// May follow an explicit Shutdown; the second run finds the lists empty and does nothing more.
PciBackend::~PciBackend() { Shutdown(); }

// After this Open refuses, old handles find no session, and reads through old addresses give 0xFF.
// The lists are swapped with temporaries and not just cleared, since the object may sit in storage
// whose destructor never runs, and clear() would keep the vectors' buffers.
void PciBackend::Shutdown() {
    shut_down_ = true;
    for (auto& claim : claims_) Release(*claim);
    // Everything goes, storage included: the module that holds this back-end may be unloaded.
    std::vector<std::unique_ptr<Claim>>().swap(claims_);
    std::vector<std::unique_ptr<Session>>().swap(sessions_);
    std::string().swap(reason_);
}

// The pointer survives the opening and closing of other sessions, because the list holds owning
// pointers and only those move.
PciBackend::Session* PciBackend::FindSession(DriverHandle handle) {
    for (auto& s : sessions_)
        if (s->handle == handle) return s.get();
    return nullptr;
}

// Works in three stages: check that the files libpci needs can be read, let libpci scan, then copy
// the result into a sorted device list. A session is added only when all of it succeeded. A failed
// stage leaves its cause in reason_, which List passes on.
DriverHandle PciBackend::Open() {
    reason_.clear();
    if (shut_down_) return kInvalidDriverHandle;  // the module is being unloaded
    const std::string devices = sysfs_path_ + "/devices";
    // libpci gives up on the whole bus when one device's identity or resources cannot be read;
    // look first, so that the reason can be told and the scan does not fail half-way.
    DIR* folder = ::opendir(devices.c_str());
    if (folder == nullptr) {
        // Taken at once, because building the message may change errno.
        const int error = errno;
        reason_ = "cannot read the PCI devices in " + devices + ": " + ErrnoText(error) +
                  (error == ENOENT ? " (no PCI subsystem on this machine)" : Hint(error));
        return kInvalidDriverHandle;
    }
    std::string unreadable;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        for (const char* file : {"vendor", "device", "class", "irq", "resource"}) {
            const std::string path = devices + "/" + entry->d_name + "/" + file;
            std::string text;
            int error = 0;
            if (!ReadSmallFile(path, text, error)) {
                unreadable = "cannot read " + path + ": " + ErrnoText(error);
                break;
            }
        }
        // The break above leaves only the loop over the files; this one ends the walk over the
        // devices, so the reason names the first file that failed.
        if (!unreadable.empty()) break;
    }
    ::closedir(folder);
    if (!unreadable.empty()) {
        reason_ = unreadable;
        return kInvalidDriverHandle;
    }

    auto session = std::make_unique<Session>();
    session->access = pci_alloc();
    pci_access* a = session->access;
    // The callbacks are set before pci_init, which may already report through them; libpci's
    // default error handler would end the process.
    a->error = OnPciError;
    a->warning = OnPciQuiet;
    a->debug = OnPciQuiet;
    // Fixes the access method to sysfs, so that libpci does not probe for another one that would
    // ignore the path set below.
    a->method = PCI_ACCESS_SYS_BUS_PCI;
    // A writable copy, since the parameter is taken as a plain char pointer.
    std::string path = sysfs_path_;
    pci_set_param(a, const_cast<char*>("sysfs.path"), path.data());
    if (!GuardedInitAndScan(a)) {
        reason_ = "cannot scan the PCI bus in " + sysfs_path_ + ": " + g_pci_error;
        return kInvalidDriverHandle;  // the session and its libpci state go with it
    }
    for (pci_dev* dev = a->devices; dev != nullptr; dev = dev->next) {
        if (!GuardedFill(dev)) continue;  // a device libpci cannot describe is left out
        Device d;
        d.dev = dev;
        d.bus_field = std::uint32_t(dev->domain) << 8 | dev->bus;
        d.slot = dev->dev;
        d.function = dev->func;
        d.location = LocationName(dev);
        d.dir = devices + "/" + d.location;
        d.vendor = dev->vendor_id;
        d.device = dev->device_id;
        d.irq = dev->irq;
        for (int b = 0; b < kNumBars; ++b) {
            const pciaddr_t base = dev->base_addr[b];
            Resource& r = d.bars[b];
            r.size = dev->size[b];
            // The low bits of a base address register are flags, and bit 0 marks I/O space. A
            // memory value of 0xFEB0000C starts at 0xFEB00000, an I/O value of 0xE001 at port
            // 0xE000.
            r.memory = (base & PCI_BASE_ADDRESS_SPACE_IO) == 0;
            r.start = r.memory ? (base & PCI_ADDR_MEM_MASK) : (base & PCI_ADDR_IO_MASK);
        }
        session->devices.push_back(std::move(d));
    }
    // Sorted by domain and bus, then slot, then function, so that scans and listings give the same
    // order on each open of unchanged hardware, whatever order libpci's list has.
    std::sort(session->devices.begin(), session->devices.end(), [](const Device& x, const Device& y) {
        return std::tie(x.bus_field, x.slot, x.function) < std::tie(y.bus_field, y.slot, y.function);
    });
    session->handle = next_handle_++;
    sessions_.push_back(std::move(session));
    return sessions_.back()->handle;
}

void PciBackend::Close(DriverHandle handle) {
    // Whatever the handle still holds is released with it.
    for (auto& claim : claims_)
        if (claim->session == handle) Release(*claim);
    // Erasing a claim frees nothing it holds, so the loop above has to come first.
    std::erase_if(claims_, [handle](const auto& claim) { return claim->session == handle; });
    std::erase_if(sessions_, [handle](const auto& s) { return s->handle == handle; });
}

// False means a request that could not be taken or, for a transfer, an I/O access that failed. For
// a scan, a card description or a registration, true only says that the record was filled in: the
// outcome is in the record, as a count of 0, an empty description or a card handle of 0.
bool PciBackend::Request(DriverHandle handle, DriverRequest request, void* record, std::uint32_t size,
                         void* buffer) {
    Session* session = FindSession(handle);
    if (session == nullptr || record == nullptr) return false;
    // The exact size lets the handlers below use the fixed offsets of the record without checking
    // each one.
    if (size != rec::RecordSize(request)) return false;
    auto* r = static_cast<std::uint8_t*>(record);
    switch (request) {
        case DriverRequest::Version:
            rec::Put32(r, rec::kVersionNumber, kBackendVersion);
            return true;
        case DriverRequest::PciScan:
            PciScan(*session, r);
            return true;
        case DriverRequest::CardInfo:
            CardInfo(*session, r);
            return true;
        case DriverRequest::RegisterCard:
            RegisterCard(*session, r);
            return true;
        case DriverRequest::UnregisterCard:
            UnregisterCard(r);
            return true;
        case DriverRequest::ConfigRead:
            return ConfigRead(*session, r, buffer);
        case DriverRequest::Transfer:
            // A transfer finds its range by address among the claims of all sessions; the handle
            // only has to belong to an open one.
            return Transfer(r, buffer);
    }
    return false;
}

void PciBackend::PciScan(Session& session, std::uint8_t* record) {
    const std::uint32_t vendor = rec::Get32(record, rec::kScanVendor);
    const std::uint32_t device = rec::Get32(record, rec::kScanDevice);
    std::uint32_t found = 0;
    for (const Device& d : session.devices) {
        if (d.vendor != vendor || d.device != device) continue;
        // Tested before the write, so the record's table cannot overflow; matches beyond its end
        // are neither listed nor counted.
        if (found == rec::kMaxScanLocations) break;
        const std::uint32_t at = rec::kScanLocations + found * rec::kLocationSize;
        rec::Put32(record, at, d.bus_field);
        rec::Put32(record, at + 4, d.slot);
        rec::Put32(record, at + 8, d.function);
        ++found;
    }
    rec::Put32(record, rec::kScanCount, found);
}

// Describes one device as a list of items, which RegisterCard later takes back. Unused registers
// are skipped, so item numbers are not register numbers: with registers 0 and 2 in use, the items
// are 0 and 1. This is why registration looks a register up by kind and base.
void PciBackend::CardInfo(Session& session, std::uint8_t* record) {
    std::uint8_t* description = record + rec::kCardInfoDescription;
    // Cleared first, so a location without a device yields a description with no items.
    std::memset(description, 0, rec::kDescriptionSize);
    const Device* d = session.At(rec::Get32(record, rec::kCardInfoBus), rec::Get32(record, rec::kCardInfoSlot),
                                 rec::Get32(record, rec::kCardInfoFunction));
    if (d == nullptr) return;
    const std::uint32_t tag = Tag(*d);
    std::uint32_t count = 0;
    auto item = [&](std::uint32_t k) { return description + rec::kDescriptionItems + k * rec::kItemSize; };
    for (const Resource& r : d->bars) {
        if (r.size == 0) continue;
        std::uint8_t* it = item(count++);
        rec::Put32(it, rec::kItemKind, r.memory ? rec::kItemKindMemory : rec::kItemKindIo);
        // Only the low 32 bits fit the field: a range at 0x400001000 is recorded as 0x00001000.
        // RegisterCard cuts its own value in the same way before comparing, and takes the full
        // start from the device list.
        rec::Put32(it, rec::kItemBase, std::uint32_t(r.start));
        rec::Put32(it, rec::kItemLength, std::uint32_t(std::min<std::uint64_t>(r.size, 0xFFFFFFFFu)));
        rec::Put32(it, kItemDevice, tag);
    }
    // An interrupt of 0 means the device has none. The number travels in the field that holds an
    // address for memory items, and the item carries no location tag, because registration does
    // not match interrupts.
    if (d->irq > 0) {
        std::uint8_t* it = item(count++);
        rec::Put32(it, rec::kItemKind, rec::kItemKindInterrupt);
        rec::Put32(it, rec::kItemExclusive, 1);
        rec::Put32(it, rec::kItemKernelAddress, std::uint32_t(d->irq));
    }
    rec::Put32(description, rec::kDescriptionCount, count);
}

// The whole access has to lie within one window. The length is compared first, so neither
// subtraction wraps and no sum can overflow. In a window of 0x1000 bytes, four bytes at offset
// 0xFFC pass (0xFFC <= 0xFFC) and at 0xFFD they do not.
const PciBackend::Window* PciBackend::WindowAt(std::uint32_t address, std::uint32_t bytes) const {
    for (const auto& claim : claims_)
        for (const Window& w : claim->windows)
            if (address >= w.address && bytes <= w.length && address - w.address <= w.length - bytes) return &w;
    return nullptr;
}

// The lowest free address for a range of this length, or 0 when the 32-bit space is full.
std::uint32_t PciBackend::AllocateAddress(std::uint32_t length, const std::vector<Window>& pending) const {
    // A length of 0x1800 takes 0x10000 for itself and 0x10000 for the gap. The sums are 64-bit, so
    // a range near the top of the space does not wrap to a low address.
    const std::uint64_t span = Align(length, kAddressGrain) + std::uint64_t(kAddressGrain);  // with a gap
    std::uint64_t candidate = kFirstAddress;
    // Moves the candidate past a window it overlaps. With one window of 0x1000 bytes at
    // 0x10000000, the candidate goes from there to 0x10020000.
    auto skip = [&](const Window& w) {
        const std::uint64_t end = std::uint64_t(w.address) + Align(w.length, kAddressGrain) + kAddressGrain;
        if (candidate < end && w.address < candidate + span) {
            candidate = end;
            return true;
        }
        return false;
    };
    // Repeats until a full pass moves nothing, since the windows are in no particular order and a
    // jump past one may land on another already looked at. The candidate only grows, so the loop
    // ends.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& claim : claims_)
            for (const Window& w : claim->windows) moved = skip(w) || moved;
        // The ranges of the claim still being built are not in claims_ yet and have to be avoided
        // too. skip stands before the "or" so that it runs for each window, even after an earlier
        // one has moved the candidate.
        for (const Window& w : pending) moved = skip(w) || moved;
    }
    // 0 can stand for failure because the addresses begin at kFirstAddress.
    return candidate + span <= 0x100000000ull ? std::uint32_t(candidate) : 0;
}

// Goes from the description to the device, then takes the lock, enables the device and opens its
// ranges. The card handle is set to 0 at the start and filled in last, so each early return reads
// as a refusal, with the cause in reason_.
void PciBackend::RegisterCard(Session& session, std::uint8_t* record) {
    reason_.clear();
    rec::Put32(record, rec::kRegisterCardHandle, 0);
    // Capped, so that a count too large in the record does not lead past its item array.
    const std::uint32_t count = std::min(rec::Get32(record, rec::kDescriptionCount), rec::kMaxItems);
    auto item = [record](std::uint32_t k) {
        return record + rec::kRegisterDescription + rec::kDescriptionItems + k * rec::kItemSize;
    };
    // The base address register of a device that an item names by kind and base, or -1.
    auto bar_of = [](const Device& d, const std::uint8_t* it) {
        const std::uint32_t kind = rec::Get32(it, rec::kItemKind);
        for (int b = 0; b < kNumBars; ++b) {
            const Resource& r = d.bars[b];
            if (r.size != 0 && r.memory == (kind == rec::kItemKindMemory) &&
                std::uint32_t(r.start) == rec::Get32(it, rec::kItemBase) && rec::Get32(it, rec::kItemLength) <= r.size)
                return b;
        }
        return -1;
    };

    // The device whose ranges every memory and I/O item of the description names; the one the
    // description came from first.
    auto names_all = [&](const Device& d) {
        // The grade is 2 when the ranges fit and each tag is this device's, 1 when the ranges fit
        // but a tag differs, and 0 otherwise. A description without memory or I/O items fits no
        // device.
        bool any = false, all = true, from = true;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t kind = rec::Get32(item(k), rec::kItemKind);
            if (kind != rec::kItemKindMemory && kind != rec::kItemKindIo) continue;
            any = true;
            if (bar_of(d, item(k)) < 0) all = false;
            if (rec::Get32(item(k), kItemDevice) != Tag(d)) from = false;
        }
        return !any || !all ? 0 : from ? 2 : 1;
    };
    const Device* device = nullptr;
    for (const Device& d : session.devices) {
        const int fit = names_all(d);
        // The first device of grade 1 is kept as a fallback, and a later one of grade 2 still
        // replaces it.
        if (fit == 2 || (fit == 1 && device == nullptr)) device = &d;
        if (fit == 2) break;
    }
    if (device == nullptr) {
        reason_ = "no PCI device has the ranges of this card description";
        return;
    }

    auto claim = std::make_unique<Claim>();
    claim->session = session.handle;
    claim->dir = device->dir;
    // Undoes whatever the claim has gathered so far, whichever step failed. The claim joins
    // claims_ only at the end, so nothing else refers to it yet.
    auto fail = [&](std::string text) {
        reason_ = device->location + ": " + text;
        Release(*claim);
    };

    // The lock: an exclusive flock() on the device's configuration file, held while registered.
    const std::string config = device->dir + "/config";
    claim->lock_fd = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (claim->lock_fd < 0 || ::fstat(claim->lock_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = claim->lock_fd < 0 ? errno : EISDIR;
        return fail("cannot open " + config + ": " + ErrnoText(error) + Hint(error));
    }
    // Does not wait for the holder. The lock belongs to this opening of the file, so a second
    // registration in the same process is refused too, and the kernel drops the lock if the
    // process dies. It comes before the enabling so that only the holder changes the device's
    // state.
    if (::flock(claim->lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            return fail("the card is in use: another process, or another open in this one, holds it");
        return fail("cannot lock " + config + ": " + ErrnoText(error));
    }

    // The device answers on the bus only while it is enabled.
    const std::string enable = device->dir + "/enable";
    std::string state;
    int error = 0;
    if (!ReadSmallFile(enable, state, error))
        return fail("cannot read " + enable + ": " + ErrnoText(error) + Hint(error));
    // A successful read returned at least one character. A device that is already enabled is left
    // alone and stays enabled on release.
    if (state[0] == '0') {
        if (!WriteSmallFile(enable, "1", error))
            return fail("cannot enable the device through " + enable + ": " + ErrnoText(error) + Hint(error));
        claim->enabled_here = true;
    }

    const long page = ::sysconf(_SC_PAGESIZE);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint8_t* it = item(k);
        const std::uint32_t kind = rec::Get32(it, rec::kItemKind);
        if (kind != rec::kItemKindMemory && kind != rec::kItemKindIo) continue;
        // Not -1 here: names_all accepted the device only because each memory and I/O item found
        // its register.
        const int bar = bar_of(*device, it);
        const Resource& r = device->bars[bar];
        const std::uint32_t length = rec::Get32(it, rec::kItemLength);
        const std::string file = device->dir + "/resource" + std::to_string(bar);
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return fail("cannot open " + file + " for reading and writing: " + ErrnoText(error) + Hint(error));
        }
        // Ports are not mapped. The file stays open for Transfer, which addresses the range by
        // port number, so the item gets no made-up address.
        if (kind == rec::kItemKindIo) {
            claim->io.push_back(IoRange{std::uint32_t(r.start), length, fd});
            continue;
        }
        // The resource file maps from the page that holds the range's start.
        const std::size_t in_page = std::size_t(r.start % std::uint64_t(page));
        // With 4 KiB pages, a range of 0x100 bytes at 0xFEB00400 has in_page 0x400 and maps 0x500
        // bytes, and data points 0x400 into the mapping.
        const std::size_t map_length = in_page + length;
        struct statfs fs {};
        struct stat fst {};
        // Tells the kernel's own files from ordinary ones, which a different sysfs_path may lead
        // to; only the latter have their length checked.
        const bool sysfs = ::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == kSysfsMagic;
        // A file outside sysfs that is shorter than the range would fault on access beyond its end.
        if (!sysfs && (::fstat(fd, &fst) != 0 || std::uint64_t(fst.st_size) < map_length)) {
            ::close(fd);
            return fail(file + " is shorter than the range it stands for");
        }
        const std::uint32_t address = AllocateAddress(length, claim->windows);
        // Without an address the mapping is not tried, and MAP_FAILED sends both failures to the
        // same test below.
        void* map = address == 0 ? MAP_FAILED : ::mmap(nullptr, map_length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        error = errno;
        ::close(fd);  // the mapping stays without it
        if (map == MAP_FAILED) {
            if (address == 0) return fail("no address left for a range of " + std::to_string(length) + " bytes");
            return fail("cannot map " + file + ": " + ErrnoText(error) + Hint(error));
        }
        Window w;
        w.address = address;
        w.length = length;
        w.map = map;
        w.map_length = map_length;
        w.data = static_cast<volatile std::uint8_t*>(map) + in_page;
        // Recorded before the next item is handled, so that a later failure unmaps this range as
        // well.
        claim->windows.push_back(w);
        // Both fields get the same address. It cannot be dereferenced; it is meant to come back
        // through ReadMapped, WriteMapped or Transfer.
        rec::Put32(it, rec::kItemKernelAddress, address);
        rec::Put32(it, rec::kItemUserAddress, address);
    }

    claim->card_handle = next_card_handle_++;
    // Skips 0 when the counter wraps, since 0 in the record means refused.
    if (next_card_handle_ == 0) next_card_handle_ = 1;
    rec::Put32(record, rec::kRegisterCardHandle, claim->card_handle);
    claims_.push_back(std::move(claim));
}

void PciBackend::UnregisterCard(std::uint8_t* record) {
    const std::uint32_t handle = rec::Get32(record, rec::kRegisterCardHandle);
    // A refused registration leaves 0 in its record, so handing that record back releases nothing.
    if (handle == 0) return;
    for (auto& claim : claims_)
        if (claim->card_handle == handle) Release(*claim);
    std::erase_if(claims_, [handle](const auto& claim) { return claim->card_handle == handle; });
}

// Leaves the lists empty and the flags reset, so a second call finds nothing to undo. The lock
// goes last: until the device has been switched off, no one else can register it.
void PciBackend::Release(Claim& claim) {
    for (Window& w : claim.windows) ::munmap(w.map, w.map_length);
    claim.windows.clear();
    for (IoRange& r : claim.io) ::close(r.fd);
    claim.io.clear();
    if (claim.enabled_here) {
        int error = 0;
        // The result is not looked at, as a release has no way to report it and goes on
        // regardless.
        WriteSmallFile(claim.dir + "/enable", "0", error);  // as it was found
        claim.enabled_here = false;
    }
    if (claim.lock_fd >= 0) ::close(claim.lock_fd);  // closing the file lets go of the lock
    claim.lock_fd = -1;
    claim.card_handle = 0;
}

bool PciBackend::ConfigRead(Session& session, std::uint8_t* record, void* buffer) {
    // The record names the buffer too, and the two have to agree before anything is written to it.
    if (buffer == nullptr || rec::Get32(record, rec::kConfigBuffer) != rec::AddressField(buffer)) return false;
    if (rec::Get32(record, rec::kConfigDirection) != 1) return true;  // configuration writes are not taken
    const std::uint32_t offset = rec::Get32(record, rec::kConfigOffset);
    const std::uint32_t bytes = rec::Get32(record, rec::kConfigBytes);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Checked before the fill below, which trusts this width not to run past the caller's buffer.
    if (bytes != 1 && bytes != 2 && bytes != 4) return false;
    std::memset(out, 0xFF, bytes);  // no device, or a register it does not answer: all ones
    Device* d = session.At(rec::Get32(record, rec::kConfigBus), rec::Get32(record, rec::kConfigSlot),
                           rec::Get32(record, rec::kConfigFunction));
    // 4096 bytes is the whole extended configuration space. With the offset aligned to the width,
    // the last four-byte register, at 4092, still ends within it.
    if (d == nullptr || offset % bytes != 0 || offset >= 4096) return true;
    std::uint32_t value = 0;
    // Bytes go out lowest first, whatever the processor's order: 0x12345678 is stored as 78 56 34
    // 12. A failed read leaves the ones in place.
    if (GuardedConfigRead(d->dev, int(offset), int(bytes), value))
        for (std::uint32_t i = 0; i < bytes; ++i) out[i] = std::uint8_t(value >> (8 * i));
    return true;
}

bool PciBackend::Transfer(std::uint8_t* record, void* buffer) {
    if (buffer == nullptr || rec::Get32(record, rec::kTransferBuffer) != rec::AddressField(buffer)) return false;
    const std::uint32_t command = rec::Get32(record, rec::kTransferCommand);
    bool memory = false, write = false;
    std::uint32_t unit = 0;
    if (command >= rec::kIoReadByte && command <= rec::kIoWriteDword) {
        // Relies on six consecutive codes: reads of 1, 2 and 4 bytes, then writes of the same
        // widths. Position 5 gives a unit of 1 << 2 = 4 bytes and a write. The memory commands
        // follow the same pattern.
        const std::uint32_t n = command - rec::kIoReadByte;
        unit = 1u << (n % 3), write = n >= 3;
    } else if (command >= rec::kMemReadByte && command <= rec::kMemWriteDword) {
        const std::uint32_t n = command - rec::kMemReadByte;
        unit = 1u << (n % 3), write = n >= 3, memory = true;
    } else {
        return false;
    }
    const std::uint32_t address = rec::Get32(record, rec::kTransferAddress);
    // Computed in 64 bits: 0x40000000 units of four bytes make 0x100000000, which the next line
    // refuses, where a 32-bit product would have come out as 0.
    const std::uint64_t bytes = std::uint64_t(rec::Get32(record, rec::kTransferCount)) * unit;
    if (bytes > 0xFFFFFFFFu) return false;
    auto* data = static_cast<std::uint8_t*>(buffer);

    if (memory) {
        // The block must fit one window as a whole. One that runs past the end counts as unmapped
        // from its first byte: a read gives all ones, a write is dropped, and both report success.
        const Window* w = WindowAt(address, std::uint32_t(bytes));
        if (w == nullptr) {
            if (!write) std::memset(data, 0xFF, std::size_t(bytes));  // nothing answers
            return true;
        }
        volatile std::uint8_t* at = w->data + (address - w->address);
        for (std::uint64_t i = 0; i < bytes; i += unit) {
            volatile std::uint8_t* p = at + i;
            // An aligned unit goes to the device as one access of its full width, since registers
            // may react to the width of an access. The caller's buffer need not be aligned, hence
            // the memcpy on that side.
            const bool aligned = reinterpret_cast<std::uintptr_t>(p) % unit == 0;
            if (unit == 2 && aligned) {
                std::uint16_t v;
                if (write) {
                    std::memcpy(&v, data + i, 2);
                    *reinterpret_cast<volatile std::uint16_t*>(p) = v;
                } else {
                    v = *reinterpret_cast<volatile std::uint16_t*>(p);
                    std::memcpy(data + i, &v, 2);
                }
            } else if (unit == 4 && aligned) {
                std::uint32_t v;
                if (write) {
                    std::memcpy(&v, data + i, 4);
                    *reinterpret_cast<volatile std::uint32_t*>(p) = v;
                } else {
                    v = *reinterpret_cast<volatile std::uint32_t*>(p);
                    std::memcpy(data + i, &v, 4);
                }
            } else {
                // Single bytes, and units not aligned in the mapping, go one byte at a time in
                // ascending order.
                for (std::uint32_t j = 0; j < unit; ++j) {
                    if (write) p[j] = data[i + j];
                    else data[i + j] = p[j];
                }
            }
        }
        return true;
    }

    // An I/O range: each access is one read or write of the unit's size on its resource file.
    const IoRange* range = nullptr;
    for (const auto& claim : claims_)
        for (const IoRange& r : claim->io)
            if (address >= r.base && bytes <= r.length && address - r.base <= r.length - bytes) range = &r;
    if (range == nullptr) {
        if (!write) std::memset(data, 0xFF, std::size_t(bytes));
        return true;
    }
    for (std::uint64_t i = 0; i < bytes; i += unit) {
        // The resource file counts from the start of the range: port 0xE010 in a range based at
        // 0xE000 is offset 0x10.
        const off_t at = off_t(address - range->base + i);
        if (write) {
            if (::pwrite(range->fd, data + i, unit, at) != ssize_t(unit)) return false;
        } else if (::pread(range->fd, data + i, unit, at) != ssize_t(unit)) {
            // Only the failed unit is filled with ones. The units before it hold what was read,
            // and those after it are left as the caller had them.
            std::memset(data + i, 0xFF, unit);
            return false;
        }
    }
    return true;
}

// An address that maps no registered range reads as a bus with nothing on it.
std::uint8_t PciBackend::ReadMapped(std::uint32_t address) {
    const Window* w = WindowAt(address, 1);
    return w ? w->data[address - w->address] : 0xFF;
}

// One access of one byte; a write to an address outside the windows is dropped without a report.
void PciBackend::WriteMapped(std::uint32_t address, std::uint8_t value) {
    const Window* w = WindowAt(address, 1);
    if (w) w->data[address - w->address] = value;
}

// Finds out whether each matching card can be opened by registering it for a moment, so a card
// that was disabled is briefly enabled and then switched off again.
Listing PciBackend::List(std::uint32_t vendor_id, std::uint32_t device_id) {
    Listing listing;
    const DriverHandle handle = Open();
    if (handle == kInvalidDriverHandle) {
        listing.reason = reason_;
        return listing;
    }
    listing.bus_readable = true;
    Session& session = *FindSession(handle);
    for (const Device& d : session.devices) {
        if (d.vendor != vendor_id || d.device != device_id) continue;
        ListedCard card;
        card.location = d.location;
        card.irq = d.irq;
        char target[4096];
        const ssize_t n = ::readlink((d.dir + "/driver").c_str(), target, sizeof target - 1);
        // readlink adds no terminator, which is why a byte of the buffer was held back. A target
        // ending in "/drivers/foo" gives "foo"; a device without a driver has no link, and the
        // name stays unset.
        if (n > 0) {
            target[n] = 0;
            const char* slash = std::strrchr(target, '/');
            card.kernel_driver = slash ? slash + 1 : target;
        }
        for (int b = 0; b < kNumBars; ++b)
            if (d.bars[b].size != 0) card.resources.push_back({b, d.bars[b].memory, d.bars[b].start, d.bars[b].size});

        // Registered as the card routines register it, without its interrupt, and released again.
        std::uint8_t info[rec::kCardInfoSize] = {};
        rec::Put32(info, rec::kCardInfoBus, d.bus_field);
        rec::Put32(info, rec::kCardInfoSlot, d.slot);
        rec::Put32(info, rec::kCardInfoFunction, d.function);
        CardInfo(session, info);
        std::uint8_t reg[rec::kRegisterSize] = {};
        std::memcpy(reg, info + rec::kCardInfoDescription, rec::kDescriptionSize);
        const std::uint32_t items = std::min(rec::Get32(reg, rec::kDescriptionCount), rec::kMaxItems);
        for (std::uint32_t k = 0; k < items; ++k) {
            std::uint8_t* it = reg + rec::kDescriptionItems + k * rec::kItemSize;
            if (rec::Get32(it, rec::kItemKind) == rec::kItemKindInterrupt) rec::Put32(it, rec::kItemKind, rec::kItemKindNone);
        }
        RegisterCard(session, reg);
        // Tells how things stood during the trial; another process may take the card afterwards.
        // RegisterCard clears reason_ when it starts, so the text belongs to this card.
        card.can_open = rec::Get32(reg, rec::kRegisterCardHandle) != 0;
        if (card.can_open)
            UnregisterCard(reg);
        else
            card.why_not = reason_;
        listing.cards.push_back(std::move(card));
    }
    // Comes after the loop, which still walks the session's device list.
    Close(handle);
    return listing;
}

// Uses a back-end of its own, so a card that the active back-end of the same process holds is
// listed as in use.
Listing ListCards(const std::string& sysfs_path, std::uint32_t vendor_id, std::uint32_t device_id) {
    PciBackend backend(sysfs_path);
    return backend.List(vendor_id, device_id);
}

}  // namespace platform::pci
