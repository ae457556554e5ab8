// Composite character and monster models: what the process frame calls today.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"

inline constexpr u32 CPS_DATA_FILE_ID = 13290;


// ---- Item composites (least forms until the composite models exist) -----------------------------
// Every composite model that shows the item re-reads the item's info block.
void CompositeItemChanged(u32 itemId);
// ---- Preview cache (for now a counter: the composite models keep no preview data yet) ----------------
// Releases what the composite module keeps for previews; the creation window calls it as it goes.
void CompositeReleaseCache();
u32 CompositeReleaseCacheCallsForTest();  // calls so far
// ---- Visible items of a composite ------------------------------------------------------------------
inline constexpr u32 CPS_VISIBLE_ITEM_WORDS = 17;
// Fills the list of the composite (null: the player's own): the appearance word first, then the
// item count, ids, dyes and variants. 0 and a zeroed list when there is none.
u32 CompositeGetVisibleItems(const void* composite, u32* outList17);

// ---- Cape textures (least forms until the composite textures exist) ------------------------------
struct HandleRecord;
inline constexpr u32 CPS_CAPE_WORDS = 7;
// A new editable texture for a cape, low or full resolution; the caller's reference.
HandleRecord* CompositeCapeTextureCreate(u32 low);
// Draws the cape record (7 words, or null) in the colour into the texture; neither is a failed check.
void CompositeCapeTextureDraw(HandleRecord* target, u32 low, const u32* cape, u32 colour);
struct CompositeCapeDrawCall {
    HandleRecord* target;
    u32 low;
    bool hasCape;
    u32 cape[CPS_CAPE_WORDS];
    u32 colour;
};
// The draws since the last call, and the textures made so far.
std::vector<CompositeCapeDrawCall> CompositeCapeTakeDrawsForTest();
u32 CompositeCapeCreatedForTest();

// ---- Icon textures -----------------------------------------------------------------------------------
// Each icon form returns a new texture the caller owns; a zero id is a failed check.
HandleRecord* CompositeItemIcon(u32 itemId);
HandleRecord* CompositeFileIcon(u32 fileId, u32 flags);
HandleRecord* CompositeFileIconDyed(u32 fileId, u32 flags, u32 dye, u32 variant);
enum : u32 {
    CPS_CALL_ITEM_ICON = 0,
    CPS_CALL_FILE_ICON = 1,
    CPS_CALL_FILE_ICON_DYED = 2,
};
struct CompositeIconCall {
    u32 kind;
    u32 id;     // item or file id
    u32 flags;  // icon flags
    u32 dye;
    u32 variant;
    HandleRecord* texture;  // the icon made
};
// The calls since the last call.
std::vector<CompositeIconCall> CompositeIconTakeCallsForTest();
