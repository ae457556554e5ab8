// The creation state: the appearance words, the choices, and the throttled synchronisation of the
// profession and the equipment colours with the game server.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Sound/SndApi.h"
#include "Os/PrApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstColor.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Weapon sets in use: flag preference 13 + n marks set n.
constexpr u32 PREF_WEAPON_SET_0 = 13;
constexpr u32 PREF_WEAPON_SET_2 = 15;
constexpr u32 PREF_WEAPON_SET_3 = 16;
constexpr u32 MUSIC_MODE = 4;
// Composite part lists: heads of sex 1 and 0, then hair styles of sex 1 and 0.
constexpr u32 PART_HEADS = 10;
constexpr u32 PART_HAIR = 12;
constexpr u32 HEIGHT_BIAS = 8;
constexpr u32 PALETTE_OFFERED = 0x1;

// Indexed by creation slot: slot 0 is equipment slot 4, slot 3 is 6. The last two slots have no
// equipment behind them, so no colour is sent for them.
constexpr u32 SLOT_TO_EQUIP[CR_SLOTS] = {4, 2, 3, 6, 5, 0, 1, CR_SLOT_NONE, CR_SLOT_NONE};
// Starts at profession 1, so the index is the profession less one. Profession 0 has no entry.
constexpr u32 MUSIC[CR_PROFESSIONS - 1] = {0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                                           0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};

void LandedSendProfession(u32 chapter, u32 profession) {
    CharCliRequest99(chapter, profession);
}
void LandedSendColour(u32 equipSlot, u32 colour) {
    ItemCliRequestCreationChoice(equipSlot, colour);
}
void LandedSendCreate(const char16_t* name, u32 word, u32 zero) {
    MsCliSendCharacterCreate(name, word, zero);
}
// Gives 0 while there is no inventory, which callers treat as an empty slot.
u32 LandedEquippedItem(u32 equipSlot) {
    if (!ItemCliHasInventory()) return 0;
    u32 active = 0;
    return ItemCliGetEquippedItem(ItemCliGetInventoryOwner(), equipSlot, &active);
}
u32 LandedPartCount(u32 list, u32 group, u32 profession) {
    u32 count = 0;
    CompositeDataGetList(list, group, profession, &count);
    return count;
}

// Filled by position, so the order here must follow the members of CrServices.
const CrServices kLanded = {LandedSendProfession, LandedSendColour,      LandedSendCreate,
                            TimeGetMs,            CharCliGetControlledAgentId, ItemCliItemExists,
                            ItemCliGetItemEquipSlot, LandedEquippedItem, LandedPartCount};
CrServices s_services = kLanded;

u32 Now() {
    return s_services.now();
}
// Clocks are compared by the sign of their difference.
bool Within(u32 since, u32 delay) {
    return static_cast<i32>(Now() - since) < static_cast<i32>(delay);
}

// Flattens group, sex and profession, with the profession varying fastest. With 11 profession
// numbers, counting 0, group 1, sex 1 and profession 3 give 22 + 11 + 3 = 36.
u32 WordIndex(u32 group, u32 sex, u32 profession) {
    return group * 2 * CR_PROFESSIONS + sex * CR_PROFESSIONS + profession;
}

u32* CurrentWord(CrContext* c) {
    return &c->words[WordIndex(c->group, c->sex, c->profession)];
}

// Packing all ones yields the mask of the field, which is cleared before the new value goes in.
// This relies on CharCliAppearancePack cutting a value to the width of its field, and the
// neighbouring fields depend on that.
u32 Replace(u32 word, u32 field, u32 value) {
    return (word & ~CharCliAppearancePack(field, 0xFFFFFFFFu)) | CharCliAppearancePack(field, value);
}

