// The binding, the adapter list and the device record over the recording device: adapter
// profiles stand in for the hardware, its fault script for failing and raising calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/Platform/Module/PlatModule.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;

// One record of a payload of words and pointers, at the offsets the record layout names.
class Record {
public:
    // The payload starts as zeros, so a field that isn't set reads as 0 or null. The setters
    // return the record itself for chaining, and running it leaves the bytes in place, so one
    // record can be changed and sent again.
    Record(u32 opcode, u32 size) : m_bytes(size) { GrCmdSetHeader(m_bytes.data(), size, opcode); }
    Record& U32(u32 offset, u32 value) {
        GrCmdSetU32(m_bytes.data(), offset, value);
        return *this;
    }
    Record& Ptr(u32 offset, const void* p) {
        GrCmdSetPtr(m_bytes.data(), offset, p);
        return *this;
    }
    // The same bytes can go to the DirectX 9 or the DirectX 8 executor; `index` picks the device
    // record the command is for.
    u32 Run9(u32 index = 0) const { return Dx9DdiExecute(index, Size(), m_bytes.data()); }
    u32 Run8(u32 index = 0) const { return DxDdiExecute(index, Size(), m_bytes.data()); }

private:
    u32 Size() const { return static_cast<u32>(m_bytes.size()); }
    std::vector<u8> m_bytes;
};


// The setters return a reference to the temporary, so without the move the result would be a copy
// of the byte vector. The callback table goes along in the payload.
Record Create(u32 adapter) {
    return std::move(Record(GR_CMD_CREATE_DEVICE, GR_CMD_SIZE_CREATE_DEVICE)
                         .U32(GR_CREATE_OFS_ADAPTER, adapter)
                         .Ptr(GR_CREATE_OFS_CALLBACKS_PTR, Dx9TestCore::Table()));
}
Record Destroy() { return Record(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE); }
// By default there is no name buffer and there are no out pointers, so a plain `Query(n)` just
// binds the adapter list and tells by its answer whether adapter n exists.
Record Query(u32 adapter, u32 capacity = 0, char16_t* name = nullptr, u32* flags = nullptr, u32* memory = nullptr) {
    return std::move(Record(GR_CMD_ADAPTER_QUERY, GR_CMD_SIZE_ADAPTER_QUERY)
                         .U32(GR_ADAPTER_OFS_ADAPTER, adapter)
                         .U32(GR_ADAPTER_OFS_CAPACITY, capacity)
                         .Ptr(GR_ADAPTER_OFS_NAME_PTR, name)
                         .Ptr(GR_ADAPTER_OFS_FLAGS_PTR, flags)
                         .Ptr(GR_ADAPTER_OFS_MEMORY_PTR, memory));
}

std::vector<std::u16string> s_log;
void Listen(int, const char16_t* text) { s_log.push_back(text); }
// Looks for the text anywhere in a line, so whatever the log puts around a message doesn't matter.
bool Logged(const std::u16string& text) {
    for (const std::u16string& line : s_log)
        if (line.find(text) != std::u16string::npos) return true;
    return false;
}

u32 Calls(const char* name) {
    u32 n = 0;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) n += std::string(GxRecordLogAt(i).name) == name;
    return n;
}

// Runs each test on the recording executor with its own home directory, a reset recorder and no
// remembered memory size, and checks afterwards that no user, module or binding is left.
class DxAdapterTest : public testing::Test {
protected:
    void SetUp() override {
        ExeTestDataDir();
        // Has to come before `Choose`, which builds on the saved configuration; `TearDown` puts it
        // back.
        m_saved = *PlatConfigGet();
        Choose(PLAT_GX_RECORD);
        GxRecordReset();
        GxModuleRegister();
        // The measured video memory is kept for the whole process, so without these resets a test
        // would see the size found by an earlier one.
        Dx9ResetVideoMemoryForTest();
        DxResetVideoMemoryForTest();
        DxCompatSetSystemVersion(0);
        s_log.clear();
        LogAddListener(Listen);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        // The user counts must be back at zero before the bindings are dropped. Queries and the
        // direct getters bind without leaving a user behind, so the unbinding is done by hand
        // here, and after it both modules must be unloaded.
        EXPECT_EQ(Dx9BindUsers(), 0u);
        EXPECT_EQ(DxBindUsers(), 0u);
        Dx9UnbindDirect3D();
        DxUnbindDirect3D();
        EXPECT_EQ(PlatModuleLoadCount("d3d9.dll"), 0u);
        EXPECT_EQ(PlatModuleLoadCount("d3d8.dll"), 0u);
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }
    // The executor, with a home of the test's own.
    void Choose(PlatGx gx) {
        // Starts from the saved configuration and not the current one, so a test may switch
        // executors several times without piling up changes.
        PlatConfig c = m_saved;
        c.gx = gx;
        std::snprintf(c.home, sizeof c.home, "%s", ExeTestDataDir().c_str());
        PlatConfigSet(&c);
    }
    // The profiles of the two versions are separate: text given for version 9 leaves the adapters
    // that DirectX 8 sees as they were.
    void Profile(const char* text, u32 version = 9) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadProfile(version, text, &error)) << error;
    }
    void Script(const char* text) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(text, &error)) << error;
    }
    // Adapter 0 of a fresh binding of the profile.
    Dx9AdapterRecord Adapter9(const char* profile, u32 index = 0) {
        // The adapter list is read when the binding is made, so the old one must go before the new
        // profile can show. Call this with no device record alive, since the unbinding takes the
        // object from under it.
        Dx9UnbindDirect3D();
        Profile(profile);
        Dx9AdapterRecord r = {};
        EXPECT_NE(Dx9GetDirect3D(), nullptr);
        EXPECT_TRUE(Dx9GetAdapterRecord(index, &r));
        return r;
    }
    // The same steps for DirectX 8, with the profile loaded as version 8.
    DxAdapterRecord Adapter8(const char* profile) {
        DxUnbindDirect3D();
        Profile(profile, 8);
        DxAdapterRecord r = {};
        EXPECT_NE(DxGetDirect3D(), nullptr);
        EXPECT_TRUE(DxGetAdapterRecord(0, &r));
        return r;
    }
    PlatConfig m_saved;
};

