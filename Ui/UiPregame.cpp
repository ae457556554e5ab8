// The pre-game frame and its stage. The scene object lives in the frame's instance word and in one
// global (one scene at a time), so that the creation window's and the Game frame's messages and the
// tests find it.
#include "Ui/UiPregame.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Status/DnStat.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"
#include "Net/Download/DnFront.h"
#include "Net/Session/GcApi.h"
#include "Text/ConstChar.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/CharSelect/UiChSelect.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/CharSelect/UiPvpPvm.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// The nine stage models, in the order they are made.
enum : u32 {
    // The values index both MODEL_FILES and Scene::models, so a new model needs its entry at the
    // same place in the enum and the file table. Build makes the models in this order.
    M_STAGE,
    M_HIGHLIGHT,
    M_LOW_SHADER,
    M_HIGH_SHADER,
    M_REFLECTIVE,
    M_STAND,
    M_SKY,
    M_EXTRA_A,
    M_EXTRA_B,
    MODEL_COUNT
};
constexpr u32 MODEL_FILES[MODEL_COUNT] = {
    UI_PREGAME_FILE_STAGE,       UI_PREGAME_FILE_HIGHLIGHT,  UI_PREGAME_FILE_LOW_SHADER,
    UI_PREGAME_FILE_HIGH_SHADER, UI_PREGAME_FILE_REFLECTIVE, UI_PREGAME_FILE_STAND,
    UI_PREGAME_FILE_SKY,         UI_PREGAME_FILE_EXTRA_A,    UI_PREGAME_FILE_EXTRA_B};
constexpr u32 STAGE_MODEL_FLAGS = 34;
constexpr u32 SKY_MODEL_FLAGS = 162;
constexpr u32 REFLECTION_TARGET = 3;
constexpr u32 REFLECTION_SLOT = 5;

constexpr u32 SCREEN_STORE = 6;  // the Game frame's store screen: the mouse leaves the camera alone
constexpr u32 MOUSE_FLAGS = 38;  // right and middle presses, the wheel
constexpr u32 CHILD_STYLE = FRAME_STYLE_FILL_PARENT;
constexpr u32 SELECTION_KEYS[] = {28, 29, 30, 31};  // the arrows reach this frame and go no further
// GrowSlots reserves this many more slots when the vector is full: with size and capacity both 5
// it reserves 10.
constexpr u32 SLOT_GROWTH = 5;
constexpr u32 SELECT_GET_CHOSEN_SLOT = 64;
constexpr u32 SELECT_REFRESH = 67;
constexpr u32 DOWNLOAD_ONE_BY_ONE = 16;
constexpr u32 DOWNLOAD_IN_BACKGROUND = 17;
constexpr u32 SOUND_OPENING_FLAGS = 65;
constexpr u32 SOUND_MUSIC_FLAGS = 67;
constexpr u32 STOP_FADE_MS = 500;
constexpr float FADE_SECONDS = 0.25f;
constexpr u32 FADE_FROM_START = 1;
constexpr float RETRY_SECONDS = 1.0f;
constexpr float HEIGHT_TOLERANCE = 1.0f;
constexpr u32 DEVICE_SETTING_SHADER_QUALITY = 9;
constexpr u32 DEVICE_SETTING_CAPS = 18;
constexpr u32 CAPS_SHADERS = 0x2000;
constexpr u32 ITEM_KIND_HIDDEN_A = 17;  // shown only with the summary's extra flag
constexpr u32 ITEM_KIND_HIDDEN_B = 19;
constexpr u32 APPEARANCE_FIELD_USABLE = 4;  // above 2: no appearance
constexpr u32 CAMPAIGN_MAX = 5;
constexpr char16_t SUMMARY_INVALID[] =
    u"Character summary invalid for '%s'.  Please log in with this character to correct the problem.";

// RGB and an intensity.
struct LightColor {
    // Kept as a named member because the light calls take the colour by address and the intensity
    // by value.
    u32 argb;
    float intensity;
};
// Packs the channels with a full alpha byte on top: Rgb(99, 77, 52) gives 0xFF634D34. Each channel
// must be 0 to 255, since a larger value would spill into the next one.
constexpr u32 Rgb(u32 r, u32 g, u32 b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}
constexpr LightColor MAIN_COLOR = {Rgb(99, 77, 52), 0.35f};
constexpr LightColor MAIN_SECOND = {Rgb(70, 73, 80), 0.8f};
constexpr LightColor ZONE_A_COLOR = {Rgb(139, 85, 43), 0.5035040f};
constexpr LightColor ZONE_A_SECOND = {Rgb(87, 146, 183), 0.5535540f};
constexpr LightColor ZONE_B_COLOR = {Rgb(70, 73, 80), 0.6182184f};
constexpr float ZONE_A_DIRECTION[3] = {-0.2632630f, -0.8018020f, -0.1771770f};
constexpr u32 HAZE_COLOR = 0xFF231511u;  // (35, 21, 17, 255)
constexpr float HAZE_START = 1190, HAZE_END = 13503, HAZE_LOW = 4999, HAZE_HIGH = 5000;
constexpr float WIND_SPEED = 5.6f;

// A null figure marks an empty slot. The position in Scene::slots is the slot number that shown,
// creation, chosen and PendingDress hold, so a single slot is emptied in place and never erased.
// The slot owns one reference to its figure.
struct Slot {
    HUiChModel figure;
    char16_t name[UI_PREGAME_SLOT_NAME_CHARS];
};
// A figure that wears the waiting set until its item files arrive. The summary is a copy, because
// the character entry it was read from is not kept.
struct PendingDress {
    u32 slot;
    CharSummary summary{};
};

// Everything the pre-game stage owns from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. Release gives
// back the handles and timers, and the memory goes afterwards with FrameObjectDestroy.
struct Scene {
    u32 frame = 0;
    HGrLight mainLight = nullptr;
    HGrLightZone zone = nullptr;
    HGrLight zoneLights[2] = {};
    HGrTexture reflection = nullptr;  // last handed to the reflective model
    HModel models[MODEL_COUNT] = {};
    Vec3 stand{}, standDirection{}, highlight{}, highlightDirection{};
    UiPregameCamera camera{};
    std::vector<Slot> slots;
    // Slot numbers, -1 for none. shown is the figure that is drawn, creation the one being made,
    // chosen the slot picked for a new character, and savedShown what EnableScreen puts back when
    // selection is enabled again.
    i32 shown = -1, creation = -1, chosen = -1, savedShown = -1;
    // Dress arms the dress timer when it adds the first entry, and OnDressTimer arms it again
    // while entries remain.
    std::vector<PendingDress> pending;
    // Members rather than locals so that the arrays can be cleared and filled again for each
    // frame.
    Array<HGrModel> mainList, postList, skyList, figureList;
    float windClock = 0;
};

Scene* g_scene;
// While set, dressing calls go to this sink instead of to the figures. Emit does not test it, so
// callers must.
UiPregameDressSink g_dressSink;

// Turns an elevation e and an azimuth a, both in radians, into a unit vector: about (0.520, 0.809,
// 0.275) for these values.
Vec3 MainDirection() {
    const float e = 0.278309f, a = 1.0f;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

HModel MakeModel(u32 fileId, u32 flags) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    const float origin[3] = {0, 0, 0};
    return ModelCreate(name, origin, flags, nullptr);
}

