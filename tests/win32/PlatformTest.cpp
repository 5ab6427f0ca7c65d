// The platform layer on Windows: window timers of the calling thread, dispatched by the program's
// own message loop and by ProcessMessages, and the modal message box.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "Win32Helpers.h"
#include "MessageBox.h"
#include "Timer.h"

namespace {

TEST(Win32Timer, TicksInTheProgramsOwnMessageLoop) {
    platform::Timer timer;
    int ticks = 0;
    timer.OnTimer = [&](platform::Timer&) { ++ticks; };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    RunMessageLoop(200);
    EXPECT_GE(ticks, 3);
    timer.SetEnabled(false);
    const int stopped = ticks;
    RunMessageLoop(50);
    EXPECT_EQ(ticks, stopped);
}

// A timer ticks only while it is enabled with an interval that has run out, and one that fell
// behind ticks once per pump.
TEST(Win32Timer, TicksWhenEnabledAndDueOncePerPump) {
    platform::Timer timer;
    int ticks = 0;
    timer.OnTimer = [&](platform::Timer&) { ++ticks; };
    timer.SetInterval(10);
    Sleep(30);
    EXPECT_EQ(platform::ProcessMessages(), 0) << "disabled";
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    EXPECT_EQ(platform::ProcessMessages(), 0) << "not due yet";
    timer.SetInterval(50);  // restarts the enabled timer
    Sleep(300);
    EXPECT_EQ(platform::ProcessMessages(), 1) << "six intervals missed";
    timer.SetInterval(0);
    Sleep(30);
    EXPECT_EQ(platform::ProcessMessages(), 0) << "interval 0";
    EXPECT_EQ(ticks, 1);
}

// As the measurement cycle does: a handler disables its timer, pumps, and enables it again.
// A handler that throws does not take the program's message loop down.
TEST(Win32Timer, HandlerMayPumpAgainAndMayThrow) {
    platform::Timer timer;
    int ticks = 0;
    timer.OnTimer = [&](platform::Timer& t) {
        ++ticks;
        t.SetEnabled(false);
        platform::ProcessMessages();
        t.SetEnabled(true);
        if (ticks == 1) throw std::runtime_error("handler fault");
    };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    RunMessageLoop(200);
    EXPECT_GE(ticks, 2);
}

LRESULT CALLBACK CountingWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER) ++*reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return DefWindowProcA(window, message, wparam, lparam);
}

// ProcessMessages dispatches every pending message of the thread, not only the timers', and
// leaves a quit message for the program's own loop.
TEST(Win32Timer, ProcessMessagesDispatchesTheThreadsMessagesAndKeepsQuit) {
    WNDCLASSA cls{};
    cls.lpfnWndProc = CountingWindow;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "mv2840CountingWindow";
    RegisterClassA(&cls);
    HWND window = CreateWindowA(cls.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    int seen = 0;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
    for (int i = 0; i < 3; ++i) PostMessageA(window, WM_USER, 0, 0);
    PostQuitMessage(5);
    EXPECT_EQ(platform::ProcessMessages(), 0);
    EXPECT_EQ(seen, 3);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(window);
    UnregisterClassA(cls.lpszClassName, cls.hInstance);
}

// The default box is a modal Win32 message box with the program's name as its caption: modal to
// the thread's active window when there is one.
TEST(Win32MessageBox, IsModalWithTheProgramsName) {
    for (const bool with_window : {false, true}) {
        HWND window = nullptr;
        if (with_window) {
            window = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
            ASSERT_NE(window, nullptr);
            SetActiveWindow(window);
        }
        MessageBoxWatch watch;
        platform::DefaultMessageBox("Cannot open Driver");
        ASSERT_EQ(watch.boxes.size(), 1u) << "with window " << with_window;
        const MessageBoxWatch::Box& box = watch.boxes[0];
        EXPECT_EQ(box.text, "Cannot open Driver");
        EXPECT_EQ(box.caption, "win32_tests");
        if (with_window) {
            EXPECT_EQ(box.owner, window);
            EXPECT_TRUE(box.owner_disabled);
            EXPECT_TRUE(IsWindowEnabled(window)) << "enabled again once the box is closed";
            DestroyWindow(window);
        } else {
            EXPECT_EQ(box.owner, nullptr);
        }
    }
}

// The sink stays replaceable: a replaced one shows no box.
TEST(Win32MessageBox, ReplacedSinkShowsNoBox) {
    MessageBoxWatch watch;
    std::string seen;
    platform::MessageSink previous = platform::SetMessageSink([&](const std::string& t) { seen = t; });
    platform::ShowMessage("Error - incorrect Driver version");
    platform::SetMessageSink(nullptr);
    platform::ShowMessage("shown");
    platform::SetMessageSink(previous);
    EXPECT_EQ(seen, "Error - incorrect Driver version");
    EXPECT_EQ(watch.Texts(), std::vector<std::string>{"shown"});
}

}  // namespace
