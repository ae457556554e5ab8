// The person context's table. A plain list: it holds the few people heard of since the last reset.
#include "Game/GmPerson.h"

#include <string>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"

namespace {

// Kind and name together are the key; the two further names stay empty until they are set.
struct GmPersonEntry {
    u32 kind;
    std::u16string name;
    std::u16string second;
    std::u16string third;
};

// Adding an entry can move the others, so a pointer or reference from the functions below holds
// only until the next addition or clearing.
std::vector<GmPersonEntry> s_people;
u32 s_steps = 0;

GmPersonEntry* GmPersonFind(u32 kind, const char16_t* name) {
    for (GmPersonEntry& e : s_people)
        if (e.kind == kind && StrCmpI(e.name.c_str(), name) == 0) return &e;
    return nullptr;
}

// Finds or adds the entry. `text` is only checked here; the callers store it.
GmPersonEntry& GmPersonMake(u32 kind, const char16_t* text, const char16_t* name) {
    ASSERT_MSG(kind < GM_PERSON_KINDS, "GmPerson: kind above 1");
    ASSERT_MSG(text && name, "GmPerson: null text or name");
    if (GmPersonEntry* e = GmPersonFind(kind, name)) return *e;
    s_people.push_back({kind, name, {}, {}});
    return s_people.back();
}

}  // namespace

// A second call for the same person replaces the text.
void GmPersonSetSecondName(u32 kind, const char16_t* text, const char16_t* name) {
    GmPersonMake(kind, text, name).second = text;
}

void GmPersonSetThirdName(u32 kind, const char16_t* text, const char16_t* name) {
    GmPersonMake(kind, text, name).third = text;
}

void GmPersonStep() { ++s_steps; }

// Leaves the step count running and the list's memory in place; GmPersonDestroy also asks for that
// memory to be released.
void GmPersonReset() { s_people.clear(); }

void GmPersonDestroy() {
    s_people.clear();
    s_people.shrink_to_fit();
}

// Null means no such person, an empty string a person without this name. The text belongs to the
// entry.
const char16_t* GmPersonSecondNameForTest(u32 kind, const char16_t* name) {
    const GmPersonEntry* e = GmPersonFind(kind, name);
    return e ? e->second.c_str() : nullptr;
}
const char16_t* GmPersonThirdNameForTest(u32 kind, const char16_t* name) {
    const GmPersonEntry* e = GmPersonFind(kind, name);
    return e ? e->third.c_str() : nullptr;
}
u32 GmPersonCountForTest() { return static_cast<u32>(s_people.size()); }
u32 GmPersonStepCountForTest() { return s_steps; }