void PlaySound(u32 fileId, u32 flags) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    // Nothing here steers the sound once it has started, so the handle from SndPlay is closed at
    // once instead of being kept in the scene.
    HandleCloseSafe(SndPlay(name, flags));
}

bool IsZero(const Vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// The first position and direction of a link point; false when the model has none.
bool FirstLink(HModel model, u32 link, Vec3* position, Vec3* direction) {
    Array<Vec3> positions, directions;
    ModelGetLinkLocations(model, link, &positions, &directions);
    // The outputs stay untouched on failure, which lets PlaceHighlight keep its defaults. A
    // position without a direction still counts as found: the direction becomes zero, and Place
    // and PlaceFigure each treat zero as "none".
    if (positions.Count() == 0) return false;
    *position = positions[0];
    *direction = directions.Count() ? directions[0] : Vec3{};
    return true;
}

void Place(HModel model, const Vec3& position, const Vec3& direction) {
    const float p[3] = {position.x, position.y, position.z}, d[3] = {direction.x, direction.y, direction.z};
    // A stage without the link has no direction to give: the model keeps its own.
    if (IsZero(direction))
        ModelSetPositionOnly(model, p);
    else
        ModelSetPosition(model, p, d);
}

void PlaceFigure(Scene* s, HUiChModel figure) {
    // A stage that gives no direction would leave the figure with a zero vector to face along, so
    // +y stands in for it.
    const Vec3 forward = IsZero(s->standDirection) ? Vec3{0, 1, 0} : s->standDirection;
    const float p[3] = {s->stand.x, s->stand.y, s->stand.z}, d[3] = {forward.x, forward.y, forward.z};
    UiChModelSetPlacement(figure, p, d);
}

HUiChModel SlotFigure(Scene* s, i32 slot) {
    // The sign is tested before the cast, because -1 as u32 would be a huge index. A number out of
    // range and an empty slot both give null, so callers may pass shown or creation without
    // checking them first.
    return slot >= 0 && u32(slot) < s->slots.size() ? s->slots[slot].figure : nullptr;
}

// The shown figure, else the one being created.
HUiChModel MeasuredFigure(Scene* s) {
    if (HUiChModel f = SlotFigure(s, s->shown)) return f;
    return SlotFigure(s, s->creation);
}

void Emit(UiPregameDressCall::Kind kind, u32 slot, u32 a, u32 b, u32 c) {
    g_dressSink(UiPregameDressCall{kind, slot, a, b, c});
}

// ---- Camera ---------------------------------------------------------------------------------------------

void EyeFromTargets(Scene* s, Vec3* eye, Vec3* lookAt) {
    // Uses the values the camera is heading for, so that framing is computed for the view at rest
    // and does not shift while the camera is still moving. Draw uses EyeFromCurrent instead.
    const UiPregameCamera& c = s->camera;
    const float offset[2] = {c.offsetRadius.target, c.offsetHeight.target};
    UiPregameEyeLookAt(c.pitch.target, c.yaw.target, c.distance.target, offset, s->stand, eye, lookAt);
}

void EyeFromCurrent(Scene* s, Vec3* eye, Vec3* lookAt) {
    const UiPregameCamera& c = s->camera;
    const float offset[2] = {c.offsetRadius.current, c.offsetHeight.current};
    UiPregameEyeLookAt(c.pitch.current, c.yaw.current, c.distance.current, offset, s->stand, eye, lookAt);
}

// The view of the targets on the transform stacks; the caller restores both stacks.
void PushTargetView(Scene* s, Vec3* eye) {
    Vec3 lookAt;
    EyeFromTargets(s, eye, &lookAt);
    // Both stacks are saved before anything is pushed. PopView restores one level of each, so
    // every call here needs exactly one PopView.
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    FrameSetPerspective(s->frame, s->camera.fov.target, UI_PREGAME_FAR);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, *eye, lookAt, Vec3{0, 0, -1});
}

void PopView() {
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
}

Vec3 Unit(const Vec3& v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back as zero instead of dividing by zero.
    return n > 0 ? Vec3{v.x / n, v.y / n, v.z / n} : Vec3{};
}

// measureStep: after a state change or from the per-frame update, when the composites settle first.
void Reframe(Scene* s, bool measureStep) {
    UiPregameCamera& c = s->camera;
    // State 0 does not depend on a figure: the offsets come from zero inputs, and the heights
    // stored in the camera are left as they were.
    if (c.state == 0) {
        float offset[2];
        UiPregameFrameOffset(0, 0, 0, 0, offset);
        c.offsetRadius.target = offset[0];
        c.offsetHeight.target = offset[1];
        return;
    }
    // The view is measured from fixed offsets, so the result does not depend on the offsets of an
    // earlier framing. They also remain in force if the span below turns out not to be finite.
    c.offsetRadius.target = 0;
    c.offsetHeight.target = 35;
    Vec3 eye;
    PushTargetView(s, &eye);
    Vec3 low, high;
    // World directions through the two vertical edges of the view. They depend on the stacks set
    // by PushTargetView, so they must be read before PopView.
    GrTransViewToWorldDirection(&low, 0, -1);
    GrTransViewToWorldDirection(&high, 0, 1);
    PopView();
    low = Unit(low);
    high = Unit(high);
    // f is the distance along the ground from the eye to the stand. Following both edge directions
    // that far gives the height visible there. The eye's own height cancels out: with f = 200,
    // low.z = 0.3 and high.z = -0.1 the span is 200 * 0.4 = 80.
    const float dx = s->stand.x - eye.x, dy = s->stand.y - eye.y;
    const float f = std::sqrt(dx * dx + dy * dy);
    const float span = (eye.z + f * low.z) - (eye.z + f * high.z);

    if (HUiChModel figure = MeasuredFigure(s)) {
        // A composite that is still waiting for its update would be measured with its earlier
        // shape.
        if (measureStep) CompositeUpdateAll();
        float heights[2] = {0, 0}, height = 0;
        UiChModelMeasure(figure, &heights[0], &heights[1], &height);
        // Two zero bounds mean the figure gave no measurement, so a default height is framed
        // instead of a figure without any extent.
        if (heights[0] == 0 && heights[1] == 0) {
            c.height = c.heightMin = c.heightMax = UI_PREGAME_DEFAULT_HEIGHT;
        } else {
            c.height = height;
            c.heightMin = heights[0];
            c.heightMax = heights[1];
        }
    }
    // A frame not laid out yet has no view to span: its layout re-frames it.
    if (!std::isfinite(span)) return;
    float offset[2];
    UiPregameFrameOffset(c.state, c.height, c.heightMax, span, offset);
    c.offsetRadius.target = offset[0];
    c.offsetHeight.target = offset[1];
}

void SetState(Scene* s, u32 state) {
    // The state is set first because Reframe reads it to choose between the fixed offsets and the
    // measured ones.
    UiPregameCameraSetState(&s->camera, state);
    Reframe(s, true);
}

// ---- Slots and dressing ---------------------------------------------------------------------------------

void GrowSlots(Scene* s) {
    if (s->slots.size() == s->slots.capacity()) s->slots.reserve(s->slots.size() + SLOT_GROWTH);
}

void ReleaseSlot(Slot* slot) {
    // The name is left in place. FindSlot skips slots without a figure, so it cannot match, but a
    // caller that reuses the slot clears it as well.
    if (slot->figure) HandleClose(slot->figure);
    slot->figure = nullptr;
}

