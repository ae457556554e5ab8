// Model combining: a bloated model stream the parse accepts gives the part file, combined twice
// (and beside a part for another skeleton) onto the stream's own skeleton, then built and posed
// on the recording device. Whatever the part held, no check fails and every record and handle is
// gone afterwards.
#include <cstdlib>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelInstance.h"
#include "fuzz/FuzzModel.h"
#include "fuzz/FuzzUtil.h"

namespace {

HandleRecord* g_device = nullptr;

}  // namespace

extern "C" int FuzzInitialize(int*, char***) {
    g_device = FuzzModelDevice();
    // Instances of impostor-allowed data leave records on the impostor manager's free lists; they
    // go before the exit's leak check, which runs after the static destructors.
    std::atexit([] { ModelImpostorResetForTests(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 16)) return 0;
    FuzzHoldHandlePool();
    const std::vector<u8> bytes(data, data + size);
    HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, u32(size), bytes.data());
    if (!riff) return 0;
    CModelData* part = ModelDataCreate(u"part.mdl");
    CModelData* stranger = ModelDataCreate(u"stranger.mdl");
    CModelAnim* a = ModelAnimCreate(u"base.mdl");
    for (CModelFileRecord* r : {static_cast<CModelFileRecord*>(part), static_cast<CModelFileRecord*>(stranger),
                                static_cast<CModelFileRecord*>(a)})
        ModelRecordAddRef(r);
    const bool parsed = ModelDataLoad(part, riff, u"part.mdl") == MDL_OK &&
                        ModelAnimLoad(a, u"base.mdl", riff, FuzzNoAnimSource, nullptr) == MDL_OK;
    HandleClose(riff);
    if (parsed) {
        stranger->signature[0] = part->signature[0] + 1;
        constexpr float ORIGIN[3] = {0, 0, 0};
        auto* inst = new CModelInstance;
        inst->AddRef();
        CModelData* out = ModelDataCreate(u"");
        ModelInstanceConstruct(inst, a, out, MODEL_OPT_NO_SOUNDS, ORIGIN);
        CModelData* parts[3] = {part, stranger, part};
        u32 masks[3];
        ModelCombineData(inst->data, 3, parts, inst->anim, inst->look.slots, masks);
        FuzzCheck(masks[1] == 0);
        ModelBuild(inst);
        FuzzCheck(inst->renderModel != nullptr);
        ModelEvaluatePose(inst, 0.0f);
        inst->Release();
    }
    ModelRecordRelease(part, 0);
    ModelRecordRelease(stranger, 0);
    ModelRecordRelease(a, 0);
    ModelRecordReleaseAll();
    FuzzCheck(ModelRecordReleaseListHead() == nullptr && ModelInstanceCount() == 0);
    return 0;
}