// Broadcasts CR_MSG_READY_CHANGED when readiness changed between its construction and its end.
class ReadyWatch {
public:
    explicit ReadyWatch(const CrContext* c) : m_c(c), m_before(CrIsReady(c)) {}
    ~ReadyWatch() {
        if (CrIsReady(m_c) != m_before) FrameBroadcast(CR_MSG_READY_CHANGED, 0, 0);
    }
    ReadyWatch(const ReadyWatch&) = delete;
    ReadyWatch& operator=(const ReadyWatch&) = delete;

private:
    const CrContext* m_c;
    bool m_before;
};

void ClearBusy(CrContext* c) {
    ReadyWatch ready(c);
    c->busy = false;
}

// The colour found is ignored, only the flags count. A field other than hair colour is looked up
// as skin colour, so call this for those two fields only.
bool PaletteOffered(u32 field, u32 group, u32 sex, u32 profession) {
    u32 flags = 0;
    if (field == CR_FIELD_HAIR_COLOUR)
        ConstColorHairGet(group, sex, profession, &flags);
    else
        ConstColorSkinGet(group, sex, profession, &flags);
    return (flags & PALETTE_OFFERED) != 0;
}

// Face values run on from one group to the next, so a group starts after the faces of the groups
// before it. If groups 0 and 1 have 5 and 4 faces, group 2 starts at 9, and its face 3 is stored
// as 12. Group 0 starts at 0.
u32 FaceOffset(u32 group, u32 sex, u32 profession) {
    u32 offset = 0;
    for (u32 g = 0; g < group; ++g) offset += ConstCharGetAppearanceCount(CR_FIELD_FACE, g, profession, sex);
    return offset;
}

// The fields whose stored values come from a table lookup and not from adding an offset.
bool Listed(u32 field) {
    return field == CR_FIELD_HAIR_COLOUR || field == CR_FIELD_HAIR_STYLE || field == CR_FIELD_SKIN_COLOUR;
}

void DropIcon(u32 item) {
    if (item) UiForgetItemIconQuiet(item);
}

}  // namespace

void CrSetServicesForTest(const CrServices* services) {
    s_services = services ? *services : kLanded;
}

const CrServices& CrGetServices() {
    return s_services;
}

// ---- Fields ----------------------------------------------------------------------------------------------

u32 CrFieldChoiceCount(u32 field, u32 group, u32 sex, u32 profession) {
    ASSERT(field < CONST_APPEARANCE_FIELDS && group < CR_GROUPS && sex < 2 && profession < CR_PROFESSIONS);
    // Profession 0 is only a placeholder and has no choices.
    if (profession == 0) return 0;
    switch (field) {
        case CR_FIELD_FACE:
            // The lists for sex 1 come first, so the sex is turned round: sex 1 reads list 10 and
            // sex 0 list 11. Hair styles use 12 and 13 in the same way.
            return s_services.partCount(PART_HEADS + (sex == 0 ? 1 : 0), group, profession);
        case CR_FIELD_HAIR_STYLE:
            return s_services.partCount(PART_HAIR + (sex == 0 ? 1 : 0), group, profession);
        case CR_FIELD_HAIR_COLOUR:
        case CR_FIELD_SKIN_COLOUR:
            if (!PaletteOffered(field, group, sex, profession)) return 0;
            return ConstCharGetAppearanceCount(field, group, profession, sex);
        default:
            return ConstCharGetAppearanceCount(field, group, profession, sex);
    }
}

u32 CrFieldValueFromIndex(u32 field, u32 index, u32 group, u32 sex, u32 profession) {
    ASSERT(field < CONST_APPEARANCE_FIELDS && group < CR_GROUPS && sex < 2 && profession < CR_PROFESSIONS);
    // For group 0 and for profession 0, index and stored value are the same number.
    if (group == 0 || profession == 0) return index;
    if (field == CR_FIELD_FACE) return index + FaceOffset(group, sex, profession);
    if (Listed(field)) return ConstCharAppearanceToFull(field, profession, group, index);
    return index;
}

