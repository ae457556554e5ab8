// Category settings: any profile text loads without a failed check, and at any voice load every
// limit stays within what the voice queue can hold, every channel and 3-D mode within its table.
#include <string>

#include "Engine/Sound/SndInternal.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 15) return 0;
    FuzzHoldHandlePool();
    SndCategoriesResetForTest();
    const std::u16string text = u"\uFEFF" + FuzzText16(data, size);
    HProfile profile = ProfileCreate();
    ProfileParseText(profile, text.data(), static_cast<u32>(text.size()));
    SndLoadCategoryProfile(profile);
    HandleClose(profile);
    const float gains[] = {1.0f, 0.0f, 0.5f, 0.8f, size ? data[0] / 255.0f : 0.3f, 1.0f};
    for (float gain : gains) {
        SndUpdateCategoriesAt(gain);
        for (void* e = HashFirst(SndCategoriesForTest()); e; e = HashNext(SndCategoriesForTest(), e)) {
            auto* c = static_cast<SndCategory*>(e);
            FuzzCheck(c->GetLimit() >= 0 && c->GetLimit() <= SND_CATEGORY_MAX_LIMIT);
            FuzzCheck(c->m_minSounds >= 0 && c->m_minSounds <= c->m_maxSounds);
            FuzzCheck(c->m_maxSounds <= SND_CATEGORY_MAX_LIMIT);
            FuzzCheck(static_cast<u32>(c->GetSoundType()) < SND_CATEGORY_SOUND_TYPES);
            FuzzCheck(static_cast<u32>(c->Get3dMode()) < SND_CATEGORY_3D_MODES);
            FuzzCheck(c->GetName()[SND_CATEGORY_NAME_BYTES - 1] == 0);
        }
    }
    return 0;
}
