// The player's guild invitations by slot, the guild's event log, and the guilds that hold map
// locations.
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliInternal.h"

namespace {

// Stores three lists in the guild context: invitations in reusable slots, an event log in arrival
// order, and location holders sorted for binary search. An invitation keeps its slot number for
// life, a freed slot is handed out again by the next add, and a count per kind is kept in step.
// Holders arrive one by one, and GuildCliLocationHoldersComplete must close the list before it is
// searched. The invitations and events are separate allocations owned by their tables, so pointers
// handed out end when the entry is removed or its list is emptied.
constexpr u32 INVITATION_KINDS = 3;
constexpr u32 HOLDER_CATEGORIES = 2;

GuildCliInvitations& Invitations() {
    return GuildCliGetContext()->invitations;
}

// Frees the invitation in a slot and offers the slot again; kinds above 2 were never counted.
void FreeSlot(GuildCliInvitations& t, u32 slot) {
    GuildInvitation* inv = t.slots[slot];
    if (inv->kind < INVITATION_KINDS) --t.counts[inv->kind];
    t.slots[slot] = nullptr;
    MemFree(inv);
    t.freeSlots.Push(slot);
}

// A table with only its empty slot 0.
void StartInvitations(GuildCliInvitations& t) {
    for (GuildInvitation* inv : t.slots) MemFree(inv);
    t.slots.SetCount(1, true);
    t.freeSlots.SetCount(0);
    std::memset(t.counts, 0, sizeof t.counts);
}

}  // namespace

// ---- Invitations --------------------------------------------------------------------------------

const GuildInvitation* GuildCliInvitationAdd(const u8* key, u32 kind, u32 valueA, u32 valueB, u32 time,
                                             const char16_t* inviter, const char16_t* name, const char16_t* tag) {
    GuildCliInvitations& t = Invitations();
    // With slots 1 to 3 filled and 2 freed, the next invitation takes 2 and the one after it takes
    // 4.
    const u32 slot = GuildTakeSlot(t.freeSlots, t.slots.Count());
    auto* inv = static_cast<GuildInvitation*>(MemAlloc(sizeof(GuildInvitation), MEM_FLAG_ZERO, "GuildInvitation", 1));
    StrCopy(inv->name, name, 32);
    StrCopy(inv->tag, tag, 5);
    StrCopy(inv->inviter, inviter, 32);
    inv->valueB = valueB;
    inv->time = time;
    inv->valueA = valueA;
    inv->slot = slot;
    inv->kind = kind;
    std::memcpy(inv->key, key, GUILD_KEY_SIZE);
    // A reused slot already lies inside the table; only a new one makes it grow.
    if (t.slots.Count() <= slot) t.slots.SetCount(slot + 1, true);
    t.slots[slot] = inv;
    if (kind < INVITATION_KINDS) ++t.counts[kind];
    // Sent once the invitation is filed and counted, so a listener can already look it up by slot.
    CliBroadcast(GUILD_UI_INVITATION, *inv);
    return inv;
}

// Returns the lowest matching slot. Adding does not check for duplicates, so a second invitation
// with the same key and kind may remain in a higher slot.
u32 GuildCliInvitationFind(const u8* key, u32 kind) {
    const GuildCliInvitations& t = Invitations();
    for (u32 slot = 1; slot < t.slots.Count(); ++slot) {
        const GuildInvitation* inv = t.slots[slot];
        if (inv && inv->kind == kind && std::memcmp(inv->key, key, GUILD_KEY_SIZE) == 0) return slot;
    }
    return 0;
}

void GuildCliInvitationRemove(u32 slot) {
    GuildCliInvitations& t = Invitations();
    ASSERT_MSG(slot != 0 && slot < t.slots.Count() && t.slots[slot], "GuildCli: no invitation in that slot");
    FreeSlot(t, slot);
    CliBroadcast(GUILD_UI_INVITATION_GONE, slot);
}

// Freeing a slot moves no other invitation, so walking forward misses none. Each removal is
// announced.
void GuildCliInvitationRemoveKind(u32 kind) {
    GuildCliInvitations& t = Invitations();
    for (u32 slot = 1; slot < t.slots.Count(); ++slot)
        if (t.slots[slot] && t.slots[slot]->kind == kind) GuildCliInvitationRemove(slot);
}

// The silent counterpart of GuildCliInvitationRemoveKind: slots are freed without a broadcast.
void GuildCliInvitationDropKind(u32 kind) {
    GuildCliInvitations& t = Invitations();
    for (u32 slot = 1; slot < t.slots.Count(); ++slot)
        if (t.slots[slot] && t.slots[slot]->kind == kind) FreeSlot(t, slot);
    if (kind < INVITATION_KINDS) t.counts[kind] = 0;
}

