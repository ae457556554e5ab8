// Room settings: any profile text loads without a failed check, and every preset, any blend of them
// at any volumes, and any record passed through the clamp hold finite values within each field's
// bounds.
#include <cmath>
#include <cstring>
#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Sound/SndInternal.h"
#include "fuzz/FuzzUtil.h"

namespace {
void CheckRoom(const SndRoomProps& r) {
    float words[23];
    std::memcpy(words, &r, sizeof words);
    const i32* ints = reinterpret_cast<const i32*>(&r);
    FuzzCheck(ints[0] >= -10000 && ints[0] <= 0 && ints[7] >= -10000 && ints[7] <= 1000);
    FuzzCheck(ints[16] >= -10000 && ints[16] <= 2000);
    for (u32 i : {3u, 4u, 5u, 6u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 21u, 22u})
        FuzzCheck(std::isfinite(words[i]) && words[i] >= -100.0f && words[i] <= 20.1f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 15) return 0;
    FuzzHoldHandlePool();
    SndFreeRoomPresets();
    const std::u16string text = u"\uFEFF" + FuzzText16(data, size);
    HProfile profile = ProfileCreate();
    ProfileParseText(profile, text.data(), static_cast<u32>(text.size()));
    SndLoadRoomProfile(profile);
    HandleClose(profile);
    for (u32 i = 0; i < SndRoomPresetCount(); ++i) CheckRoom(*SndRoomPreset(i));
    // The same bytes pick up to four sources: a preset and any volume each.
    if (const u32 presets = SndRoomPresetCount(); presets && size >= 1) {
        SndRoomSource sources[SND_ROOM_BLEND_SOURCES];
        const u32 count = data[0] % (SND_ROOM_BLEND_SOURCES + 1);
        for (u32 k = 0; k < count; ++k) {
            u8 pick[5] = {};
            for (u32 b = 0; b < 5; ++b) pick[b] = data[(1 + 5 * k + b) % size];
            sources[k] = {SndRoomPreset(pick[0] % presets), static_cast<i32>(LeRead32(pick + 1))};
        }
        SndRoomProps blended;
        SndBlendRoom(sources, count, &blended);
        CheckRoom(blended);
    }
    if (size >= sizeof(SndRoomProps)) {
        SndRoomProps raw;
        std::memcpy(&raw, data, sizeof raw);
        SndClampRoomProps(&raw);
        CheckRoom(raw);
    }
    SndFreeRoomPresets();
    return 0;
}
