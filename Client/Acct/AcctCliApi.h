// The account module: what the game server reports of the player's account (feature quantities,
// timers with their countdown warnings, hero, PvP upgrade and skill unlocks), the skill and equipment
// template codes, and the template files kept under the user's data folder.
#pragma once
#include "Base/compress/BitStream.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

// ---- Template codes ------------------------------------------------------------------------------
struct AcctSkillTemplate {
    u32 primary;          // 1-10
    u32 secondary;        // 0 none, else 1-10
    u32 attributeCount;   // 0-11
    u32 attributeIds[12];
    u32 attributeValues[12];
    u32 skills[8];        // 0 = empty slot
};
static_assert(sizeof(AcctSkillTemplate) == 35 * 4);

struct AcctEquipmentItem {
    u32 slot;          // 0-7
    u32 item;          // PvP item id 0-339
    u32 upgradeCount;  // 0-3
    u32 upgrades[3];   // PvP upgrade ids 0-389
    u32 colour;        // 0 or 2-13
};
struct AcctEquipmentTemplate {
    u32 count;  // 0-7
    AcctEquipmentItem items[7];
};
static_assert(sizeof(AcctEquipmentTemplate) == 50 * 4);

// Results shared by the code and the store functions.
enum : u32 {
    ACCT_TEMPLATE_INVALID = 0,
    ACCT_TEMPLATE_EMPTY_NAME = 1,
    ACCT_TEMPLATE_FILE_ERROR = 2,  // unreadable, unwritable, undeletable, or already there
    ACCT_TEMPLATE_DONE = 3,
};
// AcctTemplateReadAny and AcctTemplateCodeKind.
enum : u32 {
    ACCT_CODE_SKILLS = 0,
    ACCT_CODE_EQUIPMENT = 1,
    ACCT_CODE_NONE = 2,
};

// Six bits a character, least significant first; the first character outside the alphabet (the
// terminator included) ends the text. Bits are appended to the array.
void AcctTemplateTextToBits(const char* text, Array<u8>* bits);
// Appends ceil(8 * bytes / 6) characters, no terminator.
void AcctTemplateBitsToText(const Array<u8>& bits, Array<char>* text);
// Values out of range are the caller's fault (failed checks).
void AcctTemplateWriteSkills(BitWriter* writer, const AcctSkillTemplate* t);
void AcctTemplateWriteEquipment(BitWriter* writer, const AcctEquipmentTemplate* t);
// Bits from outside: every flaw is a false result, never a failed check.
bool AcctTemplateReadSkills(AcctSkillTemplate* out, BitReader* reader);
bool AcctTemplateReadEquipment(AcctEquipmentTemplate* out, BitReader* reader);
u32 AcctTemplateReadAny(BitReader* reader, AcctSkillTemplate* skills, AcctEquipmentTemplate* equipment);
// The code with a terminator, replacing the array's content.
void AcctTemplateSkillsToText(const AcctSkillTemplate* t, Array<char16_t>* text);
void AcctTemplateEquipmentToText(const AcctEquipmentTemplate* t, Array<char16_t>* text);
// Result 3 and true, or a zeroed template, result 0 and false.
bool AcctTemplateTextToSkills(const char16_t* text, AcctSkillTemplate* out, u32* result);
bool AcctTemplateTextToEquipment(const char16_t* text, AcctEquipmentTemplate* out, u32* result);
u32 AcctTemplateCodeKind(const char16_t* text);
// The same for the first `length` units of a text (no terminator needed), without allocating: the
// chat log asks it for every link a line carries.
u32 AcctTemplateCodeKindOf(const char16_t* text, u32 length);
bool AcctTemplateUsesSecondary(const AcctSkillTemplate* t);
// Sets the secondary profession to 0 when nothing uses it; returns whether something does.
bool AcctTemplateDropUnusedSecondary(AcctSkillTemplate* t);

// ---- Template store ------------------------------------------------------------------------------
enum : u32 {
    ACCT_TEMPLATE_KIND_SKILLS = 0,  // "Templates/Skills"
    ACCT_TEMPLATE_KIND_EQUIPMENT = 1,  // "Templates/Equipment"
    ACCT_TEMPLATE_LOCATION_FILE = 0,
};

