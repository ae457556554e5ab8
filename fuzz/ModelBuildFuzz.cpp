// Model build: a bloated model stream the parse accepts is made into instances and built on the
// recording device with the material keys 0, 2 and a variant word (key 1 is built for every
// instance as its translucent set), then destroyed. Whatever the stream held, no check fails and
// every record, set and handle is gone after the last instance.
#include <cstdlib>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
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
    CModelData* d = ModelDataCreate(u"fuzz.mdl");
    CModelAnim* a = ModelAnimCreate(u"fuzz.mdl");
    ModelRecordAddRef(d);
    ModelRecordAddRef(a);
    const bool parsed = ModelDataLoad(d, riff, u"fuzz.mdl") == MDL_OK &&
                        ModelAnimLoad(a, u"fuzz.mdl", riff, FuzzNoAnimSource, nullptr) == MDL_OK;
    HandleClose(riff);
    if (parsed) {
        constexpr float ORIGIN[3] = {0, 0, 0};
        for (u32 key : {0u, 2u, 0x00050709u}) {
            auto* inst = new CModelInstance;
            inst->AddRef();
            ModelInstanceConstruct(inst, a, d, MODEL_OPT_NO_SOUNDS, ORIGIN);
            inst->look.variants = key;
            ModelBuild(inst);
            FuzzCheck(inst->renderModel != nullptr);
            inst->Release();
        }
    }
    ModelRecordRelease(d, 0);
    ModelRecordRelease(a, 0);
    ModelRecordReleaseAll();
    FuzzCheck(ModelRecordReleaseListHead() == nullptr && ModelInstanceCount() == 0);
    return 0;
}
