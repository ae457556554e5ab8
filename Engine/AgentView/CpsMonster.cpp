// Monster composites: a model file with an optional geometry part, or the monster model of a
// character type scaled by the agent's size.
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsTex.h"

namespace {

constexpr u32 MONSTER_LAYER = 1;
constexpr u32 SIZE_NEUTRAL = 100;

}  // namespace

HComposite CompositeCreate(const u16* idsA, const u16* idsB, const float* position, HModel* outModel,
                           float* outScale) {
    auto* c = new CCompositeBase;
    HComposite handle = CompositeHandleCreate(c);
    const float origin[3] = {0, 0, 0};
    if (!position) position = origin;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    if (idsA && idsA[0]) {
        FileIdToName(idsA[0], name);
        if (idsB && idsB[0]) {
            c->m_model = ModelCreateComposite(name, position, 0, nullptr);
            const u32 part = idsB[0];
            u32 flags[1] = {};
            if (c->m_model) ModelCombinePartIds(c->m_model, 1, &part, flags);
        } else {
            c->m_model = ModelCreate(name, position, 0, nullptr);
        }
    }
    // A monster whose model cannot be made stays a composite without a model.
    if (c->m_model)
        ModelSetLayer(c->m_model, MONSTER_LAYER);
    else
        LogPrint(2, u"Composite: monster model %u could not be made", idsA ? u32(idsA[0]) : 0u);
    CompositeReport(handle, outModel, outScale, 1.0f);
    return handle;
}

HComposite CompositeCreateForAgent(u32 agentId, u32 typeId, const float* position, HModel* outModel,
                                   float* outScale) {
    auto* c = new CCompositeBase;
    HComposite handle = CompositeHandleCreate(c);
    c->m_model = CompositeMonsterModelGet(agentId, typeId, position);
    const AvServices* s = AvGetServices();
    const u32 size =
        (s && s->CharCliGetAgentAppearance) ? s->CharCliGetAgentAppearance(agentId) >> 24 : SIZE_NEUTRAL;
    float scale = 1.0f;
    // A size of 0 would make the model vanish; it counts as the neutral size.
    if (size && size != SIZE_NEUTRAL) {
        scale = float(size) / 100.0f;
        if (c->m_model) ModelSetScale(c->m_model, scale);
    }
    CompositeReport(handle, outModel, outScale, scale);
    return handle;
}
