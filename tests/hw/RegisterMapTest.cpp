// Every entry of the register map against the literal value that the card's register
// descriptions give it. The engine and the virtual card share the map, so a wrong entry would be
// made by both and pass every other test (swapping the front-end data and clock bits, say).
#include <cstdint>

#include <gtest/gtest.h>

#include "CardRegisters.h"

namespace {

using namespace mv2840;

struct Entry {
    const char* name;
    std::uint32_t value;  // as the map has it
    std::uint32_t described;
};

void ExpectEntries(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) EXPECT_EQ(e.value, e.described) << e.name;
}

#define ENTRY(name, described) Entry{#name, std::uint32_t(name), described}

TEST(RegisterMap, AddressSpacesAndDataPorts) {
    ExpectEntries({
        ENTRY(kRegisterSpace, 0),
        ENTRY(kDataSpace, 4),
        ENTRY(kDataPortCh1, 33),
        ENTRY(kDataPortCh2, 32),
        ENTRY(DataPortOffset(kDataPortCh1), 0x85),
        ENTRY(DataPortOffset(kDataPortCh2), 0x81),
    });
}

// Register 0 and the front-end half of register 1: the three-wire bus of the analog front ends.
TEST(RegisterMap, FrontEndBusLines) {
    ExpectEntries({
        ENTRY(kRegFrontEndLines, 0),
        ENTRY(kFrontEndIdle, 0x76),
        ENTRY(kFrontEndSelectDac1, 0x02),
        ENTRY(kFrontEndSelectDac2, 0x10),
        ENTRY(kFrontEndLatchRelay1, 0x01),
        ENTRY(kFrontEndLatchRelay2, 0x08),
        ENTRY(kRegSerialLines, 1),
        ENTRY(kFrontEndData, 0x10),
        ENTRY(kFrontEndClock, 0x20),
    });
}

// The serial memory's half of register 1, its data line in the status register, its bus
// addresses.
TEST(RegisterMap, SerialMemoryLines) {
    ExpectEntries({
        ENTRY(kMemClock, 0x01),
        ENTRY(kMemData, 0x02),
        ENTRY(kMemDrive, 0x04),
        ENTRY(kMemAlways, 0x08),
        ENTRY(kStatusMemData, 0x10),
        ENTRY(kMemDeviceWrite, 0xA0),
        ENTRY(kMemDeviceRead, 0xA1),
    });
}

TEST(RegisterMap, AcquisitionRegisters) {
    ExpectEntries({
        ENTRY(kRegStrobe, 3),
        ENTRY(kRegClockSelect, 4),
        ENTRY(kRegReloadLow, 5),
        ENTRY(kRegReloadHigh, 6),
        ENTRY(kRegClockMode, 7),
        ENTRY(kRegTriggerMode, 8),
        ENTRY(kRegTriggerSource, 9),
        ENTRY(kRegCh1CompareA, 10),
        ENTRY(kRegCh1CompareB, 11),
        ENTRY(kRegCh1CompareC, 12),
        ENTRY(kRegCh1CompareD, 13),
        ENTRY(kRegCh1Condition1, 14),
        ENTRY(kRegCh1Condition2, 15),
        ENTRY(kRegGlitch, 16),
        ENTRY(kRegCh2CompareA, 21),
        ENTRY(kRegCh2CompareB, 22),
        ENTRY(kRegTvExtCode, 23),
        ENTRY(kRegCh2Condition, 24),
        ENTRY(kRegPostCountLow, 25),
        ENTRY(kRegPostCountHigh, 26),
        ENTRY(kRegAcqControl, 28),
        ENTRY(kRegPxiEnables, 30),
        ENTRY(kRegPxiSlopes, 32),
    });
}

// Status, end address and read-out control.
TEST(RegisterMap, StatusAndReadOutRegisters) {
    ExpectEntries({
        ENTRY(kRegReadControl, 27),
        ENTRY(kRegStatus, 34),
        ENTRY(kStatusTrigger1, 0x02),
        ENTRY(kStatusTrigger2, 0x04),
        ENTRY(kStatusWrapped, 0x40),
        ENTRY(kStatusBusy, 0x80),
        ENTRY(kRegEndAddressHigh, 35),
        ENTRY(kRegEndAddressLow, 36),
    });
}

// Where the identification, serial number, calibration date and records lie in the serial
// memory, and the layout of one calibration record.
TEST(RegisterMap, SerialMemoryLayout) {
    ExpectEntries({
        ENTRY(kMemIdent1, 4),
        ENTRY(kMemIdent2, 5),
        ENTRY(kIdent1Valid, 0xAA),
        ENTRY(kIdent2MV2840, 0x50),
        ENTRY(kMemSerial, 6),
        ENTRY(kMemOptions, 8),
        ENTRY(kMemCalYear, 11),
        ENTRY(kMemCalMonth, 13),
        ENTRY(kMemCalDay, 14),
        ENTRY(kMemCalHour, 15),
        ENTRY(kMemCalMinute, 16),
        ENTRY(kMemCalBlock1, 20),
        ENTRY(kMemCalBlock2, 164),
        ENTRY(kMemCalRecordSize, 12),
        ENTRY(kMemCalBlock1 + 12 * kMemCalRecordSize, 164),  // block 1 ends where block 2 starts
        ENTRY(kMemCalBlock2 + 12 * kMemCalRecordSize, 308),
        ENTRY(kCalGainOwn, 0),
        ENTRY(kCalGainCross, 1),
        ENTRY(kCalZero, 2),
        ENTRY(kCalZeroPath1, 4),
        ENTRY(kCalZeroPath2, 6),
        ENTRY(kCalStep, 8),
        ENTRY(kCalSpan, 10),
    });
}

// The identity of a default build; a build that sets MV2840_VENDOR_ID and MV2840_DEVICE_ID
// looks for its own card instead.
TEST(RegisterMap, PciIdentity) {
#if !defined(MV2840_VENDOR_ID)
    ExpectEntries({ENTRY(kVendorId, 0x10B5), ENTRY(kDeviceId, 0x2840)});
#else
    GTEST_SKIP() << "built for another PCI identity";
#endif
}

}  // namespace