u32 CrFieldIndexFromValue(u32 field, u32 value, u32 group, u32 sex, u32 profession) {
    ASSERT(field < CONST_APPEARANCE_FIELDS && group < CR_GROUPS && sex < 2 && profession < CR_PROFESSIONS);
    if (group == 0 || profession == 0) return value;
    if (field == CR_FIELD_FACE) {
        const u32 offset = FaceOffset(group, sex, profession);
        // With an offset of 9, value 12 gives index 3. A value below the offset belongs to an
        // earlier group and is returned unchanged, which also keeps the subtraction from wrapping.
        return value >= offset ? value - offset : value;
    }
    if (!Listed(field)) return value;
    const u32 count = ConstCharGetAppearanceCount(field, group, profession, sex);
    // The table gives values for indices only, so the way back is a search for the index whose
    // value matches. If none does, the value itself is returned, so the result can lie beyond the
    // number of choices.
    for (u32 i = 0; i < count; ++i)
        if (ConstCharAppearanceToFull(field, profession, group, i) == value) return i;
    return value;
}

u32 CrSlotToEquipSlot(u32 slot) {
    ASSERT(slot < CR_SLOTS);
    return SLOT_TO_EQUIP[slot];
}

// The reverse of the table, by search: equipment slot 6 gives creation slot 3. A number that is
// not in the table gives CR_SLOT_NONE.
u32 CrEquipSlotToSlot(u32 equipSlot) {
    for (u32 s = 0; s < CR_SLOTS; ++s)
        if (SLOT_TO_EQUIP[s] == equipSlot) return s;
    return CR_SLOT_NONE;
}

// ---- Initialisation --------------------------------------------------------------------------------------

u32 CrRandomAppearance(u32 group, u32 profession, u32 sex) {
    // The place holder asks no table.
    if (profession == 0) return 0;
    const u32 faces = CrFieldChoiceCount(CR_FIELD_FACE, group, sex, profession);
    const u32 styles = CrFieldChoiceCount(CR_FIELD_HAIR_STYLE, group, sex, profession);
    const u32 hair = CrFieldChoiceCount(CR_FIELD_HAIR_COLOUR, group, sex, profession);
    const u32 skin = CrFieldChoiceCount(CR_FIELD_SKIN_COLOUR, group, sex, profession);
    // A field without choices would mean a remainder by zero below, so the whole word stays 0.
    if (!faces || !styles || !hair || !skin) return 0;
    const u32 face = RandomNext() % faces;
    const u32 style = RandomNext() % styles;
    const u32 hairEntry = RandomNext() % hair;
    const u32 skinEntry = RandomNext() % skin;
    // Gives a height from -8 to 7, held as an unsigned number: a draw of 3 becomes 0xFFFFFFFB.
    // Replace then packs it into the height field.
    const u32 height = (RandomNext() & 15) - HEIGHT_BIAS;
    u32 word = 0;
    word = Replace(word, CR_FIELD_FACE, CrFieldValueFromIndex(CR_FIELD_FACE, face, group, sex, profession));
    word = Replace(word, CR_FIELD_HAIR_STYLE,
                   CrFieldValueFromIndex(CR_FIELD_HAIR_STYLE, style, group, sex, profession));
    word = Replace(word, CR_FIELD_HAIR_COLOUR,
                   CrFieldValueFromIndex(CR_FIELD_HAIR_COLOUR, hairEntry, group, sex, profession));
    word = Replace(word, CR_FIELD_SKIN_COLOUR,
                   CrFieldValueFromIndex(CR_FIELD_SKIN_COLOUR, skinEntry, group, sex, profession));
    word = Replace(word, CR_FIELD_HEIGHT, height);
    // Group, profession and sex are written into the word as well, so that it agrees with its
    // place in the table.
    word = Replace(word, CR_FIELD_GROUP, group);
    word = Replace(word, CR_FIELD_PROFESSION, profession);
    word = Replace(word, CR_FIELD_SEX, sex);
    return word;
}

u32 CrRandomSlotColour() {
    return CrCreationDyeList(RandomNext() % CR_CREATION_DYE_COUNT);
}