void DropPending(Scene* s, u32 slot) {
    for (size_t i = 0; i < s->pending.size();) {
        // After an erase the next entry has moved to index i, so i advances only when nothing was
        // removed. Entries must go when their slot is emptied; otherwise a later figure in the
        // same slot would be dressed from the old summary.
        if (s->pending[i].slot == slot)
            s->pending.erase(s->pending.begin() + i);
        else
            ++i;
    }
}

// The composite items of a summary (kind 14 and above; unknown items count as none).
u32 CompositeItems(const CharSummary& summary, u32 ids[CHAR_SUMMARY_MAX_ITEMS]) {
    u32 n = 0;
    for (u32 i = 0; i < CHAR_SUMMARY_MAX_ITEMS; ++i) {
        u32 id, dye, flags;
        // The first index that gives no item ends the list. At most one id is stored for each
        // index, so ids needs no bound check.
        if (!CharSummaryGetItem(&summary, i, &id, &dye, &flags)) break;
        if (id && CompositeDataIsItem(id)) ids[n++] = id;
    }
    return n;
}

// The item files not yet in the archive (asked for in the background when `request`).
bool ItemFilesPresent(const CharSummary& summary, bool request) {
    u32 ids[CHAR_SUMMARY_MAX_ITEMS];
    const u32 n = CompositeItems(summary, ids);
    // A character without composite items has nothing to wait for and counts as complete.
    if (!n) return true;
    Array<u32> manifest, missing;
    CompositeAddFilesToManifest(n, ids, &manifest);
    for (u32 i = 0; i < manifest.Count(); ++i)
        if (manifest[i] && !FileIdStreamExists(nullptr, manifest[i], 0)) missing.Push(manifest[i]);
    // The request does not change the answer: files found missing still give false here, and a
    // later call finds out whether they have arrived.
    if (missing.Count() && request) DnRequestFiles(missing.Count(), missing.Data(), DOWNLOAD_ONE_BY_ONE);
    return missing.Count() == 0;
}

void PutItems(u32 slot, HUiChModel figure, const CharSummary& summary, bool everyKind) {
    for (u32 i = 0; i < CHAR_SUMMARY_MAX_ITEMS; ++i) {
        u32 id, dye, flags;
        if (!CharSummaryGetItem(&summary, i, &id, &dye, &flags)) break;
        if (!id || !CompositeDataIsItem(id)) continue;
        const u32 kind = CompositeDataGetType(id);
        // With everyKind false the two hidden kinds are left off; other known items are put on
        // either way.
        if (!everyKind && (kind == ITEM_KIND_HIDDEN_A || kind == ITEM_KIND_HIDDEN_B)) continue;
        // The sink takes the place of the figure's own call, so a test sees the items without the
        // figure being dressed.
        if (g_dressSink)
            Emit(UiPregameDressCall::ITEM, slot, id, dye, flags);
        else
            UiChModelSetItem(figure, id, dye, flags);
    }
}

// The campaign whose starter set a waiting figure wears: its own, else its profession's, else 1.
u32 WaitingCampaign(const CharSummary& summary) {
    if (summary.campaign >= 1 && summary.campaign <= CAMPAIGN_MAX) return summary.campaign;
    const u32 profession = CharSummaryGetProfession(&summary);
    // The range is checked before the table lookup. A summary with campaign 0 and a profession of
    // chapter 3 gives 3; campaign 9 with a profession out of range gives 1.
    if (profession < CONST_PROFESSION_COUNT) {
        const u32 chapter = ConstCharGetProfessionChapter(profession);
        if (chapter >= 1 && chapter <= CAMPAIGN_MAX) return chapter;
    }
    return 1;
}

void Dress(Scene* s, u32 slot, const CharSummary& summary) {
    HUiChModel figure = s->slots[slot].figure;
    // Asks for missing files at the same time, so the timer's later checks need not ask again.
    if (ItemFilesPresent(summary, true)) {
        PutItems(slot, figure, summary, summary.extraFlag != 0);
        return;
    }
    // Tested before the entry is added: only the first waiting figure starts the timer, and later
    // ones share it instead of pushing it back.
    if (s->pending.empty()) FrameSetTimer(s->frame, UI_PREGAME_TIMER_DRESS, RETRY_SECONDS);
    s->pending.push_back({slot, summary});
    // Until its own files are there, the figure wears the starter set of a campaign, in a fixed
    // dye, rather than nothing.
    const u32 campaign = WaitingCampaign(summary);
    if (g_dressSink)
        Emit(UiPregameDressCall::CAMPAIGN_SET, slot, campaign, UI_PREGAME_WAITING_DYE, 0);
    else
        UiChModelSetItems(figure, campaign, UI_PREGAME_WAITING_DYE);
}

void OnDressTimer(Scene* s) {
    for (size_t i = 0; i < s->pending.size();) {
        // A reference into the vector: it is invalid once the entry is erased, so each erase below
        // comes after its last use.
        const PendingDress& p = s->pending[i];
        HUiChModel figure = SlotFigure(s, i32(p.slot));
        // The slot was emptied while its files were on the way, so there is no figure left to
        // dress.
        if (!figure) {
            s->pending.erase(s->pending.begin() + i);
            continue;
        }
        if (!ItemFilesPresent(p.summary, false)) {
            ++i;
            continue;
        }
        // The waiting set is cleared before the character's own items go on, so that the two do
        // not mix.
        if (g_dressSink)
            Emit(UiPregameDressCall::CLEAR, p.slot, 0, 0, 0);
        else
            UiChModelClearItems(figure);
        PutItems(p.slot, figure, p.summary, true);
        s->pending.erase(s->pending.begin() + i);
    }
    // Armed again only while something is waiting, so the timer stops by itself after the last
    // figure is dressed.
    if (!s->pending.empty()) FrameSetTimer(s->frame, UI_PREGAME_TIMER_DRESS, RETRY_SECONDS);
}

void AddSlot(Scene* s, const GcCharacterEntry* entry, HUiChModel figure) {
    GrowSlots(s);
    Slot slot{};
    // An entry without data or figure still takes a slot. Slot numbers sent by the selection frame
    // index this vector, so leaving one out would shift those after it. CreationBegins also looks
    // for such empty slots.
    if (!entry || !figure) {
        s->slots.push_back(slot);
        return;
    }
    // The slot takes its own reference, which ReleaseSlot closes. The caller keeps the one it
    // passed in.
    slot.figure = HandleDuplicate(figure);
    StrCopy(slot.name, entry->name, UI_PREGAME_SLOT_NAME_CHARS);
    s->slots.push_back(slot);
    const u32 index = u32(s->slots.size() - 1);
    PlaceFigure(s, figure);

    CharSummary summary{};
    // The length stated by the entry is capped at GC_APPEARANCE_MAX before the appearance data is
    // read.
    const u32 length =
        entry->appearanceLength < GC_APPEARANCE_MAX ? entry->appearanceLength : GC_APPEARANCE_MAX;
    bool converted = false;
    // A summary that cannot be read is only logged. The slot and its figure already exist and
    // stay, and the appearance test below decides whether dressing goes on.
    if (!CharSummaryRead(&summary, length, entry->appearance, &converted)) {
        char16_t name[UI_PREGAME_SLOT_NAME_CHARS];
        StrCopy(name, entry->name, UI_PREGAME_SLOT_NAME_CHARS);
        LogPrint(2, SUMMARY_INVALID, name);
    }
    // A figure without an appearance has no composite to dress.
    if (!summary.appearance || CharCliAppearanceUnpack(APPEARANCE_FIELD_USABLE, summary.appearance) > 2)
        return;
    if (g_dressSink)
        Emit(UiPregameDressCall::APPEARANCE, index, summary.appearance, 0, 0);
    else
        UiChModelSetAppearance(figure, summary.appearance);
    // Asked only after the appearance has been set. With a sink the figure was given no
    // appearance, so this test is skipped and dressing goes on.
    if (!g_dressSink && !UiChModelGetComposite(figure)) {
        LogPrint(2, u"The figure of '%s' has no composite to dress", slot.name);
        return;
    }
    Dress(s, index, summary);
}

