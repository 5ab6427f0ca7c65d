// One virtual MV2840.
#include "VirtualCard.h"

#include "CardRegisters.h"
#include "KernelDriver.h"

namespace sim {

using namespace mv2840;
namespace rec = platform::rec;

VirtualCard::VirtualCard(int index, const std::uint64_t& clock)
    : index_(index), clock_(clock), decoder_(memory_) {}

CardResource VirtualCard::Resource(int item) const {
    // A range that matches no register sits where no register of any card points.
    const std::uint32_t stray = 0xC0000000u + std::uint32_t(index_) * 0x00100000u;
    CardResource r;
    switch (item) {
        case 0:
            r.kind = rec::kItemKindMemory;
            r.base = resources == Resources::None ? stray : RegisterBar();
            r.length = kRangeLength;
            r.space = kRegisterSpace;
            break;
        case 1:
            r.kind = rec::kItemKindMemory;
            r.base = resources == Resources::All ? DataBar() : stray + 0x00010000u;
            r.length = kRangeLength;
            r.space = kDataSpace;
            break;
        case 2:
            if (interrupt_resource) {
                r.kind = rec::kItemKindInterrupt;
                r.handle = InterruptHandle();
            }
            break;
        default:
            break;
    }
    return r;
}

std::uint8_t VirtualCard::ConfigByte(std::uint32_t offset) const {
    if (offset >= kConfigSize) return 0xFF;
    const std::uint32_t dword = offset & ~3u;
    std::uint32_t value = 0;
    switch (dword) {
        case 0x00: value = mv2840::kVendorId | mv2840::kDeviceId << 16; break;
        case 0x04: value = 0x02800002u; break;  // memory space enabled; medium timing
        case 0x08: value = 0x11800001u; break;  // data acquisition controller, revision 1
        case 0x10: value = RegisterBar(); break;  // memory, 32-bit, not prefetchable: low bits 0
        case 0x20: value = DataBar(); break;
        case 0x2C: value = mv2840::kVendorId | mv2840::kDeviceId << 16; break;
        case 0x30: value = 0; break;  // no expansion ROM
        case 0x3C: value = interrupt_resource ? 0x0100010Bu : 0; break;
        default: value = 0; break;
    }
    return std::uint8_t(value >> (8 * (offset & 3)));
}

std::uint8_t VirtualCard::Read(int space, std::uint32_t offset) {
    switch (space) {
        case kRegisterSpace: return ReadRegister(offset);
        case kDataSpace: return ReadDataPort(offset);
        default: return 0xFF;
    }
}

void VirtualCard::Write(int space, std::uint32_t offset, std::uint8_t value) {
    switch (space) {
        case kRegisterSpace: WriteRegister(offset, value); break;
        case kDataSpace: WriteDataPort(offset, value); break;
        default: break;
    }
}

std::uint8_t VirtualCard::ReadRegister(std::uint32_t reg) {
    if (reg >= kRangeLength) return 0xFF;
    switch (reg) {
        case kRegStatus:
            // Not busy, no trigger, memory not wrapped; bit 4 shows the serial memory's data line.
            return MemoryDataLine() ? kStatusMemData : 0;
        default:
            return 0;
    }
}

void VirtualCard::WriteRegister(std::uint32_t reg, std::uint8_t value) {
    if (reg >= kRangeLength) return;
    written_[reg] = value;
    switch (reg) {
        case kRegFrontEndLines:
            front_ends_.WriteControlLines(value);
            break;
        case kRegSerialLines:
            WriteSerialLines(value);
            break;
        case kRegStrobe: case kRegClockSelect: case kRegReloadLow: case kRegReloadHigh:
        case kRegClockMode: case kRegTriggerMode: case kRegTriggerSource:
        case kRegCh1CompareA: case kRegCh1CompareB: case kRegCh1CompareC: case kRegCh1CompareD:
        case kRegCh1Condition1: case kRegCh1Condition2: case kRegGlitch:
        case kRegCh2CompareA: case kRegCh2CompareB: case kRegTvExtCode: case kRegCh2Condition:
        case kRegPostCountLow: case kRegPostCountHigh: case kRegAcqControl:
        case kRegPxiEnables: case kRegPxiSlopes:
            acquisition_.Write(reg, value);
            break;
        default:
            break;
    }
}

std::uint8_t VirtualCard::ReadDataPort(std::uint32_t) { return 0; }

void VirtualCard::WriteDataPort(std::uint32_t, std::uint8_t) {}

// Bits 0 to 3 of register 1 are the serial memory's lines; bits 4 and 5 belong to the front ends.
void VirtualCard::WriteSerialLines(std::uint8_t value) {
    const bool clock = (value & kMemClock) != 0;
    // A released data line is pulled high; the memory may still pull it low.
    const bool data = (value & kMemDrive) == 0 || (value & kMemData) != 0;
    // One write can move both lines. The data line settles first, then the clock moves: a write
    // that lowers the data and raises the clock together (the first half of a stop) is a data
    // change with the clock low, not a start condition.
    decoder_.SetData(data);
    decoder_.SetClock(clock);
    front_ends_.WriteSerialLines(value);
}

bool VirtualCard::MemoryDataLine() const {
    // A memory that does not answer never pulls the line low.
    return memory_answers ? decoder_.DataLine() : decoder_.MasterData();
}

}  // namespace sim