void AcctCliTemplatesLoad(u32 kind);
bool AcctCliTemplatesLoaded(u32 kind);
void AcctCliTemplatesUnload(u32 kind);
// Cursor 0 starts; false and cursor 0 at the end.
bool AcctCliTemplateEnum(u32 kind, u32 location, u32* cursor);
bool AcctCliTemplateFind(u32 kind, const char16_t* name, u32* cursor);
bool AcctCliTemplateFolderFind(u32 kind, const char16_t* name, u32* cursor);
bool AcctCliTemplateFolderEnum(u32 kind, u32* cursor);
const char16_t* AcctCliTemplateFolderPath(u32 folder);
const char16_t* AcctCliTemplateGetName(u32 id);
// The record's relative path without extension, as in Sub\Build: no leading backslash.
const char16_t* AcctCliTemplateGetPath(u32 id);
u32 AcctCliTemplateGetLocation(u32 id);
u32 AcctCliTemplateGetKind(u32 id);
// Empty when the user has no data folder.
void AcctCliTemplateRootPath(u32 kind, char16_t* out260);
bool AcctCliTemplateGetSkills(u32 id, AcctSkillTemplate* out, u32* result);
bool AcctCliTemplateGetEquipment(u32 id, AcctEquipmentTemplate* out, u32* result);
bool AcctCliTemplateSaveSkills(u32 location, const char16_t* name, const AcctSkillTemplate* t, u32* result);
bool AcctCliTemplateSaveEquipment(u32 location, const char16_t* name, const AcctEquipmentTemplate* t, u32* result);
// Refuses (2) a new name that a record or a file already has; the old template then stays.
bool AcctCliTemplateRename(u32 id, const char16_t* newName, u32* result);
bool AcctCliTemplateDelete(u32 id, u32* result);
// out may be name. False when nothing is left.
bool AcctCliTemplateSanitizeName(char16_t* out, const char16_t* name, u32 size);
void AcctCliTemplateScanFolders(u32 kind);
void AcctCliTemplateScanFiles(u32 kind);
// kindFolder is a kind's folder below the user's data folder; the name gets ".txt".
bool AcctCliTemplateReadFile(Array<u8>* bits, const char16_t* kindFolder, const char16_t* name);
bool AcctCliTemplateWriteFile(const Array<u8>& bits, const char16_t* kindFolder, const char16_t* name,
                              bool overwrite);

// ---- Account -------------------------------------------------------------------------------------
inline constexpr u32 ACCT_SLOT = 10;
inline constexpr u32 ACCT_NO_TIMER = 10;
inline constexpr u32 ACCT_PVP_UPGRADES = 390;

// Start-up, before any property set and connection: the receive table on the game protocol's client
// side, and the constructor and destructor of slot 10.
void AcctMsgRegister();
void AcctMsgUnregister();  // tests and a full reset
void AcctCliRegisterSlot();
void* AcctCliContextCreate();
void AcctCliContextDestroy(void* context);

// What the module asks of the item module, filled at start-up; a null entry answers no texts.
struct AcctServices {
    void (*ItemCliGetPvpUpgradeName)(u32 upgrade, u32 flags, u32 count, const u32* values, const TextWord** outName,
                                     const TextWord** outDescription);
};
void AcctSetServices(const AcctServices* services);  // copies; null clears

u32 AcctCliGetFeatureTotal(u32 feature);
u32 AcctCliGetFeatureRemaining(u32 feature);
// Seconds left of the timer at that index of the list (0 the active one).
u32 AcctCliTimerRemaining(u32 index);
u32 AcctCliGetActiveTimer();  // ACCT_NO_TIMER when none
const BitArray& AcctCliGetPvpUnlocks();
bool AcctCliPvpUnlocksReceived();
const BitArray& AcctCliGetSkillUnlocks();
const BitArray& AcctCliGetHeroUnlocks();
void AcctCliGetPvpUnlockName(u32 upgrade, u32 flags, const TextWord** outName, const TextWord** outDescription);
void AcctCliOnGameConnect();
// The features, timers and staged PvP lists go; unlocks, the committed PvP list and the store stay.
void AcctCliOnGameDisconnect();

// UI message records (the template messages carry the number itself).
struct AcctUiFeature {
    u32 feature, total, used;
};
struct AcctUiId {
    u32 id;
};
struct AcctUiHeroUnlocked {
    u32 hero, value, modelA, modelB;
};
struct AcctUiPvpUnlocked {
    u32 upgrade;
    const TextWord* name;
    const TextWord* description;
    u32 firstWord;  // the first word of the upgrade's constant record
};
struct AcctUiSkillUnlocked {
    u32 skill, zero;
};
struct AcctUiTimerStarted {
    u32 timer, firstSeconds, secondsLeft, secondEnd;
};
struct AcctUiTimerWarning {
    u32 timer, secondsLeft, zero;
};
