// The local store's file: a profile with one section "Prefs" in the data archive under file id 3,
// one key per local preference. The user may edit it, so every value read goes through the same
// setting paths (and range procedures) as any other change.
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Os/PrInternal.h"

namespace {

// Moves the local preferences between g_pr and a profile stored under one file id. Loading walks
// the flag, choice, number and string tables and offers the value already in g_pr as the fallback
// for each key, so the defaults must be applied before it runs. Saving walks the same tables into
// a new profile and writes it out. Both directions take section and key names from the same
// constants and descriptors, so a renamed key loses its saved value.
constexpr u32 LOCAL_FILE_ID = 3;
constexpr const char16_t* SECTION = u"Prefs";

bool IsLocal(u32 store, const char16_t* name) { return store == PR_STORE_LOCAL && name; }

}  // namespace

void PrLoadLocalFile() {
    HProfile profile = ProfileCreate();
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(LOCAL_FILE_ID, name);
    // A file that cannot be loaded leaves g_pr as it was, with the defaults in force.
    if (!ProfileLoad(profile, name)) {
        HandleClose(profile);
        return;
    }
    for (u32 id = 0; id < PR_FLAG_COUNT; ++id) {
        const PrFlagDesc& d = g_prFlagDesc[id];
        if (!IsLocal(d.store, d.name)) continue;
        const u32 value = ProfileGetUnsigned(profile, SECTION, d.name, static_cast<u32>(g_pr.flags[id]));
        // Passing false keeps a value just read from scheduling a save of the same file.
        PrApplyFlag(id, static_cast<i32>(value), false);
    }
    for (u32 id = 0; id < PR_CHOICE_COUNT; ++id) {
        const PrChoiceDesc& d = g_prChoiceDesc[id];
        if (!IsLocal(d.store, d.name)) continue;
        // An index beyond the list becomes index 0 in PrSetChoiceIndex.
        PrSetChoiceIndex(id, ProfileGetUnsigned(profile, SECTION, d.name, g_pr.choices[id]), false);
    }
    for (u32 id = 0; id < PR_NUMBER_COUNT; ++id) {
        const PrNumberDesc& d = g_prNumberDesc[id];
        if (!IsLocal(d.store, d.name)) continue;
        PrApplyNumber(id, ProfileGetUnsigned(profile, SECTION, d.name, g_pr.numbers[id]), false);
    }
    for (u32 id = 0; id < PR_STRING_COUNT; ++id) {
        const PrStringDesc& d = g_prStringDesc[id];
        if (!IsLocal(d.store, d.name)) continue;
        PrApplyString(id, ProfileGetString(profile, SECTION, d.name, g_pr.strings[id]), false);
    }
    HandleClose(profile);
}

void PrSaveLocalFile() {
    HProfile profile = ProfileCreate();
    for (u32 id = 0; id < PR_FLAG_COUNT; ++id) {
        const PrFlagDesc& d = g_prFlagDesc[id];
        // Any nonzero flag is written as 1, so a flag holding 4 reads back as 1.
        if (IsLocal(d.store, d.name)) ProfileSetUnsigned(profile, SECTION, d.name, g_pr.flags[id] != 0 ? 1 : 0);
    }
    for (u32 id = 0; id < PR_CHOICE_COUNT; ++id) {
        const PrChoiceDesc& d = g_prChoiceDesc[id];
        // The stored index is written, not the option value, so reordering a choice's list changes
        // what saved files mean.
        if (IsLocal(d.store, d.name)) ProfileSetUnsigned(profile, SECTION, d.name, g_pr.choices[id]);
    }
    for (u32 id = 0; id < PR_NUMBER_COUNT; ++id) {
        const PrNumberDesc& d = g_prNumberDesc[id];
        if (IsLocal(d.store, d.name)) ProfileSetUnsigned(profile, SECTION, d.name, g_pr.numbers[id]);
    }
    for (u32 id = 0; id < PR_STRING_COUNT; ++id) {
        const PrStringDesc& d = g_prStringDesc[id];
        if (IsLocal(d.store, d.name)) ProfileSetString(profile, SECTION, d.name, g_pr.strings[id]);
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(LOCAL_FILE_ID, name);
    if (!ProfileSave(profile, name)) LogPrintA(2, "Failed to write preferences file to archive.");
    HandleClose(profile);
}
