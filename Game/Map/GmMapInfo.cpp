// The map info panel: its children and forms, the port list, the destination, the refresh of the
// holder line and emblem, the pointer to the selected tag and the travel record.
#include "Game/Map/GmMapInfo.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Guild/GuildCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapGr.h"
#include "Game/Map/GmMapWorld.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

constexpr u32 kTextCancel = 24, kTextTravel = 687, kTextPorts = 697, kTextBreak = 2, kTextHeld = 692,
              kTextHolder = 510, kTextSide = 694, kTextUnheld = 693, kTextBefore = 7, kTextOtherSide = 3;
constexpr const char* kFormGuildHall = "GmMapInfo-GuildHall";
constexpr const char* kFormPorts = "GmMapInfo-UsingPortList";
constexpr const char* kFormPlain = "GmMapInfo";

// Gives null for an id past the table, where the host's own lookup would fail its check, so
// callers can use it to test for a map.
const ConstMission* Row(u32 map) { return map < GM_MAP_NONE ? GmMapGetHost().mission(map) : nullptr; }

// The state of one panel. GmMapInfoProc allocates it on the create message, keeps it in the
// frame's instance word and deletes it on the destroy message.
struct Info {
    u32 frame = 0;
    // Language and territory start with the same defaults that Choose sets before it asks the
    // host. District is -1 until a map is chosen.
    u32 language = 18;
    i32 district = -1;
    u32 map = GM_MAP_NONE;
    i32 territory = 7;
    // In the parent frame's coordinates; Paint maps it into the panel.
    float anchor[2] = {0, 0};
    // Beside the fields above.
    std::vector<u32> desc;
    // Whether the last refresh found a holder.
    bool emblem = false;
    // Points to one of the constant form names above and is never freed.
    const char* form = nullptr;
};
// Does not own the panels. An entry must go before its panel is deleted, since the test query
// walks this list.
std::vector<Info*> g_live;

// Null until a create message has been accepted, and again once destruction has begun.
Info* Obj(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Info*>(*msg->instance) : nullptr; }

u32 Child(const Info* p, u32 id) { return FrameGetChild(p->frame, id); }

// A negative layer leaves the frame's layer alone. The result is 0 when the frame could not be
// created, and callers that go on to use the child test for it.
u32 Make(Info* p, u32 id, u32 style, FrameProc proc, uptr param, const char16_t* name, i32 layer = -1) {
    const u32 c = FrameCreate(p->frame, style, id, proc, param, name);
    if (c && layer >= 0) FrameSetLayer(c, layer);
    return c;
}

