// The engine test fixture.
#include "tests/engine/EngineFixture.h"

void EngineTest::SetUp() {
    sim::Bus().Reset();
    engine::ResetRangeLimits();
    // The lambda captures this, so the sink must not outlive the fixture; TearDown puts the
    // previous one back.
    previous_sink_ = platform::SetMessageSink([this](const std::string& text) { messages_.push_back(text); });
}

void EngineTest::TearDown() {
    // Destroyed before the checks, so violations caused by the engine's destructor are counted
    // too.
    engine_.reset();
    // The engine drives the card within its protocols: no card saw a violation.
    for (int card = 0; card < sim::Bus().CardCount(); ++card) {
        const sim::VirtualCard& c = sim::Bus().Card(card);
        for (int kind = 0; kind < sim::kViolationKinds; ++kind)
            EXPECT_EQ(c.Violations(sim::Violation(kind)), 0) << "card " << card << ", violation kind " << kind;
    }
    platform::SetMessageSink(previous_sink_);
}

engine::ROVAD50& EngineTest::NewEngine() {
    // Without this, make_unique would construct the new engine while the old one still existed.
    engine_.reset();
    engine_ = std::make_unique<engine::ROVAD50>(nullptr);
    return *engine_;
}

engine::ROVAD50& EngineTest::BroughtUp() {
    engine::ROVAD50& e = NewEngine();
    // EXPECT, since ASSERT cannot return a reference: after a failed bring-up the test continues
    // with this engine.
    EXPECT_TRUE(e.Initialise());
    return e;
}

void EngineTest::Poke(int card, std::uint16_t address, std::vector<std::uint8_t> bytes) {
    // The index is a size_t, so it does not wrap at 0xFFFF; callers must stay inside the image.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        sim::Bus().Card(card).Memory().Image()[address + i] = bytes[i];
}

int EngineTest::CountAccesses(sim::AccessKind kind, int space) const {
    int n = 0;
    for (const sim::TraceEntry& entry : sim::Bus().Trace())
        if (entry.kind == kind && entry.space == space) ++n;
    return n;
}
