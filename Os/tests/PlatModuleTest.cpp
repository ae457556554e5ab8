/*
 * Checks a registry in which tables of procedures stand in for loadable libraries: a table is
 * registered under a file name, loaded by that name for a handle, and asked for procedures by name
 * or ordinal. The registry is shared by the whole process and bounded, so each test unregisters
 * what it registered; names left behind would take room that the last test counts on.
 */
#include "Os/Platform/Module/PlatModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

int s_calls;
void ProcOne() { s_calls += 1; }
void ProcTwo() { s_calls += 2; }
// Read through IsOn, the callback given at registration, so a test can switch a registered module
// off and on.
bool s_on = true;
bool IsOn() { return s_on; }

// An entry may lack one of its two keys: ordinal 0 means that it is found by name only, and a null
// name that it is found by ordinal only.
const PlatModuleExport FAKE_EXPORTS[] = {
    {"One", 0, ProcOne},
    {"Two", 7, ProcTwo},
    {nullptr, 9, ProcOne},
};

TEST(PlatModuleRegistry, RegisteredModulesResolveByNameAndOrdinal) {
    ASSERT_TRUE(PlatModuleRegister("fake.dll", FAKE_EXPORTS, 3, nullptr));
    PlatModule* m = PlatModuleLoad("FAKE.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(PlatModuleLoad("fake.dll"), m);
    // File names ignore case, so both loads gave the same handle and counted up. Two frees are
    // therefore owed, and the third fails.
    EXPECT_EQ(PlatModuleLoadCount("fake.dll"), 2u);
    EXPECT_EQ(PlatModuleGetProc(m, "One"), &ProcOne);
    EXPECT_EQ(PlatModuleGetProc(m, "one"), nullptr);  // procedure names keep their case
    EXPECT_EQ(PlatModuleGetProc(m, "Three"), nullptr);
    EXPECT_EQ(PlatModuleGetProcOrdinal(m, 7), &ProcTwo);
    EXPECT_EQ(PlatModuleGetProcOrdinal(m, 9), &ProcOne);
    EXPECT_EQ(PlatModuleGetProcOrdinal(m, 0), nullptr);
    EXPECT_TRUE(PlatModuleFree(m));
    EXPECT_TRUE(PlatModuleFree(m));
    EXPECT_FALSE(PlatModuleFree(m));
    EXPECT_TRUE(PlatModuleUnregister("fake.dll"));
    // Unregistering takes the procedures away even from a handle obtained earlier.
    EXPECT_EQ(PlatModuleGetProc(m, "One"), nullptr);
}

TEST(PlatModuleRegistry, UnknownNamesAndSwitchedOffModulesFail) {
    EXPECT_EQ(PlatModuleLoad("nothere.dll"), nullptr);
    EXPECT_EQ(PlatModuleLoad("/tmp/nothere.so"), nullptr);
    EXPECT_EQ(PlatModuleLoad(""), nullptr);
    EXPECT_EQ(PlatModuleLoad(nullptr), nullptr);
    ASSERT_TRUE(PlatModuleRegister("switch.dll", FAKE_EXPORTS, 1, IsOn));
    s_on = false;
    // The switch is asked at load time: registration went through, yet the load fails while it is
    // off.
    EXPECT_EQ(PlatModuleLoad("switch.dll"), nullptr);
    s_on = true;
    EXPECT_NE(PlatModuleLoad("switch.dll"), nullptr);
    // One load is still open here, and it does not stop the module from being unregistered.
    EXPECT_TRUE(PlatModuleUnregister("switch.dll"));
    EXPECT_FALSE(PlatModuleUnregister("switch.dll"));
    EXPECT_FALSE(PlatModuleRegister("", FAKE_EXPORTS, 1, nullptr));
    // A name of exactly PLAT_MODULE_NAME_CHARS characters is already too long.
    EXPECT_FALSE(PlatModuleRegister(std::string(PLAT_MODULE_NAME_CHARS, 'x').c_str(), FAKE_EXPORTS, 1, nullptr));
    PlatModuleFree(nullptr);
    EXPECT_FALSE(PlatModuleFree(nullptr));
    EXPECT_EQ(PlatModuleGetProc(nullptr, "One"), nullptr);
}

TEST(PlatModuleRegistry, TheTableHasABound) {
    u32 made = 0;
    char name[16];
    for (u32 i = 0; i < PLAT_MODULE_MAX + 1; ++i) {
        std::snprintf(name, sizeof name, "m%u.dll", i);
        // The result adds as 0 or 1, so made counts the successes. One module more than fits is
        // tried, and exactly that one must be refused.
        made += PlatModuleRegister(name, FAKE_EXPORTS, 1, nullptr);
    }
    EXPECT_EQ(made, PLAT_MODULE_MAX);
    for (u32 i = 0; i < PLAT_MODULE_MAX + 1; ++i) {
        std::snprintf(name, sizeof name, "m%u.dll", i);
        PlatModuleUnregister(name);
    }
}

}  // namespace