void ReleaseSlots(Scene* s) {
    for (Slot& slot : s->slots) ReleaseSlot(&slot);
    s->slots.clear();
}

i32 FindSlot(Scene* s, const char16_t* name) {
    // A null name, an unknown name and the name of an emptied slot all give -1; with equal names
    // the first slot wins.
    if (!name) return -1;
    for (size_t i = 0; i < s->slots.size(); ++i)
        if (s->slots[i].figure && StrCmp(s->slots[i].name, name, UI_PREGAME_SLOT_NAME_CHARS) == 0)
            return i32(i);
    return -1;
}

void PlaceHighlight(Scene* s) {
    HUiChModel figure = SlotFigure(s, s->shown);
    if (!figure) return;
    HModel model = UiChModelGetModel(figure);
    // Used when the model is absent, not animated or has no highlight link. Up is negative z on
    // this stage, so the point lies 60 units above the origin.
    Vec3 position{0, 0, -60}, direction{1, 0, 0};
    if (model && ModelIsAnimated(model)) {
        Vec3 p, d;
        if (FirstLink(model, UI_PREGAME_LINK_HIGHLIGHT, &p, &d)) {
            position = p;
            direction = d;
        }
    }
    s->highlight = position;
    s->highlightDirection = direction;
    Place(s->models[M_HIGHLIGHT], position, direction);
}

void ShowCharacter(Scene* s, const char16_t* name) {
    // An unknown name gives -1, which hides the figure on show. Asking for the one already shown
    // changes nothing.
    const i32 slot = FindSlot(s, name);
    if (slot == s->shown) return;
    s->shown = slot;
    PlaceHighlight(s);
    // Composites are not settled here. If the figure's height changes afterwards, FrameUpdate
    // notices it and frames again.
    Reframe(s, false);
}

// ---- Screens --------------------------------------------------------------------------------------------

u32 Child(Scene* s, u32 id) {
    return FrameGetChild(s->frame, id);
}

void RegisterArrows(Scene* s) {
    for (u32 key : SELECTION_KEYS) FrameRegisterKey(s->frame, key, FRAME_KEY_ANY_MODS);
}

void CreateLogin(Scene* s, const char16_t* account) {
    FrameCreate(s->frame, CHILD_STYLE, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc,
                reinterpret_cast<uptr>(account), nullptr);
}

void EnterSelection(Scene* s) {
    FrameBroadcast(UI_MSG_PREGAME_SELECT_OPENED, 0, 0);
    // The arrows are registered on this frame each time selection comes up, because LogOut drops
    // all its keys.
    RegisterArrows(s);
    FrameCreate(s->frame, CHILD_STYLE, UI_PREGAME_CHILD_SELECT, UiChSelectProc, 0, nullptr);
    SetState(s, 3);
}

void BackToSelection(Scene* s) {
    if (const u32 pvp = Child(s, UI_PREGAME_CHILD_PVP)) FrameDestroy(pvp);
    RegisterArrows(s);
    const u32 select = Child(s, UI_PREGAME_CHILD_SELECT);
    i32 chosen = -1;
    if (select) chosen = i32(FrameSendMsg(select, SELECT_GET_CHOSEN_SLOT, 0, 0));
    // The selection frame's reply is checked against the slots before it is used. Without a
    // selection frame, or with a number outside the array, no figure is shown.
    s->shown = chosen >= 0 && u32(chosen) < s->slots.size() ? chosen : -1;
    if (HUiChModel figure = SlotFigure(s, s->shown)) UiChModelSetFocus(figure);
    if (select) {
        FrameEnable(select, 1);
        FrameShow(select, 1);
    }
    // Comes after shown is set, because Reframe measures the shown figure first.
    SetState(s, 3);
}

void LogOut(Scene* s) {
    // The timer, the waiting entries and the slot numbers go before the slots themselves, so that
    // nothing refers to a released figure.
    FrameKillTimer(s->frame, UI_PREGAME_TIMER_DRESS);
    s->pending.clear();
    FrameUnregisterAllKeys(s->frame);
    if (const u32 select = Child(s, UI_PREGAME_CHILD_SELECT)) FrameDestroy(select);
    s->shown = -1;
    s->creation = -1;
    ReleaseSlots(s);
    // The session is reset before the new login frame is made, so that the frame starts on a fresh
    // session.
    GcResetSession();
    // The login frame that faded out at the login is made anew.
    if (const u32 login = Child(s, UI_PREGAME_CHILD_LOGIN)) FrameDestroy(login);
    CreateLogin(s, nullptr);
    SetState(s, 0);
    FrameBroadcast(UI_MSG_PREGAME_LOGGED_OUT, 0, 0);
}

void BeginPvpChoice(Scene* s, i32 slot) {
    ASSERT_MSG(slot >= 0 && u32(slot) < s->slots.size(), "UiPregame: a chosen slot outside the array");
    if (const u32 select = Child(s, UI_PREGAME_CHILD_SELECT)) {
        // Selection is hidden and disabled but not destroyed: BackToSelection shows it again and
        // asks it which slot is chosen.
        FrameEnable(select, 0);
        FrameShow(select, 0);
    }
    // Remembered for CreationBegins, which receives no slot number of its own.
    s->chosen = slot;
    FrameCreate(s->frame, CHILD_STYLE, UI_PREGAME_CHILD_PVP, UiPvpPvmProc, 0, nullptr);
    SetState(s, 0);
    s->shown = -1;
}

void CreationBegins(Scene* s) {
    if (s->chosen < 0) return;
    for (u32 id : {UI_PREGAME_CHILD_PVP, UI_PREGAME_CHILD_SELECT})
        if (const u32 f = Child(s, id)) {
            FrameShow(f, 0);
            FrameEnable(f, 0);
        }
    // A second call while a character is being made only hides the windows again and keeps the
    // present figure.
    if (s->creation >= 0) return;
    ASSERT_MSG(u32(s->chosen) < s->slots.size(), "UiPregame: a chosen slot outside the array");
    // The chosen slot is used if it is empty, otherwise the first empty one: with slots 0 to 3
    // filled, slot 4 empty and 2 chosen, the new figure goes to 4.
    i32 slot = s->chosen;
    if (s->slots[slot].figure) {
        slot = -1;
        for (size_t i = 0; i < s->slots.size(); ++i)
            if (!s->slots[i].figure) {
                slot = i32(i);
                break;
            }
        ASSERT_MSG(slot >= 0, "UiPregame: no empty slot for a new character");
    }
    HUiChModel figure = UiChModelCreate();  // the slot keeps the creator's reference
    UiChModelSetFocus(figure);
    PlaceFigure(s, figure);
    s->slots[slot].figure = figure;
    s->slots[slot].name[0] = 0;
    s->creation = slot;
    // The new figure is not drawn until UI_PREGAME_SHOW_CREATION. The camera can frame it already,
    // because MeasuredFigure falls back to the creation slot.
    s->shown = -1;
}

