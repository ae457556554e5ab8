// The interface and audio languages: the rules that allow one per screen, account and installation,
// the chosen and temporary language of each slot, and what a change tells the other modules.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Download/DnFront.h"
#include "Net/Session/GcApi.h"
#include "Os/InInstall.h"
#include "Os/OsUrl.h"
#include "Os/PrApi.h"
#include "Text/ConstText.h"
#include "Text/LangApi.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {

constexpr i32 UNSET = -1;

// Preferences.
constexpr u32 PREF_LANGUAGE = 10;
constexpr u32 PREF_LANGUAGE_AUDIO = 11;
constexpr u32 PREF_AUDIO_MATCHES_TEXT = 19;

// Screens as the Game frame numbers them.
constexpr u32 SCREEN_LOGIN = 1;
constexpr u32 SCREEN_STORE = 6;
constexpr u32 SCREEN_NONE = 10;

// Languages the rules name.
constexpr u32 LANGUAGE_ENGLISH = 0;
constexpr u32 LANGUAGE_STORE_HIDES = 6;         // the store has no pages in it
constexpr u32 LANGUAGE_SEPARATE_TERRITORY = 7;  // spoken only where territories 5 and 6 are served
constexpr u32 LANGUAGE_LAST_DISTRICT = 10;      // 0..10 have districts, web pages and servers' texts
constexpr u32 LANGUAGE_EXTRA = 17;              // the one language with string files beyond 10

// Font set flags.
constexpr u32 FONTS_KEEP = 1;
constexpr u32 FONTS_TEMPORARY = 2;

// ConstTextGetLanguageFiles: file i holds the ids [1024 i, 1024 (i + 1)).
constexpr u32 STRINGS_PER_FILE = 1024;
// Flag 16: a missing string file is queued without a completion callback; the cache polls for it.
constexpr u32 STRING_FILE_REQUEST_FLAGS = DN_REQ_URGENT;

struct Slot {
    i32 chosen = UNSET;
    i32 temporary = UNSET;
};
Slot s_slots[UI_LANGUAGE_SLOTS];

// Territories 5 and 6 are served apart from the others.
bool IsSeparateTerritory(i32 territory) {
    return territory == 5 || territory == 6;
}

Slot& SlotOf(u32 slot) {
    ASSERT_MSG(slot < UI_LANGUAGE_SLOTS, "UiLanguage: no such slot");
    return s_slots[slot];
}

void CheckLanguage(u32 language) {
    ASSERT_MSG(language <= UI_LANGUAGE_LAST, "UiLanguage: no such language");
}

bool AllowedByTextSystem(u32 language, u32 slot) {
    if (slot == UI_LANGUAGE_SLOT_TEXT) return LangIsPrimaryAllowed(language);
    if (slot == UI_LANGUAGE_SLOT_AUDIO) return LangIsSecondaryAllowed(language);
    return false;
}

// Before the installation's state exists (tools, tests of the shell alone) no territory is recorded.
i32 InstallationTerritory() {
    return InInstallIsInit() ? InGetTerritory() : -1;
}

void PutOnTemporary(u32 language, u32 slot) {
    SlotOf(slot).temporary = static_cast<i32>(language);
    if (slot != UI_LANGUAGE_SLOT_TEXT) return;
    TextSetLanguage(language);
    // English is drawn with the fonts of any language: the current ones stay.
    FrameSetFontSet(static_cast<i32>(language),
                    FONTS_TEMPORARY | (language == LANGUAGE_ENGLISH ? FONTS_KEEP : 0));
}

// When the rules leave a slot nothing (slot 0 in territories 5 and 6, where only language 7 passes the
// territory rules and the text system never shows it), the wanted language is taken as long as the
// text system allows it in the slot, else English.
u32 FallbackWhenNoneAllowed(u32 wanted, u32 slot) {
    const u32 language =
        wanted <= UI_LANGUAGE_LAST && AllowedByTextSystem(wanted, slot) ? wanted : LANGUAGE_ENGLISH;
    LogPrintA(1, "UiLanguage: no language allowed in slot %u; using %u", slot, language);
    return language;
}

