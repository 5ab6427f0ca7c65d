// The platform stand-ins: the window-message timer and its pump, the message box sink.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/MessageBox.h"
#include "platform/Timer.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetMessageClock([this] { return std::chrono::milliseconds(now_); });
    }
    void TearDown() override { platform::SetMessageClock(nullptr); }
    long now_ = 1000;
};

TEST_F(TimerTest, TicksOnlyWhenEnabledDueAndPumped) {
    platform::Timer timer;
    int ticks = 0;
    timer.OnTimer = [&](platform::Timer&) { ++ticks; };
    timer.SetInterval(6);
    now_ += 100;
    EXPECT_EQ(platform::ProcessMessages(), 0);  // disabled

    timer.SetEnabled(true);
    now_ += 5;
    EXPECT_EQ(platform::ProcessMessages(), 0);  // not due yet
    now_ += 1;
    EXPECT_EQ(platform::ProcessMessages(), 1);
    EXPECT_EQ(platform::ProcessMessages(), 0);  // the next interval has just begun
    now_ += 60;                                 // ten intervals missed: one tick, as a window timer
    EXPECT_EQ(platform::ProcessMessages(), 1);
    EXPECT_EQ(ticks, 2);

    timer.SetEnabled(false);
    now_ += 60;
    EXPECT_EQ(platform::ProcessMessages(), 0);
    EXPECT_EQ(ticks, 2);
}

// A handler may disable its timer and pump messages itself, as the measurement cycle does.
TEST_F(TimerTest, HandlerMayDisableItsTimerAndPumpAgain) {
    platform::Timer timer;
    int ticks = 0;
    timer.OnTimer = [&](platform::Timer& t) {
        ++ticks;
        t.SetEnabled(false);
        platform::ProcessMessages();
        t.SetEnabled(true);
    };
    timer.SetInterval(6);
    timer.SetEnabled(true);
    now_ += 6;
    EXPECT_EQ(platform::ProcessMessages(), 1);
    EXPECT_EQ(ticks, 1);
}

TEST(MessageBoxTest, TextsGoToTheSinkInPlace) {
    std::string seen;
    platform::MessageSink previous = platform::SetMessageSink([&](const std::string& t) { seen += t + "|"; });
    platform::ShowMessage("Cannot open Driver");
    platform::ShowMessage("second");
    platform::SetMessageSink(previous);
    EXPECT_EQ(seen, "Cannot open Driver|second|");
}

}  // namespace
