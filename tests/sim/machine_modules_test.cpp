// Loadable modules of the simulated PC.
#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/os/modules.h"
#include "win/api.h"

namespace {

using namespace win;

// Exported below as "Answer". Adding one to its argument proves that a call through GetProcAddress
// reaches this function.
int OSTREL_WINAPI Answer(int x) {
    return x + 1;
}

class MachineModulesTest : public ::testing::Test {
protected:
    // Same powered-on machine; KERNEL32 is already loaded after power-on, as the tests below rely
    // on.
    void SetUp() override { machine.PowerOn(); }
    sim::Machine machine;
};

TEST_F(MachineModulesTest, NamesAreCaseInsensitiveWithDllImplied) {
    // The canonical form upper-cases the name, drops any directory and adds .DLL when there is no
    // extension. A trailing dot is dropped without adding one.
    EXPECT_EQ(sim::Modules::CanonicalName("advapi32"), "ADVAPI32.DLL");
    EXPECT_EQ(sim::Modules::CanonicalName("C:\\Windows\\System\\wnaspi32.dll"), "WNASPI32.DLL");
    EXPECT_EQ(sim::Modules::CanonicalName("MTKVXD.VXD"), "MTKVXD.VXD");
    EXPECT_EQ(sim::Modules::CanonicalName("noext."), "NOEXT");
    HMODULE a = GetModuleHandleA("KERNEL32");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), a);
    EXPECT_EQ(LoadLibraryA("Kernel32.DLL"), a);
    // A module that is neither loaded nor defined fails both lookup and load with
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetModuleHandleA("wnaspi32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA("wnaspi32"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(MachineModulesTest, DefinedModulesLoadWithReferenceCounts) {
    // Define makes the module loadable but not loaded. Its export table maps "Answer" to the
    // function, cast to FARPROC through a plain function pointer type.
    machine.Libraries().Define(
        "WNASPI32.DLL", {{"Answer", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&Answer))}});
    EXPECT_FALSE(machine.Libraries().IsLoaded("wnaspi32"));
    // Both spellings canonicalize to WNASPI32.DLL, so the second load returns the same handle and
    // raises the count to 2.
    HMODULE first = LoadLibraryA("wnaspi32.dll");
    HMODULE second = LoadLibraryA("WNASPI32");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(machine.Libraries().LoadCount("wnaspi32"), 2);
    auto answer = reinterpret_cast<int(OSTREL_WINAPI*)(int)>(
        reinterpret_cast<void (*)()>(GetProcAddress(first, "Answer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(41), 42);
    // Export names are case-sensitive.
    EXPECT_EQ(GetProcAddress(first, "answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Each FreeLibrary drops one reference. After the first the module is still present, after the
    // second it is gone, and then a third call and a lookup through the stale handle fail.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_NE(GetModuleHandleA("wnaspi32"), nullptr);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleA("wnaspi32"), nullptr);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetProcAddress(first, "Answer"), nullptr);

    // SetMissing makes a defined module fail to load.
    machine.Libraries().SetMissing("wnaspi32");
    EXPECT_EQ(LoadLibraryA("wnaspi32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(MachineModulesTest, KernelStaysLoadedAndOffersIsWow64ProcessOnlyWhereItExists) {
    HMODULE kernel = GetModuleHandleA("kernel32");
    // FreeLibrary on KERNEL32 reports success without unloading it, so the handle stays the same.
    EXPECT_TRUE(FreeLibrary(kernel));
    EXPECT_TRUE(FreeLibrary(kernel));
    EXPECT_EQ(GetModuleHandleA("kernel32"), kernel);

    auto entry = reinterpret_cast<PFN_IsWow64Process>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
    ASSERT_NE(entry, nullptr);
    // The export answers from Facts().wow64 at call time. hasIsWow64Process decides whether
    // GetProcAddress finds the export at all.
    machine.Facts().wow64 = true;
    BOOL wow64 = FALSE;
    EXPECT_TRUE(entry(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    machine.Facts().hasIsWow64Process = false;
    EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST_F(MachineModulesTest, AdvapiTokenExportsCanBeRemoved) {
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    ASSERT_NE(advapi, nullptr);
    for (const char* name : {"OpenProcessToken", "GetTokenInformation", "AllocateAndInitializeSid",
                             "CheckTokenMembership", "FreeSid"}) {
        EXPECT_NE(GetProcAddress(advapi, name), nullptr) << name;
    }
    // Removing an export takes effect through an already loaded module's handle and leaves the
    // other exports in place.
    machine.Libraries().RemoveExport("ADVAPI32", "CheckTokenMembership");
    EXPECT_EQ(GetProcAddress(advapi, "CheckTokenMembership"), nullptr);
    EXPECT_NE(GetProcAddress(advapi, "FreeSid"), nullptr);
    FreeLibrary(advapi);
    // advapi32 is imported by the program, so it stays loaded.
    EXPECT_TRUE(machine.Libraries().IsLoaded("advapi32"));
}

} // namespace