// The wanted language when allowed, else the first allowed of 0..10.
void ChooseAtStartup(u32 wanted, u32 slot) {
    // Stored preferences come from the user's file: a value beyond the languages is simply refused.
    if (wanted <= UI_LANGUAGE_LAST && UiLanguageSetChecked(wanted, slot)) return;
    for (u32 language = 0; language <= LANGUAGE_LAST_DISTRICT; ++language)
        if (UiLanguageSetChecked(language, slot)) return;
    UiLanguageSet(FallbackWhenNoneAllowed(wanted, slot), slot);
}

void RequestStringFile(u32 fileId) {
    DnRequestFiles(1, &fileId, STRING_FILE_REQUEST_FLAGS);
}

}  // namespace

bool UiLanguageIsAllowed(u32 language, u32 slot, u32* reason) {
    CheckLanguage(language);
    u32 ignored;
    u32& why = reason ? *reason : ignored;
    why = UI_LANGUAGE_REFUSED;
    if (!AllowedByTextSystem(language, slot)) {
        why = UI_LANGUAGE_REFUSED_FOR_SLOT;
        return false;
    }
    const u32 screen = UiGetScreen();
    if (screen == SCREEN_LOGIN || screen == SCREEN_NONE) {
        if (!IsSeparateTerritory(InstallationTerritory())) return true;
        if (language == LANGUAGE_SEPARATE_TERRITORY) return true;
        return slot == UI_LANGUAGE_SLOT_AUDIO && language == LANGUAGE_ENGLISH;
    }
    if (MsCliIsDebugEnabled()) return true;
    if (screen == SCREEN_STORE && (language == LANGUAGE_STORE_HIDES || language > LANGUAGE_LAST_DISTRICT)) {
        why = UI_LANGUAGE_REFUSED_IN_STORE;
        return false;
    }
    if (IsSeparateTerritory(GcGetHomeTerritory())) {
        if (language == LANGUAGE_SEPARATE_TERRITORY ||
            (language == LANGUAGE_ENGLISH && slot == UI_LANGUAGE_SLOT_AUDIO))
            return true;
        why = UI_LANGUAGE_REFUSED_HOME_TERRITORY;
        return false;
    }
    if (language == LANGUAGE_SEPARATE_TERRITORY) {
        why = UI_LANGUAGE_REFUSED_OUTSIDE_HOME;
        return false;
    }
    return true;
}

void UiLanguageSet(u32 language, u32 slot) {
    CheckLanguage(language);
    Slot& s = SlotOf(slot);
    if (s.chosen == static_cast<i32>(language)) return;
    s.chosen = static_cast<i32>(language);
    s.temporary = UNSET;
    if (slot == UI_LANGUAGE_SLOT_TEXT) {
        PrSetNumber(PREF_LANGUAGE, language);
        TextSetLanguage(language);
        // The session, the web links and the game server take 0..10 and ignore the others.
        GcSetLanguage(language);
        OsUrlSetLanguage(static_cast<i32>(language));
        MsCliSetTextLanguage(static_cast<i32>(language));
        FrameSetFontSet(static_cast<i32>(language), 0);
    } else {
        MsCliSetSecondLanguage(static_cast<i32>(language));
        PrSetNumber(PREF_LANGUAGE_AUDIO, language);
    }
}

bool UiLanguageSetChecked(u32 language, u32 slot) {
    if (!UiLanguageIsAllowed(language, slot, nullptr)) return false;
    UiLanguageSet(language, slot);
    return true;
}

u32 UiLanguageGet(u32 slot) {
    const Slot& s = SlotOf(slot);
    if (s.temporary != UNSET) return static_cast<u32>(s.temporary);
    return s.chosen != UNSET ? static_cast<u32>(s.chosen) : LANGUAGE_ENGLISH;
}

u32 UiLanguageGetChosen(u32 slot) {
    const Slot& s = SlotOf(slot);
    return s.chosen != UNSET ? static_cast<u32>(s.chosen) : LANGUAGE_ENGLISH;
}

