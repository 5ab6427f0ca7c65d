// The card's serial memory: a 24-series EEPROM of 8192 bytes, and the image a calibrated MV2840
// carries. The device works on whole bytes; the two-wire decoder in front of it turns line
// changes into these byte operations.
#pragma once

#include <array>
#include <cstdint>

#include "CardRegisters.h"

namespace sim {

using MemoryImage = std::array<std::uint8_t, mv2840::kMemImageSize>;

// The byte operations a two-wire memory offers to the bus decoder.
class TwoWireMemory {
public:
    virtual ~TwoWireMemory() = default;
    // The device byte after a start condition; true when this device answers to it.
    virtual bool Addressed(std::uint8_t device_byte) = 0;
    virtual void SetAddressHigh(std::uint8_t byte) = 0;
    virtual void SetAddressLow(std::uint8_t byte) = 0;
    // A byte sent after the memory address; true when the device acknowledges it.
    virtual bool Receive(std::uint8_t byte) = 0;
    // The byte at the address counter; the counter moves on.
    virtual std::uint8_t Transmit() = 0;
};

// A 24-series EEPROM with a 16-bit address sent high byte first. The address counter wraps
// within the image. The card keeps the memory write-protected: bytes sent after the address are
// acknowledged and dropped.
class SerialEeprom final : public TwoWireMemory {
public:
    SerialEeprom();

    bool Addressed(std::uint8_t device_byte) override;
    void SetAddressHigh(std::uint8_t byte) override;
    void SetAddressLow(std::uint8_t byte) override;
    bool Receive(std::uint8_t byte) override;
    std::uint8_t Transmit() override;

    MemoryImage& Image() { return image_; }
    const MemoryImage& Image() const { return image_; }
    std::uint16_t AddressCounter() const { return address_; }

private:
    MemoryImage image_;
    std::uint16_t address_ = 0;
};

// One calibration record: the trims of one channel block at one input range.
struct CalibrationRecord {
    std::uint8_t gain_own = 0;
    std::uint8_t gain_cross = 0;
    std::uint16_t zero = 0;
    std::uint16_t zero_path1 = 0;  // zero of converter path 1 when both paths sample the channel
    std::uint16_t zero_path2 = 0;
    std::uint16_t step = 0;        // hundredths
    std::uint16_t span = 0;        // fiftieths
};

// Address of the record of block 1 or 2 at range index 1 to 12.
std::uint32_t CalibrationRecordAddress(int block, int range);
void PutCalibrationRecord(MemoryImage& image, int block, int range, const CalibrationRecord& record);
CalibrationRecord GetCalibrationRecord(const MemoryImage& image, int block, int range);

// The record a freshly calibrated card holds; every range and block differs a little.
CalibrationRecord DefaultCalibrationRecord(int block, int range);

// Serial number, option byte and calibration date of the default card.
inline constexpr std::uint16_t kDefaultSerialNumber = 2840;
inline constexpr std::uint8_t kDefaultOptions = 0x01;
inline constexpr std::uint16_t kDefaultCalYear = 2004;
inline constexpr std::uint8_t kDefaultCalMonth = 3, kDefaultCalDay = 17;
inline constexpr std::uint8_t kDefaultCalHour = 10, kDefaultCalMinute = 45;

// The whole image of a valid, calibrated MV2840; bytes not used are 0xFF.
MemoryImage DefaultMemoryImage();

}  // namespace sim