using DxAdapterDeathTest = DxAdapterTest;

// A hardware adapter with hardware rasterization and T&L, anisotropy 16, linear mips, cube mips,
// pixel shader 2.0, vertex shader 1.1, conditional non-power-of-two textures, no gamma.
constexpr const char* FULL =
    "devcaps 0x90000\nfiltercaps 0x20400\ncubefiltercaps 0x10000\nanisotropy 16\nps 2.0\nvs 1.1\ntexcaps 0x102\n";

// The first user loads the module and creates the object; the second adds to the count only, so
// there is one load and one Direct3DCreate9. Destroying the first record changes no live object,
// and destroying the second releases everything.
TEST_F(DxAdapterTest, TwoRecordsShareOneObjectAndTheLastDestructionUnloadsTheModule) {
    EXPECT_EQ(Create(0).Run9(0), 0u);
    EXPECT_EQ(Create(0).Run9(1), 0u);
    EXPECT_EQ(Dx9BindUsers(), 2u);
    EXPECT_EQ(PlatModuleLoadCount("d3d9.dll"), 1u);
    EXPECT_EQ(Calls("Direct3DCreate9"), 1u);
    const u32 live = GxCoreLiveObjectCount();
    EXPECT_GE(live, 1u);
    EXPECT_EQ(Destroy().Run9(0), 0u);
    EXPECT_EQ(Dx9BindUsers(), 1u);
    EXPECT_EQ(PlatModuleLoadCount("d3d9.dll"), 1u);
    EXPECT_EQ(GxCoreLiveObjectCount(), live);
    EXPECT_EQ(Destroy().Run9(1), 0u);
    EXPECT_EQ(Dx9BindUsers(), 0u);
    EXPECT_EQ(PlatModuleLoadCount("d3d9.dll"), 0u);
    EXPECT_EQ(GxCoreLiveObjectCount(), 0u);
    EXPECT_EQ(Dx9DdiDeviceCount(), 0u);
}

TEST_F(DxAdapterTest, WithoutTheLibraryCreationAnswersFiveAndTheFailedUserIsCounted) {
    Choose(PLAT_GX_NONE);
    // Answer 5 means there is no Direct3D to bind. The record exists all the same, with the hidden
    // profile, and has been counted as a user, so it must be destroyed like a working one.
    EXPECT_EQ(Create(0).Run9(0), 5u);
    Dx9Device* d = Dx9DdiGetDevice(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->profile, DX9_PROFILE_HIDDEN);
    // The query fails in the same way but leaves the count at 1, the user of the created record.
    EXPECT_EQ(Query(0).Run9(1), 5u);
    EXPECT_EQ(Dx9BindUsers(), 1u);
    EXPECT_EQ(Destroy().Run9(0), 0u);
    EXPECT_EQ(Dx9BindUsers(), 0u);
    // A later user binds again.
    Choose(PLAT_GX_RECORD);
    EXPECT_TRUE(Dx9AddUser());
    EXPECT_EQ(PlatModuleLoadCount("d3d9.dll"), 1u);
    Dx9ReleaseUser();
    EXPECT_EQ(PlatModuleLoadCount("d3d9.dll"), 0u);
}

// Both versions promise the same: if an exception comes out of the binding, the add answers false,
// the message is logged, and module and objects are released at once.
TEST_F(DxAdapterTest, AnExceptionWhileBindingIsLoggedAndLeavesNothingLoaded) {
    const struct {
        bool (*add)();
        void (*release)();
        const char* module;
        const char16_t* text;
    } forms[] = {
        {Dx9AddUser, Dx9ReleaseUser, "d3d9.dll", u"Direct3D9 initialization exception caught"},
        {DxAddUser, DxReleaseUser, "d3d8.dll", u"Direct3D initialization exception caught"},
    };
    for (const auto& f : forms) {
        s_log.clear();
        Script("throw GetAdapterCount 1");
        EXPECT_FALSE(f.add());
        EXPECT_TRUE(Logged(f.text));
        EXPECT_EQ(PlatModuleLoadCount(f.module), 0u);
        EXPECT_EQ(GxCoreLiveObjectCount(), 0u);
        // A failed add has still counted its user, so the release is due here too; `TearDown`
        // expects a count of zero.
        f.release();
        Script("");
    }
}