void CrContextInit(CrContext* c, u32 sceneFrame) {
    // Zero is the right start for most of the state: no chapter, no flags, nothing busy or
    // pending. The lines that follow set what must differ. The step starts at CR_STEP_NONE, so
    // setting a first real step counts as a change.
    std::memset(c, 0, sizeof *c);
    c->sceneFrame = sceneFrame;
    c->step = CR_STEP_NONE;
    c->profession = 1;
    c->pendingProfession = CR_PROFESSION_NONE;
    PrSetFlag(PREF_WEAPON_SET_0, 1);
    PrSetFlag(PREF_WEAPON_SET_2, 0);
    PrSetFlag(PREF_WEAPON_SET_3, 0);
    c->sex = RandomNext() & 1;
    TextSetPlayerFemale(c->sex);
    // The words for all combinations are drawn up front. Switching sex or profession and back
    // again therefore shows the same look as before and not a fresh one.
    for (u32 g = 0; g < CR_GROUPS; ++g)
        for (u32 s = 0; s < 2; ++s)
            for (u32 p = 0; p < CR_PROFESSIONS; ++p) c->words[WordIndex(g, s, p)] = CrRandomAppearance(g, p, s);
    for (u32& colour : c->slotColours) colour = CrRandomSlotColour();
}

// ---- Simple choices --------------------------------------------------------------------------------------

u32 CrGetStep(const CrContext* c) {
    return c->step;
}

void CrSetStep(CrContext* c, u32 step) {
    ASSERT_MSG(step < CR_STEPS, "CharCreate: no such step");
    // Setting the current step again has no effect, so listeners are not called and the music is
    // not set a second time.
    if (step == c->step) return;
    c->step = step;
    FrameBroadcast(CR_MSG_STEP_CHANGED, 0, 0);
    CrPlayProfessionMusic(c);
}

u32 CrGetChapter(const CrContext* c) {
    return c->chapter;
}

u32 CrGetChapterGroup(const CrContext* c) {
    return c->group;
}

// Chapter 0 means none: it drops a waiting profession but leaves the group as it was. Other
// chapters choose group chapter - 1, so chapter 3 reads the words of group 2. The broadcast goes
// out even if the chapter is the same as before.
void CrSetChapter(CrContext* c, u32 chapter) {
    ASSERT_MSG(chapter <= CR_GROUPS, "CharCreate: no such chapter");
    c->chapter = chapter;
    if (chapter) {
        c->group = chapter - 1;
        u32* word = CurrentWord(c);
        *word = Replace(*word, CR_FIELD_GROUP, c->group);
        const u32 own = ConstCharGetProfessionChapter(c->profession);
        CrQueueProfession(c, own == 1 || own == chapter ? c->profession : 1);
    } else {
        // Dropping the waiting profession can make the state ready, so the change is watched.
        ReadyWatch ready(c);
        c->pendingProfession = CR_PROFESSION_NONE;
    }
    FrameBroadcast(CR_MSG_CHAPTER_CHANGED, chapter, 0);
}

bool CrIsProfessionAvailable(const CrContext* c, u32 profession) {
    const u32 chapter = ConstCharGetProfessionChapter(profession);
    return chapter == 0 || chapter == c->chapter;
}

u32 CrGetProfession(const CrContext* c) {
    return c->profession;
}

u32 CrGetSex(const CrContext* c) {
    return c->sex;
}

void CrSetSex(CrContext* c, u32 sex) {
    ASSERT(sex < 2);
    if (sex == c->sex) return;
    c->sex = sex;
    // Must come before the broadcast: the profession step remakes its texts while handling it and
    // would otherwise get the wording for the previous sex.
    TextSetPlayerFemale(sex);
    FrameBroadcast(CR_MSG_SEX_CHANGED, 0, 0);
}

u32 CrGetWord(const CrContext* c) {
    return c->words[WordIndex(c->group, c->sex, c->profession)];
}

