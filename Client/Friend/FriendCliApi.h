// The friends and ignore list: one table for the process, changed through the session layer and
// kept from the authentication server's answers, with the player's own online status.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Evt.h"

inline constexpr u32 FRIEND_NAME_UNITS = 20;

enum : u32 {
    FRIEND_TYPE_NONE = 0,
    FRIEND_TYPE_FRIEND = 1,
    FRIEND_TYPE_IGNORED = 2,
    FRIEND_TYPE_LOCAL_A = 3,
    FRIEND_TYPE_LOCAL_B = 4,
    FRIEND_TYPE_COUNT = 5,
};
inline constexpr u32 FRIEND_STATUS_UNKNOWN = 4;

enum : u32 {
    FRIEND_UI_ADDED = 0x10000085,    // FriendUiEntry
    FRIEND_UI_FAILED = 0x10000086,   // no argument
    FRIEND_UI_REMOVED = 0x10000087,  // {slot}
    FRIEND_UI_CHANGED = 0x10000088,  // FriendUiChange
};

struct FriendEntry;
struct FriendUiEntry {
    const FriendEntry* entry;
};
struct FriendUiChange {
    const FriendEntry* entry;
    u32 previousType;
    u32 previousStatus;
};

// Read-only view of an entry for the windows.
u32 FriendGetType(const FriendEntry* e);
u32 FriendGetStatus(const FriendEntry* e);
u32 FriendGetSlot(const FriendEntry* e);
u32 FriendGetValue(const FriendEntry* e);
const char16_t* FriendGetName(const FriendEntry* e);
const char16_t* FriendGetDisplayName(const FriendEntry* e);

void FriendCliStart();
void FriendCliStop();
void FriendCliClear();
// Local types (3, 4) return an existing entry of that name; the others are asked of the server.
const FriendEntry* FriendCliAdd(const char16_t* displayName, const char16_t* name, u32 type);
void FriendCliRemove(u32 slot);
void FriendCliSetType(u32 slot, u32 type);
i32 FriendSetStatus(u32 status);
u32 FriendCliGetOwnStatus();
const FriendEntry* FriendCliGetEntry(u32 slot);
const FriendEntry* FriendCliFindByName(const char16_t* name);
const FriendEntry* FriendCliNext(u32* cursor);
u32 FriendCliGetCount(u32 type);
bool FriendCliIsIgnored(const char16_t* displayName);
// The group-30 handler (subscribed by FriendCliStart).
void FriendCliOnEvent(EvtDispatchState* state, const void* payload);
