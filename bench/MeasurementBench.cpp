// Speed of measuring on the virtual card: bus accesses per measurement against the data-port
// reads of the record, measurements per second, CPU time per sample of the whole chain beside the
// card model's own, and the conversion of the read-out against a plain loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/CardRegisters.h"
#include "engine/adpxiq50.h"
#include "export/ExportLayer.h"
#include "sim/VirtualBus.h"

using namespace engine;

namespace {

// An engine brought up on a fresh virtual card with a 1 MHz sine of 0.5 V on both inputs, at the
// default 25 MHz, triggered by the sine (no time-out), automatic ranging off, no trace.
std::unique_ptr<ROVAD50> Measuring(std::int32_t length, int channels) {
    sim::Bus().Reset();
    sim::Bus().SetTraceEnabled(false);
    sim::Waveform w;
    w.kind = sim::Waveform::Kind::Sine;
    w.amplitude = 0.5;
    w.frequency = 1e6;
    sim::Bus().Card(0).Signal(1).SetWaveform(w);
    sim::Bus().Card(0).Signal(2).SetWaveform(w);
    auto e = std::make_unique<ROVAD50>(nullptr);
    if (!e->Initialise()) return nullptr;
    e->SetbCh1AutoRanging(false);
    e->SetbCh2AutoRanging(false);
    e->SetmMeasureMode(channels == 1 ? mCh1 : mChop);
    e->SetrTrigTimeOut(-1);
    e->SetlRecordLength(length);
    return e;
}

void BM_Measurement(benchmark::State& state) {
    const auto length = std::int32_t(state.range(0));
    const int channels = int(state.range(1));
    auto e = Measuring(length, channels);
    if (!e || !e->MeasureOnce()) {
        state.SkipWithError("no measurement");
        return;
    }
    const std::uint64_t t0 = sim::Bus().Now();
    std::int64_t measured = 0;
    for (auto _ : state) {
        if (!e->MeasureOnce()) state.SkipWithError("card stopped answering");
        ++measured;
    }
    const double accesses = double(sim::Bus().Now() - t0) / sim::Bus().AccessTime() / double(measured);
    const double reads = double(channels) * (length + 2);
    state.counters["accesses"] = accesses;
    state.counters["data_reads"] = reads;
    state.counters["overhead_%"] = 100.0 * (accesses - reads) / reads;
    state.counters["measurements/s"] = benchmark::Counter(double(measured), benchmark::Counter::kIsRate);
    state.counters["ns/sample"] =
        benchmark::Counter(double(measured) * reads * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Measurement)->ArgsProduct({{512, 65520}, {1, 2}})->Unit(benchmark::kMicrosecond);

// The card model's own cost of one data-port read, without the engine, the card routines or the bus.
void BM_CardModelDataRead(benchmark::State& state) {
    auto e = Measuring(512, 1);
    if (!e || !e->MeasureOnce()) {
        state.SkipWithError("no measurement");
        return;
    }
    sim::VirtualCard& card = sim::Bus().Card(0);
    for (auto _ : state) benchmark::DoNotOptimize(card.Read(mv2840::kDataSpace, mv2840::DataPortOffset(mv2840::kDataPortCh1)));
    state.counters["ns/sample"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CardModelDataRead);

// GetMeasurement's conversion of a 65520-sample record against a plain loop over the arrays.
void BM_GetMeasurement(benchmark::State& state) {
    if (!exportlayer::Instrument) {
        state.SkipWithError("no engine");
        return;
    }
    exportlayer::Instrument->lRecordLength = 65520;
    std::vector<double> ch1(65520), ch2(65520);
    for (auto _ : state) {
        GetMeasurement(ch1.data(), ch2.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * 65520);
}
BENCHMARK(BM_GetMeasurement);

// The plain loop takes its length at run time, as the export does.
void BM_PlainConversionLoop(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    std::vector<std::uint16_t> r1(n, 0x8000), r2(n, 0x8000);
    std::vector<double> ch1(n), ch2(n);
    const double f1 = 0.8 / 32768, f2 = 0.8 / 32768;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            ch1[i] = double(std::int32_t(r1[i]) - 32767) * f1;
            ch2[i] = double(std::int32_t(r2[i]) - 32767) * f2;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * std::int64_t(n));
}
BENCHMARK(BM_PlainConversionLoop)->Arg(65520);

}  // namespace

BENCHMARK_MAIN();
