// The own guild's roster: members by slot, hashed by name, counted per category, and the staged
// update that message 299 applies to one member.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliInternal.h"

namespace {

// Categories 0 to 5 have a counter in the roster.
constexpr u32 CATEGORIES = 6;

GuildCliRoster& Roster() {
    return GuildCliGetContext()->members;
}

// A delta of -1 becomes 0xFFFFFFFF and the unsigned sum wraps, so 3 turns into 2. Categories of 6
// and above are skipped when adding and removing alike, which keeps the counters balanced.
void Count(GuildCliRoster& r, u32 category, int delta) {
    if (category < CATEGORIES) r.counts[category] += u32(delta);
}

// The cast works only while m is the first member of GuildMemberRec and the pointer refers to such
// a record.
GuildMemberRec* RecOf(const GuildMember* m) {
    return reinterpret_cast<GuildMemberRec*>(const_cast<GuildMember*>(m));
}

// The hash only narrows the search; the string comparison decides between different names that
// share one.
GuildMemberRec* Find(const GuildCliRoster& r, const char16_t* name) {
    return HashFind<GuildMemberRec>(&r.byName, StrHash(name),
                                    [name](const GuildMemberRec* r) { return StrCmp(r->m.name, name) == 0; });
}

// The record was built by placement new in MemAlloc memory, so the destructor is called by hand
// before MemFree. It must be out of the hash table by then.
void Destroy(GuildMemberRec* m) {
    m->~GuildMemberRec();
    MemFree(m);
}

// Leaves the slot entries pointing at freed records and sends no broadcast. The caller has to drop
// or reset the array right afterwards.
void FreeAll(GuildCliRoster& r) {
    for (GuildMemberRec* m : r.slots) {
        if (!m) continue;
        HashRemove(&r.byName, m);
        Destroy(m);
    }
}

}  // namespace

// The array starts with one entry so that slot 0 stays empty: GuildCliMemberRemove asserts that a
// member's slot is not 0.
void GuildRosterInit(GuildCliRoster* r) {
    HashConstruct(&r->byName);
    HashInitialize(&r->byName, HASH_NODE_OFFSET(GuildMemberRec, node), 8);
    r->slots.SetCount(1, true);
}

// The records leave the hash table one by one, so it has to outlive FreeAll.
void GuildRosterFree(GuildCliRoster* r) {
    FreeAll(*r);
    HashDestroy(&r->byName);
    r->slots.Free();
    r->freeSlots.Free();
}

// Adding a name already listed replaces that member: the old record is removed with its own
// broadcast and its slot is released before the new one takes a slot. The roster owns the returned
// record, and the pointer holds until that member is removed or the roster emptied.
const GuildMember* GuildCliMemberAdd(const char16_t* name, const char16_t* displayName, const char16_t* relatedName,
                                     const char16_t* note, u32 awayTime, u32 awayStamp, u32 memberTime, u32 status,
                                     u32 category) {
    GuildCliRoster& r = Roster();
    // The listed name is the kept one: look it up as it will be stored.
    char16_t kept[20];
    // A name too long for 20 units is stored shortened. Searching for the uncut name would miss
    // the stored one and leave two members with the same kept name.
    StrCopy(kept, name, 20);
    if (GuildMemberRec* old = Find(r, kept)) GuildCliMemberRemove(&old->m);
    auto* rec = ::new (MemAlloc(sizeof(GuildMemberRec), MEM_FLAG_ZERO, "GuildMember", 1)) GuildMemberRec();
    GuildMember* m = &rec->m;
    StrCopy(m->name, kept, 20);
    StrCopy(m->displayName, displayName, 20);
    StrCopy(m->relatedName, relatedName, 20);
    StrCopy(m->note, note, 64);
    m->awayTime = awayTime;
    m->awayStamp = awayStamp;
    m->memberTime = memberTime;
    m->category = category;
    m->status = status;
    m->slot = GuildTakeSlot(r.freeSlots, r.slots.Count());
    // The array grows only if the slot lies past its end: with a count of 1 and slot 1, it grows
    // to 2. A reused slot fits already.
    if (r.slots.Count() <= m->slot) r.slots.SetCount(m->slot + 1, true);
    r.slots[m->slot] = rec;
    HashAdd(&r.byName, rec, StrHash(m->name));
    ++r.total;
    Count(r, category, 1);
    // Sent last, so a listener that looks the member up finds it in its slot, in the hash and in
    // the counts.
    CliBroadcast(GUILD_UI_MEMBER, m->name);
    return m;
}

