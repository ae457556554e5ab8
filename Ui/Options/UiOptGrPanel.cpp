// The advanced graphics panel: each quality choice on its own, applied and stored as soon as it
// changes. Device settings that cost a device reset (shader, texture detail, vertical sync, gamma) are
// written only when their own control changed, which the change mask records.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/MapApi.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/UiOptGraphics.h"
#include "Ui/UiFileIds.h"

namespace {

// Change mask.
enum : u32 {
    // Bits gather in Panel::changed and stay set until Apply has written their settings.
    // CHANGED_ALL is the four bits together and must grow with them, since Detect relies on it to
    // force every guarded write.
    CHANGED_GAMMA = 0x1,
    CHANGED_SHADER = 0x2,
    CHANGED_TEXTURE = 0x4,
    CHANGED_VSYNC = 0x8,
    CHANGED_ALL = 0xF,
};

// Compared with what GrDeviceGetApi returns. Any other back-end gets neither the interface line
// nor post-processing.
constexpr u32 API_DX8 = 2;
constexpr u32 API_DX9 = 3;  // the only back-end with post-processing

constexpr u32 TEXT_LABEL = 1349;
constexpr u32 TEXT_HEADER = 1366;
constexpr u32 TEXT_STYLE_HEADER = 8;
constexpr u32 TEXT_INTERFACE = 1370;  // argument: the back-end's name
constexpr u32 TEXT_DX8 = 1371;
constexpr u32 TEXT_DX9 = 1372;
constexpr u32 TEXT_DETECT = 1367;
constexpr u32 LABEL_COLOR = 0xFFB8EAFFu;  // red 184, green 234, blue 255
constexpr u32 STYLE_FIRST_LABEL = CTL_TEXT_STYLE_MIDDLE;
constexpr u32 STYLE_CHECK = CTL_BTN_STYLE_TOGGLE;
constexpr u32 STYLE_DETECT = 0x88000;

// The ids for reflections, shader, shadow, terrain, texture, filter, post-processing and player
// resolution, and both map detail ids, are repeated as OPT_GR_ constants in UiOptGraphics.cpp.
// Change both together, or the panel and the presets would store the same choice in different
// places.
constexpr u32 CHOICE_REFLECTIONS = 2;
constexpr u32 CHOICE_SHADER = 3;
constexpr u32 CHOICE_SHADOW = 4;
constexpr u32 CHOICE_TERRAIN = 5;
constexpr u32 NUMBER_GAMMA = 8;
constexpr u32 NUMBER_TEXTURE_LOD = 22;
constexpr u32 NUMBER_FILTER = 23;
constexpr u32 FLAG_POST_PROCESS = 44;
constexpr u32 FLAG_VSYNC = 65;
constexpr u32 FLAG_PLAYER_RESOLUTION = 82;
constexpr u32 MAP_REFLECTIONS = 1;
constexpr u32 MAP_TERRAIN = 2;

struct Entry {
    u32 text;
    u32 value;
};
// One quality choice: a label and the drop list that belongs to it. The entries pointer loses the
// array's length, so count has to match the table it points to.
struct ListRow {
    u32 labelId;
    u32 labelText;
    const char16_t* labelName;
    u32 listId;
    const char16_t* listName;
    const Entry* entries;
    u32 count;
};
constexpr Entry TERRAIN[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr Entry REFLECTIONS[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// The value is a reduction of detail, so it falls as the list goes down: the first entry stores 2,
// the last stores 0.
constexpr Entry TEXTURE[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr Entry SHADOW[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}};
constexpr Entry SHADER[] = {{44169, 1}, {44170, 2}, {44171, 3}};
// Labels take the odd ids and lists the even ones, so a new row must avoid every UI_DLG_GR_CHILD_
// id. Create follows this order, and the first row's label alone gets STYLE_FIRST_LABEL.
constexpr ListRow LISTS[] = {
    {1, 1388, u"TxtTerrainQlty", UI_DLG_GR_CHILD_TERRAIN, u"CboTerrainQlty", TERRAIN, 3},
    {3, 1383, u"TxtReflectQlty", UI_DLG_GR_CHILD_REFLECTIONS, u"CboReflectQlty", REFLECTIONS, 4},
    {5, 1406, u"TxtTextureQlty", UI_DLG_GR_CHILD_TEXTURE, u"CboTextureQlty", TEXTURE, 3},
    {7, 1400, u"TxtShadowQlty", UI_DLG_GR_CHILD_SHADOW, u"CboShadowQlty", SHADOW, 4},
    {9, 44168, u"TxtShaderQlty", UI_DLG_GR_CHILD_SHADER, u"CboShaderQlty", SHADER, 3},
};
// Fills the gap between the shader list (10) and the gamma slider (12).
constexpr u32 CHILD_TXT_GAMMA = 11;
constexpr u32 TEXT_GAMMA = 1368;
struct CheckRow {
    u32 id;
    u32 text;
    const char16_t* name;
};
constexpr CheckRow CHECKS[] = {
    {UI_DLG_GR_CHILD_FILTER, 73189, u"ChkForceFiltering"},
    {UI_DLG_GR_CHILD_POST_PROCESS, 1365, u"ChkPostProcess"},
    {UI_DLG_GR_CHILD_VSYNC, 1369, u"ChkVsync"},
    {UI_DLG_GR_CHILD_PLAYER_RESOLUTION, 94122, u"ChkPlayerResolution"},
};

struct Panel {
    u32 frame;
    bool postProcessing;  // the back-end has it
    // CHANGED_ bits set since the last Apply.
    u32 changed;
};

u32 Child(const Panel* p, u32 id) {
    return FrameGetChild(p->frame, id);
}

// Returns the value attached to the selected entry, not its index: the first texture entry has
// index 0 but gives 2. It needs a selection, which Refresh makes in each list right after Create.
u32 Value(const Panel* p, u32 id) {
    const u32 list = Child(p, id);
    const i32 selected = CtlDropListGetSelection(list);
    ASSERT_MSG(selected >= 0, "UiOptGr: a quality list without a selection");
    return CtlDropListGetItemValue(list, u32(selected));
}

bool Checked(const Panel* p, u32 id) {
    return CtlBtnIsChecked(Child(p, id)) != 0;
}

// Writes one setting to two device profiles, so that windowed and full-screen mode keep the same
// value. The profiles are written in the order given.
void SetBoth(u32 first, u32 second, u32 setting, u32 value) {
    GrDeviceSetSetting(nullptr, first, setting, value);
    GrDeviceSetSetting(nullptr, second, setting, value);
}

// The message carries the address of the colour, not the colour itself, hence the local copy of
// the constant.
void ColorLabel(u32 label) {
    const u32 color = LABEL_COLOR;
    FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&color), 0);
}

// Builds the children without current values; Refresh fills those in afterwards. It also sets
// postProcessing, which Refresh and Apply read, so it has to run first.
void Create(Panel* p) {
    const u32 f = p->frame;
    const u32 api = GrDeviceGetApi(nullptr);
    p->postProcessing = api == API_DX9;
    FrameSetLabel(f, TextMake(TEXT_LABEL));
    const u32 header = FrameCreate(f, 0, UI_DLG_GR_CHILD_HEADER, CtlTextProc,
                                   reinterpret_cast<uptr>(TextMake(TEXT_HEADER)), u"TxtHeader");
    for (const ListRow& s : LISTS) {
        const u32 style = s.labelId == LISTS[0].labelId ? STYLE_FIRST_LABEL : 0;
        ColorLabel(FrameCreate(f, style, s.labelId, CtlTextProc, reinterpret_cast<uptr>(TextMake(s.labelText)),
                               s.labelName));
        // The entry's value travels with its text, so Value can return it without going back to
        // the table.
        const u32 list = FrameCreate(f, 0, s.listId, UiCtlDropListProc, 0, s.listName);
        for (u32 i = 0; i < s.count; ++i) CtlDropListAddItem(list, TextMake(s.entries[i].text), s.entries[i].value);
    }
    ColorLabel(FrameCreate(f, 0, CHILD_TXT_GAMMA, CtlTextProc, reinterpret_cast<uptr>(TextMake(TEXT_GAMMA)),
                           u"TxtGamma"));
    // The slider takes its limits as the address of a pair, lowest then highest position: 0 and
    // 1000.
    const i32 range[2] = {0, i32(UI_OPT_GR_GAMMA_POSITIONS)};
    FrameCreate(f, 0, UI_DLG_GR_CHILD_GAMMA, UiCtlSliderProc, reinterpret_cast<uptr>(range), u"SliderGamma");
    for (const CheckRow& c : CHECKS)
        FrameCreate(f, STYLE_CHECK, c.id, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(c.text)), c.name);
    // The box is disabled rather than left out, so looking it up by id still works in Refresh and
    // Detect.
    if (!p->postProcessing) FrameEnable(Child(p, UI_DLG_GR_CHILD_POST_PROCESS), 0);
    if (api == API_DX8 || api == API_DX9) {
        const TextWord* name = TextMake(api == API_DX8 ? TEXT_DX8 : TEXT_DX9);
        FrameCreate(f, 0, UI_DLG_GR_CHILD_INTERFACE, CtlTextProc,
                    reinterpret_cast<uptr>(TextMakeArgs(TEXT_INTERFACE, TEXT_ARG_CODED1, name, TEXT_ARG_END)),
                    u"TxtInterface");
    }
    FrameCreate(f, STYLE_DETECT, UI_DLG_GR_CHILD_DETECT, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(TEXT_DETECT)),
                u"BtnAutoDetect");
    FrameApplyForm(f, UI_FORM_DLG_GRAPHICS);
    FrameSetTextStyle(header, TEXT_STYLE_HEADER);
}