u32 CrGetWordForSex(const CrContext* c, u32 sex) {
    ASSERT(sex < 2);
    return c->words[WordIndex(c->group, sex, c->profession)];
}

// Returns the stored value, not the index of a choice. CrFieldIndexFromValue turns one into the
// other.
u32 CrGetAppearanceField(const CrContext* c, u32 field) {
    return CharCliAppearanceUnpack(field, CrGetWord(c));
}

// Takes the index of a choice and stores the matching value in the word of the current group, sex
// and profession. Listeners hear of it only if the word really changed.
void CrSetAppearanceField(CrContext* c, u32 field, u32 index) {
    // Profession, group and sex select which word is current. Writing them here would make a word
    // disagree with its place in the table.
    ASSERT_MSG(field < CONST_APPEARANCE_FIELDS && field != CR_FIELD_PROFESSION && field != CR_FIELD_GROUP &&
                   field != CR_FIELD_SEX,
               "CharCreate: this field is not set by choice");
    const u32 value = CrFieldValueFromIndex(field, index, c->group, c->sex, c->profession);
    u32* word = CurrentWord(c);
    const u32 changed = Replace(*word, field, value);
    if (changed == *word) return;
    *word = changed;
    FrameBroadcast(CR_MSG_FIELD_CHANGED, field, 0);
}

bool CrIsPvp(const CrContext* c) {
    return (c->flags & CR_FLAG_PVP) != 0;
}

void CrSetFlags(CrContext* c, u32 mask) {
    const u32 before = c->flags;
    // The flags are compared as a whole, so a change to any one of them sends the same message.
    c->flags |= mask;
    if (c->flags != before) FrameBroadcast(CR_MSG_SHOW_HEAD_CHANGED, 0, 0);
}

void CrClearFlags(CrContext* c, u32 mask) {
    const u32 before = c->flags;
    c->flags &= ~mask;
    if (c->flags != before) FrameBroadcast(CR_MSG_SHOW_HEAD_CHANGED, 0, 0);
}

bool CrTestFlags(const CrContext* c, u32 mask) {
    return (c->flags & mask) != 0;
}

void CrSetNameAcceptable(CrContext* c, bool acceptable) {
    ReadyWatch ready(c);
    c->nameAcceptable = acceptable;
}

// Needs an acceptable name and nothing unanswered or waiting to be sent. Code that changes one of
// these four conditions has to hold a ReadyWatch, or listeners miss the change.
bool CrIsReady(const CrContext* c) {
    return c->nameAcceptable && !c->busy && !c->slotsPending && c->pendingProfession == CR_PROFESSION_NONE;
}

// ---- Profession --------------------------------------------------------------------------------------------

u32 CrProfessionMusic(u32 profession) {
    ASSERT(profession >= 1 && profession < CR_PROFESSIONS);
    return MUSIC[profession - 1];
}

void CrPlayProfessionMusic(const CrContext* c) {
    if (c->step != CR_STEP_PROFESSION) return;
    SndSetMusic(MUSIC_MODE, CrProfessionMusic(c->profession));
}

// A choice that comes too soon is held, and a later one replaces it and restarts the wait. With a
// delay of D, a choice sent at time 0 and another at D/2 leave the second waiting until 3D/2, when
// CrPump sends it, provided the first has been answered. Quick browsing through the cards thus
// sends only some of the choices.
void CrRequestProfession(CrContext* c, u32 profession) {
    ASSERT(profession >= 1 && profession < CR_PROFESSIONS);
    if (c->submitted || c->busy || Within(c->lastProfessionTime, CR_PROFESSION_DELAY_MS)) {
        ReadyWatch ready(c);
        c->pendingProfession = profession;
        c->lastProfessionTime = Now();
        return;
    }
    CrApplyProfession(c, profession);
}

