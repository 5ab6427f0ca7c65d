// The analog path of a virtual MV2840, from the input to the 8-bit code a converter writes.
//
// Converter path p (1 or 2: the front end, DAC and converter of channel p) samples channel c:
// its own channel, or the other one while its relays cross-connect it (relay bit 0x20). The
// sampled channel's relays set the full scale FS (volts) and the coupling; path p's DAC sets
// the offset and the gain trim. With the card's true calibration records (block b, range
// index k of the sampled channel's range, as the serial memory lays them out):
//
//   v     = input volts at the sample instant, minus the signal's mean when AC coupled
//   coarse = (DAC out 1 - DAC out 5 + 255) / 2        whole offset steps (n)
//   fine   = 255 - DAC out 4
//   g      = (DAC out 0 + 255 - DAC out 2) / 2          gain trim
//   u      = coarse * step / 100 + fine * (span / 50) / 256 - zero - 10     offset, DAC units
//   G      = 1 + (g - gain) / 1024
//   x      = 128 + G * (128 * v / FS - u / 160)
//   code   = x rounded to the nearest integer (halves to even), clipped to 0 .. 255
//
// where step and span come from path p's block (b = p), gain is that block's own-channel gain
// (gain_own) when p samples its own channel and its cross gain (gain_cross) otherwise, and zero
// is block p's zero, or, while both paths sample channel c, zero_path1 or zero_path2 (by p) of
// block c. So 160 DAC units are one code and 20480 units (128 codes) are FS; the ten units are
// the card's fixed offset bias. A card whose stored records are its true ones and whose DACs
// hold what those records ask for reads 128 at 0 V, and FS maps onto +-128 codes.
// A range pattern the relays do not select (power-up) leaves the converter at mid-scale 128.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/FrontEnds.h"
#include "sim/SerialMemory.h"

namespace sim {

// The card's true calibration: the records its hardware actually has, per block and range.
struct TrueCalibration {
    std::array<std::array<CalibrationRecord, 12>, 2> records;
    const CalibrationRecord& At(int block, int range) const {
        return records[std::size_t(block - 1)][std::size_t(range - 1)];
    }
    CalibrationRecord& At(int block, int range) { return records[std::size_t(block - 1)][std::size_t(range - 1)]; }
    static TrueCalibration Default();
};

// Everything one path's code depends on apart from the input, fixed for one acquisition.
struct PathSettings {
    int channel = 0;          // the channel sampled; 0: no range selected, code 128
    double full_scale = 0;
    bool ac = true;
    double coarse = 0, fine = 0, g = 0;
    double step = 0, span = 0, zero = 0, gain = 0;  // from the true calibration record

    // The offset u in DAC units and the gain factor G.
    double OffsetUnits() const { return coarse * step / 100.0 + fine * (span / 50.0) / 256.0 - zero - 10.0; }
    double GainFactor() const { return 1.0 + (g - gain) / 1024.0; }
};

// The unrounded converter value x for input volts v (the mean already removed when AC).
inline double ConverterValue(const PathSettings& s, double v) {
    if (s.channel == 0 || !(s.full_scale > 0)) return 128.0;
    return 128.0 + s.GainFactor() * (128.0 * v / s.full_scale - s.OffsetUnits() / 160.0);
}

// x rounded to the nearest integer, halves to even, and clipped to 0 .. 255.
inline std::uint8_t CodeOf(double x) {
    if (!(x > 0)) return 0;  // also NaN
    if (x >= 255) return 255;
    const int whole = int(x);
    const double rest = x - whole;
    return std::uint8_t(whole + (rest > 0.5 || (rest == 0.5 && (whole & 1)) ? 1 : 0));
}

// The range index 1 .. 12 of a full scale, or none.
std::optional<int> RangeIndexOf(double full_scale);

// The settings of path 1 or 2 from the front ends' present state.
PathSettings DecodePath(const InputFrontEnds& fe, const TrueCalibration& cal, int path);

}  // namespace sim
