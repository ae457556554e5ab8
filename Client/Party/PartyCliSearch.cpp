// The party search: adverts of the current map, the application links of the own advert, the
// search messages and requests.
#include <cstring>

#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Party/PartyCliInternal.h"

namespace {

PartyCliSearch& Search() {
    return PartyCliGetContext()->search;
}

// The table is indexed by advert id and has gaps, so an id past its end and an empty slot both
// come back as null.
PartySearchAdvert* Advert(const PartyCliSearch& s, u32 id) {
    return id < s.adverts.Count() ? s.adverts[id] : nullptr;
}

struct Post174 {
    u32 code;
    u32 category;
    char16_t text[32];
    u32 advertId;
};
// 4 + 4 + 32 * 2 + 4 = 76, so advertId follows the text without padding.
static_assert(sizeof(Post174) == 76);

}  // namespace

// ---- Bit sets ----------------------------------------------------------------------------------------

void PartyBitSet(Array<u32>* set, u32 n) {
    // Grows just far enough, and the new words must be zero or unrelated ids would appear as
    // members. Id 70 needs word 70 / 32 = 2, so the set becomes 3 words long and bit 6 is set.
    if (set->Count() <= n / 32) set->SetCount(n / 32 + 1, true);
    (*set)[n / 32] |= 1u << (n % 32);
}

void PartyBitClear(Array<u32>* set, u32 n) {
    if (n / 32 >= set->Count()) return;
    (*set)[n / 32] &= ~(1u << (n % 32));
    // Trailing zero words are dropped, so a set without members has Count() 0. Clearing 70 as the
    // only member shrinks the set from 3 words to none.
    u32 count = set->Count();
    while (count && (*set)[count - 1] == 0) --count;
    set->Truncate(count);
}

bool PartyBitTest(const Array<u32>& set, u32 n) {
    // The range check must come first: ids past the end are simply not members, since the set is
    // only as long as its highest one needs.
    return n / 32 < set.Count() && (set[n / 32] >> (n % 32)) & 1;
}

// ---- Life ----------------------------------------------------------------------------------------------

void PartySearchFreeAdverts(PartyCliSearch* s) {
    for (PartySearchAdvert* a : s->adverts) MemFree(a);
    s->adverts.Clear();
}

// The adverts are freed before the array that holds their pointers.
void PartySearchDestroy(PartyCliSearch* s) {
    PartySearchFreeAdverts(s);
    s->adverts.Free();
    s->appliedTo.Free();
    s->applicants.Free();
}

// ---- Messages ----------------------------------------------------------------------------------------

i32 PartySearchOn476(const MsgRecvEntry*, void*, const void* m) {
    PartyCliSearch& s = Search();
    s.ownAdvertId = PartyWord(m, 1);
    // Both sets describe links to the own advert, so they lose their meaning as soon as its id
    // changes.
    s.appliedTo.Clear();
    s.applicants.Clear();
    CliBroadcast(PARTY_UI_OWN_ADVERT, s.ownAdvertId);
    return 1;
}