// Like CrRequestProfession but without the minimum delay, so a change of chapter goes out at once
// unless an answer is outstanding or the character has been submitted.
void CrQueueProfession(CrContext* c, u32 profession) {
    ASSERT(profession >= 1 && profession < CR_PROFESSIONS);
    if (c->submitted || c->busy) {
        ReadyWatch ready(c);
        c->pendingProfession = profession;
        c->lastProfessionTime = Now();
        return;
    }
    CrApplyProfession(c, profession);
}

// The one place that sends a profession. CrGetProfession keeps giving the old one until
// CrConfirmProfession runs.
void CrApplyProfession(CrContext* c, u32 profession) {
    ASSERT(profession >= 1 && profession < CR_PROFESSIONS);
    ASSERT_MSG(!c->busy, "CharCreate: a server change while one is unanswered");
    {
        ReadyWatch ready(c);
        c->pendingProfession = CR_PROFESSION_NONE;
        c->lastProfessionTime = Now();
        // Set before the messages go out, so the state already counts as waiting however soon the
        // answer comes.
        c->busy = true;
    }
    s_services.sendProfession(CrIsPvp(c) ? 0 : c->chapter, profession);
    // The colours are sent along with the profession, because its answer dresses the figure again.
    // Slots without equipment are passed over.
    for (u32 s = 0; s < CR_SLOTS; ++s) {
        const u32 equip = SLOT_TO_EQUIP[s];
        if (equip != CR_SLOT_NONE) s_services.sendColour(equip, c->slotColours[s]);
    }
}

void CrConfirmProfession(CrContext* c, u32 profession) {
    ASSERT(profession >= 1 && profession < CR_PROFESSIONS);
    c->profession = profession;
    // Broadcast while busy is still set: a listener that asks for another change gets it queued,
    // not sent in the middle of this one. The profession is stored first, so listeners read the
    // new one.
    FrameBroadcast(CR_MSG_PROFESSION_CHANGED, 0, 0);
    FrameBroadcast(CR_MSG_FIELD_CHANGED, CR_FIELD_PROFESSION, 0);
    ClearBusy(c);
    CrPlayProfessionMusic(c);
}

bool CrOnServerProfession(CrContext* c, u32 profession) {
    if (profession < 1 || profession >= CR_PROFESSIONS) {
        LogPrintA(2, "CharCreate: message 0x1000004E refused: profession %u is outside 1..10", profession);
        // A refused answer is still an answer. Without this, busy would stay set and CrPump would
        // send nothing more.
        ClearBusy(c);
        return false;
    }
    CrConfirmProfession(c, profession);
    return true;
}

// ---- Slot colours ------------------------------------------------------------------------------------------

u32 CrGetSlotColour(const CrContext* c, u32 slot) {
    ASSERT_MSG(slot < CR_SLOTS, "CharCreate: no such creation slot");
    return c->slotColours[slot];
}

// The colour is stored at once, and the message reads it only when it is sent. Several changes
// during the wait therefore end in a single message with the latest colour.
void CrSetSlotColour(CrContext* c, u32 slot, u32 colour) {
    ASSERT_MSG(slot < CR_SLOTS, "CharCreate: no such creation slot");
    if (c->slotColours[slot] == colour) return;
    c->slotColours[slot] = colour;
    CrQueueSlot(c, slot);
}

u32 CrGetSlotItem(const CrContext*, u32 slot) {
    ASSERT_MSG(slot < CR_SLOTS, "CharCreate: no such creation slot");
    const u32 equip = SLOT_TO_EQUIP[slot];
    return equip == CR_SLOT_NONE ? 0 : s_services.equippedItem(equip);
}

bool CrIsSlotBusy(const CrContext* c, u32 slot) {
    ASSERT_MSG(slot < CR_SLOTS, "CharCreate: no such creation slot");
    // A slot is busy while its colour waits to be sent (pending) or has been sent and not yet
    // answered (awaiting).
    return ((c->slotsPending | c->slotsAwaiting) >> slot) & 1;
}

