// DLL.dll and DLLsim.dll as a 32-bit Windows measurement program uses them: loaded with
// LoadLibrary, every function of the export table found by ordinal and by name, and called as a
// standard call with the table's argument bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ExportTables.h"
#include "Win32Helpers.h"

// Calls `function` with `bytes` of arguments on the stack (slots[0] pushed last, so it is the
// first argument) and reports how far the stack pointer has moved once it has returned: 0 for a
// function that took exactly its arguments off the stack. The stack is put right afterwards in
// any case.
extern "C" std::uint32_t CallWithStack(const void* function, const std::uint32_t* slots,
                                       std::uint32_t bytes, std::int32_t* stack_moved);
asm(R"(
    .text
    .globl _CallWithStack
_CallWithStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ebx
    shrl $2, %ebx
    movl %esp, %edi
1:  testl %ebx, %ebx
    jz 2f
    decl %ebx
    pushl (%esi,%ebx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %ecx
    subl %edi, %ecx
    movl %edi, %esp
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

struct ModuleCase {
    const char* file;
    const TableExport* exports;
    std::size_t count;
};

template <std::size_t N>
ModuleCase Case(const char* file, const TableExport (&exports)[N]) {
    return {file, exports, N};
}

void PrintTo(const ModuleCase& m, std::ostream* os) { *os << m.file; }

const ModuleCase kModules[] = {Case("DLL.dll", kDllExports), Case("DLLsim.dll", kDllSimExports)};

const IMAGE_NT_HEADERS32* Headers(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

template <class T>
const T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(module) + rva);
}

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {};

// What the loader reads: the module name, ordinal base 1, and the table's functions, every one
// with its name, and no others.
TEST_P(ModuleTest, ExportDirectoryHoldsTheTable) {
    const ModuleCase& m = GetParam();
    LoadedModule module(m.file);
    ASSERT_NE(module.handle(), nullptr) << GetLastError();
    const IMAGE_DATA_DIRECTORY& entry =
        Headers(module.handle())->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(entry.VirtualAddress, 0u);
    const auto* dir = At<IMAGE_EXPORT_DIRECTORY>(module.handle(), entry.VirtualAddress);
    EXPECT_STREQ(At<char>(module.handle(), dir->Name), m.file);
    EXPECT_EQ(dir->Base, 1u);
    ASSERT_EQ(dir->NumberOfFunctions, m.count);
    ASSERT_EQ(dir->NumberOfNames, m.count);
    std::vector<std::pair<unsigned, std::string>> have, want;
    const auto* names = At<DWORD>(module.handle(), dir->AddressOfNames);
    const auto* ordinals = At<WORD>(module.handle(), dir->AddressOfNameOrdinals);
    for (DWORD i = 0; i < dir->NumberOfNames; ++i)
        have.emplace_back(ordinals[i] + dir->Base, At<char>(module.handle(), names[i]));
    for (std::size_t i = 0; i < m.count; ++i) want.emplace_back(m.exports[i].ordinal, m.exports[i].name);
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, want);
}

TEST_P(ModuleTest, EveryExportIsOneFunctionByOrdinalAndByName) {
    const ModuleCase& m = GetParam();
    LoadedModule module(m.file);
    ASSERT_NE(module.handle(), nullptr) << GetLastError();
    for (std::size_t i = 0; i < m.count; ++i) {
        const TableExport& e = m.exports[i];
        const void* by_name = module.ByName(e.name);
        EXPECT_NE(by_name, nullptr) << e.name;
        EXPECT_EQ(module.ByOrdinal(e.ordinal), by_name) << e.name << " @" << e.ordinal;
    }
}

// No run-time library has to be shipped beside the module: everything it imports is part of
// Windows.
TEST_P(ModuleTest, ImportsOnlySystemModules) {
    const ModuleCase& m = GetParam();
    LoadedModule module(m.file);
    ASSERT_NE(module.handle(), nullptr) << GetLastError();
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    const IMAGE_DATA_DIRECTORY& entry =
        Headers(module.handle())->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int imported = 0;
    for (const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module.handle(), entry.VirtualAddress); d->Name; ++d) {
        const std::string name = At<char>(module.handle(), d->Name);
        const std::string path = std::string(system) + "\\" + name;
        EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << name << " is not a system module";
        ++imported;
    }
    EXPECT_GT(imported, 0);
}

// Every function called with the table's argument bytes takes exactly those off the stack. The
// arguments all point into one zeroed area, large enough for any array an export writes; as
// numbers they are out of range. The card is brought up first and released last, so that the
// functions between do their work; the message boxes they show are closed as they appear.
TEST_P(ModuleTest, EveryExportTakesItsArgumentsOffTheStack) {
    const ModuleCase& m = GetParam();
    LoadedModule module(m.file);
    ASSERT_NE(module.handle(), nullptr) << GetLastError();
    MessageBoxWatch boxes;
    ASSERT_TRUE(boxes.hooked());
    void* area = VirtualAlloc(nullptr, 4 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(area, nullptr);
    const std::uint32_t word = std::uint32_t(reinterpret_cast<std::uintptr_t>(area));
    const std::vector<std::uint32_t> slots(32, word);

    std::int32_t too_many = 0;  // the check sees a call that leaves arguments behind
    CallWithStack(module.ByName("GetSerialNumber"), slots.data(), 8, &too_many);
    EXPECT_EQ(too_many, -4);

    std::vector<const TableExport*> order;  // InitInstrument is the first
    const TableExport* exit = nullptr;
    for (std::size_t i = 0; i < m.count; ++i) {
        if (std::string(m.exports[i].name) == "ExitInstrument")
            exit = &m.exports[i];
        else
            order.push_back(&m.exports[i]);
    }
    if (exit) order.push_back(exit);

    for (const TableExport* e : order) {
        const void* f = module.ByName(e->name);
        ASSERT_NE(f, nullptr) << e->name;
        ASSERT_LE(e->stack_bytes, slots.size() * 4);
        std::int32_t moved = 12345;
        CallWithStack(f, slots.data(), e->stack_bytes, &moved);
        EXPECT_EQ(moved, 0) << e->name << " with " << e->stack_bytes << " bytes of arguments";
    }
    VirtualFree(area, 0, MEM_RELEASE);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleTest, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                             return std::string(info.param.file) == "DLL.dll" ? "Hardware" : "Simulated";
                         });

}  // namespace
