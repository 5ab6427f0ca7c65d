// The analog path of a virtual MV2840.
#include "sim/AnalogPath.h"

#include <cmath>

namespace sim {

// Turns the relay and DAC state of the front ends into the fixed numbers ConverterValue needs for
// one converter path. DecodePath picks the sampled channel, finds its range through RangeIndexOf
// and combines the DAC outputs with the matching calibration record. Default fills both blocks
// from DefaultCalibrationRecord.
TrueCalibration TrueCalibration::Default() {
    TrueCalibration c;
    for (int b = 1; b <= 2; ++b)
        for (int k = 1; k <= 12; ++k) c.At(b, k) = DefaultCalibrationRecord(b, k);
    return c;
}

std::optional<int> RangeIndexOf(double full_scale) {
    static constexpr double kScales[12] = {0.02, 0.05, 0.1, 0.2, 0.4, 0.8, 2, 4, 8, 20, 40, 80};
    // The match is exact, so 0.4 gives index 5 while 0.41 gives none.
    for (int k = 0; k < 12; ++k)
        if (kScales[k] == full_scale) return k + 1;
    return std::nullopt;
}

PathSettings DecodePath(const InputFrontEnds& fe, const TrueCalibration& cal, int path) {
    PathSettings s;
    const int other = 3 - path;
    const FrontEnd& own = fe.Channel(path);
    const int channel = own.CrossConnected() ? other : path;
    const FrontEnd& input = fe.Channel(channel);
    const auto fs = input.FullScale();
    // Channel stays 0 on this early return, which ConverterValue turns into 128.
    if (!fs) return s;
    const auto range = RangeIndexOf(*fs);
    if (!range) return s;
    s.channel = channel;
    s.full_scale = *fs;
    s.ac = !input.DcCoupled();
    s.coarse = (double(own.OffsetCoarseLower()) - double(own.OffsetCoarseUpper()) + 255.0) / 2.0;
    s.fine = 255.0 - double(own.OffsetFine());
    s.g = (double(own.Gain()) + 255.0 - double(own.GainComplement())) / 2.0;
    const CalibrationRecord& r = cal.At(path, *range);
    s.step = r.step;
    s.span = r.span;
    s.gain = channel == path ? r.gain_own : r.gain_cross;
    // With path 2 cross-connected and path 1 not, both sample channel 1, so path 2 takes
    // zero_path2 of block 1.
    const bool other_samples_it = (fe.Channel(other).CrossConnected() ? path : other) == channel;
    if (other_samples_it) {
        const CalibrationRecord& shared = cal.At(channel, *range);
        s.zero = path == 1 ? shared.zero_path1 : shared.zero_path2;
    } else {
        s.zero = r.zero;
    }
    return s;
}

}  // namespace sim
