// Sound categories: named classes of sounds read from the category settings file, each with a
// volume, an effects level, a channel, a 3-D mode, solo and mute switches, and a limit on its
// playing sounds that moves with the voice load.
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/SndInternal.h"
#include "Os/OsStr.h"

namespace {

// Turns category names into ids, keeps one SndCategory per id in a hash table, and works out how
// many sounds each may play. SndLoadCategoryFile opens a profile, and LoadSection finds or makes
// the category of each section and overwrites its settings. SndUpdateCategories later moves the
// limits with the busy gain, through the same UpdateLimit that loading uses. The table is built on
// first use, and again if it is used after SndDestroyCategories.
constexpr u32 START_BUCKETS = 8;
constexpr u32 BUCKET_LIMIT = 1024;
// The longest section name a category accepts, in characters.
constexpr u32 NAME_CHARS = SND_CATEGORY_NAME_BYTES - 1;
constexpr u32 ID_BASE = 0x30000000;
// One more than the largest letter value, 22, so letters act as digits in base 23. Seven digits
// still fit a u32 with ID_BASE added: 23^7 is 3404825447 and ID_BASE is 805306368, together below
// 2^32.
constexpr u32 LETTER_RADIX = 23;
// Values of 'a'..'z'; some letters share a value.
constexpr u8 LETTER_VALUE[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                 12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};

// Limits of a category made while no settings file is loaded.
constexpr i32 FALLBACK_MIN = 4;
constexpr i32 FALLBACK_LIMIT = 8;
constexpr i32 FALLBACK_MAX = 12;

// Defaults of the file's keys.
constexpr i32 DEFAULT_VOLUME = 0;
constexpr i32 DEFAULT_EFFECTS = -10000;
constexpr i32 DEFAULT_MIN_SOUNDS = 4;
constexpr i32 DEFAULT_MAX_SOUNDS = 8;

BlockPool s_pool = {};
HashTable s_table;
bool s_tableBuilt = false;
// Decides whether a new category gets the fallback limits. It is cleared before a file is read,
// and set again if there is no name or the load fails.
bool s_noCategoryFile = true;
bool s_anySolo = false;

HashTable* Table() {
    if (!s_tableBuilt) {
        HashConstruct(&s_table);
        // The category has virtual operations, so it is not standard-layout; the node's offset is
        // still fixed (no virtual bases).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        HashInitialize(&s_table, HASH_NODE_OFFSET(SndCategory, m_node), START_BUCKETS);
#pragma GCC diagnostic pop
        HashSetLimit(&s_table, BUCKET_LIMIT);
        s_tableBuilt = true;
    }
    return &s_table;
}

SndCategory* Find(u32 id) {
    return HashFind<SndCategory>(Table(), HashWord(id), [id](const SndCategory* c) { return c->m_id == id; });
}

// The name in the system code page, cut to seven bytes without splitting a character.
void NarrowName(const char16_t* name, char (&out)[SND_CATEGORY_NAME_BYTES]) {
    // Bytes past the end of the name must be 0, because SndCategoryIdOfName goes through the whole
    // buffer.
    for (char& c : out) c = 0;
    OsStrToAnsi(out, name, static_cast<int>(SND_CATEGORY_NAME_BYTES));
}

void UpdateLimit(SndCategory* category, float gain) {
    // Mute beats solo: a category with both gets 0. Once a solo category has been loaded, those
    // without solo get 0 as well.
    if ((s_anySolo && !category->m_solo) || category->m_mute) {
        category->m_limit = 0;
        return;
    }
    const float span = static_cast<float>(category->m_maxSounds - category->m_minSounds);
    const i32 next = MathRound(static_cast<float>(category->m_minSounds) + gain * span);
    const i32 difference = next - category->m_limit;
    // A change of one is ignored, so a wavering gain does not keep moving the limit. With 4 to 8
    // sounds and a limit of 8, a gain of 0.75 gives 7 and changes nothing, while 0.5 gives 6 and
    // is taken.
    if (difference > 1 || difference < -1) category->m_limit = next;
}

// A value that would index past a table becomes 0, with a line naming it.
i32 CheckIndex(const char16_t* section, const char* key, i32 value, u32 count) {
    if (value >= 0 && static_cast<u32>(value) < count) return value;
    LogPrintA(2, "Sound: Category '%S' has %s %d outside 0..%u; using 0", section, key, value, count - 1);
    return 0;
}

i32 ClampLimit(i32 value) {
    return value < 0 ? 0 : value > SND_CATEGORY_MAX_LIMIT ? SND_CATEGORY_MAX_LIMIT : value;
}

void LoadSection(HProfile profile, const char16_t* section) {
    // NarrowName would cut a longer name, which could then take the id of another category, so the
    // section is skipped.
    if (StrLen(section) > NAME_CHARS) {
        LogPrintA(2, "Sound: Category name '%S' is longer than seven characters", section);
        return;
    }
    const i32 volume = ProfileGetInt(profile, section, u"Volume", DEFAULT_VOLUME);
    const i32 effects = ProfileGetInt(profile, section, u"Effects", DEFAULT_EFFECTS);
    i32 minSounds = ClampLimit(ProfileGetInt(profile, section, u"MinSounds", DEFAULT_MIN_SOUNDS));
    const i32 maxSounds = ClampLimit(ProfileGetInt(profile, section, u"MaxSounds", DEFAULT_MAX_SOUNDS));
    // Keeps the span in UpdateLimit from going negative: a minimum of 10 with a maximum of 6
    // becomes 6 and 6.
    if (minSounds > maxSounds) minSounds = maxSounds;
    const i32 soundType = CheckIndex(section, "SoundType", ProfileGetInt(profile, section, u"SoundType", 0),
                                     SND_CATEGORY_SOUND_TYPES);
    const i32 mode3d =
        CheckIndex(section, "3DMode", ProfileGetInt(profile, section, u"3DMode", 0), SND_CATEGORY_3D_MODES);
    const i32 solo = ProfileGetInt(profile, section, u"Solo", 0);
    const i32 mute = ProfileGetInt(profile, section, u"Mute", 0);

    SndCategory* category = SndFindOrCreateCategory(SndCategoryIdOfName(section));
    category->m_volume = volume;
    category->m_effects = effects;
    category->m_minSounds = minSounds;
    category->m_maxSounds = maxSounds;
    // Starts at the top, so the UpdateLimit call below leaves it there when the gain asks for just
    // one less.
    category->m_limit = maxSounds;
    category->m_soundType = soundType;
    category->m_3dMode = mode3d;
    category->m_solo = solo;
    // Categories loaded earlier keep their limits until the next SndUpdateCategoriesAt, which sets
    // those without solo to 0.
    if (solo) s_anySolo = true;
    category->m_mute = mute;
    NarrowName(section, category->m_name);
    UpdateLimit(category, SndGetBusyGain());
}

}  // namespace

