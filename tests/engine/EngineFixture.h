// A fresh virtual bus and a fresh engine for every test, with the message box captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adpxiq50.h"
#include "MessageBox.h"
#include "VirtualBus.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new engine (the old one, if any, is destroyed first).
    engine::ROVAD50& NewEngine();
    // A new engine brought up on the virtual card; fails the test when bring-up fails.
    engine::ROVAD50& BroughtUp();

    // Writes bytes into card `card`'s serial memory.
    void Poke(int card, std::uint16_t address, std::vector<std::uint8_t> bytes);

    // Register accesses recorded since the last ClearTrace, by kind.
    int CountAccesses(sim::AccessKind kind, int space = 0) const;

    // What one call did: it runs with the reprogramming flag down, the averaging counter at 7
    // and the trace cleared, so a notification shows as the flag raised and the counter at 1.
    struct Notes {
        bool reprogram;
        std::int32_t calculations;
        int writes;  // register writes
    };
    Notes Call(engine::ROVAD50& e, const std::function<void(engine::ROVAD50&)>& call);

    sim::VirtualBus& bus() { return sim::Bus(); }

    std::unique_ptr<engine::ROVAD50> engine_;
    std::vector<std::string> messages_;

private:
    platform::MessageSink previous_sink_;
};
