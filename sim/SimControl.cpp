// The C control interface of the virtual card, over the virtual bus.
#include "mv2840_sim.h"

#include <utility>
#include <vector>

#include "sim/VirtualBus.h"
#include "sim/VirtualPorts.h"

namespace {

// Lets a C caller set up and inspect the virtual bus, its cards and the ports, turning plain
// integers into the simulation's own types. Calls about one card look it up here by number; when
// there is none, setters do nothing and queries with a result return 0. Arguments that select a
// channel, a record or a kind are checked before they reach the card, so a bad one leaves the
// state as it was. Bus-wide settings, the trace, card time and the ports need no card number.
sim::VirtualCard* CardOrNull(int32_t card) { return sim::Bus().FindCard(card); }

}  // namespace

extern "C" {

MV2840_API void MV2840_CALL SimReset(void) {
    sim::Bus().Reset();
    // The ports are an object of their own beside the bus, so they are reset separately.
    sim::Ports().Reset();
}

// Flags cross the C interface as integers; any value other than 0 means true, here and in the
// calls below.
MV2840_API void MV2840_CALL SimSetDriverPresent(int32_t present) { sim::Bus().SetDriverPresent(present != 0); }

MV2840_API void MV2840_CALL SimSetDriverVersion(uint32_t version) { sim::Bus().SetDriverVersion(version); }

MV2840_API void MV2840_CALL SimSetCardCount(int32_t count) { sim::Bus().SetCardCount(count); }

MV2840_API void MV2840_CALL SimSetRegistrationFails(int32_t card, int32_t fails) {
    if (auto* c = CardOrNull(card)) c->registration_fails = fails != 0;
}

MV2840_API void MV2840_CALL SimSetResources(int32_t card, int32_t mode) {
    auto* c = CardOrNull(card);
    if (!c) return;
    switch (mode) {
        case SIM_RESOURCES_ALL: c->resources = sim::Resources::All; break;
        case SIM_RESOURCES_SOME: c->resources = sim::Resources::Some; break;
        case SIM_RESOURCES_NONE: c->resources = sim::Resources::None; break;
        // An unknown mode keeps the present setting.
        default: break;
    }
}

MV2840_API void MV2840_CALL SimSetInterruptResource(int32_t card, int32_t present) {
    if (auto* c = CardOrNull(card)) c->interrupt_resource = present != 0;
}

MV2840_API void MV2840_CALL SimSetMemoryAnswers(int32_t card, int32_t answers) {
    if (auto* c = CardOrNull(card)) c->memory_answers = answers != 0;
}

MV2840_API void MV2840_CALL SimWriteMemory(int32_t card, uint32_t address, const uint8_t* data, uint32_t length) {
    auto* c = CardOrNull(card);
    if (!c || !data) return;
    // The bytes go straight into the image, not through the two-wire operations, so the device's
    // write protection does not apply and its address counter does not move.
    auto& image = c->Memory().Image();
    for (uint32_t i = 0; i < length; ++i) {
        // The sum is 64 bits wide, so a high address cannot wrap round to the start of the image:
        // 0xFFFFFFFF + 1 stays 0x100000000.
        const uint64_t at = uint64_t(address) + i;
        // Bytes beyond the image are dropped one by one; the part that fits is still written.
        if (at < image.size()) image[at] = data[i];
    }
}

MV2840_API void MV2840_CALL SimReadMemory(int32_t card, uint32_t address, uint8_t* data, uint32_t length) {
    auto* c = CardOrNull(card);
    if (!c || !data) return;
    const auto& image = c->Memory().Image();
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t at = uint64_t(address) + i;
        // The buffer is filled to its full length, with 0xFF past the end of the image. Without a
        // card it is left untouched.
        data[i] = at < image.size() ? image[at] : 0xFF;
    }
}

MV2840_API int32_t MV2840_CALL SimRegisteredCards(void) { return sim::Bus().RegisteredCards(); }

MV2840_API int32_t MV2840_CALL SimOpenHandles(void) { return sim::Bus().OpenHandles(); }

