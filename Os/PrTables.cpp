// The preference descriptor tables. Ids, names and record bits are stored formats (the local file
// keys its entries by name, the records by bit): never renumber them.
#include "Base/rtl/EdError.h"
#include "Os/PrInternal.h"

// Holds the constant descriptor tables for flag, choice, number, string and window preferences,
// plus the lookups that work on them. A preference's id is its row index in its table, while a
// (store, bit) pair identifies the flag, number and window rows. The find functions scan a table
// to turn such a pair back into an id, and the two code functions translate a number between its
// value and its code through the pair table its row points to. PrClampNumber is placed in number
// rows as their check function and takes its bounds from a parallel array indexed by the same id.
// Everything is read-only, so the calls need no set order.
#define COUNT_OF(a) static_cast<u32>(sizeof(a) / sizeof((a)[0]))

namespace {

// (value, code); the first pair gives the default and the value of an unknown code.
constexpr PrCodePair CODES_0[] = {{1, 0}, {0, 1}};
// The codes equal the values here, yet the order matters: 2 leads because an unknown code falls
// back to the first pair.
constexpr PrCodePair CODES_16[] = {{2, 2}, {0, 0}, {1, 1}};
// Values and codes part ways from value 3 on: value 3 has code 7, and values 4 to 7 have codes 3
// to 6. Value and code must therefore never be used in place of each other; each must also stay
// unique in its column, as both lookups stop at the first match.
constexpr PrCodePair CODES_17[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
// Same pairs as CODES_16, but a table of its own for number 18, so either can change without
// touching the other.
constexpr PrCodePair CODES_18[] = {{2, 2}, {0, 0}, {1, 1}};

// In the three VALUES_0_n lists each value equals its position, and n is the last value, included.
constexpr i32 VALUES_0_2[] = {0, 1, 2};
// Shared by four rows of g_prChoiceDesc (MultiSample, Reflections, ShaderQuality and
// ShadowQuality), so a value added here is added to all four.
constexpr i32 VALUES_0_3[] = {0, 1, 2, 3};
// One value more than VALUES_0_3; only TerrainQuality uses it.
constexpr i32 VALUES_0_4[] = {0, 1, 2, 3, 4};
// Position and value differ here: the list starts at -1, so position 0 holds -1 and position 1
// holds 0. The elements have to stay signed for that.
constexpr i32 VALUES_SCALE[] = {-1, 0, 1, 2};

// Both ends are inclusive: with {0, 5}, 5 is kept and 6 is refused.
struct ClampRange {
    u32 min;
    u32 max;
};
// The largest u32, so as a maximum it leaves the upper end open: no value compares above it, not
// even a negative one converted to u32. {0, ANY} thus lets every value through, and {640, ANY}
// checks the lower end only.
constexpr u32 ANY = 0xFFFFFFFF;
// PrClampNumber's bounds by number id.
constexpr ClampRange CLAMP[PR_NUMBER_COUNT] = {
    {0, ANY}, {0, ANY},    {0, ANY}, {0, ANY}, {0, ANY},  {0, ANY},  {0, ANY},          {0, 100}, {0, 229376},
    {0, 5},   {0, ANY},    {0, ANY}, {0, 65535}, {0, ANY}, {640, ANY}, {480, ANY},     {0, ANY}, {0, ANY},
    {0, ANY}, {0, 4},      {0, 7},   {0, 6},   {0, 2},    {0, ANY},  {0, 100},          {0, 100}, {0, 100},
    {0, 100}, {0, 100},    {0, ANY}, {0, 2147483647}, {0, 2147483647}, {20, ANY}, {20, ANY}, {0, ANY}, {0, ANY},
};

}  // namespace

// The row position is the flag id, so a row inserted in the middle shifts all later ids; the
// trailing numbers help to check this. The second and third columns are bit and store: flag 11 is
// bit 36 of store 1. Only rows of store 2 carry a name, since the other stores go by bit. Too few
// rows would still compile: the missing ones would be zero-filled and match store 0, bit 0 in
// PrFindFlagByBit.
const PrFlagDesc g_prFlagDesc[PR_FLAG_COUNT] = {
    {nullptr, 72, 0, PR_SET_ACCOUNT, 0},  // 0
    {nullptr, 73, 0, PR_SET_ACCOUNT, 0},  // 1
    {nullptr, 17, 0, PR_SET_ACCOUNT, 0},  // 2
    {nullptr, 16, 0, PR_SET_ACCOUNT, 0},  // 3
    {nullptr, 31, 0, PR_SET_ACCOUNT, 0},  // 4
    {nullptr, 35, 0, PR_SET_ACCOUNT, 0},  // 5
    {nullptr, 18, 0, PR_SET_ACCOUNT, 0},  // 6
    {nullptr, 19, 0, PR_SET_ACCOUNT, 0},  // 7
    {nullptr, 20, 0, PR_SET_ACCOUNT, 0},  // 8
    {nullptr, 21, 0, PR_SET_ACCOUNT, 0},  // 9
    {nullptr, 22, 0, PR_SET_ACCOUNT, 0},  // 10
    {nullptr, 36, 1, PR_SET_CHARACTER, 1},  // 11
    {nullptr, 58, 1, PR_SET_CHARACTER, 1},  // 12
    {nullptr, 10, 1, PR_SET_CHARACTER, 1},  // 13
    {nullptr, 11, 1, PR_SET_CHARACTER, 1},  // 14
    {nullptr, 12, 1, PR_SET_CHARACTER, 1},  // 15
    {nullptr, 13, 1, PR_SET_CHARACTER, 1},  // 16
    {nullptr, 48, 0, PR_SET_NONE, 0},  // 17
    {nullptr, 76, 0, PR_SET_ACCOUNT, 1},  // 18
    {u"LanguageAudioMatchText", 49, 2, PR_SET_LOCAL, 1},  // 19
    {u"AutoHideUi", 40, 2, PR_SET_NONE, 0},  // 20
    {nullptr, 9, 0, PR_SET_ACCOUNT, 1},  // 21
    {nullptr, 5, 0, PR_SET_ACCOUNT, 0},  // 22
    {nullptr, 3, 0, PR_SET_ACCOUNT, 1},  // 23
    {nullptr, 47, 0, PR_SET_ACCOUNT, 1},  // 24
    {nullptr, 38, 0, PR_SET_NONE, 0},  // 25
    {nullptr, 37, 0, PR_SET_NONE, 0},  // 26
    {nullptr, 63, 0, PR_SET_NONE, 0},  // 27
    {nullptr, 64, 0, PR_SET_NONE, 0},  // 28
    {nullptr, 65, 0, PR_SET_NONE, 0},  // 29
    {nullptr, 66, 0, PR_SET_NONE, 0},  // 30
    {nullptr, 67, 0, PR_SET_NONE, 0},  // 31
    {nullptr, 68, 0, PR_SET_NONE, 0},  // 32
    {nullptr, 69, 0, PR_SET_NONE, 0},  // 33
    {nullptr, 70, 0, PR_SET_NONE, 0},  // 34
    {nullptr, 71, 0, PR_SET_NONE, 0},  // 35
    {nullptr, 30, 0, PR_SET_ACCOUNT, 0},  // 36
    {nullptr, 79, 0, PR_SET_ACCOUNT, 0},  // 37
    {nullptr, 53, 0, PR_SET_ACCOUNT, 0},  // 38
    {nullptr, 54, 0, PR_SET_ACCOUNT, 0},  // 39
    {nullptr, 55, 0, PR_SET_ACCOUNT, 0},  // 40
    {nullptr, 56, 0, PR_SET_ACCOUNT, 0},  // 41
    {nullptr, 57, 0, PR_SET_ACCOUNT, 0},  // 42
    {nullptr, 52, 0, PR_SET_ACCOUNT, 0},  // 43
    {u"PostProcess", 1, 2, PR_SET_LOCAL, 0},  // 44
    {u"EmailAddress", 15, 2, PR_SET_LOCAL, 1},  // 45
    {u"Windowed", 2, 2, PR_SET_NONE, 0},  // 46
    {nullptr, 4, 0, PR_SET_ACCOUNT, 1},  // 47
    {nullptr, 6, 1, PR_SET_CHARACTER, 1},  // 48
    {nullptr, 7, 1, PR_SET_CHARACTER, 0},  // 49
    {nullptr, 77, 0, PR_SET_ACCOUNT, 1},  // 50
    {nullptr, 43, 0, PR_SET_ACCOUNT, 0},  // 51
    {nullptr, 42, 0, PR_SET_ACCOUNT, 0},  // 52
    {nullptr, 50, 0, PR_SET_ACCOUNT, 0},  // 53
    {u"SoundEax", 34, 2, PR_SET_LOCAL, 0},  // 54
    {u"SoundGlobalFocus", 39, 2, PR_SET_LOCAL, 0},  // 55
    {u"SoundHardware3d", 33, 2, PR_SET_LOCAL, 0},  // 56
    {nullptr, 60, 0, PR_SET_ACCOUNT, 1},  // 57
    {nullptr, 75, 0, PR_SET_ACCOUNT, 1},  // 58
    {nullptr, 14, 0, PR_SET_ACCOUNT, 1},  // 59
    {nullptr, 78, 0, PR_SET_ACCOUNT, 0},  // 60
    {nullptr, 25, 0, PR_SET_ACCOUNT, 1},  // 61
    {nullptr, 26, 0, PR_SET_ACCOUNT, 1},  // 62
    {nullptr, 27, 0, PR_SET_ACCOUNT, 1},  // 63
    {nullptr, 28, 0, PR_SET_ACCOUNT, 1},  // 64
    {u"VerticalSync", 29, 2, PR_SET_LOCAL, 1},  // 65
    {nullptr, 8, 0, PR_SET_ACCOUNT, 0},  // 66
    {u"WarnOnUrlLaunchGeneric", 61, 2, PR_SET_LOCAL, 1},  // 67
    {u"WarnOnUrlLaunchWiki", 62, 2, PR_SET_LOCAL, 1},  // 68
    {nullptr, 41, 0, PR_SET_NONE, 0},  // 69
    {nullptr, 74, 0, PR_SET_ACCOUNT, 1},  // 70
    {u"MarketplaceDelistWarning", 80, 2, PR_SET_LOCAL, 1},  // 71
    {u"MarketplaceOverdraftWarning", 81, 2, PR_SET_LOCAL, 1},  // 72
    {u"SealedC0", 82, 2, PR_SET_LOCAL, 1},  // 73
    {u"SealedC1", 83, 2, PR_SET_LOCAL, 1},  // 74
    {u"SealedC2", 84, 2, PR_SET_LOCAL, 1},  // 75
    {u"SealedC3", 85, 2, PR_SET_LOCAL, 1},  // 76
    {u"SealedC4", 86, 2, PR_SET_LOCAL, 1},  // 77
    {u"SoundOptimizeStereo", 87, 2, PR_SET_LOCAL, 0},  // 78
    {nullptr, 88, 0, PR_SET_ACCOUNT, 1},  // 79
    {u"PortalAuth", 89, 2, PR_SET_NONE, 0},  // 80
    {u"DisablePortal", 90, 2, PR_SET_NONE, 0},  // 81
    {u"PlayerResolution", 91, 2, PR_SET_LOCAL, 0},  // 82
};

// These rows have no bit column, so no find function covers them; all of them live in the local
// store under their name. COUNT_OF must be given the same list as the pointer beside it, or the
// count no longer fits the values.
const PrChoiceDesc g_prChoiceDesc[PR_CHOICE_COUNT] = {
    {u"CharSortOrder", COUNT_OF(VALUES_0_2), VALUES_0_2, PR_STORE_LOCAL, PR_SET_NONE, 0},
    {u"MultiSample", COUNT_OF(VALUES_0_3), VALUES_0_3, PR_STORE_LOCAL, PR_SET_LOCAL, 0},
    {u"Reflections", COUNT_OF(VALUES_0_3), VALUES_0_3, PR_STORE_LOCAL, PR_SET_LOCAL, 0},
    {u"ShaderQuality", COUNT_OF(VALUES_0_3), VALUES_0_3, PR_STORE_LOCAL, PR_SET_LOCAL, 3},
    {u"ShadowQuality", COUNT_OF(VALUES_0_3), VALUES_0_3, PR_STORE_LOCAL, PR_SET_LOCAL, 0},
    {u"TerrainQuality", COUNT_OF(VALUES_0_4), VALUES_0_4, PR_STORE_LOCAL, PR_SET_LOCAL, 0},
    {u"UiScale", COUNT_OF(VALUES_SCALE), VALUES_SCALE, PR_STORE_LOCAL, PR_SET_LOCAL, 0},
};

// The third and fourth columns are bit and store. Names are not unique: ids 3 and 4 share one, as
// do 5 and 6, and only their bits (29 to 32) tell them apart. Rows with a code table have no check
// function, and their last column equals the value of the table's first pair (1, 2, 0 and 2 for
// ids 0, 16, 17 and 18); change both together. The store does not settle the set: ids 3 to 6 are
// in store 0 but belong to PR_SET_LOCAL.
const PrNumberDesc g_prNumberDesc[PR_NUMBER_COUNT] = {
    {u"AutoTournPartySort", 0, 27, 0, nullptr, CODES_0, COUNT_OF(CODES_0), PR_SET_ACCOUNT, 1},  // 0
    {u"ChatState", 0, 16, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 1
    {u"ChatTab", 0, 14, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 2
    {u"DistrictLastVisitedLanguage", 0, 29, 0, nullptr, nullptr, 0, PR_SET_LOCAL, 18},  // 3
    {u"DistrictLastVisitedLanguage", 0, 30, 0, nullptr, nullptr, 0, PR_SET_LOCAL, 7},  // 4
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, 0, nullptr, nullptr, 0, PR_SET_LOCAL, 18},  // 5
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, 0, nullptr, nullptr, 0, PR_SET_LOCAL, 7},  // 6
    {u"FloaterScale", PR_NUMBER_CHECKED, 21, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 50},  // 7
    {u"FullscreenGamma", 0, 15, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 8
    {u"InventoryBag", PR_NUMBER_CHECKED, 12, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 1},  // 9
    {u"Language", PR_NUMBER_CHECKED, 0, 2, PrCheckLanguage, nullptr, 0, PR_SET_LOCAL, 0},  // 10
    {u"LanguageAudio", PR_NUMBER_CHECKED, 20, 2, PrCheckAudioLanguage, nullptr, 0, PR_SET_LOCAL, 0},  // 11
    {u"LastDevice", PR_NUMBER_CHECKED, 13, 2, PrClampNumber, nullptr, 0, PR_SET_NONE, 0},  // 12
    {u"Refresh", 0, 1, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 13
    {u"ScreenSizeX", 0, 2, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 1024},  // 14
    {u"ScreenSizeY", 0, 3, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 768},  // 15
    {u"SkillListFilterRarity", 0, 24, 0, nullptr, CODES_16, COUNT_OF(CODES_16), PR_SET_ACCOUNT, 2},  // 16
    {u"SkillListSortMethod", 0, 25, 0, nullptr, CODES_17, COUNT_OF(CODES_17), PR_SET_ACCOUNT, 0},  // 17
    {u"SkillListViewMode", 0, 26, 0, nullptr, CODES_18, COUNT_OF(CODES_18), PR_SET_ACCOUNT, 2},  // 18
    {u"SoundQuality", PR_NUMBER_CHECKED, 17, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 2},  // 19
    {u"StorageBagPage", 0, 23, 2, PrClampNumber, nullptr, 0, PR_SET_NONE, 0},  // 20
    {u"Territory", 0, 22, 2, PrClampNumber, nullptr, 0, PR_SET_NONE, 0},  // 21
    {u"TextureLod", 0, 4, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 22
    {u"TexFilterMode", 0, 28, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 23
    {u"VolBackground", PR_NUMBER_CHECKED, 9, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 75},  // 24
    {u"VolDialog", PR_NUMBER_CHECKED, 18, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 75},  // 25
    {u"VolEffect", PR_NUMBER_CHECKED, 10, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 75},  // 26
    {u"VolMusic", PR_NUMBER_CHECKED, 11, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 75},  // 27
    {u"VolUi", PR_NUMBER_CHECKED, 19, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 75},  // 28
    {u"Vote", 0, 33, 0, PrClampNumber, nullptr, 0, PR_SET_NONE, 0},  // 29
    {u"WindowPosX", 0, 5, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 30
    {u"WindowPosY", 0, 6, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 31
    {u"WindowSizeX", 0, 7, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 1024},  // 32
    {u"WindowSizeY", 0, 8, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 768},  // 33
    {u"SealedSeed", 0, 34, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 34
    {u"SealedCount", 0, 35, 2, PrClampNumber, nullptr, 0, PR_SET_LOCAL, 0},  // 35
};

// Strings have no bit either and are not reached by the find functions. SlotOrder is the one row
// kept in the account store.
const PrStringDesc g_prStringDesc[PR_STRING_COUNT] = {
    {u"Email", 0, PR_STORE_LOCAL, PR_SET_NONE},
    {u"SlotOrder", PR_STRING_CASE_SENSITIVE, PR_STORE_ACCOUNT, PR_SET_ACCOUNT},
    {u"SecurityCharacterName", PR_STRING_CASE_SENSITIVE, PR_STORE_LOCAL, PR_SET_NONE},
};

// Placement 69 alone belongs to the local store; the local file holds no placements.
const PrWindowDesc g_prWindowDesc[PR_WINDOW_COUNT] = {
    {49, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 0
    {50, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 1
    {55, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 2
    {44, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 3
    {3, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 4
    {58, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 5
    {0, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 6
    {77, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 7
    {78, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 8
    {7, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 9
    {82, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 10
    {5, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 11
    {48, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 12
    {56, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 13
    {76, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 14
    {54, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 15
    {53, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 16
    {57, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 17
    {59, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 18
    {10, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 19
    {6, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 20
    {60, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 21
    {4, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 22
    {45, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 23
    {61, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 24
    {29, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 25
    {62, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 26
    {11, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 27
    {13, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 28
    {12, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 29
    {8, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 30
    {63, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 31
    {9, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 32
    {1, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 33
    {14, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 34
    {15, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 35
    {28, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 36
    {18, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 37
    {19, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 38
    {20, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 39
    {90, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 40
    {21, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 41
    {22, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 42
    {23, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 43
    {47, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 44
    {24, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 45
    {25, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 46
    {80, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 47
    {26, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 48
    {27, 0, PR_WINDOW_SHOWN_BY_DEFAULT},  // 49
    {68, 0, 0},  // 50
    {69, 0, 0},  // 51
    {70, 0, 0},  // 52
    {31, 0, 0},  // 53
    {17, 0, 0},  // 54
    {39, 0, 0},  // 55
    {81, 0, 0},  // 56
    {32, 0, 0},  // 57
    {33, 0, 0},  // 58
    {93, 0, 0},  // 59
    {89, 0, 0},  // 60
    {34, 0, 0},  // 61
    {42, 0, 0},  // 62
    {35, 0, 0},  // 63
    {46, 0, 0},  // 64
    {36, 0, 0},  // 65
    {91, 0, 0},  // 66
    {51, 0, 0},  // 67
    {65, 0, 0},  // 68
    {66, 2, 0},  // 69
    {85, 0, 0},  // 70
    {30, 0, 0},  // 71
    {16, 0, 0},  // 72
    {84, 0, 0},  // 73
    {86, 0, 0},  // 74
    {87, 0, 0},  // 75
    {88, 0, 0},  // 76
    {79, 0, 0},  // 77
    {37, 0, 0},  // 78
    {64, 0, 0},  // 79
    {38, 0, 0},  // 80
    {92, 0, 0},  // 81
    {52, 0, 0},  // 82
    {83, 0, 0},  // 83
    {71, 0, 0},  // 84
    {72, 0, 0},  // 85
    {73, 0, 0},  // 86
    {74, 0, 0},  // 87
    {75, 0, 0},  // 88
    {40, 0, 0},  // 89
    {67, 0, 0},  // 90
    {43, 0, 0},  // 91
    {94, 0, 0},  // 92
    {95, 0, 0},  // 93
    {96, 0, 0},  // 94
    {97, 0, 0},  // 95
    {98, 0, 0},  // 96
    {99, 0, 0},  // 97
    {100, 0, 0},  // 98
    {101, 0, 0},  // 99
    {102, 0, 0},  // 100
};

// Replaces an out-of-range value instead of failing, and gives the range's minimum, not the row's
// last column: for id 24, 101 becomes 0, neither 100 nor 75. For id 14, 639 becomes 640. It serves
// as a check function in g_prNumberDesc, so its signature has to match that of PrCheckLanguage and
// PrCheckAudioLanguage.
u32 PrClampNumber(u32 id, u32 value) {
    // The id indexes CLAMP directly, which has one entry per number id in the same order as
    // g_prNumberDesc.
    ASSERT(id < PR_NUMBER_COUNT);
    // Above the maximum gives the minimum too; compared unsigned, so negative values count as above.
    if (value < CLAMP[id].min || value > CLAMP[id].max) return CLAMP[id].min;
    return value;
}

// Scans for the row that has both the store and the bit. The bit alone is not enough: (0, 72)
// gives flag 0, while (2, 72) gives -1 because bit 72 is in store 0. Flags, numbers and windows
// number their bits separately, so (0, 27) is flag 63, number 0 and window 49, and the caller must
// pick the function for the right table.
i32 PrFindFlagByBit(u32 store, u32 bit) {
    for (u32 i = 0; i < PR_FLAG_COUNT; ++i)
        if (g_prFlagDesc[i].store == store && g_prFlagDesc[i].bit == bit) return static_cast<i32>(i);
    // Not an error in itself: bits such as 0 and 23 have no flag row. Test for -1 before using the
    // result as an index, since 0 is a valid id.
    return -1;
}

// Works as PrFindFlagByBit does, over the number rows: (2, 0) gives id 10, and (0, 0) gives -1.
i32 PrFindNumberByBit(u32 store, u32 bit) {
    for (u32 i = 0; i < PR_NUMBER_COUNT; ++i)
        if (g_prNumberDesc[i].store == store && g_prNumberDesc[i].bit == bit) return static_cast<i32>(i);
    return -1;
}

// The same scan over the placements. Only row 69 is in store 2, so (2, 66) gives 69 and any other
// bit of store 2 gives -1. Bits 2 and 41 have no row in either store.
i32 PrFindWindowByBit(u32 store, u32 bit) {
    for (u32 i = 0; i < PR_WINDOW_COUNT; ++i)
        if (g_prWindowDesc[i].store == store && g_prWindowDesc[i].bit == bit) return static_cast<i32>(i);
    return -1;
}

// Turns a value into its stored code by searching the number's pair table: for id 17, value 3
// gives code 7. PrCodeToNumber is the inverse for every value in the table.
u32 PrNumberToCode(u32 id, u32 value) {
    ASSERT(id < PR_NUMBER_COUNT);
    const PrNumberDesc& d = g_prNumberDesc[id];
    // Only ids 0, 16, 17 and 18 have a code table; PrGetNumberCodes can be asked first, as it
    // accepts numbers without one.
    ASSERT(d.codes);
    for (u32 i = 0; i < d.codeCount; ++i)
        if (d.codes[i].value == value) return d.codes[i].code;
    // Unlike an unknown code, an unknown value has no fallback: a value must be in the table
    // before it can be written as a code, so a new value needs its pair added first.
    FATAL("Pref: value missing from its code table");
    // Not usable as a failure mark, since 0 is a real code in each of the four tables.
    return 0;
}

// Hands out the table itself, not a copy: the caller must neither change nor free it, and reads it
// as PrCodePair elements behind the untyped pointer. A number without codes gives a null table and
// a count of 0, so a loop over the count needs no null test.
void PrGetNumberCodes(u32 id, const void** table, u32* count) {
    ASSERT(id < PR_NUMBER_COUNT && table && count);
    *table = g_prNumberDesc[id].codes;
    *count = g_prNumberDesc[id].codes ? g_prNumberDesc[id].codeCount : 0;
}

// Turns a stored code back into a value: for id 17, code 7 gives 3. Codes outside the table are
// accepted, so a record holding one can still be read.
u32 PrCodeToNumber(u32 id, u32 code) {
    ASSERT(id < PR_NUMBER_COUNT);
    const PrNumberDesc& d = g_prNumberDesc[id];
    ASSERT(d.codes);
    for (u32 i = 0; i < d.codeCount; ++i)
        if (d.codes[i].code == code) return d.codes[i].value;
    // An unknown code gives the first pair's value, for example 2 for id 16 and code 9. This reads
    // element 0 unchecked, so a code table must never be empty, and reordering its pairs changes
    // the fallback.
    return d.codes[0].value;
}
