// Least form of the composite icons and slots: every icon is a blank 4 x 4 texture, and every call is
// noted for the tests of the windows that use them.
#include <mutex>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr u32 ICON_SIZE = 4;
constexpr u32 ICON_FORMAT = 0;  // 32-bit ARGB
constexpr u32 ICON_FLAGS = 112;  // editable, one level
// Every file icon is drawn as a composite's picture.
constexpr u32 FILE_ICON_FLAG = 0x20000000;

std::mutex g_lock;
std::vector<CompositeIconCall> g_calls;

HandleRecord* Note(CompositeIconCall call, bool makeIcon) {
    if (makeIcon) {
        const u32 size[2] = {ICON_SIZE, ICON_SIZE};
        call.texture = GrTextureCreateBlank(ICON_FORMAT, size, 1, ICON_FLAGS);
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back(call);
    return call.texture;
}

}  // namespace

HandleRecord* CompositeItemIcon(u32 itemId) {
    ASSERT_MSG(itemId, "CpsApi: an item icon of item 0");
    return Note({CPS_CALL_ITEM_ICON, nullptr, itemId, 0, 0, 0, nullptr}, true);
}

HandleRecord* CompositeFileIcon(u32 fileId, u32 flags) {
    ASSERT_MSG(fileId || !(flags & 4), "CpsApi: a geometry icon of file 0");
    return Note({CPS_CALL_FILE_ICON, nullptr, fileId, flags | FILE_ICON_FLAG, 0, 0, nullptr}, true);
}

HandleRecord* CompositeFileIconDyed(u32 fileId, u32 flags, u32 dye, u32 variant) {
    ASSERT_MSG(fileId || !(flags & 4), "CpsApi: a geometry icon of file 0");
    return Note({CPS_CALL_FILE_ICON_DYED, nullptr, fileId, flags | FILE_ICON_FLAG, dye, variant, nullptr}, true);
}

void CompositeSetSlot(void* composite, u32 slot, u32 itemId, u32 dye) {
    ASSERT(composite && slot < CPS_SLOT_COUNT);
    Note({CPS_CALL_SET_SLOT, composite, itemId, slot, dye, 0, nullptr}, false);
}

std::vector<CompositeIconCall> CompositeIconTakeCallsForTest() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<CompositeIconCall> out;
    out.swap(g_calls);
    return out;
}
