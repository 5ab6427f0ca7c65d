// The card's serial memory: the two-wire bus driven bit by bit through registers 1 and 34, the
// identification bytes, serial number, calibration date and calibration records.
#include "engine/CardRegisters.h"
#include "engine/adpxiq50.h"

namespace engine {

using namespace mv2840;

// Line primitives. Every write puts the whole byte of register 1: bit 3 always set, the
// front-end lines (bits 4 and 5) low.
void ROVAD50::SetMemLines(bool data, bool clock) {
    FMemLines = std::uint8_t(kMemAlways | kMemDrive | (data ? kMemData : 0) | (clock ? kMemClock : 0));
    WriteRegister(kRegSerialLines, FMemLines);
}

std::uint8_t ROVAD50::ReadMemLine(bool clock) {
    // The data line is released to the memory; only the clock is driven.
    FMemLines = std::uint8_t(kMemAlways | (clock ? kMemClock : 0));
    WriteRegister(kRegSerialLines, FMemLines);
    return (ReadRegister(kRegStatus) & kStatusMemData) ? 1 : 0;
}

// One bit: data set up while the clock is low, then one clock pulse.
void ROVAD50::MemSendBit(bool bit) {
    SetMemLines(bit, false);
    SetMemLines(bit, true);
    SetMemLines(bit, false);
}

// The ninth clock after a byte sent. The memory's acknowledge is not examined.
void ROVAD50::MemAcknowledgeClock() {
    ReadMemLine(false);
    ReadMemLine(true);
    SetMemLines(false, false);
}

void ROVAD50::MemStart(std::uint8_t x) {
    SetMemLines(true, true);
    SetMemLines(false, true);  // data falls while the clock is high: start
    SetMemLines(false, false);
    MemSendByte(x);
}

void ROVAD50::MemSendByte(std::uint8_t x) {
    for (int n = 7; n >= 0; --n) MemSendBit((x >> n) & 1);
    MemAcknowledgeClock();
}

std::uint8_t ROVAD50::MemReceiveByte() {
    std::uint8_t result = 0;
    for (int n = 7; n >= 0; --n) {
        ReadMemLine(false);
        const std::uint8_t d = ReadMemLine(true);  // sampled while the clock is high
        result = std::uint8_t(result + (d << n));
        ReadMemLine(false);
    }
    // No acknowledge: the data line stays high through the ninth clock, ending the read.
    SetMemLines(true, false);
    SetMemLines(true, true);
    SetMemLines(true, false);
    return result;
}

void ROVAD50::MemStop() {
    // After a read the data line is left high: it must fall while the clock is still low, or it
    // would change together with the rising clock and the memory could take either order.
    if (FMemLines & kMemData) SetMemLines(false, false);
    SetMemLines(false, true);
    SetMemLines(true, true);  // data rises while the clock is high: stop
}

// One complete addressed read: the address phase ends with a stop, and the read starts afresh.
std::uint8_t ROVAD50::ReadMemoryByte(std::uint16_t address) {
    MemStart(kMemDeviceWrite);
    MemSendByte(std::uint8_t(address >> 8));
    MemSendByte(std::uint8_t(address & 0xFF));
    MemStop();
    MemStart(kMemDeviceRead);
    const std::uint8_t x = MemReceiveByte();
    MemStop();
    return x;
}

// Calibration words are stored high byte first.
std::uint16_t ROVAD50::ReadMemoryWord(std::uint16_t address) {
    const std::uint16_t high = ReadMemoryByte(address);
    const std::uint16_t low = ReadMemoryByte(std::uint16_t(address + 1));
    return std::uint16_t(high * 256 + low);
}

// The serial number is stored low byte first.
std::uint16_t ROVAD50::ReadSerialNumber() {
    const std::uint16_t low = ReadMemoryByte(kMemSerial);
    const std::uint16_t high = ReadMemoryByte(kMemSerial + 1);
    return std::uint16_t(low + 256 * high);
}

platform::DateTime ROVAD50::ReadCalibrationDate() {
    const int year_low = ReadMemoryByte(kMemCalYear);
    const int year = year_low + 256 * ReadMemoryByte(kMemCalYear + 1);
    const int month = ReadMemoryByte(kMemCalMonth);
    const int day = ReadMemoryByte(kMemCalDay);
    const int hour = ReadMemoryByte(kMemCalHour);
    const int minute = ReadMemoryByte(kMemCalMinute);
    if (auto t = platform::DateTime::Encode(year, month, day, hour, minute)) return *t;
    return *platform::DateTime::Encode(1980, 1, 1, 0, 0);
}

void ROVAD50::ReadChannelCalibration(int block) {
    const int n = block;
    const std::uint16_t first = (block == 1) ? kMemCalBlock1 : kMemCalBlock2;
    for (int k = 1; k <= 12; ++k) {
        const std::uint16_t b = std::uint16_t(first + kMemCalRecordSize * (k - 1));
        FCalGainOwn[n][k] = ReadMemoryByte(b);
        FCalGainCross[n][k] = ReadMemoryByte(std::uint16_t(b + 1));
        FCalZero[n][k] = ReadMemoryWord(std::uint16_t(b + 2));
        FCalZeroInterleaved[n][1][k] = ReadMemoryWord(std::uint16_t(b + 4));
        FCalZeroInterleaved[n][2][k] = ReadMemoryWord(std::uint16_t(b + 6));
        FCalStep[n][k] = ReadMemoryWord(std::uint16_t(b + 8));
        FCalSpan[n][k] = ReadMemoryWord(std::uint16_t(b + 10));
    }
}

void ROVAD50::ReadCalibration() {
    ReadChannelCalibration(1);
    ReadChannelCalibration(2);
}

}  // namespace engine
