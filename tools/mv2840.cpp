// mv2840: the command-line program. It loads the library (by default the variant on the virtual
// card), brings the card up and either reports what it found or takes a measurement: it prints
// per channel the amplitude, mean and frequency, and writes the record as CSV and as a plot.
#include <CLI/CLI.hpp>
#if MV2840_HAVE_CAIRO
#include <cairo-svg.h>
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "mv2840.h"
#include "mv2840_sim.h"

namespace {

#ifndef MV2840_DEFAULT_LIBRARY
// The build can define another library name, and --library replaces the name at run time.
#define MV2840_DEFAULT_LIBRARY "libDLLsim.so"
#endif

// The library, loaded at run time so that either variant can be chosen.
class Library {
public:
    // A failed load only leaves handle_ null, so the caller must test loaded() before it asks for
    // functions.
    explicit Library(const std::string& path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.c_str());
#else
        // RTLD_NOW resolves the library's symbols here, so a missing dependency shows as a failed
        // load and not in the middle of a measurement. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    }
    // Function pointers obtained through get() dangle once this has run, so the last call into the
    // library must come before the object goes out of scope.
    ~Library() {
#if defined(_WIN32)
        if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
        if (handle_) dlclose(handle_);
#endif
    }
    // The object owns its handle; a copy would release the same handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool loaded() const { return handle_ != nullptr; }
    // The function of that name, or null.
    template <class F>
    F* get(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
        return reinterpret_cast<F*>(dlsym(handle_, name));
#endif
    }

private:
    void* handle_ = nullptr;
};
// The type comes from the header's declaration and the string from the same token, so FN(lib,
// GetSerialNumber) becomes lib.get<decltype(::GetSerialNumber)>("GetSerialNumber"). The name is
// used only inside decltype, so the program needs no link to the library, and the result is null
// when the library lacks the export.
#define FN(lib, name) (lib).get<decltype(::name)>(#name)

// A test signal for an input of the virtual card: "sine:AMPLITUDE:FREQUENCY[:OFFSET]", likewise
// "square", "triangle", or "dc:VOLTS".
struct SignalSpec {
    int kind = SIM_SIGNAL_DC;
    double amplitude = 0, frequency = 0, offset = 0;
};
// Splits at the colons and reads the fields by position. "sine:0.5:250000" gives three parts: the
// kind, amplitude 0.5 and frequency 250000, with the offset left at 0. An unknown kind, a wrong
// number of fields or a field that is not a number gives nullopt.
std::optional<SignalSpec> ParseSignal(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (parts.empty()) return std::nullopt;
    SignalSpec s;
    try {
        // A DC signal has only a level, which travels as the offset. "dc" with another number of
        // fields drops through to the unknown kinds below and is rejected there.
        if (parts[0] == "dc" && parts.size() == 2) {
            s.offset = std::stod(parts[1]);
            return s;
        }
        if (parts[0] == "sine") s.kind = SIM_SIGNAL_SINE;
        else if (parts[0] == "square") s.kind = SIM_SIGNAL_SQUARE;
        else if (parts[0] == "triangle") s.kind = SIM_SIGNAL_TRIANGLE;
        else return std::nullopt;
        if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
        s.amplitude = std::stod(parts[1]);
        s.frequency = std::stod(parts[2]);
        if (parts.size() == 4) s.offset = std::stod(parts[3]);
    } catch (...) {
        return std::nullopt;
    }
    return s;
}

// Volts from the first column of a CSV file; lines that do not start with a number are skipped.
std::vector<double> ReadVolts(const std::string& path) {
    // A file that cannot be opened gives an empty vector, the same as one without numbers; Measure
    // reports both as "no volts".
    std::vector<double> volts;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const char* p = line.c_str();
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod leaves end at the start when it finds no number, which is how a heading or a
        // blank line is skipped. In "0.25,1.0" it stops at the comma and yields 0.25.
        if (end != p) volts.push_back(v);
    }
    return volts;
}