MV2840_API uint32_t MV2840_CALL SimInterruptHandle(int32_t card) {
    auto* c = CardOrNull(card);
    // A result of 0 also stands for a card that does not exist.
    return c ? c->InterruptHandle() : 0;
}

MV2840_API void MV2840_CALL SimTraceEnable(int32_t on) { sim::Bus().SetTraceEnabled(on != 0); }

MV2840_API void MV2840_CALL SimTraceClear(void) { sim::Bus().ClearTrace(); }

MV2840_API uint32_t MV2840_CALL SimTraceCount(void) { return uint32_t(sim::Bus().Trace().size()); }

MV2840_API int32_t MV2840_CALL SimTraceGet(uint32_t index, SimAccess* entry) {
    const auto& trace = sim::Bus().Trace();
    // On failure the entry is left untouched. Valid indexes run from 0 to SimTraceCount() - 1, and
    // clearing the trace makes earlier ones invalid.
    if (index >= trace.size() || !entry) return 0;
    const sim::TraceEntry& e = trace[index];
    entry->card = e.card;
    entry->kind = e.kind == sim::AccessKind::Write ? SIM_ACCESS_WRITE : SIM_ACCESS_READ;
    entry->space = e.space;
    entry->offset = e.offset;
    entry->value = e.value;
    return 1;
}

MV2840_API uint64_t MV2840_CALL SimTimeNanoseconds(void) { return sim::Bus().Now(); }

MV2840_API void MV2840_CALL SimSetAccessTime(uint32_t nanoseconds) { sim::Bus().SetAccessTime(nanoseconds); }

MV2840_API void MV2840_CALL SimSetPort(uint16_t port, uint8_t value) { sim::Ports().Out(port, value); }

MV2840_API uint8_t MV2840_CALL SimGetPort(uint16_t port) { return sim::Ports().In(port); }

MV2840_API void MV2840_CALL SimSetSignal(int32_t card, int32_t channel, int32_t kind, double amplitude,
                                         double frequency, double offset, double phase) {
    auto* c = CardOrNull(card);
    // Channels count from 1, as on the card.
    if (!c || (channel != 1 && channel != 2)) return;
    sim::Waveform w;
    switch (kind) {
        case SIM_SIGNAL_DC: w.kind = sim::Waveform::Kind::Dc; break;
        case SIM_SIGNAL_SINE: w.kind = sim::Waveform::Kind::Sine; break;
        case SIM_SIGNAL_SQUARE: w.kind = sim::Waveform::Kind::Square; break;
        case SIM_SIGNAL_TRIANGLE: w.kind = sim::Waveform::Kind::Triangle; break;
        // Returning here, before SetWaveform, leaves the old signal running when the kind is
        // unknown.
        default: return;
    }
    w.amplitude = amplitude;
    w.frequency = frequency;
    w.offset = offset;
    w.phase = phase;
    // This also ends a replay on the channel, while its noise carries on.
    c->Signal(channel).SetWaveform(w);
}

MV2840_API void MV2840_CALL SimSetNoise(int32_t card, int32_t channel, double rms, uint64_t seed) {
    auto* c = CardOrNull(card);
    // An RMS of 0 turns the noise off. The same seed gives the same noise at the same card times,
    // so a run can be repeated.
    if (c && (channel == 1 || channel == 2)) c->Signal(channel).SetNoise(rms, seed);
}

MV2840_API void MV2840_CALL SimSetReplay(int32_t card, int32_t channel, const double* volts, uint32_t count,
                                         double rate, int32_t loop) {
    auto* c = CardOrNull(card);
    if (!c || (channel != 1 && channel != 2)) return;
    std::vector<double> samples;
    // The samples are copied, so the caller may free the array afterwards. A null pointer gives an
    // empty replay, which reads as 0 V.
    if (volts) samples.assign(volts, volts + count);
    // The replay starts at the present card time: at 1000 samples per second, sample 0 holds for
    // the first 1000000 ns from now.
    c->Signal(channel).SetReplay(std::move(samples), rate, loop != 0, sim::Bus().Now());
}

