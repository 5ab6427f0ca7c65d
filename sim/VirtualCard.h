// One virtual MV2840: its PCI identity and resources, its register and data-port spaces and the
// serial memory on register 1.
#pragma once

#include <array>
#include <cstdint>

#include "sim/AcquisitionModel.h"
#include "sim/AnalogPath.h"
#include "sim/Digitiser.h"
#include "sim/FrontEnds.h"
#include "sim/SerialMemory.h"
#include "sim/SignalSource.h"
#include "sim/TwoWireDecoder.h"

namespace sim {

// How the card's memory ranges relate to its base address registers.
enum class Resources {
    All,   // both ranges match their registers
    Some,  // the data-port range matches none
    None,  // neither range matches
};

// One resource the card reports to the driver.
struct CardResource {
    std::uint32_t kind = 0;  // platform::rec::kItemKind... values
    std::uint32_t base = 0;
    std::uint32_t length = 0;
    std::uint32_t handle = 0;  // interrupt handle
    int space = -1;            // the card's address space behind a memory range
};

// The kinds of protocol violation the card counts: accesses that real hardware would reject,
// misread or fight over.
enum class Violation {
    SetUp,       // the serial memory's data line changed with a rising clock, or while the clock
                 // was high where no start or stop condition may be
    Contention,  // the data line driven high while the memory pulled it low
    FixedBits,   // register 0's fixed bits, or register 1's always-set bit, broken
    Framing,     // a front-end DAC word of the wrong length
    ReadOut,     // a data port read while the ports are closed
};
inline constexpr int kViolationKinds = 5;

class VirtualCard {
public:
    static constexpr std::uint32_t kRangeLength = 256;
    static constexpr std::uint32_t kConfigSize = 256;

    // `index` is the card's place on the bus; `clock` the card time that accesses advance.
    VirtualCard(int index, const std::uint64_t& clock);

    int Index() const { return index_; }

    // PCI location.
    std::uint32_t Bus() const { return 3; }
    std::uint32_t Slot() const { return 10 + std::uint32_t(index_); }
    std::uint32_t Function() const { return 0; }

    // Set-up and faults.
    bool registration_fails = false;
    Resources resources = Resources::All;
    bool interrupt_resource = false;
    bool memory_answers = true;
    bool stuck_busy = false;          // register 34 reports busy whatever the card does
    bool vanished = false;            // the card has gone: reads return 0xFF, writes are lost
    // The card vanishes after this many further accesses to its spaces; -1: never.
    void VanishAfter(std::int64_t accesses) { vanish_at_ = accesses < 0 ? -1 : accesses_ + accesses; }
    bool Vanished() const { return vanished || (vanish_at_ >= 0 && accesses_ >= vanish_at_); }

    // The inputs: a source per channel (1 or 2) and the external trigger input.
    InputSignal& Signal(int channel) { return signals_[channel == 2 ? 1 : 0]; }
    ExternalInput& External() { return external_; }
    // The card's true calibration, by default the records its serial memory stores.
    TrueCalibration& Calibration() { return calibration_; }

    // Protocol violations seen since power-up or the last ClearViolations.
    int Violations(Violation kind) const;
    int Violations() const;
    void ClearViolations();

    std::uint32_t InterruptHandle() const { return 0x00A10001u + std::uint32_t(index_); }
    // The base address registers: memory ranges for the registers (BAR 0) and data ports (BAR 4).
    std::uint32_t RegisterBar() const { return 0xE0000000u + std::uint32_t(index_) * 0x00100000u; }
    std::uint32_t DataBar() const { return RegisterBar() + 0x00010000u; }

    // The resources the driver reports, in item order: registers, data ports, the interrupt.
    int ResourceCount() const { return interrupt_resource ? 3 : 2; }
    CardResource Resource(int item) const;

    // A byte of the 256-byte configuration space (0xFF beyond it).
    std::uint8_t ConfigByte(std::uint32_t offset) const;

    // One bus access to an address space (0: registers, 4: data ports).
    std::uint8_t Read(int space, std::uint32_t offset);
    void Write(int space, std::uint32_t offset, std::uint8_t value);

    // The last byte written to a register, 0 before the first write.
    std::uint8_t LastWritten(std::uint32_t reg) const { return reg < written_.size() ? written_[reg] : 0; }
    std::uint64_t Now() const { return clock_; }

    // The serial memory: its bytes, its bus decoder and the data line as the card's status sees it.
    SerialEeprom& Memory() { return memory_; }
    const TwoWireDecoder& MemoryBus() const { return decoder_; }
    bool MemoryDataLine() const;

    // The two channels' analog front ends on registers 0 and 1.
    const InputFrontEnds& FrontEnds() const { return front_ends_; }

    // The sample clock, post-trigger count, trigger unit and start sequence.
    AcquisitionModel& Acquisition() { return acquisition_; }
    const AcquisitionModel& Acquisition() const { return acquisition_; }

    // The sample memories, the trigger at work and the read-out.
    Digitiser& Memories() { return digitiser_; }
    // The settings converter path 1 or 2 would sample with, from the present front-end state.
    PathSettings Path(int path) const { return DecodePath(front_ends_, calibration_, path); }

private:
    std::uint8_t ReadRegister(std::uint32_t reg);
    void WriteRegister(std::uint32_t reg, std::uint8_t value);
    std::uint8_t ReadDataPort(std::uint32_t offset);
    void WriteDataPort(std::uint32_t offset, std::uint8_t value);
    void WriteSerialLines(std::uint8_t value);
    void Count(Violation kind) { ++violations_[int(kind)]; }
    void StartAcquisition();
    bool PortsOpen() const;

    int index_;
    const std::uint64_t& clock_;
    std::array<std::uint8_t, kRangeLength> written_{};
    SerialEeprom memory_;
    TwoWireDecoder decoder_;
    InputFrontEnds front_ends_;
    AcquisitionModel acquisition_;
    Digitiser digitiser_;
    TrueCalibration calibration_ = TrueCalibration::Default();
    InputSignal signals_[2];
    ExternalInput external_;
    std::int64_t accesses_ = 0;
    std::int64_t vanish_at_ = -1;
    int violations_[kViolationKinds] = {};
    int framing_cleared_ = 0;  // the front ends' framing errors at the last ClearViolations
};

}  // namespace sim