TEST_F(DxAdapterTest, CreationFillsTheRecordAndCountsTheWindow) {
    Profile(FULL);
    // The list holds one adapter, so index 1 is answered with 4. As with a missing library, a
    // hidden record is left that has to be destroyed.
    EXPECT_EQ(Create(1).Run9(0), 4u);  // beyond the list
    EXPECT_EQ(Dx9DdiGetDevice(0)->profile, DX9_PROFILE_HIDDEN);
    EXPECT_EQ(Destroy().Run9(0), 0u);

    // The baseline is taken after the failed creation. A working record adds one window and its
    // destruction takes it away again.
    const u32 windows = Dx9DevWindowCount();
    EXPECT_EQ(Create(0).Run9(0), 0u);
    const Dx9Device* d = Dx9DdiGetDevice(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->deviceIndex, 0u);
    EXPECT_EQ(d->frameNumber, 1u);
    EXPECT_EQ(d->clipTransformId, DX9_NO_ID);
    EXPECT_EQ(d->cursorTextureId, DX9_NO_ID);
    EXPECT_EQ(d->renderTargetId, DX9_NO_ID);
    EXPECT_EQ(d->viewport[0], 0.0f);
    EXPECT_EQ(d->viewport[1], 0.0f);
    EXPECT_EQ(d->viewport[2], 1.0f);
    EXPECT_EQ(d->viewport[3], 1.0f);
    EXPECT_EQ(d->profile, DX9_PROFILE_WINDOWED);
    EXPECT_NE(d->window, nullptr);
    EXPECT_EQ(Dx9DevWindowCount(), windows + 1);
    EXPECT_EQ(d->adapter.capFlags & DX9_CAP_VS11, DX9_CAP_VS11);
    // Three constants hold a bone and 53 are set aside: 203 / 3 is 67 after rounding down.
    EXPECT_EQ(d->boneCount, 67u);  // (256 - 53) / 3
    EXPECT_NE(Dx9DdiGetCallbacks(), nullptr);
    EXPECT_EQ(Destroy().Run9(0), 0u);
    EXPECT_EQ(Dx9DevWindowCount(), windows);

    // Drops the binding so that the next creation reads the new profile. Without vertex shaders
    // there are no constants to hold bones, so the count is 0 and creation still succeeds.
    Dx9UnbindDirect3D();
    Profile("vs 0.0");
    EXPECT_EQ(Create(0).Run9(0), 0u);
    EXPECT_EQ(Dx9DdiGetDevice(0)->boneCount, 0u);
    EXPECT_EQ(Destroy().Run9(0), 0u);
}