// Amplitude and mean are in the unit of the samples, frequency in that of the rate; a frequency of
// 0 means that none was found.
struct Shape {
    double amplitude = 0, mean = 0, frequency = 0;
};
// Half the peak-to-peak value, the mean, and the frequency from the rising crossings of the
// mid-level (0 when fewer than two).
Shape ShapeOf(const std::vector<double>& v, double rate) {
    Shape s;
    // minmax_element returns the end iterator for an empty record, which must not be dereferenced
    // below.
    if (v.empty()) return s;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    s.amplitude = (*hi - *lo) / 2;
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(v.size());
    const double mid = (*hi + *lo) / 2;
    // Positions are counted in samples from 0 up, so -1 can stand for "no crossing yet".
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < mid && v[i] >= mid) {
            // Interpolates between the two samples for a position finer than one sample. The
            // condition above makes v[i] greater than v[i - 1], so the divisor is never zero; a
            // constant record has no crossing at all.
            const double at = double(i - 1) + (mid - v[i - 1]) / (v[i] - v[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    // Between the first and the last of k crossings lie k - 1 periods. For -1, 1, -1, 1 at 100 Hz
    // the mid-level is 0 and the crossings are at 0.5 and 2.5, so the result is 100 * 1 / 2 = 50
    // Hz.
    if (crossings > 1 && last > first) s.frequency = rate * (crossings - 1) / (last - first);
    return s;
}

// Sample number pre is the zero of the time column: with pre = 100 at 25 MHz, row 0 carries -4e-06
// s. The rows are counted by ch1, so ch2 must hold at least as many samples.
bool WriteCsv(const std::string& path, const std::vector<double>& ch1, const std::vector<double>& ch2, double rate,
              std::int32_t pre) {
    std::ofstream out(path);
    if (!out) return false;
    out << "index,time_s,ch1_V,ch2_V\n";
    for (std::size_t i = 0; i < ch1.size(); ++i)
        out << i << ',' << (double(i) - pre) / rate << ',' << ch1[i] << ',' << ch2[i] << '\n';
    return bool(out);
}

#if MV2840_HAVE_CAIRO
// A "nice" tick step for a span: 1, 2 or 5 times a power of ten, about five ticks.
double TickStep(double span) {
    // Takes the first step of 1, 2, 5 or 10 times the power of ten that is not below a fifth of
    // the span. A span of 160 gives raw = 32 and p = 10; 10 and 20 are too small, so the step is
    // 50. The span must be positive for the logarithm.
    const double raw = span / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

// Both channels against time (0 at the trigger), as SVG, or PNG for a name ending in ".png".
bool WritePlot(const std::string& path, const std::vector<double>& ch1, const std::vector<double>& ch2,
               double rate, std::int32_t pre, double range1, double range2) {
    const double width = 900, height = 500, left = 80, right = 20, top = 40, bottom = 60;
    const bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    // The SVG surface writes to the path itself, while the image surface lives in memory and has
    // to be written out at the end. Cairo objects in an error state ignore further drawing, so one
    // status check after the drawing is enough.
    cairo_surface_t* surface = png ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height))
                                   : cairo_svg_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    const std::size_t n = ch1.size();
    // Time in the unit that suits the record.
    const double t0 = -double(pre) / rate, t1 = (double(n) - 1 - pre) / rate;
    // A record of one sample spans no time; the lower bound keeps x() and TickStep from working
    // with zero.
    const double span = std::max(t1 - t0, 1e-12);
    double scale = 1;
    const char* unit = "s";
    // The scale only affects the tick step and the labels; positions stay in seconds. A span of
    // 0.0002 s is labelled in microseconds, up to 200.
    if (span < 1e-3) scale = 1e6, unit = "us";
    else if (span < 1) scale = 1e3, unit = "ms";
    // Both channels share one voltage axis, set by the larger range, so equal heights mean equal
    // volts.
    const double vmax = std::max(range1, range2);
    // The frame is 800 by 400 units: t0 falls on x = 80 and t1 on 880, while +vmax falls on y =
    // 40, 0 V on 240 and -vmax on 440, since cairo's y grows downwards.
    auto x = [&](double t) { return left + (t - t0) / span * (width - left - right); };
    auto y = [&](double v) { return top + (vmax - v) / (2 * vmax) * (height - top - bottom); };

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_set_line_width(cr, 1);
    char label[64];
    // Grid, ticks and their labels.
    const double tstep = TickStep(span * scale) / scale;
    // Starts at the first multiple of the step inside the record, so that the ticks fall on round
    // values. The small tolerance keeps the last tick when repeated addition has carried t
    // slightly past t1.
    for (double t = std::ceil(t0 / tstep) * tstep; t <= t1 + tstep * 1e-9; t += tstep) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, x(t), top);
        cairo_line_to(cr, x(t), height - bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Rounding to six decimals keeps the residue of the repeated addition out of the label.
        std::snprintf(label, sizeof label, "%g", std::round(t * scale * 1e6) / 1e6);
        cairo_move_to(cr, x(t) - 10, height - bottom + 18);
        cairo_show_text(cr, label);
    }
    const double vstep = TickStep(2 * vmax);
    for (double v = std::ceil(-vmax / vstep) * vstep; v <= vmax + vstep * 1e-9; v += vstep) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, left, y(v));
        cairo_line_to(cr, width - right, y(v));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        std::snprintf(label, sizeof label, "%g", std::round(v * 1e6) / 1e6);
        cairo_move_to(cr, left - 45, y(v) + 4);
        cairo_show_text(cr, label);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, left, top, width - left - right, height - top - bottom);
    cairo_stroke(cr);
    std::snprintf(label, sizeof label, "time (%s), 0 at the trigger", unit);
    cairo_move_to(cr, (width - left) / 2, height - 15);
    cairo_show_text(cr, label);
    // The rotation by a quarter turn makes the axis title read upwards. It must be undone before
    // the traces are drawn, because their coordinates assume the unrotated page.
    cairo_save(cr);
    cairo_move_to(cr, 25, (height + top) / 2);
    cairo_rotate(cr, -M_PI / 2);
    cairo_show_text(cr, "volts");
    cairo_restore(cr);

    // The traces and the legend.
    const struct {
        const std::vector<double>* v;
        double r, g, b;
        const char* name;
    } traces[] = {{&ch1, 0.85, 0.33, 0.1, "channel 1"}, {&ch2, 0.0, 0.45, 0.7, "channel 2"}};
    double legend = left + 10;
    for (const auto& tr : traces) {
        cairo_set_source_rgb(cr, tr.r, tr.g, tr.b);
        cairo_set_line_width(cr, 1.5);
        for (std::size_t i = 0; i < n; ++i) {
            // A sample beyond the axis is drawn on the edge of the frame and does not run into the
            // labels. Only the picture is limited; the CSV and the printed figures use the full
            // values.
            const double px = x((double(i) - pre) / rate), py = y(std::clamp((*tr.v)[i], -vmax, vmax));
            if (i == 0) cairo_move_to(cr, px, py);
            else cairo_line_to(cr, px, py);
        }
        cairo_stroke(cr);
        cairo_move_to(cr, legend, top - 12);
        cairo_show_text(cr, tr.name);
        legend += 90;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    // The PNG is written only after drawing has succeeded, and before the surface that holds its
    // pixels is destroyed.
    if (png) ok = ok && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}
