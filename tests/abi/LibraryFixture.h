// The simulated library loaded through its C interface, as a measurement program loads it:
// afresh for every test, with the virtual card set up through the control interface. On Windows
// it is loaded with LoadLibrary and its functions found with GetProcAddress, elsewhere with
// dlopen and dlsym.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>
#include <string>
#include <vector>

#include "mv2840_sim.h"

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Load(); }
    void TearDown() override {
        // The library drove every card within its protocols.
        for (int card = 0; card < 8; ++card) EXPECT_EQ((*Fn<decltype(::SimViolationCount)>("SimViolationCount"))(card), 0) << "card " << card;
        Unload();
    }

    void Load() {
#if defined(_WIN32)
        handle_ = LoadLibraryA(MV2840_SIM_LIBRARY);
        ASSERT_NE(handle_, nullptr) << "LoadLibrary failed: " << GetLastError();
#else
        handle_ = dlopen(MV2840_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
#endif
        Resolve(InitInstrument, "InitInstrument");
        Resolve(ExitInstrument, "ExitInstrument");
        Resolve(GetCalibrationDate, "GetCalibrationDate");
        Resolve(GetSerialNumber, "GetSerialNumber");
        Resolve(SimReset, "SimReset");
        Resolve(SimSetDriverPresent, "SimSetDriverPresent");
        Resolve(SimSetDriverVersion, "SimSetDriverVersion");
        Resolve(SimSetCardCount, "SimSetCardCount");
        Resolve(SimSetRegistrationFails, "SimSetRegistrationFails");
        Resolve(SimSetMemoryAnswers, "SimSetMemoryAnswers");
        Resolve(SimWriteMemory, "SimWriteMemory");
        Resolve(SimRegisteredCards, "SimRegisteredCards");
        Resolve(SimOpenHandles, "SimOpenHandles");
        Resolve(SimMessageCount, "SimMessageCount");
        Resolve(SimGetMessage, "SimGetMessage");
        Resolve(SimTraceCount, "SimTraceCount");
        Resolve(SimTraceClear, "SimTraceClear");
    }
    void Unload() {
#if defined(_WIN32)
        if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
        if (handle_) dlclose(handle_);
#endif
        handle_ = nullptr;
    }
    void* Symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return dlsym(handle_, name);
#endif
    }
    template <class F>
    void Resolve(F*& f, const char* name) {
        f = reinterpret_cast<F*>(Symbol(name));
        ASSERT_NE(f, nullptr) << name;
    }
    // Any function of the loaded library by name; a missing one fails the test and aborts it.
    template <class F>
    F* Fn(const char* name) {
        F* f = reinterpret_cast<F*>(Symbol(name));
        if (!f) throw std::runtime_error(std::string("not exported: ") + name);
        return f;
    }

    void Poke(int card, std::uint32_t address, std::vector<std::uint8_t> bytes) {
        SimWriteMemory(card, address, bytes.data(), std::uint32_t(bytes.size()));
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> all;
        for (std::uint32_t i = 0; i < SimMessageCount(); ++i) {
            char text[256];
            SimGetMessage(i, text, sizeof text);
            all.emplace_back(text);
        }
        return all;
    }

    void* handle_ = nullptr;
    decltype(&::InitInstrument) InitInstrument = nullptr;
    decltype(&::ExitInstrument) ExitInstrument = nullptr;
    decltype(&::GetCalibrationDate) GetCalibrationDate = nullptr;
    decltype(&::GetSerialNumber) GetSerialNumber = nullptr;
    decltype(&::SimReset) SimReset = nullptr;
    decltype(&::SimSetDriverPresent) SimSetDriverPresent = nullptr;
    decltype(&::SimSetDriverVersion) SimSetDriverVersion = nullptr;
    decltype(&::SimSetCardCount) SimSetCardCount = nullptr;
    decltype(&::SimSetRegistrationFails) SimSetRegistrationFails = nullptr;
    decltype(&::SimSetMemoryAnswers) SimSetMemoryAnswers = nullptr;
    decltype(&::SimWriteMemory) SimWriteMemory = nullptr;
    decltype(&::SimRegisteredCards) SimRegisteredCards = nullptr;
    decltype(&::SimOpenHandles) SimOpenHandles = nullptr;
    decltype(&::SimMessageCount) SimMessageCount = nullptr;
    decltype(&::SimGetMessage) SimGetMessage = nullptr;
    decltype(&::SimTraceCount) SimTraceCount = nullptr;
    decltype(&::SimTraceClear) SimTraceClear = nullptr;
};

// Calls an exported function of the loaded library by its name: MV(StartMeasurement)().
#define MV(name) (*Fn<decltype(::name)>(#name))