// Shows what is in force now, read from the device, the agent views, the map and post-processing;
// only the player resolution comes from the stored flag. Stored values may match no entry, so the
// nearest one is selected: a shader setting of 0 shows the entry with value 1. The change mask is
// left alone and nothing is written.
void Refresh(const Panel* p) {
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_SHADER), i32(GrDeviceGetSetting(nullptr, GR_SETTING_TECHNIQUE)));
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_SHADOW), AvPrefGet(AV_PREF_SHADOW_LEVEL));
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_TERRAIN), i32(MapGetDetailPref(MAP_TERRAIN)));
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_REFLECTIONS), i32(MapGetDetailPref(MAP_REFLECTIONS)));
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_TEXTURE),
                         i32(GrDeviceGetSetting(nullptr, GR_SETTING_DETAIL_REDUCTION)));
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_FILTER), GrDeviceGetSetting(nullptr, GR_SETTING_ANISOTROPIC) != 0);
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_POST_PROCESS), p->postProcessing && PostProcIsEnabled());
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_PLAYER_RESOLUTION), PrGetFlag(FLAG_PLAYER_RESOLUTION) != 0);
    // Gamma is read from the full-screen profile by name, unlike the other device settings here.
    // Apply writes the same gamma to both profiles.
    const u32 gamma = GrDeviceGetProfileSetting(nullptr, UI_OPT_GR_PROFILE_FULL_SCREEN, GR_SETTING_GAMMA);
    FrameSendMsg(Child(p, UI_DLG_GR_CHILD_GAMMA), CTL_SLIDER_SET_VALUE, UiOptGrGammaPosition(gamma), 0);
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_VSYNC), GrDeviceGetSetting(nullptr, GR_SETTING_VSYNC) != 0);
}

