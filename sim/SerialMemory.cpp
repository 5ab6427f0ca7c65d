// The card's serial memory and its default contents.
#include "SerialMemory.h"

namespace sim {

using namespace mv2840;

// Models the serial memory as a byte image with one address counter, and lays out the calibration
// records inside that image. The two address bytes place the counter, and each transmitted byte
// moves it on, so a read of several bytes needs only one address. The record functions work on an
// image directly and share one address formula and one byte order, so what is put can be got back
// unchanged. A new memory starts from the default image.
SerialEeprom::SerialEeprom() : image_(DefaultMemoryImage()) {}

bool SerialEeprom::Addressed(std::uint8_t device_byte) {
    return device_byte == kMemDeviceWrite || device_byte == kMemDeviceRead;
}

void SerialEeprom::SetAddressHigh(std::uint8_t byte) {
    // The low byte is kept. The modulo folds addresses beyond the image back into it, so the
    // counter is a valid index at any time: with 8192 bytes, high byte 0x3F acts as 0x1F.
    address_ = std::uint16_t((byte << 8 | (address_ & 0xFF)) % kMemImageSize);
}

void SerialEeprom::SetAddressLow(std::uint8_t byte) {
    address_ = std::uint16_t(((address_ & 0xFF00) | byte) % kMemImageSize);
}

// The address counter stays where it is too, so a dropped byte does not shift a later read.
bool SerialEeprom::Receive(std::uint8_t) { return true; }

std::uint8_t SerialEeprom::Transmit() {
    const std::uint8_t byte = image_[address_];
    // The byte is fetched before the counter moves; after the last byte of the image comes byte 0.
    address_ = std::uint16_t((address_ + 1) % kMemImageSize);
    return byte;
}

std::uint32_t CalibrationRecordAddress(int block, int range) {
    // Range 1 sits at the block's base and range 3 two records further on. Nothing is checked
    // here: a block other than 1 means the second, and range 0 would land before the base.
    return (block == 1 ? kMemCalBlock1 : kMemCalBlock2) + kMemCalRecordSize * std::uint32_t(range - 1);
}

namespace {
void PutWordHighFirst(MemoryImage& image, std::uint32_t address, std::uint16_t word) {
    // 30009 is 0x7539, stored as 0x75 and then 0x39.
    image[address] = std::uint8_t(word >> 8);
    image[address + 1] = std::uint8_t(word);
}
std::uint16_t GetWordHighFirst(const MemoryImage& image, std::uint32_t address) {
    return std::uint16_t(image[address] << 8 | image[address + 1]);
}
}  // namespace

void PutCalibrationRecord(MemoryImage& image, int block, int range, const CalibrationRecord& r) {
    const std::uint32_t a = CalibrationRecordAddress(block, range);
    image[a + kCalGainOwn] = r.gain_own;
    image[a + kCalGainCross] = r.gain_cross;
    PutWordHighFirst(image, a + kCalZero, r.zero);
    PutWordHighFirst(image, a + kCalZeroPath1, r.zero_path1);
    PutWordHighFirst(image, a + kCalZeroPath2, r.zero_path2);
    PutWordHighFirst(image, a + kCalStep, r.step);
    PutWordHighFirst(image, a + kCalSpan, r.span);
}

CalibrationRecord GetCalibrationRecord(const MemoryImage& image, int block, int range) {
    const std::uint32_t a = CalibrationRecordAddress(block, range);
    CalibrationRecord r;
    r.gain_own = image[a + kCalGainOwn];
    r.gain_cross = image[a + kCalGainCross];
    r.zero = GetWordHighFirst(image, a + kCalZero);
    r.zero_path1 = GetWordHighFirst(image, a + kCalZeroPath1);
    r.zero_path2 = GetWordHighFirst(image, a + kCalZeroPath2);
    r.step = GetWordHighFirst(image, a + kCalStep);
    r.span = GetWordHighFirst(image, a + kCalSpan);
    return r;
}

CalibrationRecord DefaultCalibrationRecord(int block, int range) {
    const int b = block - 1;
    CalibrationRecord r;
    // The gains stay within 8 bits over all blocks and ranges: the largest, block 2 at range 12,
    // is 121 + 12 + 4 = 137.
    r.gain_own = std::uint8_t(121 + range + 4 * b);
    r.gain_cross = std::uint8_t(119 + range + 4 * b);
    r.zero = std::uint16_t(30000 + 9 * range + 60 * b);
    r.zero_path1 = std::uint16_t(30040 + 5 * range + 60 * b);
    r.zero_path2 = std::uint16_t(29960 + 7 * range + 60 * b);
    r.step = std::uint16_t(20000 + 7 * range + 50 * b);
    r.span = std::uint16_t(20100 - 3 * range - 40 * b);
    return r;
}

MemoryImage DefaultMemoryImage() {
    MemoryImage image;
    // The fill must come first, as the writes below replace only the bytes in use.
    image.fill(0xFF);
    image[kMemIdent1] = kIdent1Valid;
    image[kMemIdent2] = kIdent2MV2840;
    // Serial number and year go low byte first, unlike the words of the calibration records: 2840
    // is 0x0B18, stored as 0x18, 0x0B.
    image[kMemSerial] = std::uint8_t(kDefaultSerialNumber);
    image[kMemSerial + 1] = std::uint8_t(kDefaultSerialNumber >> 8);
    image[kMemOptions] = kDefaultOptions;
    image[kMemCalYear] = std::uint8_t(kDefaultCalYear);
    image[kMemCalYear + 1] = std::uint8_t(kDefaultCalYear >> 8);
    image[kMemCalMonth] = kDefaultCalMonth;
    image[kMemCalDay] = kDefaultCalDay;
    image[kMemCalHour] = kDefaultCalHour;
    image[kMemCalMinute] = kDefaultCalMinute;
    for (int block = 1; block <= 2; ++block)
        for (int range = 1; range <= 12; ++range)
            PutCalibrationRecord(image, block, range, DefaultCalibrationRecord(block, range));
    return image;
}

}  // namespace sim