void CrQueueSlot(CrContext* c, u32 slot) {
    ASSERT_MSG(slot < CR_SLOTS && SLOT_TO_EQUIP[slot] != CR_SLOT_NONE, "CharCreate: a slot without equipment");
    const u32 bit = 1u << slot;
    // A PvP character may have nothing in the slot, and then there is no item to colour. A waiting
    // bit is dropped too, or it would keep the state from becoming ready.
    if (CrIsPvp(c) && !CrGetSlotItem(c, slot)) {
        ReadyWatch ready(c);
        c->slotsPending &= ~bit;
        return;
    }
    if (c->submitted || c->busy || Within(c->lastSlotTime, CR_SLOT_DELAY_MS)) {
        ReadyWatch ready(c);
        // Each change held back restarts the delay for all slots, since they share one clock.
        c->lastSlotTime = Now();
        c->slotsPending |= bit;
        return;
    }
    CrSendSlot(c, slot);
}

void CrSendSlot(CrContext* c, u32 slot) {
    ASSERT_MSG(slot < CR_SLOTS && SLOT_TO_EQUIP[slot] != CR_SLOT_NONE, "CharCreate: a slot without equipment");
    ASSERT_MSG(!c->busy, "CharCreate: a server change while one is unanswered");
    {
        ReadyWatch ready(c);
        // The slot moves from pending to awaiting, so CrIsSlotBusy stays true across the sending.
        c->slotsPending &= ~(1u << slot);
        c->slotsAwaiting |= 1u << slot;
        c->lastSlotTime = Now();
        c->busy = true;
    }
    s_services.sendColour(SLOT_TO_EQUIP[slot], c->slotColours[slot]);
}

void CrOnItemEquipped(CrContext* c, u32 item) {
    // The icon is dropped before the broadcast, so a listener that draws the slot again does not
    // pick up the old one.
    DropIcon(item);
    // The item module hands these on unchecked: an item it lacks has no equipment slot to ask for.
    if (item && s_services.itemExists(item)) {
        const u32 slot = CrEquipSlotToSlot(s_services.itemEquipSlot(item));
        if (slot != CR_SLOT_NONE) {
            c->slotItems[slot] = item;
            c->slotsAwaiting &= ~(1u << slot);
            FrameBroadcast(CR_MSG_SLOT_CHANGED, slot, 0);
        }
    }
    // Reached for unknown items and unmapped slots too, since the server has answered in any case
    // and the next change may go out.
    ClearBusy(c);
}

void CrOnItemRemoved(CrContext* c, u32 item) {
    DropIcon(item);
    // Empty slots hold 0, so an item of 0 would match the first of them. The test in the loop
    // condition prevents that.
    for (u32 s = 0; item && s < CR_SLOTS; ++s) {
        if (c->slotItems[s] != item) continue;
        c->slotItems[s] = 0;
        c->slotsAwaiting &= ~(1u << s);
        FrameBroadcast(CR_MSG_SLOT_CHANGED, s, 0);
        break;
    }
    ClearBusy(c);
}

// Meant to be called again and again: each call sends at most one profession or one slot colour,
// and the next has to wait for busy to clear.
void CrPump(CrContext* c) {
    if (c->submitted || c->busy) return;
    if (c->pendingProfession != CR_PROFESSION_NONE) {
        // Profession first: its answer dresses the figure again, so colours wait for it.
        if (!Within(c->lastProfessionTime, CR_PROFESSION_DELAY_MS)) CrApplyProfession(c, c->pendingProfession);
        // Leaves even when the profession's delay has not run out, so no colour overtakes a
        // waiting profession.
        return;
    }
    if (!c->slotsPending || Within(c->lastSlotTime, CR_SLOT_DELAY_MS)) return;
    // Takes the lowest waiting slot: pending bits 101000 give slot 3, and slot 5 follows on a
    // later call. The test above ensures that a bit is set, so the search ends.
    u32 slot = 0;
    while (!((c->slotsPending >> slot) & 1)) ++slot;
    CrSendSlot(c, slot);
}
