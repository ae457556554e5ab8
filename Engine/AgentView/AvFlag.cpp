// Map flags: up to four ghosts on the ground, one a flag number.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvSelect.h"

namespace {

constexpr u32 FLAG_FILES[AV_FLAG_COUNT] = {254690, 254695, 254696, 254697};
Array<HandleRecord*> s_flags{AV_FLAG_COUNT};

}  // namespace

void AvFlagPlace(u32 flag, const MapGroundPoint& point) {
    ASSERT(flag < AV_FLAG_COUNT);
    // The old ghost under this number goes first, so when overlays are hidden the call still
    // clears the flag and then makes nothing.
    AvFlagRemove(flag);
    if (!AvManagerOverlaysShown()) return;
    // The array grows only as far as the number asked for, and the new slots are nulled because
    // null is how the other functions tell an empty slot. Placing flag 2 into an empty array gives
    // three slots, with 0 and 1 null.
    if (s_flags.Count() < flag + 1) {
        const u32 old = s_flags.Count();
        s_flags.SetCount(flag + 1);
        for (u32 i = old; i <= flag; ++i) s_flags[i] = nullptr;
    }
    float p[3];
    const float xy[2] = {point.x, point.y};
    AvGroundPoint(p, xy, point.plane);
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(FLAG_FILES[flag], name);
    s_flags[flag] = AvGhostCreate(name, 0, INFINITY, p, 2);
    if (s_flags[flag])
        AvGhostSetEndCallback(s_flags[flag], AvFlagEnded);
    else
        AvLog(2, u"AvFlag: flag %u could not be made", flag);
}

void AvFlagRemove(u32 flag) {
    if (flag >= s_flags.Count() || !s_flags[flag]) return;
    AvGhostEnd(s_flags[flag]);
    s_flags[flag] = nullptr;
}

HandleRecord* AvFlagGet(u32 flag) {
    // A number past the end of the array answers null, the same as an empty slot.
    return flag < s_flags.Count() ? s_flags[flag] : nullptr;
}

u32 AvFlagCountForTest() {
    return s_flags.Count();
}

void AvFlagEnded(HandleRecord* ghost) {
    for (u32 i = 0; i < s_flags.Count(); ++i)
        if (s_flags[i] == ghost) {
            s_flags.RemoveAt(i);
            return;
        }
    ASSERT(!"flag ghost not found");
}

void AvFlagsShutdown() {
    s_flags.Free();
}