// A holder's text copied with its terminator inside the field, whatever the server sent.
template <size_t N>
void CopyBounded(const char16_t (&from)[N], char16_t (&to)[N + 1]) {
    size_t i = 0;
    for (; i < N && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

// Fills the children again from the chosen map, both after a choice and on the subscribed message.
// Each child is looked up first, because a guild hall panel has no district selector. Without a
// valid map it returns early and the children keep what they showed.
void Refresh(Info* p) {
    const u32 d = p->map;
    const ConstMission* r = Row(d);
    if (!r) return;
    // The holder is asked for only where the record has a guildHeld value. Null therefore covers
    // both a map that cannot be held and one that nobody holds.
    const GuildLocationHolder* h = r->guildHeld ? GmMapWorldGetHost().mapHolder(d) : nullptr;
    if (const u32 district = Child(p, GM_MAP_INFO_DISTRICT)) {
        u32 shown = d;
        // The selector gets the parent of a proxy map, while the picture, title and description
        // below stay those of the proxy itself.
        if (r->flags & GM_MAP_FLAG_PROXY) shown = r->parentMapId;
        if (shown < GM_MAP_NONE) {
            // The choice lives on the stack, so the pointer sent is good only during the call.
            const UiDistrictChoice c = {shown, p->territory, p->language, p->district};
            FrameSendMsg(district, CTL_DISTRICT_SET_CURRENT, reinterpret_cast<uptr>(&c), 0);
        } else {
            LogPrintA(2, "GmMapInfo: a proxy map without a target");
        }
    }
    if (const u32 image = Child(p, GM_MAP_INFO_IMAGE)) FrameSendMsg(image, CTL_MAPIMAGE_SET, d, 0);
    if (const u32 title = Child(p, GM_MAP_INFO_TITLE)) CtlTextSetText(title, TextMake(r->nameTextId));
    p->desc.clear();
    const TextWord* text = nullptr;
    if (r->guildHeld) {
        if (h) {
            // One element longer than the holder's fields, as CopyBounded's signature demands, so
            // a field filled to its last character still gets a terminator.
            char16_t name[33], tag[6];
            CopyBounded(h->name, name);
            CopyBounded(h->tag, tag);
            const TextWord* holder = TextMakeArgsC(kTextHolder, TEXT_ARG_STR1, TextUserText(name), TEXT_ARG_STR2,
                                                   TextUserText(tag), TEXT_ARG_END);
            text = TextMakeArgsC(kTextHeld, TEXT_ARG_CODED1, holder, TEXT_ARG_END);
            text = TextConcat(text, kTextBreak);
            const u32 sideName = h->category == 0   ? ConstCharGetFactionName(0)
                                 : h->category == 1 ? ConstCharGetFactionName(1)
                                                    : kTextOtherSide;
            text = TextConcatArgsC(text, kTextSide, TEXT_ARG_CODED2, TextMake(sideName), TEXT_ARG_NUM1, h->amount,
                                   TEXT_ARG_END);
            // Records the text ids in the order they were joined, for the state query; a change to
            // the text above has to be repeated here.
            p->desc = {kTextHeld, kTextBreak, kTextSide};
        } else {
            text = TextMake(kTextUnheld);
            p->desc = {kTextUnheld};
        }
        // The map's own description follows the line about the holder, whether the map is held or
        // not.
        text = TextConcat(TextConcat(text, kTextBefore), r->descTextId);
        p->desc.push_back(kTextBefore);
        p->desc.push_back(r->descTextId);
    } else {
        text = TextMake(r->descTextId);
        p->desc = {r->descTextId};
    }
    if (const u32 view = Child(p, GM_MAP_INFO_DESC))
        if (const u32 content = CtlViewGetContent(view)) CtlTextMlSetText(content, text);
    if (const u32 tabard = Child(p, GM_MAP_INFO_TABARD)) {
        p->emblem = h != nullptr;
        // Without a holder the emblem is disabled and no new cape is sent to it.
        FrameEnable(tabard, h ? 1 : 0);
        if (h) {
            const UiTabardRecord rec = {0, &h->cape};
            FrameSendMsg(tabard, CTL_TABARD_SET, reinterpret_cast<uptr>(&rec), 0);
        }
    }
}

// An unknown id returns before anything is written, so the earlier choice stands. The fields are
// set before Refresh because Refresh reads them, and the district goes back to 0 with each new
// map.
void Choose(Info* p, u32 d) {
    if (!Row(d)) return;
    i32 territory = 7, language = 18;
    GmMapWorldGetHost().resolveDistrict(d, &territory, &language);
    p->territory = territory;
    p->language = u32(language);
    p->district = 0;
    p->map = d;
    // Create may have disabled the button for want of a port, so a valid choice enables it again.
    if (const u32 travel = Child(p, GM_MAP_INFO_TRAVEL)) FrameEnable(travel, 1);
    Refresh(p);
}

// Builds one of three layouts: guild hall, port with a list of destinations, or plain map. The
// children come first, then the list entries, then the form, and only then the destination, whose
// refresh writes into those children. The map must be valid; GmMapInfoProc has checked it.
void Create(Info* p, const GmMapInfoCreateParam* param) {
    const u32 m = param->map;
    const ConstMission* r = Row(m);
    const bool hall = r->mapType == 4;
    // A map marked as both counts as a guild hall, so the two layouts never mix.
    const bool port = (r->flags & GM_MAP_FLAG_PORT) != 0 && !hall;
    if (hall && (r->flags & GM_MAP_FLAG_PORT)) LogPrintA(2, "GmMapInfo: map %u is both a port and a guild hall", m);
    if (const u32 border = Make(p, GM_MAP_INFO_BORDER, 0, UiCtlBackgroundProc, 0, u"BorderThumb", 2))
        FrameSetHandlerFlags(border, UiCtlBackgroundProc, 0, 1);
    Make(p, GM_MAP_INFO_CANCEL, 0x88800, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(kTextCancel)), u"BtnCancel");
    Make(p, GM_MAP_INFO_TRAVEL, 0x89000, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(kTextTravel)), u"BtnTravel");
    if (!hall) Make(p, GM_MAP_INFO_DISTRICT, 1024, UiCtlDistrictProc, 0, u"District");
    u32 list = 0;
    if (port) {
        Make(p, GM_MAP_INFO_GAP, 4096, UiCtlDividerProc, 0, u"GapPorts");
        if (const u32 view = Make(p, GM_MAP_INFO_PORTS, 0x8000, UiCtlViewProc, 0, u"ListPorts")) {
            CtlViewSetContent(view, 0x6000, CtlSelListProc, 0);
            FramePushHandler(view, UiCtlBackgroundProc, 0);
            // The entries and the selection belong to the view's content frame, so that is kept
            // rather than the view, and it exists only after the content has been set.
            list = CtlViewGetContent(view);
        }
    }
    // The picture starts without a map; Refresh sends the real one.
    const u32 none = GM_MAP_NONE;
    Make(p, GM_MAP_INFO_IMAGE, 1024, UiCtlMapImageProc, reinterpret_cast<uptr>(&none), u"ImgThumb", 0);
    Make(p, GM_MAP_INFO_TABARD, 0, GmMapInfoTabardProc, 0, u"TabardAlliance", 1);
    if (const u32 desc = Make(p, GM_MAP_INFO_DESC, 0x8000, UiCtlViewProc, 0, u"TxtDesc"))
        CtlViewSetContent(desc, 0, CtlTextMlProc, 0);
    if (port)
        if (const u32 t = Make(p, GM_MAP_INFO_PORTS_TITLE, 0x20000, CtlTextProc,
                               reinterpret_cast<uptr>(TextMake(kTextPorts)), u"TxtPorts"))
            FrameSetTextStyle(t, 8);
    if (const u32 t = Make(p, GM_MAP_INFO_TITLE, 0x29000, CtlTextProc, 0, u"TxtTitle")) FrameSetTextStyle(t, 8);
    if (port && list) {
        Array<u32> ports;
        GmMapGetPortList(r->worldId, &ports);
        for (u32 i = 0; i < ports.Count(); ++i) {
            const ConstMission* q = Row(ports[i]);
            // Ports of the panel's own world are left out, so the list offers only other worlds.
            if (!q || q->worldId == r->worldId) continue;
            // The map id serves as the entry's child id, which is how a selection can be read back
            // as a map.
            CtlFrameListAdd(list, 4096, ports[i], UiCtlSelectableTextProc,
                            reinterpret_cast<uptr>(TextMake(q->nameTextId)));
        }
    }
    p->form = hall ? kFormGuildHall : port ? kFormPorts : kFormPlain;
    FrameApplyForm(p->frame, hall ? UI_FORM_MAP_INFO_GUILD_HALL : port ? UI_FORM_MAP_INFO_PORTS : UI_FORM_MAP_INFO);
    p->anchor[0] = param->anchor[0], p->anchor[1] = param->anchor[1];
    if (port) {
        u32 selected = GM_MAP_NONE;
        // A port panel travels to the selected entry, not to the port it was opened for.
        if (list && CtlSelListGetSelection(list, &selected) && selected < GM_MAP_NONE) {
            Choose(p, selected);
        } else {
            // No port is reachable from here: nothing to travel to.
            p->map = GM_MAP_NONE;
            if (const u32 travel = Child(p, GM_MAP_INFO_TRAVEL)) FrameEnable(travel, 0);
            LogPrintA(1, "GmMapInfo: port %u reaches no other world", m);
        }
    } else {
        Choose(p, m);
    }
    // Answered in GmMapInfoProc by a refresh, so it comes after the children exist and the
    // destination is set.
    FrameSubscribe(p->frame, 0x100000ca);
}