i32 PartySearchOn475(const MsgRecvEntry*, void*, const void* m) {
    PartyCliSearch& s = Search();
    const u32 id = PartyWord(m, 1);  // 16 bits on the wire: the table stays bounded
    // Growing leaves null slots in between, and null is what the added test below reads. The slot
    // reference is taken only afterwards, because growing may move the storage.
    if (s.adverts.Count() <= id) s.adverts.SetCount(id + 1, true);
    PartySearchAdvert*& slot = s.adverts[id];
    const bool added = slot == nullptr;
    if (added)
        slot = static_cast<PartySearchAdvert*>(
            MemAlloc(sizeof(PartySearchAdvert), MEM_FLAG_ZERO, "PyCliSearch", 134));
    PartySearchAdvert* a = slot;
    a->advertId = id;
    a->district = PartyWord(m, 2);
    a->districtLanguage = PartyWord(m, 3);
    a->partySize = PartyWord(m, 4);
    a->secondCount = PartyWord(m, 5);
    a->category = PartyWord(m, 6);
    a->secondValue = PartyWord(m, 7);
    // Texts lie in place in 32-bit words: 32 characters fill 16 words, so the text at word 8 is
    // followed by the name at 24, and its 20 characters end before word 34.
    StrCopy(a->text, PartyText(m, 8), 32);
    StrCopy(a->characterName, PartyText(m, 24), 20);
    a->primaryProfession = PartyWord(m, 34);
    a->secondaryProfession = PartyWord(m, 35);
    a->level = PartyWord(m, 36);
    a->orderValue = PartyWord(m, 37);
    // Told only after every field is filled. An advert sent again keeps its record and is reported
    // as a change with mask 0.
    if (added)
        CliBroadcast(PARTY_UI_ADVERT_ADDED, PartyUiAdvert{a});
    else
        CliBroadcast(PARTY_UI_ADVERT_CHANGED, PartyUiAdvertChange{a, 0});
    return 1;
}

i32 PartySearchOn477(const MsgRecvEntry*, void*, const void* m) {
    PartyCliSearch& s = Search();
    const u32 id = PartyWord(m, 1);
    if (id >= s.adverts.Count()) return CliRefuse(477, "advert beyond the table");
    if (!s.adverts[id]) return CliRefuse(477, "advert slot empty");
    // A link must not outlive its advert, or the id, when used again, would start out linked. Its
    // end is broadcast before the removal.
    if (PartyBitTest(s.applicants, id) || PartyBitTest(s.appliedTo, id)) {
        PartyBitClear(&s.applicants, id);
        PartyBitClear(&s.appliedTo, id);
        CliBroadcast(PARTY_UI_APPLICATION_GONE, id);
    }
    MemFree(s.adverts[id]);
    // The slot is emptied before the broadcast, so a listener that looks the id up gets null and
    // not freed memory.
    s.adverts[id] = nullptr;
    CliBroadcast(PARTY_UI_ADVERT_REMOVED, id);
    return 1;
}

i32 PartySearchOn478(const MsgRecvEntry*, void*, const void* m) {
    PartyCliSearch& s = Search();
    const u32 id = PartyWord(m, 1);
    if (id >= s.adverts.Count()) return CliRefuse(478, "advert beyond the table");
    PartySearchAdvert* a = s.adverts[id];
    // An id inside the table without an advert is passed over quietly, whereas one beyond the
    // table refuses the message.
    if (!a) return 1;
    a->partySize = PartyWord(m, 2);
    a->secondCount = PartyWord(m, 3);
    CliBroadcast(PARTY_UI_ADVERT_CHANGED, PartyUiAdvertChange{a, 1});
    return 1;
}

i32 PartySearchOn480(const MsgRecvEntry*, void*, const void* m) {
    PartyCliSearch& s = Search();
    const u32 id = PartyWord(m, 1);
    if (id >= s.adverts.Count()) return CliRefuse(480, "advert beyond the table");
    PartySearchAdvert* a = s.adverts[id];
    if (!a) return 1;
    // The mask gathers what really changed: 4 for category and 2 for secondValue, so both together
    // give 6. Equal values cause no broadcast.
    u32 mask = 0;
    if (a->category != PartyWord(m, 2)) {
        a->category = PartyWord(m, 2);
        mask |= 4;
    }
    if (a->secondValue != PartyWord(m, 3)) {
        a->secondValue = PartyWord(m, 3);
        mask |= 2;
    }
    if (mask) CliBroadcast(PARTY_UI_ADVERT_CHANGED, PartyUiAdvertChange{a, mask});
    return 1;
}