// Reads the controls back and writes each value twice: to the part of the engine that uses it, and
// to the preferences. Shader, texture, vertical sync and gamma are skipped unless their bit is
// set; the rest is rewritten on every call. A new terrain choice with an empty mask therefore
// touches none of those four.
void Apply(Panel* p) {
    constexpr u32 WINDOWED = UI_OPT_GR_PROFILE_WINDOWED, FULL = UI_OPT_GR_PROFILE_FULL_SCREEN;
    if (p->changed & CHANGED_SHADER) {
        const u32 shader = Value(p, UI_DLG_GR_CHILD_SHADER);
        SetBoth(WINDOWED, FULL, GR_SETTING_TECHNIQUE, shader);
        PrSetChoice(CHOICE_SHADER, i32(shader));
    }
    const u32 shadow = Value(p, UI_DLG_GR_CHILD_SHADOW);
    AvPrefSet(AV_PREF_SHADOW_LEVEL, i32(shadow));
    PrSetChoice(CHOICE_SHADOW, i32(shadow));
    const u32 terrain = Value(p, UI_DLG_GR_CHILD_TERRAIN);
    MapSetDetailPref(MAP_TERRAIN, terrain);
    PrSetChoice(CHOICE_TERRAIN, i32(terrain));
    const u32 reflections = Value(p, UI_DLG_GR_CHILD_REFLECTIONS);
    MapSetDetailPref(MAP_REFLECTIONS, reflections);
    PrSetChoice(CHOICE_REFLECTIONS, i32(reflections));
    if (p->changed & CHANGED_TEXTURE) {
        const u32 texture = Value(p, UI_DLG_GR_CHILD_TEXTURE);
        SetBoth(WINDOWED, FULL, GR_SETTING_DETAIL_REDUCTION, texture);
        PrSetNumber(NUMBER_TEXTURE_LOD, texture);
    }
    const u32 filter = Checked(p, UI_DLG_GR_CHILD_FILTER);
    SetBoth(WINDOWED, FULL, GR_SETTING_ANISOTROPIC, filter);
    PrSetNumber(NUMBER_FILTER, filter);
    // Without post-processing in the back-end the box is disabled and Refresh shows it unchecked.
    // Skipping the block keeps that forced state from overwriting the player's stored flag.
    if (p->postProcessing) {
        const bool on = Checked(p, UI_DLG_GR_CHILD_POST_PROCESS);
        if (on)
            PostProcInit();
        else
            PostProcShutdown();
        PrSetFlag(FLAG_POST_PROCESS, on);
    }
    // Comes after both MapSetDetailPref calls, so one call applies terrain and reflections
    // together.
    MapApplyDetailPrefs();
    if (p->changed & CHANGED_VSYNC) {
        const u32 vsync = Checked(p, UI_DLG_GR_CHILD_VSYNC);
        SetBoth(FULL, WINDOWED, GR_SETTING_VSYNC, vsync);
        PrSetFlag(FLAG_VSYNC, i32(vsync));
    }
    if (p->changed & CHANGED_GAMMA) {
        // The slider writes its position through this pointer.
        i32 position = 0;
        FrameSendMsg(Child(p, UI_DLG_GR_CHILD_GAMMA), CTL_SLIDER_GET_VALUE, reinterpret_cast<uptr>(&position), 0);
        const u32 gamma = UiOptGrGammaSetting(u32(position));
        SetBoth(FULL, WINDOWED, GR_SETTING_GAMMA, gamma);
        PrSetNumber(NUMBER_GAMMA, gamma);
    }
    PrSetFlag(FLAG_PLAYER_RESOLUTION, Checked(p, UI_DLG_GR_CHILD_PLAYER_RESOLUTION));
    // Cleared only after the guarded blocks have read it; a bit left set would repeat its device
    // write on the next, unrelated change.
    p->changed = 0;
    // Sent last, so a parent that reads the settings in response finds the new ones.
    FrameNotifyParent(p->frame, CTL_NOTIFY_MAIN, 0, 0);
}