MV2840_API void MV2840_CALL SimSetExternalTrigger(int32_t card, int32_t kind, uint64_t time, uint64_t period) {
    auto* c = CardOrNull(card);
    if (!c) return;
    using K = sim::ExternalInput::Kind;
    // The time is absolute card time, not a delay from now. A periodic input with time 1000 and
    // period 500 rises at 1000 and 1500 and falls at 1250 and 1750. The period has no effect on
    // the other kinds.
    switch (kind) {
        case SIM_EXTERNAL_NONE: c->External().Set(K::None, time, period); break;
        case SIM_EXTERNAL_RISING: c->External().Set(K::Rising, time, period); break;
        case SIM_EXTERNAL_FALLING: c->External().Set(K::Falling, time, period); break;
        case SIM_EXTERNAL_PERIODIC: c->External().Set(K::Periodic, time, period); break;
        default: break;
    }
}

MV2840_API void MV2840_CALL SimSetTrueCalibration(int32_t card, int32_t block, int32_t range,
                                                  const SimCalibration* cal) {
    auto* c = CardOrNull(card);
    // Block and range are checked before the table is indexed with them.
    if (!c || !cal || block < 1 || block > 2 || range < 1 || range > 12) return;
    // This must be a reference, so that the assignments change the card's own table. The records
    // in the memory image are not written here, so the two can be made to differ.
    sim::CalibrationRecord& r = c->Calibration().At(block, range);
    r.gain_own = cal->gain_own;
    r.gain_cross = cal->gain_cross;
    r.zero = cal->zero;
    r.zero_path1 = cal->zero_path1;
    r.zero_path2 = cal->zero_path2;
    r.step = cal->step;
    r.span = cal->span;
}

MV2840_API int32_t MV2840_CALL SimGetTrueCalibration(int32_t card, int32_t block, int32_t range,
                                                     SimCalibration* cal) {
    auto* c = CardOrNull(card);
    // On failure the caller's structure is left unchanged, so the return value must be checked
    // before it is used.
    if (!c || !cal || block < 1 || block > 2 || range < 1 || range > 12) return 0;
    const sim::CalibrationRecord& r = c->Calibration().At(block, range);
    cal->gain_own = r.gain_own;
    cal->gain_cross = r.gain_cross;
    cal->zero = r.zero;
    cal->zero_path1 = r.zero_path1;
    cal->zero_path2 = r.zero_path2;
    cal->step = r.step;
    cal->span = r.span;
    return 1;
}

MV2840_API void MV2840_CALL SimSetStuckBusy(int32_t card, int32_t stuck) {
    if (auto* c = CardOrNull(card)) c->stuck_busy = stuck != 0;
}

MV2840_API void MV2840_CALL SimSetVanished(int32_t card, int32_t vanished) {
    if (auto* c = CardOrNull(card)) c->vanished = vanished != 0;
}

MV2840_API void MV2840_CALL SimSetVanishAfter(int32_t card, int64_t accesses) {
    if (auto* c = CardOrNull(card)) c->VanishAfter(accesses);
}

MV2840_API int32_t MV2840_CALL SimViolationCount(int32_t card) {
    auto* c = CardOrNull(card);
    // A missing card reads the same as a card without violations.
    return c ? c->Violations() : 0;
}

MV2840_API int32_t MV2840_CALL SimViolationCountOf(int32_t card, int32_t kind) {
    auto* c = CardOrNull(card);
    // The kind is checked before the cast, so only 0 to kViolationKinds - 1 become a Violation. An
    // unknown kind counts as 0.
    if (!c || kind < 0 || kind >= sim::kViolationKinds) return 0;
    return c->Violations(sim::Violation(kind));
}

MV2840_API void MV2840_CALL SimClearViolations(int32_t card) {
    if (auto* c = CardOrNull(card)) c->ClearViolations();
}

}  // extern "C"