i32 PartySearchOn473(const MsgRecvEntry*, void*, const void* m) {
    PartyCliSearch& s = Search();
    const u32 a = PartyWord(m, 1);
    const u32 b = PartyWord(m, 2);
    // Links are kept only between adverts the table knows. The first id is the applying side, so
    // the own advert in first place fills appliedTo and in second place fills applicants.
    if (!Advert(s, a) || !Advert(s, b)) return 1;
    if (a == s.ownAdvertId) {
        PartyBitSet(&s.appliedTo, b);
        CliBroadcast(PARTY_UI_APPLIED, b);
    } else if (b == s.ownAdvertId) {
        PartyBitSet(&s.applicants, a);
        CliBroadcast(PARTY_UI_APPLICANT_ADDED, a);
    }
    return 1;
}

i32 PartySearchOn474(const MsgRecvEntry*, void*, const void* m) {
    PartyCliSearch& s = Search();
    const u32 a = PartyWord(m, 1);
    const u32 b = PartyWord(m, 2);
    if (!Advert(s, a) || !Advert(s, b)) return 1;
    // Stays 0 when neither side is the own advert, and the broadcast goes out even then.
    u32 payload = 0;
    if (a == s.ownAdvertId) {
        PartyBitClear(&s.appliedTo, b);
        payload = b;
    } else if (b == s.ownAdvertId) {
        PartyBitClear(&s.applicants, a);
        payload = a;
    }
    CliBroadcast(PARTY_UI_APPLICATION_GONE, payload);
    return 1;
}

// ---- Requests ----------------------------------------------------------------------------------------

void PartyCliPostAdvert(u32 category, const char16_t* text, u32 advertId) {
    PartyCliContext* c = PartyCliGetContext();
    // An id the table does not know is sent as 0 instead of stopping the request. Only a missing
    // leader flag stops it, and silently.
    if (!Advert(c->search, advertId)) advertId = 0;
    if (!(c->state.partyFlags & PARTY_FLAG_LEADER)) return;
    Post174 msg{174, category, {}, advertId};
    StrCopy(msg.text, text ? text : u"", 32);
    PartySend(msg);
}

void PartyCliRemoveAdvert() {
    const u32 code = 175;
    if (PartyCliGetContext()->state.partyFlags & PARTY_FLAG_LEADER) PartySend(code, &code, sizeof code);
}

void PartyCliApplyToAdvert(u32 advertId) {
    if (Advert(Search(), advertId)) PartySend(PartyRequestOne{176, advertId});
}

void PartyCliWithdrawApplication(u32 advertId) {
    if (Advert(Search(), advertId)) PartySend(PartyRequestOne{177, advertId});
}

void PartyCliSetAdvertCategory(u32 category) {
    // Depends on having an own advert, not on the leader flag; id 0 stands for none.
    if (Search().ownAdvertId != 0) PartySend(PartyRequestOne{178, category});
}

// ---- Queries ---------------------------------------------------------------------------------------

const PartySearchAdvert* PartyCliGetSearchEntry(u32 advertId) {
    return Advert(Search(), advertId);
}

// Walks the table like PartyCliNextBattle: start at 0 and repeat until null. Only empty slots are
// skipped.
const PartySearchAdvert* PartyCliNextSearchEntry(u32* cursor) {
    const PartyCliSearch& s = Search();
    for (u32 i = *cursor; i < s.adverts.Count(); ++i) {
        if (!s.adverts[i]) continue;
        *cursor = i + 1;
        return s.adverts[i];
    }
    *cursor = s.adverts.Count();
    return nullptr;
}

u32 PartyCliGetOwnAdvertId() {
    return Search().ownAdvertId;
}

// Answers from the link set alone, so it can still say 1 for an advert that has left the table,
// until message 476 clears the links.
u32 PartyCliSearchIsApplicant(u32 advertId) {
    return PartyBitTest(Search().applicants, advertId) ? 1 : 0;
}

u32 PartyCliSearchHasApplied(u32 advertId) {
    return PartyBitTest(Search().appliedTo, advertId) ? 1 : 0;
}