void OnChild(Info* p, const FrameNotify* n) {
    switch (n->childId) {
        case GM_MAP_INFO_CANCEL:
            // Destroying the frame can delete p through the destroy message, so nothing may use p
            // after this call.
            if (n->code == 6) FrameDestroy(p->frame);
            break;
        case GM_MAP_INFO_TRAVEL:
            // The notification carries no data; the destination can be read with
            // GM_MAP_INFO_GET_TRAVEL.
            if (n->code == 6 && p->map < GM_MAP_NONE) FrameNotifyParent(p->frame, 6, 0, 0);
            break;
        case GM_MAP_INFO_DISTRICT:
            if (n->code == 6 && n->arg) {
                const auto* c = reinterpret_cast<const UiDistrictChoice*>(n->arg);
                // Only these three are taken over. The map stays p->map, which for a proxy differs
                // from the parent map the selector was given.
                p->territory = c->territory;
                p->language = c->language;
                p->district = c->district;
            }
            break;
        case GM_MAP_INFO_PORTS:
            if (n->code == CTL_SELLIST_NOTIFY_SELECTED) {
                Choose(p, u32(n->arg));
            } else if (n->code == CTL_FRAMELIST_NOTIFY_CHILD && n->arg) {
                const auto* inner = reinterpret_cast<const FrameNotify*>(n->arg);
                // Acts like the travel button, with the map already chosen; the entry named in the
                // inner notification is not read.
                if (inner->code == 8 && (inner->arg & 1) && p->map < GM_MAP_NONE) FrameNotifyParent(p->frame, 6, 0, 0);
            }
            break;
        default: break;
    }
}