void CreationEnded(Scene* s) {
    const u32 pvp = Child(s, UI_PREGAME_CHILD_PVP);
    if (pvp) {
        FrameEnable(pvp, 1);
        FrameShow(pvp, 1);
    }
    if (s->creation >= 0) {
        Slot& slot = s->slots[s->creation];
        ASSERT_MSG(slot.figure, "UiPregame: a creation slot without a figure");
        // Removes the waiting entries along with the figure, so that the next figure in this slot
        // does not inherit them.
        DropPending(s, u32(s->creation));
        ReleaseSlot(&slot);
        slot.name[0] = 0;
        s->creation = -1;
    }
    // If the PvP/PvE choice still exists, the player returns to it; otherwise selection comes
    // back. The creation slot is already empty here, so it cannot be measured by the framing that
    // BackToSelection does.
    if (!pvp) BackToSelection(s);
    s->shown = -1;
}

// The current screen: the PvP/PvE choice, character selection or the login frame.
u32 CurrentScreen(Scene* s) {
    const u32 pvp = Child(s, UI_PREGAME_CHILD_PVP);
    // A closing choice frame can still be found as a child, so it must be passed over for the
    // screen behind it to count as current.
    if (pvp && !FrameIsClosing(pvp)) return pvp;
    if (const u32 select = Child(s, UI_PREGAME_CHILD_SELECT)) return select;
    return Child(s, UI_PREGAME_CHILD_LOGIN);
}

void EnableScreen(Scene* s, bool on) {
    const u32 screen = CurrentScreen(s);
    if (!screen) return;
    FrameEnable(screen, on);
    // Selection alone has a figure on the stage: its slot is put aside while the screen is off and
    // restored when it is on. Each switch-off overwrites savedShown, so it should be matched by a
    // switch-on before the next one.
    if (screen != Child(s, UI_PREGAME_CHILD_SELECT)) return;
    if (on) {
        s->shown = s->savedShown;
    } else {
        s->savedShown = s->shown;
        s->shown = -1;
    }
}

u32 ScreenNumber(Scene* s) {
    const u32 pvp = Child(s, UI_PREGAME_CHILD_PVP);
    if (pvp && !FrameIsClosing(pvp)) return UI_PREGAME_SCREEN_PVP;
    // Selection is tested before login because the login frame stays alive, faded out, after a
    // login.
    if (Child(s, UI_PREGAME_CHILD_SELECT)) return UI_PREGAME_SCREEN_SELECT;
    if (Child(s, UI_PREGAME_CHILD_LOGIN)) return UI_PREGAME_SCREEN_LOGIN;
    return UI_PREGAME_SCREEN_NONE;
}

void OnLoginDone(Scene* s) {
    // An earlier selection frame must go first, since EnterSelection creates a new one under the
    // same child id.
    if (const u32 select = Child(s, UI_PREGAME_CHILD_SELECT)) FrameDestroy(select);
    // The login frame is disabled and faded from 1 to 0 over a quarter of a second, but not
    // destroyed; LogOut replaces it.
    if (const u32 login = Child(s, UI_PREGAME_CHILD_LOGIN)) {
        FrameEnable(login, 0);
        FrameFade(login, FADE_FROM_START, 1, 0, FADE_SECONDS);
    }
    EnterSelection(s);
}

void OnLeave(Scene* s, const u32* request) {
    // A first word of zero asks for nothing. The request that this frame broadcasts for
    // UI_MSG_PREGAME_LEAVE is such a one, so it does not log out here.
    if (!request || !request[0]) return;
    // LogOut does not touch the PvP/PvE choice, so that frame is removed here first.
    if (const u32 pvp = Child(s, UI_PREGAME_CHILD_PVP)) FrameDestroy(pvp);
    LogOut(s);
}

u32 Forward(Scene* s, const FrameNotify* n) {
    const u32 f = s->frame;
    // Each child has its own numbering, so a code means something only together with its childId:
    // 6 is passed on as a login notice from the login frame, as the account editor from selection,
    // and leads back to selection from the PvP/PvE choice.
    switch (n->childId) {
        case UI_PREGAME_CHILD_LOGIN:
            if (n->code == 6) return FrameNotifyParent(f, UI_PREGAME_NOTIFY_LOGIN, n->arg, n->data);
            if (n->code == 7)
                return FrameNotifyParent(f, UI_PREGAME_NOTIFY_ACCOUNT_CREATION, n->arg, n->data);
            if (n->code == 8) return FrameNotifyParent(f, UI_PREGAME_NOTIFY_ACCOUNT_EDITOR, n->arg, n->data);
            break;
        case UI_PREGAME_CHILD_SELECT:
            switch (n->code) {
                case 6:
                    return FrameNotifyParent(f, UI_PREGAME_NOTIFY_ACCOUNT_EDITOR_SELECT, n->arg, n->data);
                case 7:
                    AddSlot(s, reinterpret_cast<const GcCharacterEntry*>(n->arg),
                            reinterpret_cast<HUiChModel>(n->data));
                    return 0;
                case 8:
                    BeginPvpChoice(s, i32(n->arg));
                    return 0;
                case 9:
                    // The whole list is about to be filled anew. Entries that wait for files hold
                    // slot numbers of the old list, so they go with it.
                    s->pending.clear();
                    s->shown = s->creation = -1;
                    ReleaseSlots(s);
                    return 0;
                case 10: {
                    const i32 slot = FindSlot(s, reinterpret_cast<const char16_t*>(n->arg));
                    if (slot < 0) return 0;
                    // The slot is emptied in place, so the characters after it keep their numbers.
                    DropPending(s, u32(slot));
                    ReleaseSlot(&s->slots[slot]);
                    s->slots[slot].name[0] = 0;
                    if (s->shown == slot) s->shown = -1;
                    return 0;
                }
                case 11:
                    LogOut(s);
                    return 0;
                case 12:
                    return FrameNotifyParent(f, UI_PREGAME_NOTIFY_STORE, n->arg, n->data);
                case 13: {
                    // A pair of names, the present one and the new one. Only the stored name
                    // changes; the figure and the slot number stay.
                    const auto* names = reinterpret_cast<const char16_t* const*>(n->arg);
                    if (!names) return 0;
                    const i32 slot = FindSlot(s, names[0]);
                    if (slot >= 0 && names[1])
                        StrCopy(s->slots[slot].name, names[1], UI_PREGAME_SLOT_NAME_CHARS);
                    return 0;
                }
                case 14:
                    return FrameNotifyParent(f, UI_PREGAME_NOTIFY_PLAY, n->arg, n->data);
                case 15:
                    ShowCharacter(s, reinterpret_cast<const char16_t*>(n->arg));
                    return 0;
                case 16:
                    return FrameNotifyParent(f, UI_PREGAME_NOTIFY_SELECT_WORD, n->arg, n->data);
                default:
                    break;
            }
            break;
        case UI_PREGAME_CHILD_PVP:
            if (n->code == 6) {
                BackToSelection(s);
                return 0;
            }
            if (n->code == 7) return FrameNotifyParent(f, UI_PREGAME_NOTIFY_CREATE, n->arg, n->data);
            break;
        default:
            break;
    }
    return 0;
}