#else
// Stands in for the plot in a build without cairo. Its false result makes Measure return 1 after
// the CSV is written, unless the plot name is empty.
bool WritePlot(const std::string&, const std::vector<double>&, const std::vector<double>&, double, std::int32_t,
               double, double) {
    std::fprintf(stderr, "mv2840: this build makes no plots (built without cairo)\n");
    return false;
}
#endif

// The settings of a measurement; an option not given leaves the library's own setting.
struct Settings {
    // Index 0 is channel 1 and index 1 is channel 2; the library's own channel numbers start at 1,
    // hence the c + 1 in Measure.
    std::optional<double> range[2], dc_level[2];
    std::optional<std::string> coupling[2];
    std::optional<std::uint32_t> rate, length, pre;
    std::optional<std::string> trigger_source, trigger_kind;
    std::optional<double> trigger_level;
    std::optional<std::int64_t> timeout_ms;
    int average = 1;
    std::string signal[2] = {"sine:0.5:250000", "square:0.3:100000"};
    std::string replay[2];
    // Applies to both replayed files; the sample rate of the measurement is set separately by
    // rate.
    double replay_rate = 25e6;
    std::string csv = "mv2840.csv", plot = "mv2840.svg";
};

// Needs a card that has been brought up. A serial number or date that cannot be read is printed
// with its status and still counts as a report, so the result is 0; only a library without these
// two functions gives 1.
int Info(Library& lib) {
    auto serial_number = FN(lib, GetSerialNumber);
    auto calibration_date = FN(lib, GetCalibrationDate);
    if (!serial_number || !calibration_date) return 1;
    std::uint32_t serial = 0, date = 0;
    const std::uint16_t serial_status = serial_number(&serial);
    const std::uint16_t date_status = calibration_date(&date);
    std::printf("card:        MV2840\n");
    if (serial_status == MV_ST_OK)
        std::printf("serial:      %u\n", unsigned(serial));
    else
        std::printf("serial:      not available (status %u)\n", unsigned(serial_status));
    // The date is packed with the year in the low 16 bits, the month in the next 8 and the day in
    // the top 8: 0x0F0307E8 prints as 2024-03-15.
    if (date_status == MV_ST_OK)
        std::printf("calibrated:  %04u-%02u-%02u\n", unsigned(date & 0xFFFF), unsigned((date >> 16) & 0xFF),
                    unsigned(date >> 24));
    else
        std::printf("calibrated:  not available (status %u)\n", unsigned(date_status));
    return 0;
}

