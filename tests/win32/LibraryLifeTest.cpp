// The modules' life inside a Windows program: the hardware module's message box, measuring in
// the program's own message loop, and unloading with FreeLibrary or at the end of the process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Win32Helpers.h"

namespace {

using StatusFn = std::uint16_t(__stdcall*)();
using InitFn = std::uint16_t(__stdcall*)(std::uint16_t);
using CountFn = std::uint32_t(__stdcall*)();
using IntFn = std::int32_t(__stdcall*)();
using VoidFn = void(__stdcall*)();

// Without a kernel driver the hardware module's bring-up fails and says so in a modal box.
TEST(HardwareModule, MissingDriverIsShownInAMessageBox) {
    LoadedModule dll("DLL.dll");
    ASSERT_NE(dll.handle(), nullptr) << GetLastError();
    MessageBoxWatch watch;
    EXPECT_EQ(dll.Fn<InitFn>("InitInstrument")(0), 1);
    ASSERT_EQ(watch.Texts(), std::vector<std::string>{"Cannot open Driver"});
    EXPECT_EQ(watch.boxes[0].caption, "win32_tests");
}

// The simulated module, brought up and measured once, the engine's timer running.
class RunningEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sim_.handle(), nullptr) << GetLastError();
        StatusFn start = sim_.Fn<StatusFn>("StartMeasurement");
        ASSERT_NE(start, nullptr);
        ASSERT_EQ(sim_.Fn<InitFn>("InitInstrument")(0), 0);
        ASSERT_EQ(start(), 0);
    }
    std::uint32_t AccessesDuring(UINT milliseconds) {
        sim_.Fn<VoidFn>("SimTraceClear")();
        RunMessageLoop(milliseconds);
        return sim_.Fn<CountFn>("SimTraceCount")();
    }
    LoadedModule sim_{"DLLsim.dll"};
};

// In the default acquisition mode the engine keeps measuring whenever the program dispatches its
// messages, with no export called; once the engine is released its timer is gone.
TEST_F(RunningEngine, MeasuresInTheProgramsOwnMessageLoop) {
    EXPECT_GT(AccessesDuring(100), 0u);
    ASSERT_EQ(sim_.Fn<StatusFn>("ExitInstrument")(), 0);
    EXPECT_EQ(AccessesDuring(50), 0u);
}

// Unloaded without ExitInstrument, the module takes its timer along: no tick is left to call
// into code that is no longer there. Loaded again, it starts afresh.
TEST_F(RunningEngine, FreeLibraryStopsTheTimer) {
    sim_.Free();
    ASSERT_EQ(GetModuleHandleA("DLLsim.dll"), nullptr) << "unloaded";
    Sleep(50);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "a timer outlived its module";
    LoadedModule again("DLLsim.dll");
    ASSERT_NE(again.handle(), nullptr);
    EXPECT_EQ(again.Fn<IntFn>("SimRegisteredCards")(), 0);
    EXPECT_EQ(again.Fn<InitFn>("InitInstrument")(0), 0);
    EXPECT_EQ(again.Fn<IntFn>("SimRegisteredCards")(), 1);
}

// A program that ends with the engine measuring ends as it asks to: the module does nothing at
// the end of the process that could fault or wait.
TEST(ProcessEnd, WithTheEngineRunningEndsCleanly) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string command(path, n);
    command = command.substr(0, command.find_last_of('\\') + 1) + "end_with_engine_running.exe";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process))
        << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 42u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