u32 UiLanguageSystemDefault() {
    const u32 system = LangGetSystemLanguage();
    if (system <= UI_LANGUAGE_LAST && UiLanguageIsAllowed(system, UI_LANGUAGE_SLOT_TEXT, nullptr))
        return system;
    for (u32 language = 0; language <= LANGUAGE_LAST_DISTRICT; ++language)
        if (UiLanguageIsAllowed(language, UI_LANGUAGE_SLOT_TEXT, nullptr)) return language;
    return FallbackWhenNoneAllowed(PrGetNumber(PREF_LANGUAGE), UI_LANGUAGE_SLOT_TEXT);
}

u32 UiLanguageAudioDefault() {
    return LangChooseSecondary(UiLanguageGetChosen(UI_LANGUAGE_SLOT_TEXT));
}

void UiLanguageResetDefaults() {
    UiLanguageSet(UiLanguageSystemDefault(), UI_LANGUAGE_SLOT_TEXT);
    UiLanguageSet(UiLanguageAudioDefault(), UI_LANGUAGE_SLOT_AUDIO);
}

void UiLanguageToggleTemporary(u32 first, u32 second, u32 slot) {
    CheckLanguage(first);
    CheckLanguage(second);
    u32 language = first;
    if (UiLanguageGet(slot) == first) {
        if (second == first) return;
        language = second;
    }
    if (UiLanguageIsAllowed(language, slot, nullptr)) PutOnTemporary(language, slot);
}

void UiLanguageToggleEnglish() {
    UiLanguageToggleTemporary(LANGUAGE_ENGLISH, UiLanguageSystemDefault(), UI_LANGUAGE_SLOT_TEXT);
}

void UiLanguageUseSystem() {
    const u32 system = UiLanguageSystemDefault();
    UiLanguageToggleTemporary(system, system, UI_LANGUAGE_SLOT_TEXT);
}

void UiLanguageRevert(u32 slot) {
    Slot& s = SlotOf(slot);
    if (s.temporary == UNSET || s.chosen == UNSET) return;
    s.temporary = UNSET;
    if (slot != UI_LANGUAGE_SLOT_TEXT) return;
    TextSetLanguage(static_cast<u32>(s.chosen));
    FrameSetFontSet(s.chosen, FONTS_TEMPORARY);
}

void UiLanguageRevertAll() {
    for (u32 slot = 0; slot < UI_LANGUAGE_SLOTS; ++slot) UiLanguageRevert(slot);
}

void UiLanguageChooseAtStartup() {
    ChooseAtStartup(PrGetNumber(PREF_LANGUAGE), UI_LANGUAGE_SLOT_TEXT);
    const u32 audio = PrGetFlag(PREF_AUDIO_MATCHES_TEXT) ? UiLanguageGetChosen(UI_LANGUAGE_SLOT_TEXT)
                                                         : PrGetNumber(PREF_LANGUAGE_AUDIO);
    ChooseAtStartup(audio, UI_LANGUAGE_SLOT_AUDIO);
}

void UiLanguageRegisterFiles() {
    TextSetFileSource(RequestStringFile, STRINGS_PER_FILE);
    for (u32 language = 0; language <= LANGUAGE_LAST_DISTRICT; ++language)
        TextSetLanguageFiles(language, CONST_TEXT_LANGUAGE_FILES, ConstTextGetLanguageFiles(language));
    TextSetLanguageFiles(LANGUAGE_EXTRA, CONST_TEXT_LANGUAGE_FILES,
                         ConstTextGetLanguageFiles(LANGUAGE_EXTRA));
}

void UiLanguageSetForTest(u32 language) {
    CheckLanguage(language);
    s_slots[UI_LANGUAGE_SLOT_TEXT].chosen = static_cast<i32>(language);
    s_slots[UI_LANGUAGE_SLOT_TEXT].temporary = UNSET;
}

void UiLanguageResetForTest() {
    for (Slot& s : s_slots) s = Slot{};
}