// ---- Frame ----------------------------------------------------------------------------------------------

void SetLight(HGrLight light, const LightColor& color, const LightColor& second, const Vec3& direction) {
    const float d[3] = {direction.x, direction.y, direction.z};
    // color becomes the diffuse light and second the ambient light.
    GrLightSetDirection(light, d, 0);
    GrLightSetDiffuseColor(light, &color.argb, color.intensity);
    GrLightSetAmbientColor(light, &second.argb, second.intensity);
}

void Build(Scene* s, const char16_t* account) {
    // The stand point is found before any child screen is created, because entering selection
    // already frames the camera on it and figures are placed there.
    const u32 f = s->frame;
    SndStopAll(STOP_FADE_MS);
    FrameSetHideWithInterface(f, false);
    FrameSubscribe(f, FRAME_MSG_DRAW_BEGIN);
    FrameSetMouseFlags(f, MOUSE_FLAGS, 0);
    ModelViewChanged(0, 0, 0, 0, 1, 0);
    UiPregameCameraInit(&s->camera);
    for (u32 i = 0; i < MODEL_COUNT; ++i)
        s->models[i] = MakeModel(MODEL_FILES[i], i == M_SKY ? SKY_MODEL_FLAGS : STAGE_MODEL_FLAGS);

    const Vec3 d = MainDirection();
    s->mainLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, &MAIN_SECOND.argb, MAIN_SECOND.intensity);
    SetLight(s->mainLight, MAIN_COLOR, MAIN_SECOND, d);
    s->zone = GrLightZoneCreate(0);
    s->zoneLights[0] =
        GrLightCreateInZone(s->zone, GR_LIGHT_DIRECTIONAL, &ZONE_A_SECOND.argb, ZONE_A_SECOND.intensity);
    SetLight(s->zoneLights[0], ZONE_A_COLOR, ZONE_A_SECOND,
             Vec3{ZONE_A_DIRECTION[0], ZONE_A_DIRECTION[1], ZONE_A_DIRECTION[2]});
    s->zoneLights[1] =
        GrLightCreateInZone(s->zone, GR_LIGHT_DIRECTIONAL, &ZONE_B_COLOR.argb, ZONE_B_COLOR.intensity);
    // The second zone light shares the main light's direction. Its colour comes from its creation
    // alone, as it does not go through SetLight.
    const float db[3] = {d.x, d.y, d.z};
    GrLightSetDirection(s->zoneLights[1], db, 0);

    PostProcReset();
    PostProcSetBase(1, 0.5f);
    Array<HGrModel> scratch;
    // Updates the stage once, with no time passed, before its link point is read. The render
    // models gathered in scratch are not drawn.
    ModelUpdate(s->models[M_STAGE], &scratch, 0, 0);
    if (!FirstLink(s->models[M_STAGE], UI_PREGAME_LINK_STAND, &s->stand, &s->standDirection)) {
        // Without a link point the stand is at the origin, and the zero direction makes Place
        // leave the model's own direction alone.
        s->stand = {};
        s->standDirection = {};
    }
    Place(s->models[M_STAND], s->stand, s->standDirection);

    // With an account name the login frame comes first. Without one the scene opens directly on
    // selection.
    if (account)
        CreateLogin(s, account);
    else
        EnterSelection(s);
    const u32 dnstat = FrameCreate(f, 0, UI_PREGAME_CHILD_DNSTAT, DnStatProc, 0, u"DnStat");
    FrameSetLayer(dnstat, 1);
    FrameApplyForm(f, UI_FORM_PREGAME);
    const u32 music = UI_PREGAME_FILE_MUSIC;
    DnRequestFiles(1, &music, DOWNLOAD_IN_BACKGROUND);
    PlaySound(UI_PREGAME_FILE_OPENING_SOUND, SOUND_OPENING_FLAGS);
    // A delay of 0 makes the first check for the music file come at once; OnMusicTimer then tries
    // again each second until the file is there.
    FrameSetTimer(f, UI_PREGAME_TIMER_MUSIC, 0);
    GrDeviceSetHaze(nullptr, &HAZE_COLOR, HAZE_START, HAZE_END);
    GrDeviceSetHazeHeight(nullptr, HAZE_LOW, HAZE_HIGH);
    FrameSubscribe(f, UI_MSG_PREGAME_LEAVE);
    FrameSubscribe(f, UI_MSG_LEAVE_REQUEST);
}

void Release(Scene* s) {
    // The timers stop first, so that none of them comes due for a scene whose figures and models
    // are gone.
    FrameKillTimer(s->frame, UI_PREGAME_TIMER_DRESS);
    FrameKillTimer(s->frame, UI_PREGAME_TIMER_MUSIC);
    FrameUnregisterAllKeys(s->frame);
    s->pending.clear();
    ReleaseSlots(s);
    for (HModel& m : s->models) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    // The lights of the zone are closed before the zone that holds them.
    for (HGrLight& l : s->zoneLights) {
        HandleCloseSafe(l);
        l = nullptr;
    }
    HandleCloseSafe(s->mainLight);
    HandleCloseSafe(s->zone);
}

void OnMusicTimer(Scene* s) {
    // The timer is not armed again once the file exists, so the music is started a single time for
    // each scene.
    if (FileIdStreamExists(nullptr, UI_PREGAME_FILE_MUSIC, 0))
        PlaySound(UI_PREGAME_FILE_MUSIC, SOUND_MUSIC_FLAGS);
    else
        FrameSetTimer(s->frame, UI_PREGAME_TIMER_MUSIC, RETRY_SECONDS);
}

void FrameUpdate(Scene* s, float seconds) {
    // Runs on FRAME_MSG_DRAW_BEGIN. Figures in all filled slots advance here, while Draw, on
    // FRAME_MSG_RENDER, only collects the shown one.
    if (HUiChModel figure = MeasuredFigure(s)) {
        float heights[2] = {0, 0}, height = 0;
        UiChModelMeasure(figure, &heights[0], &heights[1], &height);
        // Small changes of height, as from movement, leave the camera alone: going from 70 to 70.6
        // does nothing, going to 72 frames the figure again.
        if (std::fabs(height - s->camera.height) > HEIGHT_TOLERANCE) {
            PlaceHighlight(s);
            Reframe(s, true);
        }
    }
    SetLight(s->mainLight, MAIN_COLOR, MAIN_SECOND, MainDirection());
    // Steps after the framing above, so that new targets already count in this frame.
    UiPregameCameraStep(&s->camera, seconds);
    CompositeUpdateAll();
    ModelAdvanceClock(seconds);
    PostProcSetBase(1, 0.5f);
    PostProcUpdate(seconds);
    s->figureList.Clear();
    for (Slot& slot : s->slots)
        if (slot.figure) {
            UiChModelApplyTextureVariant(slot.figure);
            UiChModelUpdate(slot.figure, seconds, &s->figureList);
        }
    // The render models are gathered again on each update, so the light zone has to be given to
    // them each time. An empty list is not passed on.
    if (s->figureList.Count()) GrModelSetLightZone(s->figureList.Count(), s->figureList.Data(), s->zone);
}

void Collect(HModel model, float seconds, Array<HGrModel>* list) {
    if (model) ModelUpdate(model, list, seconds, 0);
}

