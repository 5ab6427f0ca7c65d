// The C control interface of the virtual card, over the virtual bus.
#include "mv2840_sim.h"

#include "sim/VirtualBus.h"
#include "sim/VirtualPorts.h"

namespace {

sim::VirtualCard* CardOrNull(int32_t card) { return sim::Bus().FindCard(card); }

}  // namespace

extern "C" {

MV2840_API void MV2840_CALL SimReset(void) {
    sim::Bus().Reset();
    sim::Ports().Reset();
}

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
    auto& image = c->Memory().Image();
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t at = uint64_t(address) + i;
        if (at < image.size()) image[at] = data[i];
    }
}

MV2840_API void MV2840_CALL SimReadMemory(int32_t card, uint32_t address, uint8_t* data, uint32_t length) {
    auto* c = CardOrNull(card);
    if (!c || !data) return;
    const auto& image = c->Memory().Image();
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t at = uint64_t(address) + i;
        data[i] = at < image.size() ? image[at] : 0xFF;
    }
}

MV2840_API int32_t MV2840_CALL SimRegisteredCards(void) { return sim::Bus().RegisteredCards(); }

MV2840_API int32_t MV2840_CALL SimOpenHandles(void) { return sim::Bus().OpenHandles(); }

MV2840_API uint32_t MV2840_CALL SimInterruptHandle(int32_t card) {
    auto* c = CardOrNull(card);
    return c ? c->InterruptHandle() : 0;
}

MV2840_API void MV2840_CALL SimTraceEnable(int32_t on) { sim::Bus().SetTraceEnabled(on != 0); }

MV2840_API void MV2840_CALL SimTraceClear(void) { sim::Bus().ClearTrace(); }

MV2840_API uint32_t MV2840_CALL SimTraceCount(void) { return uint32_t(sim::Bus().Trace().size()); }

MV2840_API int32_t MV2840_CALL SimTraceGet(uint32_t index, SimAccess* entry) {
    const auto& trace = sim::Bus().Trace();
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

}  // extern "C"
