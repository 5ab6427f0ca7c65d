// Fuzz target: the input is a sequence of export calls on the virtual card, with the card's
// faults switched on and off in between. Each step takes one byte that picks a row of the table
// below, then the bytes of its arguments. Every argument is drawn from a class picked by the
// input: a valid value, a boundary, a value just outside, zero, NaN and the infinities, the
// extremes of its type, or raw bits; channels and codes run over every value of their type.
//
// Checked on every call: no crash or sanitizer report; a status from the export's own set
// (after ExitInstrument: stNotInitialised, and 0 from the value exports); no write beyond the
// caller's arrays of the stated size (they are exact heap blocks); and a bounded number of card
// accesses (the card time the call took, over the time of one access). At the end of each
// input, and at every ExitInstrument: no card registered and no driver handle open.
//
// The table looks each export up by name: an export the library does not have yet is skipped,
// and adding one is adding its row. InPort and OutPort are left out: they execute the
// processor's port instructions, which a process without port access may not.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "mv2840_sim.h"
#include "tests/robustness/InProcessLibrary.h"

namespace {

using namespace fuzzing;
using St = std::uint16_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// A call beyond this many card accesses waits on the card without bound.
constexpr std::uint64_t kAccessBudget = 4000000;
// A measurement should need at most this many accesses of card time to fill the record; the
// time of one access is set before each measurement so that it does (see Measuring).
constexpr double kAccessesPerAcquisition = 20000;
constexpr std::uint32_t kMinAccessTime = 1000, kMaxAccessTime = 4000000000u;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    bool Empty() const { return at_ == end_; }
    std::uint8_t Byte() { return at_ == end_ ? 0 : *at_++; }
    template <class T>
    T Raw() {
        std::uint8_t bytes[sizeof(T)];
        for (auto& b : bytes) b = Byte();
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

class Ctx {
public:
    explicit Ctx(Input& in) : in_(in) {}

    // An integer of type T, valid from lo to hi.
    template <class T>
    T Int(long long lo, long long hi) {
        const long long span = hi - lo + 1;
        switch (in_.Byte() % 8) {
            case 0: return T(span > 0 ? lo + (long long)(in_.Raw<u32>() % (unsigned long long)span) : lo);
            case 1: return T(lo);
            case 2: return T(hi);
            case 3: return T(lo - 1);
            case 4: return T(hi + 1);
            case 5: return T(0);
            case 6: return std::numeric_limits<T>::max();
            default: return in_.Raw<T>();
        }
    }
    u8 Channel() { return Int<u8>(1, 2); }
    // A real number, valid from lo to hi.
    double Real(double lo, double hi) {
        switch (in_.Byte() % 13) {
            case 0: return lo + (hi - lo) * (in_.Byte() / 255.0);
            case 1: return lo;
            case 2: return hi;
            case 3: return std::nextafter(lo, -INFINITY);
            case 4: return std::nextafter(hi, INFINITY);
            case 5: return 0.0;
            case 6: return -0.0;
            case 7: return std::numeric_limits<double>::quiet_NaN();
            case 8: return INFINITY;
            case 9: return -INFINITY;
            case 10: return std::numeric_limits<double>::denorm_min();
            case 11: return (in_.Byte() & 1) ? DBL_MAX : -DBL_MAX;
            default: return in_.Raw<double>();
        }
    }
    // One element of caller memory for an out or in/out argument.
    template <class T>
    T* One(T value = T()) {
        auto p = CallerArray<T>(1);
        p[0] = value;
        T* raw = p.get();
        keep_.push_back(Holder(std::move(p)));
        return raw;
    }
    // Caller arrays of the stated size: `n` elements, or the present record length.
    template <class T>
    T* Array(std::size_t n) {
        auto p = CallerArray<T>(n);
        T* raw = p.get();
        keep_.push_back(Holder(std::move(p)));
        return raw;
    }
    template <class T>
    T* Record() {
        return Array<T>(RecordLength());
    }
    std::size_t RecordLength() {
        auto* f = Export<i32()>("GetRecordLength");
        const i32 n = f ? f() : 0;
        if (exited_) return 0;
        if (n < 0 || n > 132000) Failed("a record length out of its range", "GetRecordLength", n);
        return std::size_t(n);
    }

    // Calls a status export and checks its status.
    template <class Sig, class... A>
    void Status(const char* name, std::initializer_list<unsigned> allowed, A... args) {
        auto* f = Export<Sig>(name);
        if (!f) return;
        const unsigned status = Timed(name, [&] { return f(args...); });
        if (exited_)
            ExpectStatus(name, status, {MV_ST_NOT_INITIALISED});
        else
            ExpectStatus(name, status, allowed);
    }
    // Calls a value export and checks that its value lies within lo to hi.
    template <class R>
    void Value(const char* name, long long lo, long long hi) {
        auto* f = Export<R()>(name);
        if (!f) return;
        const long long v = (long long)Timed(name, [&] { return f(); });
        if (exited_ ? v != 0 : (v < lo || v > hi)) Failed("a value out of its range", name, v);
    }
    // Calls a value export whose values are listed.
    template <class R>
    void OneOf(const char* name, std::initializer_list<unsigned> allowed) {
        auto* f = Export<R()>(name);
        if (!f) return;
        const unsigned v = unsigned(Timed(name, [&] { return f(); }));
        ExpectStatus(name, v, exited_ ? std::initializer_list<unsigned>{0} : allowed);
    }

    template <class F>
    auto Timed(const char* name, F&& f) {
        const std::uint64_t t0 = SimTimeNanoseconds();
        auto result = f();
        const std::uint64_t accesses = (SimTimeNanoseconds() - t0) / access_time_;
        if (accesses > kAccessBudget) Failed("a call goes on past its budget of card accesses", name, (long long)accesses);
        keep_.clear();
        SimClearMessages();
        return result;
    }

    // The time of one card access, chosen so that filling the present record takes a bounded
    // number of accesses also at the slowest sample clock.
    void Measuring() {
        auto* freq = Export<i32()>("GetSampleFrequency");
        auto* post = Export<i32()>("GetPostSamples");
        const double f = freq ? std::fmax(freq(), 0.1) : 1e6;
        const double samples = double(RecordLength()) + (post ? post() : 0) + 64;
        const double ns = samples / f * 1e9 / kAccessesPerAcquisition;
        access_time_ = ns < kMinAccessTime ? kMinAccessTime : ns > kMaxAccessTime ? kMaxAccessTime : u32(ns);
        SimSetAccessTime(access_time_);
    }

    void LoadAfresh() {
        robustness::Reload();
        SimReset();
        SimTraceEnable(0);
        SimClearMessages();
        access_time_ = kMinAccessTime;
        SimSetAccessTime(access_time_);
        exited_ = false;
    }
    void Exit() {
        Status<St()>("ExitInstrument", {MV_ST_OK});
        exited_ = true;
        if (SimRegisteredCards() != 0) Failed("a card stays registered", "ExitInstrument", SimRegisteredCards());
        if (SimOpenHandles() != 0) Failed("a driver handle stays open", "ExitInstrument", SimOpenHandles());
    }
    bool Exited() const { return exited_; }
    Input& In() { return in_; }

private:
    struct Holder {
        template <class T>
        explicit Holder(std::unique_ptr<T[]> p) : keep(p.release(), [](void* q) { delete[] static_cast<T*>(q); }) {}
        std::unique_ptr<void, void (*)(void*)> keep;
    };
    Input& in_;
    std::vector<Holder> keep_;
    bool exited_ = false;
    u32 access_time_ = kMinAccessTime;
};

struct Row {
    const char* name;
    void (*run)(Ctx& c);
};

// Every export with the statuses it may answer, and the virtual card's faults.
const Row kRows[] = {
    {"InitInstrument", [](Ctx& c) { c.Status<St(u16)>("InitInstrument", {0, 1}, c.Int<u16>(0, 0x3FF)); }},
    {"ExitInstrument", [](Ctx& c) { if (!c.Exited()) c.Exit(); }},
    {"GetCalibrationDate", [](Ctx& c) { c.Status<St(u32*)>("GetCalibrationDate", {0, 4}, c.One<u32>()); }},
    {"GetSerialNumber", [](Ctx& c) { c.Status<St(u32*)>("GetSerialNumber", {0, 4}, c.One<u32>()); }},
    {"GetMaxSampleFrequency", [](Ctx& c) { c.Value<i32>("GetMaxSampleFrequency", 0, 200000000); }},
    {"GetMaxRecordLength", [](Ctx& c) { c.Value<i32>("GetMaxRecordLength", 0, 132000); }},
    {"GetSquareWaveGenStatus", [](Ctx& c) { c.Status<St()>("GetSquareWaveGenStatus", {0, 8}); }},
    {"GetFunctionGenStatus", [](Ctx& c) { c.Status<St()>("GetFunctionGenStatus", {0, 8}); }},
    {"GetFuncGenMaxAmplitude", [](Ctx& c) { c.Status<St(double*)>("GetFuncGenMaxAmplitude", {0, 8}, c.One<double>()); }},
    {"StartMeasurement", [](Ctx& c) {
         // A trigger wait that the caller switched off blocks by design, and a card whose
         // trigger cannot come (a flat signal, a source without a signal) would then never
         // answer. So the time-out is made finite, below the 100 s from which the cycle waits
         // without limit, before every measurement.
         auto* get = Export<u32()>("GetTriggerTimeOut");
         auto* set = Export<St(u32)>("SetTriggerTimeOut");
         if (get && set && !c.Exited() && get() >= 100000u) set(c.Int<u32>(0, 99999) % 100000u);
         c.Measuring();
         c.Status<St()>("StartMeasurement", {0, 2});
     }},
    {"GetMeasurement", [](Ctx& c) { c.Status<St(double*, double*)>("GetMeasurement", {0}, c.Record<double>(), c.Record<double>()); }},
    {"GetOneMeasurement", [](Ctx& c) {
         const i32 n = i32(c.RecordLength());
         c.Status<St(i32, double*, double*)>("GetOneMeasurement", {0, 32}, c.Int<i32>(0, n - 1), c.One<double>(), c.One<double>());
     }},
    {"GetMeasurementRaw", [](Ctx& c) { c.Status<St(u16*, u16*)>("GetMeasurementRaw", {0}, c.Record<u16>(), c.Record<u16>()); }},
    {"GetOneMeasurementRaw", [](Ctx& c) {
         const i32 n = i32(c.RecordLength());
         c.Status<St(i32, u16*, u16*)>("GetOneMeasurementRaw", {0, 32}, c.Int<i32>(0, n - 1), c.One<u16>(), c.One<u16>());
     }},
    {"GetMeasureMode", [](Ctx& c) { c.Status<St(u8*)>("GetMeasureMode", {0, 32}, c.One<u8>()); }},
    {"SetMeasureMode", [](Ctx& c) { c.Status<St(u8)>("SetMeasureMode", {0, 32}, c.Int<u8>(0, 4)); }},
    {"GetRecordLength", [](Ctx& c) { c.Value<i32>("GetRecordLength", 0, 132000); }},
    {"SetRecordLength", [](Ctx& c) { c.Status<St(u32)>("SetRecordLength", {0, 32}, c.Int<u32>(0, 132000)); }},
    {"GetPostSamples", [](Ctx& c) { c.Value<i32>("GetPostSamples", 0, 132000); }},
    {"SetPostSamples", [](Ctx& c) { c.Status<St(u32)>("SetPostSamples", {0, 32}, c.Int<u32>(0, 132000)); }},
    {"GetSampleFrequency", [](Ctx& c) { c.Value<i32>("GetSampleFrequency", 0, 200000000); }},
    {"SetSampleFrequency", [](Ctx& c) { c.Status<St(u32*)>("SetSampleFrequency", {0}, c.One<u32>(c.Int<u32>(1, 100000000))); }},
    {"GetSensitivity", [](Ctx& c) { c.Status<St(u8, double*)>("GetSensitivity", {0, 16}, c.Channel(), c.One<double>()); }},
    // A sensitivity that is not a number has no nearest range; refusing it is the sound answer.
    {"SetSensitivity", [](Ctx& c) { c.Status<St(u8, double*)>("SetSensitivity", {0, 16, 32}, c.Channel(), c.One<double>(c.Real(0.1, 80))); }},
    {"GetAutoRanging", [](Ctx& c) { c.Status<St(u8, u8*)>("GetAutoRanging", {0, 16}, c.Channel(), c.One<u8>()); }},
    {"SetAutoRanging", [](Ctx& c) { c.Status<St(u8, u8)>("SetAutoRanging", {0, 16, 32, 48}, c.Channel(), c.Int<u8>(0, 1)); }},
    {"GetCoupling", [](Ctx& c) { c.Status<St(u8, u8*)>("GetCoupling", {0, 16, 32}, c.Channel(), c.One<u8>()); }},
    {"SetCoupling", [](Ctx& c) { c.Status<St(u8, u8)>("SetCoupling", {0, 16, 32}, c.Channel(), c.Int<u8>(0, 1)); }},
    {"GetDcLevel", [](Ctx& c) { c.Status<St(u8, double*)>("GetDcLevel", {0, 4, 16}, c.Channel(), c.One<double>()); }},
    {"SetDcLevel", [](Ctx& c) { c.Status<St(u8, double)>("SetDcLevel", {0, 4, 16, 32}, c.Channel(), c.Real(-1.6, 1.6)); }},
    {"GetTriggerSource", [](Ctx& c) { c.Status<St(u8*)>("GetTriggerSource", {0, 32}, c.One<u8>()); }},
    {"SetTriggerSource", [](Ctx& c) { c.Status<St(u8)>("SetTriggerSource", {0, 4, 32}, c.Int<u8>(0, 8)); }},
    {"GetTriggerMode", [](Ctx& c) { c.Status<St(u8*)>("GetTriggerMode", {0, 32}, c.One<u8>()); }},
    {"SetTriggerMode", [](Ctx& c) { c.Status<St(u8)>("SetTriggerMode", {0, 4, 32}, c.Int<u8>(0, 6)); }},
    {"GetTriggerLevel", [](Ctx& c) { c.Status<St(u8, double*)>("GetTriggerLevel", {0, 16}, c.Channel(), c.One<double>()); }},
    {"SetTriggerLevel", [](Ctx& c) { c.Status<St(u8, double)>("SetTriggerLevel", {0, 16, 32}, c.Channel(), c.Real(-0.8, 0.8)); }},
    {"GetTriggerHys", [](Ctx& c) { c.Status<St(u8, double*)>("GetTriggerHys", {0, 16}, c.Channel(), c.One<double>()); }},
    {"SetTriggerHys", [](Ctx& c) { c.Status<St(u8, double)>("SetTriggerHys", {0, 16, 32}, c.Channel(), c.Real(0, 0.8)); }},
    {"GetPXITriggerSlopes", [](Ctx& c) { c.Status<St(u8*)>("GetPXITriggerSlopes", {0}, c.One<u8>()); }},
    {"SetPXITriggerSlopes", [](Ctx& c) { c.Status<St(u8)>("SetPXITriggerSlopes", {0}, c.Int<u8>(0, 255)); }},
    {"GetPXITriggerEnables", [](Ctx& c) { c.Status<St(u8*)>("GetPXITriggerEnables", {0}, c.One<u8>()); }},
    {"SetPXITriggerEnables", [](Ctx& c) { c.Status<St(u8)>("SetPXITriggerEnables", {0}, c.Int<u8>(0, 255)); }},
    {"GetTriggerTimeOut", [](Ctx& c) { c.Value<u32>("GetTriggerTimeOut", 0, 0xFFFFFFFFll); }},
    {"SetTriggerTimeOut", [](Ctx& c) { c.Status<St(u32)>("SetTriggerTimeOut", {0}, c.Int<u32>(0, 99999)); }},
    {"GetSquareWaveGenFrequency", [](Ctx& c) { c.Value<i32>("GetSquareWaveGenFrequency", INT32_MIN, INT32_MAX); }},
    {"SetSquareWaveGenFrequency", [](Ctx& c) { c.Status<St(u32*)>("SetSquareWaveGenFrequency", {0, 8}, c.One<u32>(c.Int<u32>(1, 10000000))); }},
    {"GetFuncGenFrequency", [](Ctx& c) { c.Status<St(double*)>("GetFuncGenFrequency", {0, 8}, c.One<double>()); }},
    {"SetFuncGenFrequency", [](Ctx& c) { c.Status<St(double*)>("SetFuncGenFrequency", {0, 8, 32}, c.One<double>(c.Real(0.001, 2000000))); }},
    {"GetFuncGenAmplitude", [](Ctx& c) { c.Status<St(double*)>("GetFuncGenAmplitude", {0, 8}, c.One<double>()); }},
    {"SetFuncGenAmplitude", [](Ctx& c) { c.Status<St(double)>("SetFuncGenAmplitude", {0, 8, 32}, c.Real(-12, 12)); }},
    {"GetFuncGenSignalType", [](Ctx& c) { c.Status<St(u16*)>("GetFuncGenSignalType", {0, 8, 32}, c.One<u16>()); }},
    {"SetFuncGenSignalType", [](Ctx& c) { c.Status<St(u16)>("SetFuncGenSignalType", {0, 8, 32}, c.Int<u16>(0, 5)); }},
    {"GetFuncGenDCOffset", [](Ctx& c) { c.Status<St(double*)>("GetFuncGenDCOffset", {0, 8}, c.One<double>()); }},
    {"SetFuncGenDCOffset", [](Ctx& c) { c.Status<St(double)>("SetFuncGenDCOffset", {0, 8, 32}, c.Real(-12, 12)); }},
    {"GetFuncGenSymmetry", [](Ctx& c) { c.Status<St(double*)>("GetFuncGenSymmetry", {0, 8, 32}, c.One<double>()); }},
    {"SetFuncGenSymmetry", [](Ctx& c) { c.Status<St(double)>("SetFuncGenSymmetry", {0, 8, 32}, c.Real(0, 100)); }},
    {"GetFuncGenOutputOn", [](Ctx& c) { c.Status<St(u16*)>("GetFuncGenOutputOn", {0, 8, 32}, c.One<u16>()); }},
    {"SetFuncGenOutputOn", [](Ctx& c) { c.Status<St(u16)>("SetFuncGenOutputOn", {0, 8, 32}, c.Int<u16>(0, 1)); }},
    {"FillFuncGenMemory", [](Ctx& c) {
         // The caller's waveform holds `length` entries; lengths are kept allocatable.
         static const u32 lengths[] = {1024, 65535, 131072, 0, 1, 1023, 1025, 2048, 32760, 32761, 131073};
         const u32 length = lengths[c.In().Byte() % (sizeof lengths / sizeof *lengths)];
         c.Status<St(u32, u16*)>("FillFuncGenMemory", {0, 8, 32}, length, c.Array<u16>(length));
     }},
    {"SetDigitalOutputs", [](Ctx& c) { c.Status<St(u32)>("SetDigitalOutputs", {4}, c.In().Raw<u32>()); }},
    {"GetDigitalOutputs", [](Ctx& c) { c.Status<St(u32)>("GetDigitalOutputs", {4}, c.In().Raw<u32>()); }},
    {"GetDigitalInputValues", [](Ctx& c) { c.Status<St(u32)>("GetDigitalInputValues", {4}, c.In().Raw<u32>()); }},
    {"GetOneDigitalValue", [](Ctx& c) { c.Status<St(u32, u32)>("GetOneDigitalValue", {4}, c.In().Raw<u32>(), c.In().Raw<u32>()); }},
    {"GetActiveKiv", [](Ctx& c) { c.Status<St(u32)>("GetActiveKiv", {4}, c.In().Raw<u32>()); }},
    {"SetActiveKiv", [](Ctx& c) { c.Status<St(u32)>("SetActiveKiv", {4}, c.In().Raw<u32>()); }},
    {"SetDACTarn", [](Ctx& c) { c.Status<St(u32, u32, u32, u32)>("SetDACTarn", {4}, c.In().Raw<u32>(), c.In().Raw<u32>(), c.In().Raw<u32>(), c.In().Raw<u32>()); }},
    {"SetMotorOn", [](Ctx& c) { c.Status<St(u32, u32)>("SetMotorOn", {4}, c.In().Raw<u32>(), c.In().Raw<u32>()); }},
    {"GetAvailableResolutions", [](Ctx& c) { c.Status<St(double*)>("GetAvailableResolutions", {0}, c.Array<double>(20)); }},
    {"GetAvailableSensitivities", [](Ctx& c) { c.Status<St(double*)>("GetAvailableSensitivities", {0}, c.Array<double>(20)); }},
    {"ADC_Start", [](Ctx& c) { c.Measuring(); c.Status<St()>("ADC_Start", {0, 2}); }},
    {"ADC_Running", [](Ctx& c) { c.OneOf<u16>("ADC_Running", {0, 1}); }},
    {"ADC_Abort", [](Ctx& c) { c.Status<St()>("ADC_Abort", {0, 2}); }},
    {"ADC_Triggered", [](Ctx& c) { c.OneOf<u16>("ADC_Triggered", {0, 2, 4, 6}); }},
    {"ADC_Ready", [](Ctx& c) { c.OneOf<u16>("ADC_Ready", {0, 1}); }},
    {"ADC_GetData", [](Ctx& c) { c.Status<St(u16*, u16*)>("ADC_GetData", {0}, c.Record<u16>(), c.Record<u16>()); }},
    {"ADC_GetDataVolt", [](Ctx& c) { c.Status<St(double*, double*)>("ADC_GetDataVolt", {0}, c.Record<double>(), c.Record<double>()); }},
    {"GetResolution", [](Ctx& c) { c.Status<St(u8*)>("GetResolution", {0}, c.One<u8>()); }},
    {"SetResolution", [](Ctx& c) { c.Status<St(u8)>("SetResolution", {0, 32}, c.Int<u8>(8, 8)); }},
    {"GetDCLevelStatus", [](Ctx& c) { c.OneOf<u32>("GetDCLevelStatus", {0, 4}); }},
    {"GetExternalClock", [](Ctx& c) { c.Status<St(u16*)>("GetExternalClock", {0, 4}, c.One<u16>()); }},
    {"SetExternalClock", [](Ctx& c) { c.Status<St(u16)>("SetExternalClock", {0, 4, 32}, c.Int<u16>(0, 1)); }},
    {"FuncGenBurst", [](Ctx& c) { c.Status<St(u32)>("FuncGenBurst", {0, 4}, c.In().Raw<u32>()); }},

    // The virtual card and its driver, faults on and off.
    {"load afresh", [](Ctx& c) { c.LoadAfresh(); }},
    {"driver present", [](Ctx& c) { SimSetDriverPresent(c.In().Byte() & 1); }},
    {"driver version", [](Ctx& c) { SimSetDriverVersion(c.Int<u32>(432, 1100)); }},
    {"card count", [](Ctx& c) { SimSetCardCount(c.In().Byte() % 4); }},
    {"registration fails", [](Ctx& c) { SimSetRegistrationFails(c.In().Byte() % 2, c.In().Byte() & 1); }},
    {"resources", [](Ctx& c) { SimSetResources(0, c.In().Byte() % 3); }},
    {"interrupt resource", [](Ctx& c) { SimSetInterruptResource(0, c.In().Byte() & 1); }},
    {"memory answers", [](Ctx& c) { SimSetMemoryAnswers(0, c.In().Byte() & 1); }},
    {"memory byte", [](Ctx& c) {
         const u8 value = c.In().Byte();
         SimWriteMemory(0, c.In().Byte(), &value, 1);  // identification, date, calibration
     }},
};
constexpr std::size_t kRowCount = sizeof kRows / sizeof *kRows;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Ctx c(in);
    c.LoadAfresh();
    for (int steps = 0; !in.Empty() && steps < 64; ++steps) kRows[in.Byte() % kRowCount].run(c);
    if (!c.Exited()) c.Exit();
    return 0;
}
