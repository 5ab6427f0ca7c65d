// One virtual MV2840.
#include "sim/VirtualCard.h"

#include "engine/CardRegisters.h"
#include "platform/KernelDriver.h"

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
    if (offset >= kConfigSize || Vanished()) return 0xFF;
    const std::uint32_t dword = offset & ~3u;
    std::uint32_t value = 0;
    switch (dword) {
        case 0x00: value = mv2840::kVendorId | mv2840::kDeviceId << 16; break;
        case 0x04: value = 0x02800002u; break;  // memory space enabled; medium timing
        case 0x08: value = 0x11800001u; break;  // data acquisition controller, revision 1
        case 0x10: value = RegisterBar(); break;  // memory, 32-bit, not prefetchable: low bits 0
        case 0x20: value = DataBar() | 0x08u; break;  // memory, 32-bit, prefetchable
        case 0x2C: value = mv2840::kVendorId | mv2840::kDeviceId << 16; break;
        case 0x30: value = 0; break;  // no expansion ROM
        case 0x3C: value = interrupt_resource ? 0x0100010Bu : 0; break;
        default: value = 0; break;
    }
    return std::uint8_t(value >> (8 * (offset & 3)));
}

std::uint8_t VirtualCard::Read(int space, std::uint32_t offset) {
    const bool gone = Vanished();
    ++accesses_;
    if (gone) return 0xFF;  // nothing answers on the bus: all ones
    switch (space) {
        case kRegisterSpace: return ReadRegister(offset);
        case kDataSpace: return ReadDataPort(offset);
        default: return 0xFF;
    }
}

void VirtualCard::Write(int space, std::uint32_t offset, std::uint8_t value) {
    const bool gone = Vanished();
    ++accesses_;
    if (gone) return;
    switch (space) {
        case kRegisterSpace: WriteRegister(offset, value); break;
        case kDataSpace: WriteDataPort(offset, value); break;
        default: break;
    }
}

std::uint8_t VirtualCard::ReadRegister(std::uint32_t reg) {
    if (reg >= kRangeLength) return 0xFF;
    switch (reg) {
        case kRegStatus: {
            std::uint8_t status = digitiser_.TriggerBits(Now());
            if (stuck_busy || digitiser_.Busy(Now())) status |= kStatusBusy;
            if (digitiser_.Wrapped(Now())) status |= kStatusWrapped;
            if (MemoryDataLine()) status |= kStatusMemData;
            return status;
        }
        case kRegEndAddressHigh: return std::uint8_t(digitiser_.EndAddress(Now()) >> 8);
        case kRegEndAddressLow: return std::uint8_t(digitiser_.EndAddress(Now()));
        default:
            return 0;
    }
}

void VirtualCard::WriteRegister(std::uint32_t reg, std::uint8_t value) {
    if (reg >= kRangeLength) return;
    written_[reg] = value;
    switch (reg) {
        case kRegFrontEndLines:
            // Bits 0x04, 0x20 and 0x40 are held high and bit 0x80 low on the board.
            if ((value & 0xE4) != 0x64) Count(Violation::FixedBits);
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
            switch (acquisition_.Write(reg, value)) {
                case AcquisitionModel::Event::None: break;
                case AcquisitionModel::Event::Started: StartAcquisition(); break;
                case AcquisitionModel::Event::CounterReset: digitiser_.ResetCounter(Now()); break;
                case AcquisitionModel::Event::CounterRun:
                    digitiser_.StartCounterRun(Now(), acquisition_.Clock(), acquisition_.PostTriggerCount());
                    break;
                case AcquisitionModel::Event::ForceTrigger: digitiser_.Force(Now()); break;
                case AcquisitionModel::Event::StopAcquisition: digitiser_.Stop(Now()); break;
            }
            break;
        default:
            break;
    }
}

void VirtualCard::StartAcquisition() {
    Digitiser::Inputs in;
    in.clock = acquisition_.Clock();
    in.post_count = acquisition_.PostTriggerCount();
    in.trigger = acquisition_.Trigger();
    for (int p = 1; p <= 2; ++p) {
        in.path[p - 1] = Path(p);
        in.signal[p - 1] = signals_[p - 1];
    }
    in.external = external_;
    digitiser_.Start(Now(), in);
}

