// Least form of the composite cape textures: a blank editable texture, and a drawing that only notes
// what it was asked to draw.
#include <cstring>
#include <mutex>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr u32 CAPE_SIZE = 64;
constexpr u32 CAPE_FORMAT = 0;        // 32-bit ARGB
constexpr u32 CAPE_FLAGS = 112;       // editable, one level, no back-end mips

std::mutex g_lock;
std::vector<CompositeCapeDrawCall> g_calls;
u32 g_created = 0;

}  // namespace

HandleRecord* CompositeCapeTextureCreate(u32 low) {
    (void)low;  // both resolutions share the blank form
    const u32 size[2] = {CAPE_SIZE, CAPE_SIZE};
    HandleRecord* texture = GrTextureCreateBlank(CAPE_FORMAT, size, 1, CAPE_FLAGS);
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_created;
    return texture;
}

void CompositeCapeTextureDraw(HandleRecord* target, u32 low, const u32* cape, u32 colour) {
    ASSERT_MSG(cape || colour, "CpsTex: neither a cape nor a colour");
    CompositeCapeDrawCall call = {target, low, cape != nullptr, {}, colour};
    if (cape) std::memcpy(call.cape, cape, sizeof call.cape);
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back(call);
}

std::vector<CompositeCapeDrawCall> CompositeCapeTakeDrawsForTest() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<CompositeCapeDrawCall> out;
    out.swap(g_calls);
    return out;
}

u32 CompositeCapeCreatedForTest() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_created;
}
