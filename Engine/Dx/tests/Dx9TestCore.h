// A stand-in for the renderer core's device callbacks: three setting profiles with a changed mark
// per setting, the profile selection, the title, reset notices, counters and the texture copy a
// cursor reads. One per test program; Reset() between cases.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <initializer_list>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace Dx9TestCore {

struct State {
    std::map<u32, u32> settings[3];
    std::set<std::pair<u32, u32>> marked;  // (profile, setting)
    bool selected = false;
    u32 profile = 0;
    std::string title = "Untitled";
    u32 resets = 0;
    std::map<u32, u32> counters;
    std::function<void(u32 id, void* dest, u32 format, u32 pitch)> blt;
};

inline State& S() {
    static State s;
    return s;
}
inline void Reset() {
    S() = State{};
}

inline u32 GetSetting(u32, u32 setting, u32* out) {
    if (!S().selected) return 0;
    auto& m = S().settings[S().profile];
    auto it = m.find(setting);
    if (it == m.end()) return 0;
    *out = it->second;
    return 1;
}
inline u32 GetProfile(u32, u32* out) {
    if (!S().selected) return 0;
    *out = S().profile;
    return 1;
}
inline u32 Frameless(u32) {
    return 0;
}
inline const char* Title(u32) {
    return S().title.c_str();
}
inline void SetSetting(u32, u32 profile, u32 setting, u32 value, u32 mark) {
    S().settings[profile][setting] = value;
    if (mark && S().selected && profile == S().profile) S().marked.insert({profile, setting});
}
inline void Select(u32, u32 profile, u32) {
    S().selected = true;
    S().profile = profile;
}
// For tests whose textures live as long as the test: which ones a frame holds is not asked.
inline void IgnoreHeld(u32, u32, u32) {}
inline void NotifyReset(u32) {
    ++S().resets;
}
inline u32 AddCounter(u32 counter, u32 amount) {
    return S().counters[counter] += amount;
}
inline void Blt(u32 id, void* dest, u32 format, u32 pitch, u32) {
    if (S().blt) S().blt(id, dest, format, pitch);
}

inline const GrDdiCallbacks* Table() {
    static const GrDdiCallbacks table = [] {
        GrDdiCallbacks t = {};
        t.deviceGetSetting = GetSetting;
        t.deviceGetProfile = GetProfile;
        t.deviceIsFrameless = Frameless;
        t.deviceGetTitle = Title;
        t.deviceSetSetting = SetSetting;
        t.deviceSelectProfile = Select;
        t.deviceNotifyReset = NotifyReset;
        t.perfAddCounter = AddCounter;
        t.textureBlt = Blt;
        return t;
    }();
    return &table;
}

// One command record of `size` bytes with the given payload words, run on device `index` of a
// back-end's entry (the Direct3D 9 one unless named).
inline u32 Run(u32 opcode, u32 size, std::initializer_list<u32> words, u32 index = 0,
               u32 (*entry)(u32, u32, const void*) = Dx9DdiExecute) {
    std::vector<u8> bytes(size);
    GrCmdSetHeader(bytes.data(), size, opcode);
    u32 ofs = GR_CMD_OFS_PAYLOAD;
    for (u32 w : words) {
        GrCmdSetU32(bytes.data(), ofs, w);
        ofs += 4;
    }
    return entry(index, size, bytes.data());
}
inline u32 Run8(u32 opcode, u32 size, std::initializer_list<u32> words, u32 index = 0) {
    return Run(opcode, size, words, index, DxDdiExecute);
}

// Opcode 12 on device 0 with this stand-in core, then the core's profile selected; the result of
// the opcode in *result.
inline IDx9::Dx9Device* CreateDevice(u32 profile, u32* result) {
    std::vector<u8> bytes(GR_CMD_SIZE_CREATE_DEVICE);
    GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_CREATE_DEVICE, GR_CMD_CREATE_DEVICE);
    GrCmdSetU32(bytes.data(), GR_CREATE_OFS_ADAPTER, 0);
    GrCmdSetPtr(bytes.data(), GR_CREATE_OFS_CALLBACKS_PTR, Table());
    *result = Dx9DdiExecute(0, GR_CMD_SIZE_CREATE_DEVICE, bytes.data());
    Select(0, profile, 0);
    return IDx9::Dx9DdiGetDevice(0);
}

}  // namespace Dx9TestCore