// Applies one setting, reporting a refusal; returns false when the library refused it.
bool Check(std::uint16_t status, const char* what) {
    if (status == MV_ST_OK) return true;
    std::fprintf(stderr, "mv2840: %s refused (status %u)\n", what, unsigned(status));
    return false;
}

// Runs after InitInstrument has succeeded: first the virtual inputs, then the settings, then the
// records, the printed figures and the files. Returns 2 when an input or a setting is unusable, 1
// when measuring or writing fails, and 0 otherwise.
int Measure(Library& lib, const Settings& s) {
    // The inputs of the virtual card, when the library is the simulated variant.
    auto set_signal = FN(lib, SimSetSignal);
    auto set_replay = FN(lib, SimSetReplay);
    // These exports mark the simulated variant. With a library that lacks them, the signal and
    // replay options have no effect.
    if (set_signal && set_replay) {
        for (int c = 0; c < 2; ++c) {
            // A replay file takes precedence over the signal of the same input, which is then not
            // even parsed.
            if (!s.replay[c].empty()) {
                const std::vector<double> volts = ReadVolts(s.replay[c]);
                if (volts.empty()) {
                    std::fprintf(stderr, "mv2840: no volts in %s\n", s.replay[c].c_str());
                    return 2;
                }
                set_replay(0, c + 1, volts.data(), std::uint32_t(volts.size()), s.replay_rate, 1);
                continue;
            }
            const auto sig = ParseSignal(s.signal[c]);
            if (!sig) {
                std::fprintf(stderr, "mv2840: cannot read the signal \"%s\"\n", s.signal[c].c_str());
                return 2;
            }
            set_signal(0, c + 1, sig->kind, sig->amplitude, sig->frequency, sig->offset, 0);
        }
    }

    // Using &= still makes the call when an earlier setting was refused, so one run reports every
    // refusal among the settings and not just the first.
    bool ok = true;
    for (int c = 0; c < 2; ++c) {
        const auto ch = std::uint8_t(c + 1);
        if (s.range[c]) {
            // The library takes the value through a pointer to non-const data, so it gets a copy
            // and the settings stay unchanged.
            double v = *s.range[c];
            ok &= Check(FN(lib, SetSensitivity)(ch, &v), "range");
        }
        if (s.coupling[c]) ok &= Check(FN(lib, SetCoupling)(ch, *s.coupling[c] == "dc" ? MV_COUPLING_DC : MV_COUPLING_AC), "coupling");
        if (s.dc_level[c]) ok &= Check(FN(lib, SetDcLevel)(ch, *s.dc_level[c]), "DC level");
    }
    if (s.rate) {
        std::uint32_t hz = *s.rate;
        ok &= Check(FN(lib, SetSampleFrequency)(&hz), "sample rate");
    }
    // Either option alone is enough: the missing length is read from the library, the missing
    // pre-trigger count is half the record. With a record of 1000, "--pre 200" gives 800 samples
    // after the trigger.
    if (s.length || s.pre) {
        const std::uint32_t length = s.length ? *s.length : std::uint32_t(FN(lib, GetRecordLength)());
        const std::uint32_t pre = s.pre ? *s.pre : length / 2;
        if (pre > length) {
            std::fprintf(stderr, "mv2840: more pre-trigger samples than the record holds\n");
            return 2;
        }
        // The post-trigger count first, when the record shrinks below it.
        const std::uint32_t post = length - pre;
        // Going from 5000 post-trigger samples to a record of 1000 with 500 before the trigger,
        // the count drops to 500 before the record shrinks. When the record grows, the count must
        // wait for the new length, as it may not fit the old one; that is the call after
        // SetRecordLength.
        if (length < std::uint32_t(FN(lib, GetPostSamples)())) ok &= Check(FN(lib, SetPostSamples)(post), "post-trigger samples");
        ok &= Check(FN(lib, SetRecordLength)(length), "record length");
        ok &= Check(FN(lib, SetPostSamples)(post), "post-trigger samples");
    }
    if (s.trigger_source) {
        const std::string& t = *s.trigger_source;
        // The option's check in main admits only the listed words, so the final alternative is
        // reached by "pxi" alone. A word added to that list needs its own case here.
        const int code = t == "ch1" ? MV_TRIG_CH1 : t == "ch2" ? MV_TRIG_CH2 : t == "ext" ? MV_TRIG_EXTERNAL
                       : t == "and" ? MV_TRIG_AND : t == "or" ? MV_TRIG_OR : t == "xor" ? MV_TRIG_XOR
                       : t == "none" ? MV_TRIG_NONE : MV_TRIG_PXI;
        ok &= Check(FN(lib, SetTriggerSource)(std::uint8_t(code)), "trigger source");
    }
    if (s.trigger_kind) {
        const std::string& k = *s.trigger_kind;
        // As with the source, the last alternative stands for the one remaining admitted word,
        // "out-window".
        const int code = k == "rising" ? MV_TRIGMODE_RISING : k == "falling" ? MV_TRIGMODE_FALLING
                       : k == "in-window" ? MV_TRIGMODE_IN_WINDOW : MV_TRIGMODE_OUT_WINDOW;
        ok &= Check(FN(lib, SetTriggerMode)(std::uint8_t(code)), "trigger kind");
    }
    if (s.trigger_level) {
        // The source is read back after any change above, so the level reaches the right channel
        // even when no source was given. Sources other than channel 2 set the level of channel 1.
        std::uint8_t source = 0;
        FN(lib, GetTriggerSource)(&source);
        ok &= Check(FN(lib, SetTriggerLevel)(source == MV_TRIG_CH2 ? 2 : 1, *s.trigger_level), "trigger level");
    }
    // Every negative value, not only -1, selects waiting without limit.
    if (s.timeout_ms)
        ok &= Check(FN(lib, SetTriggerTimeOut)(*s.timeout_ms < 0 ? MV_NO_TIMEOUT : std::uint32_t(*s.timeout_ms)), "time-out");
    // No record is taken with only part of the requested settings in force.
    if (!ok) return 2;

    // Length, trigger position and rate are read back, because the library may have kept its own
    // settings or taken a rate near the requested one. The time axis and the frequency depend on
    // the values in force.
    const std::int32_t n = FN(lib, GetRecordLength)();
    const std::int32_t pre = n - FN(lib, GetPostSamples)();
    const double rate = FN(lib, GetSampleFrequency)();
    // At least one element is allocated, so data() has storage to point to even for an empty
    // record; the surplus is cut off after averaging.
    std::vector<double> ch1(std::size_t(std::max(n, 1))), ch2(ch1.size()), sum1(ch1.size()), sum2(ch1.size());
    for (int k = 0; k < s.average; ++k) {
        // A failure in one of the records ends the run, and the sums gathered so far are dropped
        // without writing any file.
        const std::uint16_t status = FN(lib, StartMeasurement)();
        if (status != MV_ST_OK) {
            std::fprintf(stderr, "mv2840: the measurement failed (status %u)%s\n", unsigned(status),
                         status == MV_ST_NOT_AVAILABLE ? ": the card does not answer" : "");
            return 1;
        }
        FN(lib, GetMeasurement)(ch1.data(), ch2.data());
        for (std::size_t i = 0; i < ch1.size(); ++i) {
            sum1[i] += ch1[i];
            sum2[i] += ch2[i];
        }
    }
    for (std::size_t i = 0; i < ch1.size(); ++i) {
        // The mean is taken sample by sample: 0.2 V and 0.4 V at the same index in two records
        // give 0.3 V.
        ch1[i] = sum1[i] / s.average;
        ch2[i] = sum2[i] / s.average;
    }
    ch1.resize(std::size_t(n));
    ch2.resize(std::size_t(n));

    // Read back for the same reason as the rate: these ranges set the plot's voltage axis and are
    // printed beside the figures.
    double range[2] = {0, 0};
    FN(lib, GetSensitivity)(1, &range[0]);
    FN(lib, GetSensitivity)(2, &range[1]);
    // The temporary string behind c_str() lives until the end of the full expression, so it is
    // still valid while printf reads it.
    std::printf("record:      %d samples at %.0f Hz, %d before the trigger%s\n", n, rate, pre,
                s.average > 1 ? (", mean of " + std::to_string(s.average) + " records").c_str() : "");
    const std::vector<double>* channels[2] = {&ch1, &ch2};
    for (int c = 0; c < 2; ++c) {
        // With averaging, the figures describe the mean record, the same samples that go into the
        // files.
        const Shape sh = ShapeOf(*channels[c], rate);
        std::printf("channel %d:   amplitude %.4f V, mean %+.4f V, frequency ", c + 1, sh.amplitude, sh.mean);
        if (sh.frequency > 0)
            std::printf("%.1f Hz", sh.frequency);
        else
            std::printf("not found");
        std::printf("  (range %g V)\n", range[c]);
    }
    // An empty name switches the file off. The CSV comes first, so it remains when the plot fails.
    if (!s.csv.empty()) {
        if (!WriteCsv(s.csv, ch1, ch2, rate, pre)) {
            std::fprintf(stderr, "mv2840: cannot write %s\n", s.csv.c_str());
            return 1;
        }
        std::printf("samples:     %s\n", s.csv.c_str());
    }
    if (!s.plot.empty()) {
        if (!WritePlot(s.plot, ch1, ch2, rate, pre, range[0], range[1])) {
            std::fprintf(stderr, "mv2840: cannot write %s\n", s.plot.c_str());
            return 1;
        }
        std::printf("plot:        %s\n", s.plot.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"mv2840: bring up an MV2840 (by default the virtual one) and report it or measure"};
    std::string path = MV2840_DEFAULT_LIBRARY;
    app.add_option("--library", path, "the library to load; the default is the variant on the virtual card");
    // At most one subcommand is accepted; with none, the program measures.
    app.require_subcommand(0, 1);
    CLI::App* info = app.add_subcommand("info", "print the card's identification");
    // The measuring options belong to the app itself. The fallthrough passes options written after
    // "measure" up to it, so both forms of the command line work.
    app.add_subcommand("measure", "take a measurement with the options below (the default)")->fallthrough();
    CLI::App* measure = &app;

    Settings s;
    const char* names[2] = {"1", "2"};
    // The captured defaults are shown in the help. Options stored in a std::optional stay empty
    // unless given, which is how Measure knows what to leave alone.
    for (int c = 0; c < 2; ++c) {
        const std::string n = names[c];
        measure->add_option("--range" + n, s.range[c], "full scale of channel " + n + " in volts");
        measure->add_option("--coupling" + n, s.coupling[c], "coupling of channel " + n)->check(CLI::IsMember({"ac", "dc"}));
        measure->add_option("--dc-level" + n, s.dc_level[c], "DC level of channel " + n + " in volts");
        measure->add_option("--signal" + n, s.signal[c],
                            "virtual card: the signal on input " + n + ", sine|square|triangle:AMPLITUDE:HZ[:OFFSET] or dc:VOLTS")
            ->capture_default_str();
        measure->add_option("--replay" + n, s.replay[c], "virtual card: replay volts from the first column of a CSV file on input " + n)
            ->check(CLI::ExistingFile);
    }
    measure->add_option("--replay-rate", s.replay_rate, "samples per second of the replayed files")->capture_default_str();
    measure->add_option("--rate", s.rate, "sample rate in hertz (the clock's nearest is taken)");
    measure->add_option("--length", s.length, "record length in samples")->check(CLI::Range(0u, 132000u));
    measure->add_option("--pre", s.pre, "samples before the trigger (default: half the record)");
    measure->add_option("--trigger-source", s.trigger_source, "trigger source")
        ->check(CLI::IsMember({"ch1", "ch2", "ext", "and", "or", "xor", "none", "pxi"}));
    measure->add_option("--trigger-kind", s.trigger_kind, "trigger kind")
        ->check(CLI::IsMember({"rising", "falling", "in-window", "out-window"}));
    measure->add_option("--trigger-level", s.trigger_level, "trigger level in volts");
    measure->add_option("--timeout", s.timeout_ms, "trigger time-out in milliseconds; -1 waits without limit");
    measure->add_option("--average", s.average, "mean of this many records")->check(CLI::PositiveNumber)->capture_default_str();
    measure->add_option("--csv", s.csv, "the samples as CSV (empty: none)")->capture_default_str();
    measure->add_option("--plot", s.plot, "the plot, SVG or PNG by the name's ending (empty: none)")->capture_default_str();
    // Returns from main here for --help and for errors in the arguments, before a library is
    // loaded.
    CLI11_PARSE(app, argc, argv);

    Library lib(path);
    if (!lib.loaded()) {
        std::fprintf(stderr, "mv2840: cannot load %s\n", path.c_str());
        return 1;
    }
    auto init = FN(lib, InitInstrument);
    auto exit_instrument = FN(lib, ExitInstrument);
    // Tests for these exports before the first call, so that some other library is turned away
    // with a message and not called through a null pointer.
    if (!init || !exit_instrument || !FN(lib, StartMeasurement) || !FN(lib, SetTriggerTimeOut)) {
        std::fprintf(stderr, "mv2840: %s lacks the functions of the MV2840 library\n", path.c_str());
        return 1;
    }
    const std::uint16_t status = init(0);
    if (status != MV_ST_OK) {
        std::fprintf(stderr, "mv2840: InitInstrument failed (status %u): no driver, no card, or a card "
                             "that does not identify as an MV2840\n", unsigned(status));
        // ExitInstrument is also called after a failed bring-up, while the library is still
        // loaded.
        exit_instrument();
        return 1;
    }
    const int result = info->parsed() ? Info(lib) : Measure(lib, s);
    // Must come before main returns, because the destructor of lib then unloads the code that
    // exit_instrument points to. Info and Measure report failure by their result, so an ordinary
    // failure passes through here too.
    exit_instrument();
    return result;
}