// Builds a flat model at z = 0 from the pointer's four corners. The caller closes the returned
// handle. If the texture or material fails, the model is still returned, without a material.
HandleRecord* PointerModel(const float v[8], const u16* idx, u32 count) {
    const float vertices[12] = {v[0], v[1], 0, v[2], v[3], 0, v[4], v[5], 0, v[6], v[7], 0};
    HandleRecord* geoset = GrGeosetCreate(4, 1, vertices, count, idx, 0);
    if (!geoset) return nullptr;
    HandleRecord* model = GmMapModel(1, &geoset);
    HandleClose(geoset);
    HandleRecord* texture = GrBuildColorTextureDefault(0x60000000u);
    if (model && texture) {
        HandleRecord* material = GmMapMaterial(texture, 7, 0, nullptr, nullptr, 0x3E0, 0);
        if (material) {
            GrModelSetPartMaterial(model, 0, material);
            HandleClose(material);
        }
    }
    if (texture) HandleClose(texture);
    return model;
}

void Paint(Info* p, const FrameRepaintedMsg* r) {
    if (!(r->mask & 1)) return;
    float a[2];
    // The anchor is mapped at each repaint rather than once, so the pointer follows when the panel
    // moves against its parent.
    FrameMapPoint(a, FrameGetParent(p->frame), p->anchor, p->frame);
    float v[8];
    u16 idx[6];
    const u32 count = GmMapInfoPointer(a, r->content, v, idx);
    // The count is 0 when the anchor lies within the panel, and then no pointer is drawn.
    if (!count) return;
    if (HandleRecord* model = PointerModel(v, idx, count)) {
        FrameAddModels(p->frame, 1, &model, 0);
        HandleClose(model);
    }
}

}  // namespace

// Makes up to two triangles from the anchor to the panel: corner 0 is the anchor, 1 the panel
// corner nearest to it, 2 and 3 the neighbours of that corner along x and y. With left 0, bottom
// 0, right 100, top 50 and the anchor at (150, 30), the result is one triangle: (150, 30), (96,
// 53), (96, 4).
u32 GmMapInfoPointer(const float A[2], const FrameRect& rect, float v[8], u16 idx[6]) {
    // The words as delivered, in the order left, top, right, bottom of the pointer's own reading.
    const float w[4] = {rect.left, rect.bottom, rect.right, rect.top};
    // Three edges move inwards and the last moves out by 3; for the rect 0, 0, 100, 50 this gives
    // 5, 4, 96, 53.
    const float I[4] = {w[0] + 5, w[1] + 4, w[2] - 4, w[3] + 3};
    // The comparisons are strict, so an anchor exactly on an edge counts as inside. An anchor
    // beyond a corner sets both flags and yields six indices.
    const bool vertical = A[1] > I[3] || A[1] < I[1];
    const bool horizontal = A[0] > I[2] || A[0] < I[0];
    const float cx = (w[0] + w[2]) * 0.5f, cy = (w[1] + w[3]) * 0.5f;
    const float nearX = A[0] >= cx ? I[2] : I[0], farX = A[0] >= cx ? I[0] : I[2];
    const float nearY = A[1] >= cy ? I[3] : I[1], farY = A[1] >= cy ? I[1] : I[3];
    const float out[8] = {A[0], A[1], nearX, nearY, farX, nearY, nearX, farY};
    std::copy(out, out + 8, v);
    u32 n = 0;
    if (vertical) idx[n++] = 0, idx[n++] = 2, idx[n++] = 1;
    if (horizontal) idx[n++] = 0, idx[n++] = 1, idx[n++] = 3;
    return n;
}

