// Model playback: a bloated model stream the parse accepts (its length in the first two bytes) is
// made into a parent with two linked children, then the rest of the input drives them: plays by
// id and index, overlays, deformers, links, opacity, variants, placement and updates of random
// steps with and without a draw list, impostor distances and device resets that take impostor
// support away and give it back. An odd stream length lets the parsed bounds and distance through
// the impostors. Whatever the stream and the calls, no check fails and everything is gone after the
// last instance.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Model/ModelApi.h"
#include "fuzz/FuzzModel.h"
#include "fuzz/FuzzUtil.h"

namespace {

HandleRecord* g_device = nullptr;
constexpr u32 COMMANDS_MAX = 256;  // bounds the run per input

void SetCaps(u32 value) {
    GrDeviceSetSetting(g_device, 0, GR_SETTING_CAPS, value);
    GrDeviceSelectProfile(g_device, 0);
}

struct Reader {
    const u8* p;
    const u8* end;
    u8 Byte() { return p < end ? *p++ : 0; }
    u32 Word() {
        u32 v = 0;
        for (u32 i = 0; i < 4; ++i) v |= u32(Byte()) << (8 * i);
        return v;
    }
    // Seconds in [-0.1, 1.17] in steps of 5 ms.
    float Seconds() { return float(Byte()) * 0.005f - 0.1f; }
};

HModel NewModel(CModelAnim* a, CModelData* d) {
    constexpr float ORIGIN[3] = {0, 0, 0};
    auto* inst = new CModelInstance;
    ModelInstanceConstruct(inst, a, d, MODEL_OPT_NO_SOUNDS, ORIGIN);
    ModelBuild(inst);
    return HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
}

u32 LocationId(HModel m, u32 pick) {
    const CModelInstance* inst = ModelFromHandle(m);
    const u32 n = inst->anim->linkLocationCount;
    return n ? ModelLinkLocationId(inst, pick % n) : pick;
}

void Drive(Reader* r, HModel models[3]) {
    Array<HGrModel> list(16);
    for (u32 n = 0; n < COMMANDS_MAX && r->p < r->end; ++n) {
        const u8 op = r->Byte();
        HModel m = models[op % 3];
        CModelInstance* inst = ModelFromHandle(m);
        const u32 count = u32(inst->anim->sequences.size());
        switch ((op >> 2) % 16) {
            case 0: ModelPlaySequence(m, r->Word(), r->Byte() & 0x1F); break;
            case 1:
                if (count) ModelPlaySequenceIndex(m, r->Byte() % count, r->Byte() & 0x1F);
                break;
            case 2: {
                if (!count) break;
                const u32 index = r->Byte() % count;
                const float offset = r->Seconds(), length = float(r->Byte() + 1) * 0.01f;
                const float in = length * float(r->Byte() % 50) / 100.0f, out = length * float(r->Byte() % 50) / 100.0f;
                ModelPlaySequenceOverlay(m, index, offset, length, in, out, float(r->Byte() % 100 + 1) / 100.0f);
                break;
            }
            case 3: ModelAddDeformerSequence(m, count ? inst->anim->sequences[r->Byte() % count].id : r->Word(),
                                             float(r->Byte()) / 128.0f - 0.5f, r->Byte() & 0x1F);
                break;
            case 4: ModelRemoveDeformerSequence(m, r->Word()); break;
            case 5: ModelSetDeformerPosition(m, r->Word(), float(r->Byte()) / 100.0f - 0.5f); break;
            case 6: {
                HModel child = models[r->Byte() % 3];
                const u32 id = LocationId(m, r->Byte());
                if (r->Byte() & 1)
                    ModelLinkByHandle(m, id, child, r->Byte() & 0x1F);
                else
                    ModelUnlinkByHandle(m, id, child);
                break;
            }
            case 7: ModelSetOpacity(m, r->Byte()); break;
            case 8:
                if (r->Byte() & 1)
                    ModelAddTextureVariant(m, r->Byte() | 1);
                else
                    ModelRemoveTextureVariant(m, r->Byte() | 1);
                break;
            case 9:
                list.Clear();
                ModelUpdate(m, &list, r->Seconds(), r->Byte() & 0x1F);
                break;
            case 10: ModelUpdate(m, nullptr, r->Seconds(), r->Byte() & 0x1F); break;
            case 11: ModelAdvanceClock(r->Seconds()); break;
            case 12: {
                const float p[3] = {float(i8(r->Byte())) * 40, float(i8(r->Byte())) * 40, 0};
                const float f[3] = {float(i8(r->Byte())) / 127.0f, 1, 0};
                ModelSetPosition(m, p, f);
                break;
            }
            case 14: {
                const u8 b = r->Byte();
                ModelSetImpostorDistance(m, b == 255 ? INFINITY : float(b) * 40.0f);
                break;
            }
            case 15:
                SetCaps(r->Byte() & 1 ? MODEL_IMPOSTOR_SUPPORT : 0);
                GrDeviceReset(g_device);
                break;
            default: ModelViewChanged(0, 0, 0, float(i8(r->Byte())), float(i8(r->Byte())), float(i8(r->Byte())));
        }
    }
}

}  // namespace

extern "C" int FuzzInitialize(int*, char***) {
    g_device = FuzzModelDevice();
    SetCaps(MODEL_IMPOSTOR_SUPPORT);
    ModelImpostorStartup();
    // The impostor manager keeps its records and images on free lists for the whole run. They go
    // before the exit's leak check, which runs after the static destructors and would otherwise
    // find them only in storage already freed.
    std::atexit([] { ModelImpostorResetForTests(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const size_t streamSize = data[0] | size_t{data[1]} << 8;
    if (streamSize > size - 2) return 0;
    FuzzHoldHandlePool();
    const std::vector<u8> bytes(data + 2, data + 2 + streamSize);
    HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, u32(bytes.size()), bytes.data());
    if (!riff) return 0;
    CModelData* d = ModelDataCreate(u"fuzz.mdl");
    CModelAnim* a = ModelAnimCreate(u"fuzz.mdl");
    ModelRecordAddRef(d);
    ModelRecordAddRef(a);
    const bool parsed = ModelDataLoad(d, riff, u"fuzz.mdl") == MDL_OK &&
                        ModelAnimLoad(a, u"fuzz.mdl", riff, FuzzNoAnimSource, nullptr) == MDL_OK;
    HandleClose(riff);
    if (parsed && (streamSize & 1)) a->flags |= MODEL_ANIM_FLAG_IMPOSTOR;
    if (parsed) {
        ModelAnimResetForTests();
        GrTransResetForTests();
        HModel models[3] = {NewModel(a, d), NewModel(a, d), NewModel(a, d)};
        ModelLinkByHandle(models[0], LocationId(models[0], 0), models[1], 0);
        ModelLinkByHandle(models[1], LocationId(models[1], 1), models[2], 0);
        Reader r{data + 2 + streamSize, data + size};
        Drive(&r, models);
        for (HModel m : models) HandleClose(m);
        FuzzCheck(GrTransGetStack(GR_TRANS_MODEL).depth == 0);
        FuzzCheck(ModelImpostorRenderedViews() == 0);
        // Support back for the next input.
        SetCaps(MODEL_IMPOSTOR_SUPPORT);
        GrDeviceReset(g_device);
        ModelImpostorTick(ModelGetClock());
    }
    ModelRecordRelease(d, 0);
    ModelRecordRelease(a, 0);
    ModelRecordReleaseAll();
    FuzzCheck(ModelRecordReleaseListHead() == nullptr && ModelInstanceCount() == 0);
    return 0;
}