void Draw(Scene* s, float seconds) {
    s->windClock += seconds;
    const float t = s->windClock;
    // Two sines of different frequency let the direction wander, and Unit keeps the strength at
    // WIND_SPEED. At t = 0 they give (0, 0.124), which becomes a wind of (0, 5.6, 0).
    Vec3 wind{std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0};
    wind = Unit(wind);
    const float windVector[3] = {wind.x * WIND_SPEED, wind.y * WIND_SPEED, 0};
    ModelSetWind(windVector);

    Vec3 eye, lookAt;
    EyeFromCurrent(s, &eye, &lookAt);
    const Vec3 front = Unit(Vec3{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z});
    const float e[3] = {eye.x, eye.y, eye.z}, fr[3] = {front.x, front.y, front.z};
    SndSetListener(e, fr);
    GrDeviceFlush(nullptr);

    GrTransSave(GR_TRANS_PROJECTION);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    FrameSetPerspective(s->frame, s->camera.fov.current, UI_PREGAME_FAR);
    HGrTexture target = PostProcGetTarget(REFLECTION_TARGET);
    // The post-processing target can change between frames, so it is compared each time and handed
    // to the model only when it differs.
    if (target != s->reflection) {
        ModelSetTexture(s->models[M_REFLECTIVE], REFLECTION_SLOT, target);
        s->reflection = target;
    }
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, eye, lookAt, Vec3{0, 0, -1});
    ModelViewChanged(eye.x, eye.y, eye.z, front.x, front.y, front.z);

    s->mainList.Clear();
    s->postList.Clear();
    Collect(s->models[M_STAGE], seconds, &s->mainList);
    if (target) Collect(s->models[M_REFLECTIVE], seconds, &s->postList);
    // The high shader model needs both the capability bit and a quality of at least 2: quality 1
    // with the bit, or quality 2 without it, gives the low one. Exactly one of the two is
    // collected.
    const bool lowShader = !(GrDeviceGetSetting(nullptr, DEVICE_SETTING_CAPS) & CAPS_SHADERS) ||
                           GrDeviceGetSetting(nullptr, DEVICE_SETTING_SHADER_QUALITY) < 2;
    Collect(s->models[lowShader ? M_LOW_SHADER : M_HIGH_SHADER], seconds, &s->mainList);
    Collect(s->models[M_EXTRA_A], seconds, &s->mainList);
    Collect(s->models[M_EXTRA_B], seconds, &s->mainList);
    // The stand and the highlight belong to a figure, so an empty stage shows neither of them. The
    // figure was already updated in FrameUpdate, so only its render models are fetched.
    if (HUiChModel figure = SlotFigure(s, s->shown)) {
        Collect(s->models[M_STAND], seconds, &s->mainList);
        Collect(s->models[M_HIGHLIGHT], seconds, &s->mainList);
        UiChModelGetRenderModels(figure, &s->mainList);
    }
    // The lists are attached while the scene's view is on the stack; the sky gets a view of its
    // own below.
    GrModelAttachViewList(s->mainList.Count(), s->mainList.Data());
    GrModelAttachViewList(s->postList.Count(), s->postList.Data());

    // The sky keeps the camera's height and direction but not its place on the ground.
    GrTransPushIdentity(GR_TRANS_VIEW);
    // Eye and look-at point move by the same amount along the ground, so the direction is
    // unchanged: eye (100, 50, -40) looking at (110, 50, -30) becomes (0, 0, -40) looking at (10,
    // 0, -30).
    GrTransPushLookAt(GR_TRANS_VIEW, Vec3{0, 0, eye.z}, Vec3{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z},
                      Vec3{0, 0, -1});
    s->skyList.Clear();
    Collect(s->models[M_SKY], seconds, &s->skyList);
    GrModelAttachViewList(s->skyList.Count(), s->skyList.Data());
    // The sky is drawn before PostProcDraw handles the stage and the figure.
    GrDeviceDrawModels(nullptr, s->skyList.Count(), s->skyList.Data(), 0);
    // One restore is enough although the view was set twice, because the stack was saved only
    // once.
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);

    PostProcDraw(&s->mainList, &s->postList, 0, &HAZE_COLOR);
    s->mainList.Clear();
    s->postList.Clear();
    s->skyList.Clear();
}

void HeadRange(Scene* s, float out[2]) {
    // The answer stays (0, 0) when no character is being created or its height has not been
    // measured.
    out[0] = out[1] = 0;
    if (s->creation < 0) return;
    const UiPregameCamera& c = s->camera;
    if (c.heightMin == 0 && c.heightMax == 0) return;
    Vec3 eye;
    PushTargetView(s, &eye);
    // Heights are subtracted because up is negative z: a height of 70 over a stand at z = 0 gives
    // the point z = -70.
    const Vec3 tops[2] = {{s->stand.x, s->stand.y, s->stand.z - c.heightMin},
                          {s->stand.x, s->stand.y, s->stand.z - c.heightMax}};
    Vec3 inView[2];
    GrTransTransformPoints(GR_TRANS_VIEW, false, 2, tops, inView);
    Vec4 in[2], projected[2];
    for (u32 i = 0; i < 2; ++i) in[i] = {inView[i].x, inView[i].y, inView[i].z, 1};
    GrTransProjectPoints(2, in, projected);
    PopView();
    // The perspective division: y = 1.2 with w = 4 gives 0.3. A point with w = 0 has no place on
    // the screen and gives 0.
    for (u32 i = 0; i < 2; ++i) out[i] = projected[i].w != 0 ? projected[i].y / projected[i].w : 0;
    // Puts the smaller screen value first, whichever of the two heights it came from.
    if (out[1] < out[0]) std::swap(out[0], out[1]);
}

HUiChModel CreationFigure(Scene* s) {
    // Null means that no character is being created. The messages that change the figure treat
    // this as an error, while the height query answers 0.
    if (s->creation < 0) return nullptr;
    HUiChModel figure = s->slots[s->creation].figure;
    ASSERT_MSG(figure, "UiPregame: a creation slot without a figure");
    return figure;
}