bool VirtualCard::PortsOpen() const {
    return (written_[kRegClockSelect] & 0x40) != 0 && written_[kRegReadControl] == 0x01 &&
           written_[kRegAcqControl] == 0x47;
}

std::uint8_t VirtualCard::ReadDataPort(std::uint32_t offset) {
    int converter = 0;
    if (offset == DataPortOffset(kDataPortCh1)) converter = 1;
    else if (offset == DataPortOffset(kDataPortCh2)) converter = 2;
    if (converter == 0) return 0xFF;
    if (!PortsOpen()) {
        Count(Violation::ReadOut);
        return 0xFF;
    }
    return digitiser_.ReadPort(converter, Now());
}

void VirtualCard::WriteDataPort(std::uint32_t, std::uint8_t) {}

// Bits 0 to 3 of register 1 are the serial memory's lines; bits 4 and 5 belong to the front ends.
// The data line is open-drain: low while the card drives it low (drive bit set, data bit clear)
// or the memory pulls it low. Driving it high (drive and data bits set) is push-pull, and fights
// a memory that pulls low. The memory changes its side of the line only some time after a
// falling clock, so a write is judged against what the memory did before it.
void VirtualCard::WriteSerialLines(std::uint8_t value) {
    using S = TwoWireDecoder::State;
    const bool clock = (value & kMemClock) != 0;
    const bool drive = (value & kMemDrive) != 0;
    const bool released_or_high = !drive || (value & kMemData) != 0;
    const bool pulls = memory_answers && decoder_.PullsDataLow();
    const bool clock_before = decoder_.ClockLine();
    const bool line_before = MemoryDataLine();
    const bool line_after = released_or_high && !pulls;

    // Bit 3 is held high while the memory's lines are in use; the front ends' writes, which
    // leave the memory idle with its clock low and its data line released, put 0 there.
    const S state = decoder_.CurrentState();
    if ((value & kMemAlways) == 0 && ((value & 0x07) != 0 || state != S::Idle)) Count(Violation::FixedBits);
    if (memory_answers && drive && (value & kMemData) != 0 && decoder_.PullsDataLow()) Count(Violation::Contention);

    if (memory_answers && line_after != line_before) {
        if (clock != clock_before) {
            Count(Violation::SetUp);  // data and a clock edge in one write
        } else if (clock) {
            // A start or stop condition: only where a byte begins or the bus is idle.
            const bool receiving = state == S::DeviceByte || state == S::AddressHigh ||
                                   state == S::AddressLow || state == S::DataIn;
            const bool at_boundary = state == S::Idle || state == S::NotAddressed ||
                                     (receiving && decoder_.BitsTaken() <= 1);
            if (!at_boundary) Count(Violation::SetUp);
        }
    }
    // Within one write, a rising clock comes after the data has settled (so that a set-up fault
    // is at least seen the way it was meant), a falling clock before the data changes (the
    // memory holds the data for as long as it needs after the clock falls).
    if (clock_before && !clock) {
        decoder_.SetClock(clock);
        decoder_.SetData(released_or_high);
    } else {
        decoder_.SetData(released_or_high);
        decoder_.SetClock(clock);
    }
    front_ends_.WriteSerialLines(value);
}

int VirtualCard::Violations(Violation kind) const {
    if (kind == Violation::Framing)
        return front_ends_.Channel(1).FramingErrors() + front_ends_.Channel(2).FramingErrors() - framing_cleared_;
    return violations_[int(kind)];
}

int VirtualCard::Violations() const {
    int total = 0;
    for (int k = 0; k < kViolationKinds; ++k) total += Violations(Violation(k));
    return total;
}

void VirtualCard::ClearViolations() {
    for (int& v : violations_) v = 0;
    framing_cleared_ = front_ends_.Channel(1).FramingErrors() + front_ends_.Channel(2).FramingErrors();
}

bool VirtualCard::MemoryDataLine() const {
    // A memory that does not answer never pulls the line low.
    return memory_answers ? decoder_.DataLine() : decoder_.MasterData();
}

}  // namespace sim
