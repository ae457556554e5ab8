/*
 * Keeps one display order of the languages, system language first, and answers the rules for name
 * texts and second languages. The order lives in s_ordered, which GetOrdered builds once from the
 * user's locale before handing it out. LangSetSystemLanguage rebuilds it in place without a lock,
 * so no other thread may be reading it then.
 */
#include "Text/LangApi.h"

#include <mutex>

#include "Base/rtl/EdError.h"
#include "Os/OsSystem.h"

namespace {

constexpr u32 SUPPORTED[LANG_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};

struct Ordered {
    u32 system = 0;
    u32 languages[LANG_COUNT] = {};
    u32 names[LANG_COUNT] = {};
};

Ordered s_ordered;
std::once_flag s_orderedOnce;

void Build(u32 system) {
    bool listed = false;
    for (u32 lang : SUPPORTED) listed |= lang == system;
    const u32 first = listed ? system : SUPPORTED[0];
    // Kept even when unlisted, so LangGetSystemLanguage can return a value that is not in the
    // order.
    s_ordered.system = system;
    u32 n = 0;
    s_ordered.languages[n++] = first;
    // The rest keep the order of SUPPORTED: system 3 gives 3, 0, 1, 2, 4 and so on.
    for (u32 lang : SUPPORTED)
        if (lang != first) s_ordered.languages[n++] = lang;
    for (u32 i = 0; i < LANG_COUNT; ++i) s_ordered.names[i] = LangGetNameText(s_ordered.languages[i]);
}

const Ordered& GetOrdered() {
    std::call_once(s_orderedOnce, [] {
        const i32 system = OsGetUserLanguage();
        // A negative answer becomes 0 instead of wrapping to a huge unlisted value.
        Build(system < 0 ? 0 : static_cast<u32>(system));
    });
    return s_ordered;
}

}  // namespace

u32 LangGetCount() {
    return LANG_COUNT;
}

u32 LangGetOrdered(u32 position) {
    ASSERT(position < LANG_COUNT);
    return GetOrdered().languages[position];
}

u32 LangGetOrderedNameText(u32 position) {
    ASSERT(position < LANG_COUNT);
    return GetOrdered().names[position];
}

u32 LangGetNameText(u32 language) {
    if (language <= 7) return 2563 + language;
    switch (language) {
        case 8:
            return 57795;
        case 9:
            return 44179;
        case 10:
            return 58781;
        case 17:
            return 2572;
        default:
            return LANG_NO_TEXT;
    }
}

u32 LangGetAltNameText(u32 language) {
    if (language <= 9) return 57796 + language;
    if (language == 10) return 58782;
    if (language == 17) return 57806;
    return LANG_NO_TEXT;
}

bool LangIsPrimaryAllowed(u32 language) {
    return language != 7;
}

bool LangIsSecondaryAllowed(u32 language) {
    return language <= 5 || language == 7;
}

u32 LangChooseSecondary(u32 language) {
    if (LangIsSecondaryAllowed(language)) return language;
    const u32 system = GetOrdered().system;
    // Asking for 6 gives 3 when the system language is 3, but 0 when it is 8, which is refused as
    // well.
    return LangIsSecondaryAllowed(system) ? system : 0;
}

u32 LangGetSystemLanguage() {
    return GetOrdered().system;
}

void LangSetSystemLanguage(u32 language) {
    GetOrdered();  // the first use must not overwrite this afterwards
    Build(language);
}
