// The module's control functions and its one preference: cinematic mode, overlays, the shadow level,
// the announce style and the call observer of the interface.
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"

namespace {

AvCallObserver s_observer = nullptr;
u32 s_announceStyle = 0;
// The user's level while a cinematic holds it at 1.
i32 s_savedShadowLevel = AV_SHADOW_LEVEL_MAX;
constexpr i32 CINEMATIC_SHADOW_LEVEL = 1;

}  // namespace

void AvSetCallObserver(AvCallObserver observer) {
    s_observer = observer;
}

void AvReportCall(const char* name, std::initializer_list<uptr> args) {
    if (!s_observer) return;
    AvCall call{name, 0, {}};
    for (uptr a : args)
        if (call.count < AV_CALL_ARGS) call.args[call.count++] = a;
    s_observer(call);
}

void AvCinematicBegin() {
    AvReport("AvCinematicBegin");
    // A second begin would remember the cinematic's own level and lose the user's.
    if (!AvManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC)) s_savedShadowLevel = AvShadowGetLevel();
    AvManagerSetFlags(AV_MANAGER_FLAG_CINEMATIC);
    AvManagerOverlaysHide();
    AvShadowSetLevel(CINEMATIC_SHADOW_LEVEL);
}

void AvCinematicEnd() {
    AvReport("AvCinematicEnd");
    // Without a begin there is nothing to undo: showing overlays here would unbalance their count.
    if (!AvManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC)) return;
    AvManagerClearFlags(AV_MANAGER_FLAG_CINEMATIC);
    AvManagerOverlaysShow();
    Array<u32> ids(16);
    AvManagerQuery(AV_QUERY_CHARACTERS, &ids);
    for (u32 id : ids) {
        if (!AvGetCharView(id)) continue;
        AvCharStopCustomAnimation(id);
        AvCharSetHeldItems(id, 0);
    }
    AvShadowSetLevel(s_savedShadowLevel);
}

bool AvIsCinematic() {
    AvReport("AvIsCinematic");
    return AvManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC) != 0;
}

void AvOverlaysHide() {
    AvReport("AvOverlaysHide");
    AvManagerOverlaysHide();
}

void AvOverlaysShow() {
    AvReport("AvOverlaysShow");
    AvManagerOverlaysShow();
}

i32 AvPrefGet(u32 pref) {
    AvReport("AvPrefGet", pref);
    ASSERT(pref == AV_PREF_SHADOW_LEVEL);
    return AvShadowGetLevel();
}

void AvPrefSet(u32 pref, i32 value) {
    AvReport("AvPrefSet", pref, value);
    ASSERT(pref == AV_PREF_SHADOW_LEVEL);
    // The value comes from the saved preferences, which a user can edit.
    if (value < 0 || value > AV_SHADOW_LEVEL_MAX) {
        AvLog(2, u"Shadow level %d out of range", value);
        value = value < 0 ? 0 : AV_SHADOW_LEVEL_MAX;
    }
    AvShadowSetLevel(value);
}

void AvSetAnnounceStyle(u32 style) {
    AvReport("AvSetAnnounceStyle", style);
    s_announceStyle = style;
}

u32 AvGetAnnounceStyle() {
    return s_announceStyle;
}

void AvSaveLog(const char16_t* text) {
    AvReport("AvSaveLog", text);
    AvLog(2, u"AgentView log saved to disk");
}

void AvSetBaseOpacity(u32 agentId, u32 value) {
    AvReport("AvSetBaseOpacity", agentId, value);
    CAgentView* view = AvGetView(agentId);
    ASSERT(view);
    view->SetBaseOpacity(value);
}