const GuildMember* GuildCliMemberFind(const char16_t* name) {
    GuildMemberRec* rec = Find(Roster(), name);
    return rec ? &rec->m : nullptr;
}

// Frees the record, so the caller's pointer is invalid afterwards. The assertion catches a pointer
// that is not the one held in its slot.
void GuildCliMemberRemove(const GuildMember* member) {
    GuildCliRoster& r = Roster();
    const u32 slot = member->slot;
    ASSERT_MSG(slot != 0 && slot < r.slots.Count() && r.slots[slot] == RecOf(member),
               "GuildCli: member not in the roster");
    GuildMemberRec* rec = r.slots[slot];
    r.freeSlots.Push(slot);
    --r.total;
    Count(r, rec->m.category, -1);
    r.slots[slot] = nullptr;
    HashRemove(&r.byName, rec);
    Destroy(rec);
    // The record is gone by now, so the broadcast carries the slot number saved at the start.
    CliBroadcast(GUILD_UI_MEMBER_GONE, slot);
}

// Empties the roster without a broadcast per member. The free list is cleared as well, because the
// slots it names no longer exist once the array is back to one entry.
void GuildCliMembersEmpty() {
    GuildCliRoster& r = Roster();
    FreeAll(r);
    r.slots.SetCount(1, true);
    r.slots[0] = nullptr;
    r.freeSlots.SetCount(0);
    r.total = 0;
    std::memset(r.counts, 0, sizeof r.counts);
}

const GuildMember* GuildCliGetMember(u32 slot) {
    const GuildCliRoster& r = Roster();
    return slot < r.slots.Count() && r.slots[slot] ? &r.slots[slot]->m : nullptr;
}

// Start with a cursor of 0 and call until null. With members in slots 1 and 3, the calls return
// slot 1 and leave the cursor at 2, then slot 3 and 4, then null. Removing the returned member
// during the walk is fine, since removal empties its slot without shifting the others.
const GuildMember* GuildCliNextMember(u32* cursor) {
    const GuildCliRoster& r = Roster();
    for (u32 slot = *cursor; slot < r.slots.Count(); ++slot) {
        if (r.slots[slot]) {
            *cursor = slot + 1;
            return &r.slots[slot]->m;
        }
    }
    *cursor = r.slots.Count();
    return nullptr;
}

u32 GuildCliGetMemberCount345() {
    const GuildCliRoster& r = Roster();
    return r.counts[3] + r.counts[4] + r.counts[5];
}

// ---- Staged update ------------------------------------------------------------------------------

GuildStagedMember* GuildStaged(GuildCliContext* c) {
    // Allocated on first use and zeroed, so no update flag is set until a caller sets one.
    if (!c->pendingMember)
        c->pendingMember =
            static_cast<GuildStagedMember*>(MemAlloc(sizeof(GuildStagedMember), MEM_FLAG_ZERO, "GuildStagedMember", 1));
    return c->pendingMember;
}

void GuildStagedFree(GuildCliContext* c) {
    MemFree(c->pendingMember);
    c->pendingMember = nullptr;
}

// Returns 0 for an unknown name, -1 if nothing is staged and 1 once applied. Only the last case
// frees the staged data; with an unknown name it stays for a later call.
int GuildApplyStaged(const char16_t* name) {
    GuildCliContext* c = GuildCliGetContext();
    GuildMemberRec* rec = Find(c->members, name);
    if (!rec) return 0;
    GuildMember* m = &rec->m;
    const GuildStagedMember* s = c->pendingMember;
    if (!s) return -1;
    // Takes the away stamp and status before they are overwritten, so listeners get the previous
    // values while the record already holds the new ones.
    const GuildUiMemberUpdate update{m->name, m->awayStamp, m->status};
    if (s->flags & GUILD_STAGED_DISPLAY_NAME) StrCopy(m->displayName, s->displayName, 20);
    if (s->flags & GUILD_STAGED_NOTE) StrCopy(m->note, s->note, 64);
    if (s->flags & GUILD_STAGED_AWAY) {
        m->awayTime = s->awayTime;
        // The stamp is the local time at which the update is applied, not a staged value.
        m->awayStamp = TimeGetMs();
        m->status = s->status;
    }
    if (s->flags & GUILD_STAGED_CATEGORY) {
        // The counts follow the member, so a later removal uncounts the category it is in.
        Count(c->members, m->category, -1);
        m->category = s->category;
        Count(c->members, m->category, 1);
    }
    CliBroadcast(GUILD_UI_MEMBER_UPDATE, update);
    GuildStagedFree(c);
    return 1;
}