void GuildCliInvitationEmpty() {
    StartInvitations(Invitations());
}

const GuildInvitation* GuildCliGetInvitation(u32 slot) {
    const GuildCliInvitations& t = Invitations();
    // Slot 0 and freed slots hold null, so they give the same answer as a slot past the table.
    return slot < t.slots.Count() ? t.slots[slot] : nullptr;
}

const u8* GuildCliGetInvitationKey(u32 slot) {
    const GuildInvitation* inv = GuildCliGetInvitation(slot);
    return inv ? inv->key : nullptr;
}

u32 GuildCliGetInvitationCount(u32 kind) {
    return kind < INVITATION_KINDS ? Invitations().counts[kind] : 0;
}

// Start with a cursor of 0. The cursor already points past the returned slot, so the caller may
// remove that invitation before asking again.
const GuildInvitation* GuildCliNextInvitation(u32* cursor) {
    const GuildCliInvitations& t = Invitations();
    for (u32 slot = *cursor; slot < t.slots.Count(); ++slot) {
        if (t.slots[slot]) {
            *cursor = slot + 1;
            return t.slots[slot];
        }
    }
    *cursor = t.slots.Count();
    return nullptr;
}

// ---- Event log ----------------------------------------------------------------------------------

const GuildEvent* GuildCliEventAdd(u32 value, const char16_t* text) {
    Array<GuildEvent*>& events = GuildCliGetContext()->events;
    auto* e = static_cast<GuildEvent*>(MemAlloc(sizeof(GuildEvent), MEM_FLAG_ZERO, "GuildEvent", 1));
    e->value = value;
    StrCopy(e->text, text, 64);
    // Taken before the push, so it equals the event's index in the log and GuildCliGetEvent finds
    // it by that number.
    e->position = events.Count();
    events.Push(e);
    return e;
}

void GuildCliEventsEmpty() {
    Array<GuildEvent*>& events = GuildCliGetContext()->events;
    for (GuildEvent* e : events) MemFree(e);
    events.SetCount(0);
}

const GuildEvent* GuildCliGetEvent(u32 position) {
    const Array<GuildEvent*>& events = GuildCliGetContext()->events;
    return position < events.Count() ? events[position] : nullptr;
}

// ---- Location holders ---------------------------------------------------------------------------

void GuildCliLocationHolderAdd(u32 location, u32 value, u32 category, u32 amount, const char16_t* name,
                               const char16_t* tag, const GuildCape& cape) {
    GuildCliLocationHolders& l = GuildCliGetContext()->locationHolders;
    // The first holder after a completed list clears the old one, so the old list stays readable
    // until new data arrives.
    if (l.complete) {
        l.holders.SetCount(0);
        std::memset(l.counts, 0, sizeof l.counts);
        l.complete = false;
    }
    GuildLocationHolder& h = l.holders.Add();
    h.value = value;
    h.category = category;
    h.amount = amount;
    StrCopy(h.name, name, 32);
    StrCopy(h.tag, tag, 5);
    h.cape = cape;
    h.location = location;
    // Holders of other categories are kept in the list but not counted.
    if (category < HOLDER_CATEGORIES) ++l.counts[category];
}

void GuildCliLocationHoldersComplete(u32 amount, u32 value) {
    GuildCliLocationHolders& l = GuildCliGetContext()->locationHolders;
    l.amount = amount;
    l.value8 = value;
    l.complete = true;
    // Stable: holders of one location keep their arrival order, and the search finds the first.
    std::stable_sort(l.holders.begin(), l.holders.end(),
                     [](const GuildLocationHolder& a, const GuildLocationHolder& b) { return a.location < b.location; });
}

// Relies on the order made by GuildCliLocationHoldersComplete. With locations 3, 5, 5, 9 a search
// for 5 stops at the first 5; a search for 6 stops at 9, which differs, so the result is null.
const GuildLocationHolder* GuildCliFindLocationHolder(u32 location) {
    const GuildCliLocationHolders& l = GuildCliGetContext()->locationHolders;
    const GuildLocationHolder* it =
        std::lower_bound(l.holders.begin(), l.holders.end(), location,
                         [](const GuildLocationHolder& h, u32 loc) { return h.location < loc; });
    return it != l.holders.end() && it->location == location ? it : nullptr;
}

u32 GuildCliGetLocationHoldersValue() {
    return GuildCliGetContext()->locationHolders.value8;
}

// ---- Teardown -----------------------------------------------------------------------------------

void GuildListsFree(GuildCliContext* c) {
    GuildCliInvitations& t = c->invitations;
    for (GuildInvitation* inv : t.slots) MemFree(inv);
    t.slots.Free();
    t.freeSlots.Free();
    for (GuildEvent* e : c->events) MemFree(e);
    c->events.Free();
    c->locationHolders.holders.Free();
}