void* SndCategory::operator new(size_t size) {
    ASSERT(size == sizeof(SndCategory));
    return PoolAlloc(&s_pool, sizeof(SndCategory), __FILE_NAME__);
}
void SndCategory::operator delete(void* block) {
    PoolFree(&s_pool, block);
}

// Goes from the last letter to the first, so the first is the lowest digit: "ab" gives 1 * 23 + 0
// = 23. Bytes outside 'a'..'z' are skipped, capitals included. Different names can share an id and
// so a category: 'a' counts 0, so "b" and "ba" both give 1, and 'j' and 'k' are both 9.
u32 SndCategoryIdOfName(const char16_t* name) {
    char bytes[SND_CATEGORY_NAME_BYTES];
    NarrowName(name, bytes);
    u32 id = 0;
    for (int i = static_cast<int>(NAME_CHARS) - 1; i >= 0; --i) {
        const u8 c = static_cast<u8>(bytes[i]);
        if (c >= 'a' && c <= 'z') id = id * LETTER_RADIX + LETTER_VALUE[c - 'a'];
    }
    return ID_BASE + id;
}

// With no name or a failed load, existing categories stay as they are; the fallback limits apply
// to those made afterwards.
void SndLoadCategoryFile(const char16_t* fileName) {
    s_noCategoryFile = false;
    if (!fileName || !*fileName) {
        s_noCategoryFile = true;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, fileName)) {
        if (const u32 id = FileNameToId(fileName))
            LogPrint(2, u"Sound: Failed to load category init file %#08x", id);
        else
            LogPrint(2, u"Sound: Failed to load category init file %s", fileName);
        s_noCategoryFile = true;
        HandleClose(profile);
        return;
    }
    SndLoadCategoryProfile(profile);
    HandleClose(profile);
}

void SndLoadCategoryProfile(HProfile profile) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) LoadSection(profile, section);
    HandleClose(sections);
}

SndCategory* SndFindOrCreateCategory(u32 id) {
    if (SndCategory* found = Find(id)) return found;
    auto* category = new SndCategory;
    category->m_id = id;
    if (s_noCategoryFile) {
        category->m_minSounds = FALLBACK_MIN;
        // Midway between the fallback minimum and maximum, so the first update can move it either
        // way.
        category->m_limit = FALLBACK_LIMIT;
        category->m_maxSounds = FALLBACK_MAX;
    }
    HashAdd(Table(), category, HashWord(id));
    return category;
}

// An unknown id adds nothing to the table: it shares the default category, which is made here if
// it does not exist yet.
SndCategory* SndGetCategory(u32 id) {
    if (SndCategory* found = Find(id)) return found;
    return SndFindOrCreateCategory(SND_CATEGORY_DEFAULT_ID);
}

void SndUpdateCategories() {
    SndUpdateCategoriesAt(SndGetBusyGain());
}

void SndUpdateCategoriesAt(float gain) {
    gain = !(gain >= 0.0f) ? 0.0f : gain > 1.0f ? 1.0f : gain;  // NaN too: the rounding checks its input
    // Returning here avoids building a table just to walk it empty.
    if (!s_tableBuilt) return;
    for (void* e = HashFirst(&s_table); e; e = HashNext(&s_table, e))
        UpdateLimit(static_cast<SndCategory*>(e), gain);
}

void SndDestroyCategories() {
    if (!s_tableBuilt) return;
    while (void* e = HashFirst(&s_table)) {
        // The node lies inside the category, so it must leave the table before the delete.
        // Category pointers handed out earlier are invalid after this.
        HashRemove(&s_table, e);
        delete static_cast<SndCategory*>(e);
    }
    HashDestroy(&s_table);
    s_tableBuilt = false;
    PoolDestroy(&s_pool);
}

u32 SndGetDefaultCategoryId() {
    return SND_CATEGORY_DEFAULT_ID;
}
u32 SndGetMusicCategoryId() {
    return SND_CATEGORY_MUSIC_ID;
}

void SndCategoriesResetForTest() {
    SndDestroyCategories();
    s_noCategoryFile = true;
    s_anySolo = false;
}
// Builds the table if it is missing, so the result can be walked even right after a reset.
const HashTable* SndCategoriesForTest() {
    return Table();
}