// Extends UiTabardProc: it adds a nine-slice frame on repaint, then passes the message on so that
// the base still handles it.
u32 GmMapInfoTabardProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            if (q) q->base = UiTabardProc, q->baseParam = 0;
            return 0;
        }
        case FRAME_MSG_REPAINTED: {
            const auto* r = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (r && (r->mask & 1)) {
                char16_t name[32] = {};
                FileIdToName(GM_MAP_INFO_FRAME_ART, name);
                const float size[2] = {32, 32};
                FrameAddNineSliceThirds(msg->frameId, &r->content, name, size, 7, 0, 0, nullptr);
            }
            return FrameDefaultProc(msg, value, out);
        }
        case FRAME_MSG_INSETS:
            // Answered here without asking the base class, so these margins replace its own.
            if (out) *reinterpret_cast<FrameInsets*>(out) = {8, 8, 8, 5};
            return 0;
        default: return FrameDefaultProc(msg, value, out);
    }
}

u32 GmMapInfoProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrameClassQuery*>(value);
        if (q) {
            q->base = UiCtlDlgProc;
            q->baseParam = 0;
            // Adds to the style bits the creator passed instead of replacing them.
            if (q->style) *q->style |= 0x28;
        }
        return 0;
    }
    if (msg->code == FRAME_MSG_CREATE) {
        const auto* param =
            value ? reinterpret_cast<const GmMapInfoCreateParam*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
        // A refused panel leaves the instance word unset, so later messages to it go straight to
        // the default handler.
        if (!param || !Row(param->map)) {
            LogPrintA(2, "GmMapInfo: a panel without a map refused");
            return FrameDefaultProc(msg, value, out);
        }
        Info* p = new Info;
        p->frame = msg->frameId;
        *msg->instance = reinterpret_cast<uptr>(p);
        // The object is registered before Create runs, so a message that arrives while the
        // children are being built already finds it.
        g_live.push_back(p);
        Create(p, param);
        return 0;
    }
    Info* p = Obj(msg);
    if (!p) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            *msg->instance = 0;
            // The search cannot miss: an Info is allocated in one place only, which also adds it
            // to the list.
            g_live.erase(std::find(g_live.begin(), g_live.end(), p));
            delete p;
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_REPAINTED:
            if (value) Paint(p, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) OnChild(p, reinterpret_cast<const FrameNotify*>(value));
            return FrameDefaultProc(msg, value, out);
        // Reports the choice as it stands. With no port selected the map is GM_MAP_NONE and the
        // district is still -1, which reads as 0xFFFFFFFF in the unsigned field.
        case GM_MAP_INFO_GET_TRAVEL:
            if (!out) {
                LogPrintA(2, "GmMapInfo: a travel query without an out record");
                return 0;
            }
            *reinterpret_cast<GmMapInfoTravel*>(out) = {p->language, u32(p->district), p->map, u32(p->territory)};
            return 0;
        // Asks for the holder again, so a change of holder reaches the text and the emblem.
        case 0x100000ca: Refresh(p); return 0;
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Finds the panel by its frame id among the live ones; the result is false, with out untouched,
// when there is none.
bool GmMapInfoGetStateForTest(u32 frame, GmMapInfoState* out) {
    const auto it = std::find_if(g_live.begin(), g_live.end(), [&](const Info* p) { return p->frame == frame; });
    if (it == g_live.end()) return false;
    const Info* p = *it;
    *out = {};
    out->language = p->language;
    out->district = p->district;
    out->map = p->map;
    out->territory = p->territory;
    out->anchor[0] = p->anchor[0], out->anchor[1] = p->anchor[1];
    // At most 8 ids are copied; the longest list Refresh builds has 5.
    out->descCount = u32(std::min<size_t>(p->desc.size(), 8));
    for (u32 i = 0; i < out->descCount; ++i) out->descText[i] = p->desc[i];
    out->emblem = p->emblem;
    const u32 travel = FrameGetChild(frame, GM_MAP_INFO_TRAVEL);
    out->travelEnabled = travel && FrameIsEnabled(travel);
    out->form = p->form;
    return true;
}