// Puts the detected quality into the controls and then lets Apply read it back, so detection
// stores its values by the same path as a change by hand.
void Detect(Panel* p) {
    PrQuality q = {};
    PrDetectQuality(true, &q);
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_SHADOW), q.shadow);
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_TERRAIN), q.terrain);
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_REFLECTIONS), q.reflections);
    UiOptGrSelectNearest(Child(p, UI_DLG_GR_CHILD_TEXTURE), q.textureDrop);
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_FILTER), q.extraEffects != 0);
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_POST_PROCESS), q.postProcessing != 0);
    // The last three are fixed rather than detected: vertical sync on, player resolution off,
    // gamma at position 166.
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_VSYNC), 1);
    CtlBtnSetChecked(Child(p, UI_DLG_GR_CHILD_PLAYER_RESOLUTION), 0);
    FrameSendMsg(Child(p, UI_DLG_GR_CHILD_GAMMA), CTL_SLIDER_SET_VALUE, UI_OPT_GR_GAMMA_ONE_POSITION, 0);
    // Apply would skip texture, vertical sync and gamma without their bits. The shader list is not
    // touched above, so its present selection is written again.
    p->changed = CHANGED_ALL;
    Apply(p);
}

// Turns a child's notification into an Apply. Each control reacts only to the codes tested here;
// other codes change nothing.
void ChildNotify(Panel* p, const FrameNotify* n) {
    switch (n->childId) {
        case UI_DLG_GR_CHILD_TERRAIN:
        case UI_DLG_GR_CHILD_REFLECTIONS:
        case UI_DLG_GR_CHILD_SHADOW:
            // These three need no bit, because Apply writes them each time.
            if (n->code == CTL_DROPLIST_NOTIFY_SELECTED) Apply(p);
            break;
        case UI_DLG_GR_CHILD_TEXTURE:
        case UI_DLG_GR_CHILD_SHADER:
            if (n->code != CTL_DROPLIST_NOTIFY_SELECTED) break;
            // The bit has to be set before Apply, which tests it and then clears the mask.
            p->changed |= n->childId == UI_DLG_GR_CHILD_TEXTURE ? CHANGED_TEXTURE : CHANGED_SHADER;
            Apply(p);
            break;
        case UI_DLG_GR_CHILD_GAMMA:
            if (n->code != CTL_NOTIFY_SECOND) break;
            p->changed |= CHANGED_GAMMA;
            Apply(p);
            break;
        case UI_DLG_GR_CHILD_FILTER:
        case UI_DLG_GR_CHILD_POST_PROCESS:
        case UI_DLG_GR_CHILD_VSYNC:
        case UI_DLG_GR_CHILD_PLAYER_RESOLUTION:
            // Any box rewrites vertical sync with the others.
            if (n->code != CTL_NOTIFY_SECOND && n->code != CTL_NOTIFY_THIRD) break;
            p->changed |= CHANGED_VSYNC;
            Apply(p);
            break;
        case UI_DLG_GR_CHILD_DETECT:
            if (n->code == CTL_NOTIFY_MAIN) Detect(p);
            break;
        default:
            break;
    }
}

}  // namespace

// The frame's instance slot owns the Panel from create to destroy. Outside that span p is null, so
// notifications and refresh requests are ignored.
u32 DlgGraphicsProc(const FrameMsg* msg, uptr value, uptr out) {
    auto* p = msg->instance ? reinterpret_cast<Panel*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            ASSERT(!p);
            // The memory comes from MEM_ALLOC, so destroying takes an explicit destructor call and
            // MemFree, not delete. The pointer is stored before the children are made, so a
            // message arriving meanwhile finds the panel.
            p = ::new (MEM_ALLOC(sizeof(Panel), 0)) Panel{msg->frameId, false, 0};
            *msg->instance = reinterpret_cast<uptr>(p);
            Create(p);
            Refresh(p);
            break;
        case FRAME_MSG_DESTROY:
            ASSERT_MSG(p, "UiOptGr: no advanced panel to destroy");
            p->~Panel();
            MemFree(p);
            *msg->instance = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (p) ChildNotify(p, reinterpret_cast<const FrameNotify*>(value));
            break;
        // Answered here with 0, while the other messages go on to FrameDefaultProc.
        case UI_DLG_GR_REFRESH:
            if (p) Refresh(p);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
