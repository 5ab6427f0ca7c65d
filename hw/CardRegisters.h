// The MV2840's register map: register numbers, bit masks, address spaces, data-port offsets, the
// serial memory's layout and the card's PCI identity. The engine, the card routines, the virtual
// card and the tests all read the card through this one header.
//
// It holds where things are and nothing else. The values that the engine writes and the virtual
// card decodes (the start sequence, clock modes, trigger codes, relay bits, DAC addresses) are
// defined on each side, on purpose: the model stays an independent reading of the hardware and
// catches an engine that writes the wrong code. A wrong entry here would be made by both sides
// at once, so every entry is pinned against its literal value by tests/hw.
#pragma once

#include <cstdint>

namespace mv2840 {

// The card's PCI vendor and device IDs, which the card search looks for. A build for a card with
// another identity sets both CMake cache settings MV2840_VENDOR_ID and MV2840_DEVICE_ID (for
// instance -DMV2840_VENDOR_ID=0x1234); left empty, they keep these values.
#ifdef MV2840_VENDOR_ID
inline constexpr std::uint32_t kVendorId = MV2840_VENDOR_ID;
#else
inline constexpr std::uint32_t kVendorId = 0x10B5;
#endif
#ifdef MV2840_DEVICE_ID
inline constexpr std::uint32_t kDeviceId = MV2840_DEVICE_ID;
#else
inline constexpr std::uint32_t kDeviceId = 0x2840;
#endif

// Address spaces of the card: the registers and the data ports.
inline constexpr int kRegisterSpace = 0;
inline constexpr int kDataSpace = 4;

// Register 0: front-end select and latch lines (selects active low, latches pulsed high).
inline constexpr std::uint8_t kRegFrontEndLines = 0;
inline constexpr std::uint8_t kFrontEndIdle = 0x76;
inline constexpr std::uint8_t kFrontEndSelectDac1 = 0x02;
inline constexpr std::uint8_t kFrontEndSelectDac2 = 0x10;
inline constexpr std::uint8_t kFrontEndLatchRelay1 = 0x01;
inline constexpr std::uint8_t kFrontEndLatchRelay2 = 0x08;

// Register 1: the serial memory lines (bits 0 to 3) and the front-end serial lines (bits 4, 5).
inline constexpr std::uint8_t kRegSerialLines = 1;
inline constexpr std::uint8_t kMemClock = 0x01;
inline constexpr std::uint8_t kMemData = 0x02;
inline constexpr std::uint8_t kMemDrive = 0x04;
inline constexpr std::uint8_t kMemAlways = 0x08;
inline constexpr std::uint8_t kFrontEndData = 0x10;
inline constexpr std::uint8_t kFrontEndClock = 0x20;

// Acquisition registers.
inline constexpr std::uint8_t kRegStrobe = 3;         // 1,0 loads the divider; 0x7E,0x20 starts
inline constexpr std::uint8_t kRegClockSelect = 4;
inline constexpr std::uint8_t kRegReloadLow = 5;
inline constexpr std::uint8_t kRegReloadHigh = 6;
inline constexpr std::uint8_t kRegClockMode = 7;
inline constexpr std::uint8_t kRegTriggerMode = 8;    // 3 triggers at once
inline constexpr std::uint8_t kRegTriggerSource = 9;
inline constexpr std::uint8_t kRegCh1CompareA = 10;
inline constexpr std::uint8_t kRegCh1CompareB = 11;
inline constexpr std::uint8_t kRegCh1CompareC = 12;
inline constexpr std::uint8_t kRegCh1CompareD = 13;
inline constexpr std::uint8_t kRegCh1Condition1 = 14;
inline constexpr std::uint8_t kRegCh1Condition2 = 15;
inline constexpr std::uint8_t kRegGlitch = 16;
inline constexpr std::uint8_t kRegCh2CompareA = 21;
inline constexpr std::uint8_t kRegCh2CompareB = 22;
inline constexpr std::uint8_t kRegTvExtCode = 23;
inline constexpr std::uint8_t kRegCh2Condition = 24;
inline constexpr std::uint8_t kRegPostCountLow = 25;
inline constexpr std::uint8_t kRegPostCountHigh = 26;
inline constexpr std::uint8_t kRegReadControl = 27;
inline constexpr std::uint8_t kRegAcqControl = 28;
inline constexpr std::uint8_t kRegPxiEnables = 30;
inline constexpr std::uint8_t kRegPxiSlopes = 32;

// Register 34: status.
inline constexpr std::uint8_t kRegStatus = 34;
inline constexpr std::uint8_t kStatusTrigger1 = 0x02;
inline constexpr std::uint8_t kStatusTrigger2 = 0x04;
inline constexpr std::uint8_t kStatusMemData = 0x10;
inline constexpr std::uint8_t kStatusWrapped = 0x40;
inline constexpr std::uint8_t kStatusBusy = 0x80;

// Registers 35, 36: end address of the acquisition, high and low byte.
inline constexpr std::uint8_t kRegEndAddressHigh = 35;
inline constexpr std::uint8_t kRegEndAddressLow = 36;

// Data ports: a byte of address space 4 at offset 4 * port + 1.
inline constexpr std::uint8_t kDataPortCh1 = 33;
inline constexpr std::uint8_t kDataPortCh2 = 32;
inline constexpr std::uint32_t DataPortOffset(std::uint8_t port) { return 4u * port + 1u; }

// The serial memory's bus addresses.
inline constexpr std::uint8_t kMemDeviceWrite = 0xA0;
inline constexpr std::uint8_t kMemDeviceRead = 0xA1;

// Layout of the serial memory.
inline constexpr std::uint16_t kMemIdent1 = 4;       // 0xAA on a valid card
inline constexpr std::uint16_t kMemIdent2 = 5;       // 0x50 on the MV2840
inline constexpr std::uint16_t kMemSerial = 6;       // two bytes, low first
inline constexpr std::uint16_t kMemOptions = 8;
inline constexpr std::uint16_t kMemCalYear = 11;     // two bytes, low first
inline constexpr std::uint16_t kMemCalMonth = 13;
inline constexpr std::uint16_t kMemCalDay = 14;
inline constexpr std::uint16_t kMemCalHour = 15;
inline constexpr std::uint16_t kMemCalMinute = 16;
inline constexpr std::uint16_t kMemCalBlock1 = 20;
inline constexpr std::uint16_t kMemCalBlock2 = 164;
inline constexpr std::uint16_t kMemCalRecordSize = 12;
inline constexpr std::uint8_t kIdent1Valid = 0xAA;
inline constexpr std::uint8_t kIdent2MV2840 = 0x50;

// The serial memory: size of its image and the fields of a calibration record (byte offsets).
inline constexpr std::uint32_t kMemImageSize = 8192;
inline constexpr std::uint16_t kCalGainOwn = 0;     // byte
inline constexpr std::uint16_t kCalGainCross = 1;   // byte
inline constexpr std::uint16_t kCalZero = 2;        // the words that follow are stored high byte first
inline constexpr std::uint16_t kCalZeroPath1 = 4;
inline constexpr std::uint16_t kCalZeroPath2 = 6;
inline constexpr std::uint16_t kCalStep = 8;        // hundredths
inline constexpr std::uint16_t kCalSpan = 10;       // fiftieths

}  // namespace mv2840
