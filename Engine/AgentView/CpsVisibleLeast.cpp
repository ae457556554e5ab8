// Least form of the composites' visible items: the player's list as a test set it.
#include <cstring>
#include <mutex>

#include "Engine/AgentView/CpsApi.h"

namespace {

std::mutex g_lock;
bool g_present = false;
u32 g_list[CPS_VISIBLE_ITEM_WORDS] = {};

}  // namespace

u32 CompositeGetVisibleItems(const void* composite, u32* outList17) {
    std::lock_guard<std::mutex> hold(g_lock);
    const bool present = !composite && g_present;
    for (u32 i = 0; i < CPS_VISIBLE_ITEM_WORDS; ++i) outList17[i] = present ? g_list[i] : 0;
    return present ? 1 : 0;
}

void CompositeSetVisibleItemsForTest(const u32* list17) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_present = list17 != nullptr;
    if (list17) std::memcpy(g_list, list17, sizeof g_list);
}