u32 OnControl(Scene* s, const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case UI_PREGAME_CREATION_ENDED:
            CreationEnded(s);
            return 0;
        case UI_PREGAME_CREATION_BEGINS:
            CreationBegins(s);
            return 0;
        case UI_PREGAME_GET_HEIGHT: {
            float height = 0;
            if (HUiChModel figure = CreationFigure(s)) {
                float heights[2] = {0, 0};
                UiChModelMeasure(figure, &heights[0], &heights[1], &height);
                // Both bounds at zero mean nothing was measured, so the height is reported as 0
                // too.
                if (heights[0] == 0 && heights[1] == 0) height = 0;
            }
            if (out) std::memcpy(reinterpret_cast<void*>(out), &height, sizeof height);
            return 0;
        }
        case UI_PREGAME_GET_HEAD_RANGE:
            if (out) HeadRange(s, reinterpret_cast<float*>(out));
            return 0;
        case UI_PREGAME_SET_APPEARANCE: {
            HUiChModel figure = CreationFigure(s);
            ASSERT_MSG(figure, "UiPregame: an appearance without a creation figure");
            UiChModelSetAppearance(figure, *reinterpret_cast<const u32*>(value));
            // The composites are settled and the figure is updated with no time passed before it
            // is framed, so that the new body is measured. The gathered render models are not
            // needed and are cleared.
            CompositeUpdateAll();
            s->figureList.Clear();
            UiChModelUpdate(figure, 0, &s->figureList);
            s->figureList.Clear();
            // States 1 and 2 keep their framing at this point; a change of height beyond the
            // tolerance is still picked up by FrameUpdate.
            if (s->camera.state != 1 && s->camera.state != 2) Reframe(s, false);
            const float scale = UiChModelGetScale(figure);
            // The stand grows with the figure. A scale that is zero, negative or 10000 and above
            // is ignored, and the stand keeps the one it had.
            if (scale > 0 && scale < 10000) ModelSetScale(s->models[M_STAND], scale);
            return 0;
        }
        case UI_PREGAME_SET_SLOT_ITEM: {
            HUiChModel figure = CreationFigure(s);
            ASSERT_MSG(figure, "UiPregame: an item without a creation figure");
            const auto* words = reinterpret_cast<const u32*>(value);
            UiChModelSetSlotItem(figure, words[0], words[1]);
            return 0;
        }
        case UI_PREGAME_SHOW_CREATION:
            // Without a character in creation this yields -1 for either value.
            s->shown = value ? s->creation : -1;
            return 0;
        case UI_PREGAME_GET_CREATION_SLOT:
            if (out) *reinterpret_cast<i32*>(out) = s->creation;
            return u32(s->creation);
        case UI_PREGAME_GET_SCREEN: {
            const u32 screen = ScreenNumber(s);
            if (out) *reinterpret_cast<u32*>(out) = screen;
            return screen;
        }
        case UI_PREGAME_AUTO_LOGIN: {
            ASSERT_MSG(!Child(s, UI_PREGAME_CHILD_SELECT), "UiPregame: automatic login with selection up");
            const auto* login = reinterpret_cast<const UiPregameAutoLogin*>(value);
            if (const u32 frame = Child(s, UI_PREGAME_CHILD_LOGIN))
                ActFrLoginAutoLogin(frame, login->password, login->character);
            return 0;
        }
        case UI_PREGAME_LOGIN_DONE:
            OnLoginDone(s);
            return 0;
        case UI_PREGAME_SET_STATE:
            SetState(s, u32(value));
            return 0;
        case UI_PREGAME_SELECT_REFRESH:
            if (const u32 select = Child(s, UI_PREGAME_CHILD_SELECT))
                FrameSendMsg(select, SELECT_REFRESH, 0, 0);
            return 0;
        case UI_PREGAME_ENABLE_SCREEN:
            EnableScreen(s, value != 0);
            return 0;
        case UI_MSG_LEAVE_REQUEST:
            OnLeave(s, reinterpret_cast<const u32*>(value));
            return 0;
        case UI_MSG_PREGAME_LEAVE: {
            // A request with two zero words. OnLeave acts only on a non-zero first word, so the
            // broadcast leaves this scene as it is.
            const u32 request[2] = {0, 0};
            FrameBroadcast(UI_MSG_LEAVE_REQUEST, reinterpret_cast<uptr>(request), 0);
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

}  // namespace

u32 UiPregameProc(const FrameMsg* msg, uptr value, uptr out) {
    // Null until FRAME_MSG_CREATE has stored the scene, so the cases below test s before using it.
    Scene* s = msg->instance ? reinterpret_cast<Scene*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(value)->style |= FRAME_STYLE_UNIT_MOUSE;
            break;
        case FRAME_MSG_CREATE: {
            // The global holds a single scene, so the earlier frame must be destroyed before
            // another is created.
            ASSERT_MSG(!g_scene, "UiPregame: a second scene");
            s = new (MemAlloc(sizeof(Scene), 0, "UiPregame", __LINE__)) Scene;
            s->frame = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(s);
            // Set before Build, like the instance word, because Build already creates child
            // frames, and what they send must find the scene.
            g_scene = s;
            const auto* param = reinterpret_cast<const uptr*>(value);
            Build(s, param ? reinterpret_cast<const char16_t*>(*param) : nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (!s) break;
            Release(s);
            if (g_scene == s) g_scene = nullptr;
            FrameObjectDestroy<Scene>(msg);
            break;
        default:
            if (!s) break;
            switch (msg->code) {
                case FRAME_MSG_ENABLED:
                    // Walks the ids from the login child to the DnStat child, so the child ids
                    // must stay consecutive for all of them to be reached.
                    for (u32 id = UI_PREGAME_CHILD_LOGIN; id <= UI_PREGAME_CHILD_DNSTAT; ++id)
                        if (const u32 child = Child(s, id)) FrameEnable(child, u32(value));
                    break;
                case FRAME_MSG_MOUSE_DOWN: {
                    const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                    if (UiGetScreen() == SCREEN_STORE) break;
                    if ((m->button == 1 && !(m->captured & 4)) || (m->button == 2 && !(m->captured & 2)))
                        FrameLockCursor(1);
                    break;
                }
                case FRAME_MSG_MOUSE_LOCKED_MOVE: {
                    const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                    UiPregameCameraTurn(&s->camera, m->captured, m->x, m->y);
                    return 0;
                }
                case FRAME_MSG_WHEEL: {
                    const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                    // On the store screen the camera stays still, but the wheel message is
                    // answered in the same way.
                    if (UiGetScreen() != SCREEN_STORE) UiPregameCameraWheel(&s->camera, i32(m->button));
                    return 1;
                }
                case FRAME_MSG_CHILD_NOTIFY:
                    return Forward(s, reinterpret_cast<const FrameNotify*>(value));
                case FRAME_MSG_RENDER:
                    Draw(s, reinterpret_cast<const FrameRenderMsg*>(value)->seconds);
                    break;
                case FRAME_MSG_LAYOUT:
                    // The visible span depends on the frame's shape, so a new layout needs new
                    // offsets. This is also where the first framing is completed if it came before
                    // the layout.
                    Reframe(s, false);
                    break;
                case FRAME_MSG_TIMER: {
                    const i32 id = reinterpret_cast<const FrameTimerMsg*>(value)->id;
                    if (id == UI_PREGAME_TIMER_DRESS) OnDressTimer(s);
                    if (id == UI_PREGAME_TIMER_MUSIC) OnMusicTimer(s);
                    return 0;
                }
                case FRAME_MSG_DRAW_BEGIN:
                    // Without a value no time is taken to have passed; the figures and lights are
                    // still brought up to date.
                    FrameUpdate(s, value ? *reinterpret_cast<const float*>(value) : 0);
                    break;
                default:
                    if (msg->code >= FRAME_MSG_USER) return OnControl(s, msg, value, out);
                    break;
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

bool UiPregameGetViewForTest(UiPregameView* out) {
    Scene* s = g_scene;
    // The view holds a pointer to the live camera and copies of the rest, so it must not be used
    // after the scene is destroyed.
    if (!s) return false;
    *out = {
        s->frame, &s->camera,  s->stand,  s->standDirection,    s->highlight,          s->highlightDirection,
        s->shown, s->creation, s->chosen, u32(s->slots.size()), u32(s->pending.size()), s->models[M_STAND]};
    return true;
}

HandleRecord* UiPregameGetSlotFigureForTest(u32 slot) {
    // The reference still belongs to the slot: the caller must not close it. Null for an empty
    // slot, a number out of range or when there is no scene.
    return g_scene ? SlotFigure(g_scene, i32(slot)) : nullptr;
}

void UiPregameSetDressSinkForTest(UiPregameDressSink sink) {
    // Outlives the scene: it stays in force for later scenes until it is set again, and a null
    // sink sends the dressing back to the figures.
    g_dressSink = sink;
}
