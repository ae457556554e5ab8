// The account context of slot 10 and the template store inside it.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Client/Acct/AcctCliApi.h"

// ---- Template store ------------------------------------------------------------------------------
// What folder and template records share: the hash node, the id and the owned relative path.
struct AcctCliTemplateRecord {
    HashNode node;
    u32 id;
    char16_t* path;
};

struct AcctCliTemplateFolder {
    AcctCliTemplateRecord head;
    u32 kind;
};

struct AcctCliTemplateEntry {
    AcctCliTemplateRecord head;
    u32 location;
    u32 kind;
    // Filled when its first word is not 0: a valid skill template always has a primary profession,
    // an empty equipment template never fills it.
    union {
        AcctSkillTemplate skills;
        AcctEquipmentTemplate equipment;
        u32 words[50];
    } cache;
};

// Ids index the arrays; element 0 is always null, freed ids are used again last in, first out.
template <class T>
struct AcctCliIdTable {
    Array<T*> records{64};
    Array<u32> freeIds{64};
    HashTable hash;
};

struct AcctCliTemplateStore {
    u32 state[2];  // per kind: 0 not loaded, 1 loading, 2 loaded
    AcctCliIdTable<AcctCliTemplateFolder> folders;
    AcctCliIdTable<AcctCliTemplateEntry> templates;
};

void AcctCliTemplateStoreInit(AcctCliTemplateStore* store);
// Removes every record (template removals announced); both kinds are unloaded.
void AcctCliTemplateStoreClear(AcctCliTemplateStore* store);

// ---- Account ---------------------------------------------------------------------------------------
struct AcctCliFeature {
    u32 feature;
    u32 total;
    u32 used;
};

struct AcctCliTimer {
    u32 timer;
    u32 firstDuration;
    u32 firstEnd;   // seconds since 2001-01-01
    u32 secondEnd;
    u32 warned;     // bit i: threshold i passed or announced
};

struct AcctCliPvpUnlock {
    u32 upgrade;
    u32 first;  // index into the value array
    u32 count;
};

struct AcctCliUnlocks {
    BitArray heroes{64};
    Array<u32> pvpValues{64};
    Array<AcctCliPvpUnlock> pvpIndex{21};
    BitArray pvpBits{64};
    Array<u32> stagedValues{64};
    Array<AcctCliPvpUnlock> stagedIndex{21};
    BitArray stagedBits{64};
    BitArray skills{64};
    u32 flags = 0;  // bit 0: a full PvP list was committed
};

struct AcctCliContext {
    Array<AcctCliFeature> features{21};  // sorted by id
    Array<AcctCliTimer> timers{12};      // arrival order; the first is active
    AcctCliTemplateStore store;
    AcctCliUnlocks unlocks;
};

AcctCliContext* AcctCliGetContext();
const AcctServices* AcctGetServices();
void AcctBroadcast(u32 code, uptr value);
