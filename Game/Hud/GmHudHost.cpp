// The overlays' answers from the client modules, or a test's fakes.
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Sound/SndApi.h"
#include "Game/Hud/GmHud.h"
#include "Game/View/GmViewInternal.h"
#include "Net/Msg/MsgApi.h"
#include "Os/Evt.h"
#include "Ui/UiApi.h"

namespace {

// The mission facts, the sound and the clock come through the game view's host, so that its tests'
// fakes answer here too.
bool HostToolAccess() { return GmViewGetHost().instanceFlag2(); }
u32 HostInstanceType() { return GmViewGetHost().instanceType(); }
u32 HostMapFlags() { return GmViewGetHost().mapFlags(); }
void HostSound(u32 file) { GmViewGetHost().playSound(file, UI_SOUND_FLAGS); }
u32 HostNow() { return GmViewGetHost().nowMs(); }

u32 HostCompassColour(u32 agent) { return AvGetAgentCompassColor(nullptr, agent, 0); }

// Frames may go outside their task (a test's tear-down): a timer left behind ends by itself.
void HostTimerStop(EvtHandlerProc proc, u32 param) {
    if (PropGetCurrent() && EvtGetCurrentTask()) EvtTimerStop(proc, param);
}

constexpr GmHudHost HOST_DEFAULT = {
    HostToolAccess, HostInstanceType, HostMapFlags, CiCliRequestSkip,
    AvGetCurrentTarget, AvGetSelectedAgent, AvSetSelectedAgent, AvAgentHasView, AvIsCharacter, AvGetCharRelation,
    HostCompassColour, AgGetAgentGroup, AvCharCreateDollModel,
    CharCliGetAgentCompositeData, CharCliGetAgentCompositePart, CharCliGetAgentCompositePartDyes,
    HostSound, SndGetStat, GrPerfGetCounter, GrPerfGraphSetSamples, MsgPerfGetRate, HostNow,
    EvtTimerStart, HostTimerStop,
};
const GmHudHost* s_hudHost = nullptr;

}  // namespace

const GmHudHost& GmHudDefaultHost() { return HOST_DEFAULT; }
const GmHudHost& GmHudGetHost() { return s_hudHost ? *s_hudHost : HOST_DEFAULT; }
void GmHudSetHostForTest(const GmHudHost* host) { s_hudHost = host; }
