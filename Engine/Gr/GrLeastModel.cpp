// Least forms of the render-model services: the bound device and plain-colour materials. The
// render-model step replaces these bodies.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrLeast.h"
#include "Os/Evt.h"

namespace {

EvtTask* s_boundTask;
HandleRecord* s_bound;
GrColorMaterialSeen s_seen;

class GrColorMaterial : public GrLeastMaterial {
public:
    GrColorMaterial() { ++s_seen.live; }
    ~GrColorMaterial() override { --s_seen.live; }
};

void ReleaseBound(EvtTask* task) {
    if (task != s_boundTask || !s_bound) return;
    HandleClose(s_bound);
    s_bound = nullptr;
    s_boundTask = nullptr;
}

}  // namespace

void EvtGrBindDevice(HandleRecord* device) {
    if (!device || !device->object) {
        LogPrint(2, u"Failed to validate Gr device");
        return;
    }
    if (s_bound) HandleClose(s_bound);
    s_bound = HandleDuplicate(device);
    s_boundTask = EvtGetCurrentTask();
    EvtSetBoundTaskEndHook(ReleaseBound);
}

HandleRecord* GrBuildColorMaterial(u32 color, u32 flags, u32 sort) {
    ++s_seen.built;
    s_seen.color = color;
    s_seen.flags = flags;
    s_seen.sort = sort;
    auto* material = new GrColorMaterial;
    material->flags = flags;
    material->sort = sort;
    return HandleCreate(material, "HGrMaterial", GR_MATERIAL_HANDLE_KEY);
}

const GrColorMaterialSeen* GrGetColorMaterialSeenForTest() {
    return &s_seen;
}

HandleRecord* GrGetBoundDeviceForTest() {
    return s_bound;
}