// The statement runs in a child process, whose failed check ends it with code 1. The guard and the
// device exist only there, and the parent reads the report the child left.
TEST_F(DxAdapterDeathTest, DestructionWhileTheGuardIsSetIsAFailedCheck) {
    EXPECT_EXIT(
        {
            Create(0).Run9(0);
            Dx9DevSetGuard(true);
            Destroy().Run9(0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Dx9Dev"), std::string::npos);
}

TEST_F(DxAdapterTest, TheCapabilityWordFollowsTheCapsAndTheCompatibilityWord) {
    // The whole word is compared, so a bit too many fails as well as a missing one. Multisample
    // mask 0x1C, bits 2 to 4, adds exactly 0x700 to it.
    EXPECT_EQ(Adapter9(FULL).capFlags, 0x587877u);
    EXPECT_EQ(Adapter9((std::string(FULL) + "multisample 0x1C\n").c_str()).capFlags, 0x587F77u);

    // A later profile line replaces the earlier one, so the text appended to FULL turns pixel
    // shaders off. That takes the vertex shader bits, the constant count and the limit with it,
    // although the profile still offers vertex shader 1.1.
    const Dx9AdapterRecord noPs = Adapter9((std::string(FULL) + "ps 0.0\n").c_str());
    EXPECT_EQ(noPs.capFlags & (DX9_CAP_VS11 | DX9_CAP_VS_LIMIT), 0u);
    EXPECT_EQ(noPs.vsConstants, 0u);
    EXPECT_EQ(noPs.vsLimit, 0u);

    // The constant count is held between 96 and 256: 300 comes down to 256, 64 goes up to 96, and
    // 200 stays. The limit is the same in the three cases.
    const struct {
        const char* constants;
        u32 kept;
    } clamps[] = {{"vs-constants 300\n", 256}, {"vs-constants 64\n", 96}, {"vs-constants 200\n", 200}};
    for (const auto& c : clamps) {
        const Dx9AdapterRecord r = Adapter9((std::string(FULL) + c.constants).c_str());
        EXPECT_EQ(r.vsConstants, c.kept) << c.constants;
        EXPECT_EQ(r.vsLimit, DX9_VS_LIMIT);
    }

    // Class 30 chips force vertex shader 1.1 (their rule sets 0x4000000 with 0x40).
    const Dx9AdapterRecord forced = Adapter9("vendor 0x8086\ndevice 0x2582\nvs 0.0\ndevcaps 0x80000\n");
    EXPECT_EQ(forced.compatFlags & 0x4000040u, 0x4000040u);
    EXPECT_EQ(forced.capFlags & 0x180040u, 0x180040u);
    EXPECT_EQ(forced.vsVersion, D3DVS_VERSION(1, 1));

    // Anisotropy needs at least 4, and not the compatibility bit 0x10 (class 13 chips).
    EXPECT_EQ(Adapter9((std::string(FULL) + "anisotropy 2\n").c_str()).capFlags & DX9_CAP_ANISOTROPIC, 0u);
    EXPECT_EQ(Adapter9((std::string(FULL) + "vendor 0x1002\ndevice 0x4237\n").c_str()).capFlags & DX9_CAP_ANISOTROPIC, 0u);

    // A hardware adapter without hardware rasterization is left out; the next one moves up.
    const Dx9AdapterRecord moved = Adapter9("devcaps 0x10000\nadapter\ndevice 2\n");
    EXPECT_EQ(Dx9AdapterCount(), 1u);
    // The record index and the device's own number part ways here: record 0 keeps ordinal 1, the
    // number Direct3D knows the adapter by.
    EXPECT_EQ(moved.ordinal, 1u);
    EXPECT_EQ(moved.deviceId, 2u);
    // So is one whose caps cannot be read for a hardware device.
    Adapter9("devtype 2\nadapter\ndevice 3\n");
    EXPECT_EQ(Dx9AdapterCount(), 1u);
}

// Mask 0x2 offers type 1 alone, which has quality levels in place of a sample count. The
// capability bits 0x700 then come from those levels, and the table holds the level to ask for.
TEST_F(DxAdapterTest, MultisamplingThroughQualityLevelsWhenTheCountedTypesFail) {
    const Dx9AdapterRecord nv = Adapter9("vendor 0x10DE\ndevice 0x0FFF\nmultisample 0x2\nquality 2\n");
    EXPECT_EQ(nv.capFlags & 0x700u, 0x700u);
    EXPECT_EQ(nv.qualityLevels, 1u);
    ASSERT_NE(nv.qualityTable, nullptr);
    EXPECT_EQ(std::vector<u32>(nv.qualityTable, nv.qualityTable + 4), (std::vector<u32>{0, 0, 1, 2}));

    // With one quality level and no vendor given, the middle bit 0x200 stays clear and the table
    // has one entry above zero, the last.
    const Dx9AdapterRecord other = Adapter9("multisample 0x2\nquality 1\n");
    EXPECT_EQ(other.capFlags & 0x700u, 0x500u);
    ASSERT_NE(other.qualityTable, nullptr);
    EXPECT_EQ(std::vector<u32>(other.qualityTable, other.qualityTable + 4), (std::vector<u32>{0, 0, 0, 1}));

    const Dx9AdapterRecord none = Adapter9("");
    EXPECT_EQ(none.capFlags & 0x700u, 0u);
    EXPECT_EQ(none.qualityLevels, 0u);

    // Compatibility 0x200 (these drivers) skips every probe.
    GxRecordClearLog();
    const Dx9AdapterRecord skipped =
        Adapter9("vendor 0x10DE\ndevice 0x0FFF\ndriver-version 6.14.10.5664\nmultisample 0x1E\n");
    EXPECT_EQ(skipped.compatFlags & 0x200u, 0x200u);
    EXPECT_EQ(skipped.capFlags & 0x700u, 0u);
    EXPECT_EQ(Calls("CheckDeviceMultiSampleType"), 0u);
}

TEST_F(DxAdapterTest, VideoMemoryFallsBackAndIsMeasuredOncePerProcess) {
    // The size is asked of the diagnostics first and of DirectDraw when that fails or isn't a
    // number. 4096 MB is 2^32, one more than a u32 holds, and becomes 0xFFFFFFFF. With both
    // sources failing the answer is 0. The last two devices get 16 MB and 64 MB in place of the
    // usual 256 MB.
    const struct {
        const char* profile;
        const char* script;
        u32 bytes;
        bool exceptionLogged;
    } cases[] = {
        {"", "", 0x10000000, false},
        {"diag-memory 4096 MB\n", "", 0xFFFFFFFF, false},
        {"diag-memory n/a\nmemory 0x8000000\n", "", 0x8000000, false},
        {"memory 0x8000000\n", "fail GetProp 1 0x80004005", 0x8000000, false},
        {"memory 0x8000000\n", "fail CoCreateInstance 1 0x80004005", 0x8000000, false},
        {"", "fail GetProp 1 0x80004005\nfail DirectDrawCreate 1 0x80004005", 0, false},
        {"memory 0x8000000\n", "throw GetProp 1", 0x8000000, true},
        {"vendor 0x8086\ndevice 0x7800\n", "", 0x1000000, false},
        {"vendor 0x8086\ndevice 0x2582\n", "", 0x4000000, false},
    };
    for (const auto& c : cases) {
        // Forgets the size found by the previous case; otherwise the nine cases would all report
        // the first.
        Dx9ResetVideoMemoryForTest();
        s_log.clear();
        Script(c.script);
        EXPECT_EQ(Adapter9(c.profile).videoMemory, c.bytes) << c.profile << c.script;
        EXPECT_EQ(Logged(u"Exception while retrieving local video memory from dxdiag."), c.exceptionLogged);
        Script("");
    }
    // A second binding keeps the first value.
    Dx9ResetVideoMemoryForTest();
    EXPECT_EQ(Adapter9("memory 0x4000000\n").videoMemory, 0x4000000u);
    // Both the new binding and its second adapter offer 0x8000000, yet the 0x4000000 measured
    // before is kept for them.
    EXPECT_EQ(Adapter9("memory 0x8000000\nadapter\nmemory 0x8000000\n", 1).videoMemory, 0x4000000u);
    // DirectDraw is needed for the measurement alone, so its library must be unloaded again.
    EXPECT_EQ(PlatModuleLoadCount("ddraw.dll"), 0u);
}

TEST_F(DxAdapterTest, AdapterQueryCopiesWithinItsCapacityAndSkipsNullOuts) {
    Profile("description Recording adapter\nmemory 0x8000000\nadapter\nvendor 0x10DE\n");
    std::u16string name(8, u'#');
    u32 flags = 0, memory = 0;
    EXPECT_EQ(Query(1, 4, name.data(), &flags, &memory).Run9(), 0u);
    // Capacity counts the terminator: 4 gives "Rec" and a null, and the fifth character stays
    // untouched. The explicit length keeps the null inside the expected string.
    EXPECT_EQ(name.substr(0, 4), std::u16string(u"Rec\0", 4));
    EXPECT_EQ(name[4], u'#');
    EXPECT_EQ(flags & DX9_CAP_ALWAYS, DX9_CAP_ALWAYS);
    EXPECT_EQ(memory, 0x8000000u);  // adapter 0's, measured once for every record
    // No name without a buffer or a capacity; null outs are skipped.
    name.assign(8, u'#');
    EXPECT_EQ(Query(0, 0, name.data()).Run9(), 0u);
    EXPECT_EQ(Query(0, 8, nullptr).Run9(), 0u);
    EXPECT_EQ(name, std::u16string(8, u'#'));
    EXPECT_EQ(Query(2).Run9(), 4u);
    EXPECT_EQ(Dx9DdiDeviceCount(), 0u);  // trimmed after the query
    EXPECT_EQ(Query(0, 4, name.data()).Run8(), 0u);
    // The profile above was loaded for version 9. DirectX 8 still sees its single default adapter,
    // so index 1 is beyond its list.
    EXPECT_EQ(Query(1).Run8(), 4u);
    EXPECT_EQ(Calls("GetAdapterIdentifier") >= 4, true);
}

// Direct3D's identifier structure has room for 512 characters, so 600 are cut to 511 and a
// terminator, although the caller's buffer would hold more.
TEST_F(DxAdapterTest, AVeryLongDescriptionIsCutAndTerminated) {
    std::string profile = "description ";
    profile.append(600, 'x');
    Profile(profile.c_str());
    std::u16string name(600, u'#');
    EXPECT_EQ(Query(0, 600, name.data()).Run9(), 0u);
    EXPECT_EQ(name.find(u'\0'), 511u);
}

TEST_F(DxAdapterTest, DisplayModesAndTheirBits) {
    // Builds the command with the four out pointers in the order width, height, bits, refresh. The
    // setters return a reference, so the lambda returns a copy that is independent of the
    // temporary.
    auto Mode = [](u32 index, u32* out) {
        return Record(GR_CMD_DISPLAY_MODE, GR_CMD_SIZE_DISPLAY_MODE)
            .U32(GR_MODE_OFS_ADAPTER, 0)
            .U32(GR_MODE_OFS_MODE, index)
            .Ptr(GR_MODE_OFS_WIDTH_PTR, &out[0])
            .Ptr(GR_MODE_OFS_HEIGHT_PTR, &out[1])
            .Ptr(GR_MODE_OFS_BITS_PTR, &out[2])
            .Ptr(GR_MODE_OFS_REFRESH_PTR, &out[3]);
    };
    // The number after the colon is a D3DFORMAT: 21 is A8R8G8B8, 22 X8R8G8B8 and 23 R5G6B5. Both
    // versions get the same three modes, so the different answers come from the way they count
    // them.
    Profile("mode 800x600@75:22\nmode 640x480@60:23\nmode 1024x768@60:21\n", 9);
    Profile("mode 800x600@75:22\nmode 640x480@60:23\nmode 1024x768@60:21\n", 8);
    u32 out[4] = {};
    EXPECT_EQ(Query(0).Run9(), 0u);  // binds
    EXPECT_EQ(Mode(0, out).Run9(), 0u);
    EXPECT_EQ(std::vector<u32>(out, out + 4), (std::vector<u32>{800, 600, 24, 75}));
    EXPECT_EQ(Mode(1, out).Run9(), 6u);  // only the X8R8G8B8 modes count here
    EXPECT_EQ(Query(0).Run8(), 0u);
    // DirectX 8 counts modes of all three formats, so index 1 is the 16-bit one, index 2 exists,
    // and 3 is the first past the end. The 32-bit formats are reported as 24 bits, without the
    // alpha or unused byte.
    EXPECT_EQ(Mode(1, out).Run8(), 0u);
    EXPECT_EQ(std::vector<u32>(out, out + 4), (std::vector<u32>{640, 480, 16, 60}));
    EXPECT_EQ(Mode(2, out).Run8(), 0u);
    EXPECT_EQ(out[2], 24u);
    EXPECT_EQ(Mode(3, out).Run8(), 6u);
}

TEST_F(DxAdapterTest, FamilyFlagFollowsTheCompatibilityWord) {
    // The command writes a flag and a name, cut to the capacity. As with the adapter query, null
    // outs and a zero capacity are allowed.
    auto Family = [](u32* flag, u32 capacity, char16_t* text) {
        return Record(GR_CMD_DEVICE_DESCRIPTION, GR_CMD_SIZE_DEVICE_DESCRIPTION)
            .Ptr(GR_DESC_OFS_RESULT_PTR, flag)
            .U32(GR_DESC_OFS_CAPACITY, capacity)
            .Ptr(GR_DESC_OFS_TEXT_PTR, text);
    };
    std::u16string text(8, u'#');
    // Starts at a value that is neither answer, so the 1 below must have been written by the
    // command.
    u32 flag = 7;
    EXPECT_EQ(Create(0).Run9(), 0u);
    EXPECT_EQ(Family(&flag, 8, text.data()).Run9(), 0u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(text[0], u'\0');  // no vendor name
    EXPECT_EQ(Destroy().Run9(), 0u);

    Dx9UnbindDirect3D();
    Profile("vendor 0x10DE\ndevice 0x0110\n");  // compatibility 0x400000 with this driver
    EXPECT_EQ(Create(0).Run9(), 0u);
    EXPECT_EQ(Family(&flag, 4, text.data()).Run9(), 0u);
    EXPECT_EQ(flag, 0u);
    // Capacity 4 leaves three letters and the terminator, and the fifth character keeps its
    // filler.
    EXPECT_EQ(text.substr(0, 5), std::u16string(u"nvi\0#", 5));
    EXPECT_EQ(Family(nullptr, 0, nullptr).Run9(), 0u);
    EXPECT_EQ(Destroy().Run9(), 0u);
}

TEST_F(DxAdapterTest, TheDirectX8FormOfTheSameAdapter) {
    const DxAdapterRecord r = Adapter8("vendor 0x10DE\ndevice 0x0110\n");
    EXPECT_EQ(r.compatFlags, 0xB00001u);
    EXPECT_EQ(r.compatValueA, 0u);
    EXPECT_EQ(std::u16string(r.familyName), u"nvidia");
    // Windowed rendering and UBYTE4 come from the caps here; pixel shader 2.0 counts as 1.1.
    EXPECT_EQ(r.capFlags & (DX8_CAP_ALWAYS | DX8_CAP_WINDOWED | DX8_CAP_UBYTE4 | DX9_CAP_PS11),
              DX8_CAP_ALWAYS | DX8_CAP_WINDOWED | DX8_CAP_UBYTE4 | DX9_CAP_PS11);
    EXPECT_EQ(r.capFlags & (DX9_CAP_PS14 | DX9_CAP_PS20), 0u);
    EXPECT_EQ(r.vsLimit, DX9_VS_LIMIT);
    // Each group comes from its own caps here: with `caps2` at 0 and the vertex caps lacking
    // UBYTE4 both bits go, and multisample mask 0x8, bit 3 alone, gives 0x200 of the 0x700.
    EXPECT_EQ(Adapter8("caps2 0\nvertexcaps 0x80\nmultisample 0x8\n").capFlags &
                  (DX8_CAP_WINDOWED | DX8_CAP_UBYTE4 | 0x700),
              0x200u);
}

// Goes through the graphics core and not raw commands, because the published settings belong to
// its device handles. Two devices on one adapter show that the flags are kept per device.
TEST_F(DxAdapterTest, OpcodeSixClearsBitsOfOneDeviceAndRepublishesSettingEighteen) {
    GrResetForTest();
    DxDdiRegister();
    HGrDevice a = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    HGrDevice b = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const u32 id = GrDeviceGetId(a);
    Dx9Device* d = Dx9DdiGetDevice(id);
    ASSERT_NE(d, nullptr);
    // Taken before anything is cleared or probed, as the base for the expected values; it also has
    // to match the second device at the end.
    const u32 before = d->adapter.capFlags;
    ASSERT_EQ(before & 0x180000u, 0x180000u);
    Record clear(GR_CMD_CLEAR_FLAGS, GR_CMD_SIZE_CLEAR_FLAGS);
    EXPECT_EQ(clear.U32(GR_CLEAR_FLAGS_OFS_BITS, DX9_CAP_VS11).Run9(id), 0u);
    EXPECT_EQ(d->adapter.capFlags, before & ~0x180000u);
    // Reading the setting makes the device, whose texture format probe adds its two bits.
    const u32 published = GrDeviceGetProfileSetting(a, d->profile, 18);
    const u32 probed = d->adapter.capFlags & 0x30000u;
    // The stencil bit is not kept in `capFlags`. It is added from the device's `stencil` field
    // when the setting is published.
    EXPECT_EQ(published, (before & ~0x180000u) | probed | (d->stencil ? DX9_CAP_STENCIL : 0));
    // Set by hand, so the next clear has to publish the stencil bit whatever the device found.
    d->stencil = 1;
    // The same record is sent again with its bits word overwritten. Bits cleared earlier stay
    // cleared, so 0x1000 joins the 0x180000 already missing.
    EXPECT_EQ(clear.U32(GR_CLEAR_FLAGS_OFS_BITS, DX9_CAP_PS11).Run9(id), 0u);
    EXPECT_EQ(GrDeviceGetProfileSetting(a, d->profile, 18), (before & ~0x181000u) | probed | DX9_CAP_STENCIL);
    EXPECT_EQ(Dx9DdiGetDevice(GrDeviceGetId(b))->adapter.capFlags, before);

    // What a device publishes when it is made.
    Dx9PublishAdapterSettings(d);
    // The settings must be the same under all three profiles. Setting 23 is the video memory, here
    // the 256 MB of an adapter with a default profile.
    for (u32 p = 0; p < 3; ++p) {
        EXPECT_EQ(GrDeviceGetProfileSetting(a, p, 23), 0x10000000u);
        EXPECT_EQ(GrDeviceGetProfileSetting(a, p, 19), 2u);
        EXPECT_EQ(GrDeviceGetProfileSetting(a, p, 20), 2u);
        EXPECT_EQ(GrDeviceGetProfileSetting(a, p, 16), 1u);
        EXPECT_EQ(GrDeviceGetProfileSetting(a, p, 17), 0x1AF4u);
    }
    // The handles are closed before the core is reset, so that both devices give up their users;
    // `TearDown` checks the count.
    HandleClose(a);
    HandleClose(b);
    GrResetForTest();
}

// The opcode is meant for shader bits. A word without one, here 0x8, ends the process with a
// failed check and isn't ignored.
TEST_F(DxAdapterDeathTest, OpcodeSixWithoutAShaderBitIsAFailedCheck) {
    EXPECT_EXIT(
        {
            Create(0).Run9(0);
            Record(GR_CMD_CLEAR_FLAGS, GR_CMD_SIZE_CLEAR_FLAGS).U32(GR_CLEAR_FLAGS_OFS_BITS, 0x8).Run9(0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Dx9Dev"), std::string::npos);
}

// The report quotes the result as eight lower-case hex digits. Every misuse runs in a child of its
// own, so the user counts of this process stay at zero.
TEST_F(DxAdapterDeathTest, FailedCallsAndBindingMisuseAreFailedChecks) {
    EXPECT_EXIT(Dx9ReportFailed(D3DERR_INVALIDCALL, "Dx9Dev", 1), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("!FAILED(result), result = 0x8876086c"), std::string::npos);
    EXPECT_EXIT(DxReportFailed(E_FAIL, "DxDev", 1), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("!FAILED(result), result = 0x80004005"), std::string::npos);
    // A release without a user, and users left at the exit check.
    EXPECT_EXIT(Dx9ReleaseUser(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Dx9Bind"), std::string::npos);
    EXPECT_EXIT(DxReleaseUser(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("DxBind"), std::string::npos);
    // Shutdown expects all users to be gone: the one added here is never released, so the check in
    // the binding fails.
    EXPECT_EXIT(
        {
            Dx9AddUser();
            DxDdiShutdown();
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("Dx9Bind"), std::string::npos);
}

// The getters bind without adding a user, so the exit check passes; it must then release the
// object, the module and the adapter list of both versions.
TEST_F(DxAdapterTest, TheExitCheckWithoutUsersReleasesBothBindings) {
    EXPECT_NE(Dx9GetDirect3D(), nullptr);
    EXPECT_NE(DxGetDirect3D(), nullptr);
    DxDdiShutdown();
    EXPECT_EQ(PlatModuleLoadCount("d3d9.dll"), 0u);
    EXPECT_EQ(PlatModuleLoadCount("d3d8.dll"), 0u);
    EXPECT_EQ(Dx9AdapterCount(), 0u);
}

TEST_F(DxAdapterDeathTest, TheDeviceSectionJoinsTheCrashReport) {
    Profile("vendor 0x10DE\ndevice 0x0110\ndriver-version 6.14.10.4000\ndescription X\n");
    EXPECT_EXIT(
        {
            IDirect3D9* d3d = Dx9GetDirect3D();
            Dx9AdapterRecord r = {};
            Dx9GetAdapterRecord(0, &r);
            Dx9AddDeviceInfoSection(d3d, r);
            EdErrorAssert("after the section", "DxAdapterTest", 1);
        },
        testing::ExitedWithCode(1), "");
    const std::string report = ExeTestLastReport();
    EXPECT_NE(report.find("DirectX Device Info"), std::string::npos);
    // The third part of the version is padded to four digits, so 10 prints as 0010. Lines end in
    // CR LF, and the memory is the default 0x10000000 bytes, printed as 256 MB.
    EXPECT_NE(report.find("VendorId    = 0x10de\r\nDeviceId    = 0x0110\r\nVersion     = 6.14.0010.4000\r\n"
                          "Description = X\r\nCompat      = 0x01600001\r\nVidMem      = 256 MB\r\n"),
              std::string::npos);
}

TEST_F(DxAdapterTest, TheCoreChoosesDirectX9OnlyWithVertexShaders) {
    const struct {
        const char* profile;
        u32 chosen;
    } cases[] = {{FULL, GR_API_DX9}, {"vs 0.0\n", GR_API_DX8}};
    for (const auto& c : cases) {
        // The choice depends on what is registered and on the bound adapter, so both are renewed
        // for each profile. Leaving out the unbinding would have the second case judged by the
        // first profile's vertex shaders.
        GrResetForTest();
        DxDdiRegister();
        Dx9UnbindDirect3D();
        Profile(c.profile);
        EXPECT_EQ(GrDeviceChooseApi(), c.chosen) << c.profile;
    }
    GrResetForTest();
}

// Gives the declaration cache a record that holds a bare device and nothing else, so the calls in
// the log come from setting vertex formats.
class DxDeclarationCacheTest : public DxAdapterTest {
protected:
    void SetUp() override {
        DxAdapterTest::SetUp();
        // Takes the object straight from the recorder and not through the shared binding, so no
        // user is counted and no module is loaded.
        m_d3d = GxRecordCreate9(D3D9_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_record.device), D3D_OK);
    }
    void TearDown() override {
        // The cached declarations belong to the device, so they go first, then the device, then
        // the object that made it. Nothing may be left alive when the base class checks the
        // bindings.
        Dx9VertexDeclCacheDestroy(&m_record);
        Dx9ReleaseRef(&m_record.device);
        Dx9ReleaseRef(&m_d3d);
        EXPECT_EQ(GxCoreLiveObjectCount(), 0u);
        DxAdapterTest::TearDown();
    }
    IDirect3D9* m_d3d = nullptr;
    Dx9Device m_record = {};
};

TEST_F(DxDeclarationCacheTest, OneDeclarationPerCodeAndARefusalIsTriedAgain) {
    // Bits above the low 16 mark a format that plain FVF can't express, and such a code needs a
    // declaration. It is created on first use and looked up for the other 99, but set each time.
    for (u32 i = 0; i < 100; ++i) Dx9SetVertexFormat(&m_record, 0x18116);
    EXPECT_EQ(Calls("CreateVertexDeclaration"), 1u);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 100u);
    // Without the high bits the code goes to SetFVF as it stands, 0x8116 being 33046, and makes no
    // declaration.
    Dx9SetVertexFormat(&m_record, 0x8116);
    EXPECT_EQ(Calls("SetFVF"), 1u);
    EXPECT_EQ(GxRecordLogLine(GxRecordLogCount() - 1), "SetFVF(33046)");

    GxRecordClearLog();
    // A refused creation must not be stored. The count stays at 1 and nothing is set, so the next
    // use of the code tries again: one refused and one good call make the 2 below.
    Script("fail CreateVertexDeclaration 1 0x80004005");
    Dx9SetVertexFormat(&m_record, 0x40202);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 0u);
    EXPECT_EQ(HashCount(m_record.declarations), 1u);
    Dx9SetVertexFormat(&m_record, 0x40202);
    EXPECT_EQ(Calls("CreateVertexDeclaration"), 2u);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 1u);
    EXPECT_EQ(HashCount(m_record.declarations), 2u);
}

TEST_F(DxDeclarationCacheTest, ManyCodesStayFoundAsTheCacheGrows) {
    std::vector<u32> codes;
    // Nine set counts, four frames and two diffuse choices give 72 different codes, enough for the
    // table to grow while it is filled. The 0x40000 frame goes without the 0x10 bit that the
    // others carry.
    for (u32 sets = 0; sets <= 8; ++sets)
        for (u32 frame : {0x10000u, 0x20000u, 0x30000u, 0x40000u})
            for (u32 diffuse : {0u, 0x40u}) codes.push_back(0x2 | frame | diffuse | sets << 8 | (frame & 0x40000 ? 0 : 0x10));
    for (u32 code : codes) Dx9SetVertexFormat(&m_record, code);
    const u32 made = Calls("CreateVertexDeclaration");
    EXPECT_EQ(made, codes.size());
    // The second pass must find all the codes again. An entry lost while the table grew would show
    // as another CreateVertexDeclaration.
    for (u32 code : codes) Dx9SetVertexFormat(&m_record, code);
    EXPECT_EQ(Calls("CreateVertexDeclaration"), made);
    EXPECT_EQ(HashCount(m_record.declarations), codes.size());
}

}  // namespace
