// The character selector: carousel cards with live portraits, and the backdrop band below them.
#include "Ui/CharSelect/UiChSelector.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"
#include "Text/ConstSkill.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/CharSelect/UiChDlgShared.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// Keeps one entry in m_cards for each carousel card, at the same index, and answers the screen's
// control messages by changing both together. OnFrameDrawn renders the characters in view into a
// ring of small targets and hands the carousel the matching materials. Adding a character copies
// its entry, takes a figure reference and derives a background from the last map in its decoded
// summary. Handles belong either to a card or to the selector, and that owner has to release them.
// The band is independent of the cards and is rebuilt when its layer is repainted.
constexpr const u32* BACKGROUND_FILES = UI_ART_PORTRAIT_BACKGROUNDS;
// The pointer above carries no length, so this ties the table to the count that
// UiChSelectorBackgroundFile checks; a shorter table would let an accepted index read past its
// end.
static_assert(std::size(UI_ART_PORTRAIT_BACKGROUNDS) == UI_CH_SELECTOR_BACKGROUNDS);
constexpr u32 BACKGROUND_FALLBACK_FILE = UI_ART_PORTRAIT_BACKGROUND_FALLBACK;

// The carousel receives the address of this object, so it has static storage and outlives
// OnCreate.
constexpr UiCardSelectParam CAROUSEL_PARAM = {0.4f, 0.4f, 0, 1, 1, 8};
constexpr u32 CAROUSEL_STYLE = 128;

// Materials of the pictures: the empty slot, the ring's targets and the portrait backgrounds.
constexpr u32 PICTURE_OP = 0;
constexpr u32 PICTURE_STAGE_FLAGS = 384;
constexpr u32 PICTURE_FLAGS = 384;
constexpr u32 BACKGROUND_FLAGS = 448;
constexpr u32 BACKGROUND_SORT = 1;
constexpr u32 BAND_OP = 7;
constexpr u32 BAND_STAGE_FLAGS = 402;
constexpr u32 BAND_FLAGS = 992;
constexpr u32 BAND_LAYER = 1;
constexpr u32 CLEAR_DEPTH = 2;
constexpr u32 VERTEX_POS_TEX = 257;
// The band's art is 1024 x 512 texels: its left 502 columns stretch over each end of the band.
constexpr float BAND_ART_HALF = 502;
constexpr float BAND_ART_WIDTH = 1024, BAND_ART_HEIGHT = 512;
// The background quad lies just in front of the far plane of its own view.
constexpr float BACKGROUND_DEPTH = 0.999f;

// The caller closes the returned texture, and tests it for null first, since a file may yield
// none.
HandleRecord* TextureOfFile(u32 file) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, 0);
}

// A null texture gives a null material, so callers can pass the result of a texture creation
// straight in. The texture reference stays with the caller.
HandleRecord* PictureMaterial(HandleRecord* texture, u32 flags, u32 sort) {
    if (!texture) return nullptr;
    const u32 op = PICTURE_OP, stage = PICTURE_STAGE_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, flags, sort);
}

// Nulling the handle makes a second release do nothing: FreeRing can run after a failed BuildRing
// and again from OnDestroy.
void Release(HandleRecord** h) {
    if (*h) HandleClose(*h);
    *h = nullptr;
}

// Owns one reference to the background and, when there is a figure, one to the model. There is no
// destructor, so a card must go through FreeCard; a plain delete would leak both.
struct PortraitCard {
    HandleRecord* background = nullptr;
    HUiChModel model = nullptr;
    GcCharacterEntry entry{};
    u32 backgroundFile = 0;
    Array<Vec3> linkPositions{4};
    Array<HandleRecord*> renderList{16};
};

// A quad over the whole target (-1..1) seen through its own orthographic view.
HandleRecord* BackgroundQuad(u32 file) {
    constexpr u16 TRIS[6] = {0, 1, 2, 2, 1, 3};
    const float z = BACKGROUND_DEPTH;
    // Each row is x, y, z, u, v. The v coordinate runs against y, so v 0 lies at y 1 and v 1 at y
    // -1. The two triangles share the edge between vertices 1 and 2.
    const float v[4][5] = {{-1, -1, z, 0, 1}, {-1, 1, z, 0, 0}, {1, -1, z, 1, 1}, {1, 1, z, 1, 0}};
    HandleRecord* geoset = GrGeosetCreate(4, VERTEX_POS_TEX, v, 6, TRIS, 0);
    HandleRecord* model = GrModelCreate(1, &geoset);
    // The creation reference goes once the model has the geoset. Material and texture below follow
    // the same pattern, which leaves the model as the one handle the caller must close.
    HandleClose(geoset);
    HandleRecord* texture = TextureOfFile(file);
    if (HandleRecord* material = PictureMaterial(texture, BACKGROUND_FLAGS, BACKGROUND_SORT)) {
        GrModelSetMaterial(model, material);
        HandleClose(material);
    }
    if (texture) HandleClose(texture);
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{-1, -1, 1, 1}, 1);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_VIEW);
    // The attach has to happen while the orthographic projection and identity view are on the
    // stacks. After the two restores the quad would take whatever view the caller had.
    GrModelAttachViewList(1, &model);
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
    return model;
}

// A null pointer in m_cards is an empty place, so code that walks the array tests each entry
// before use. m_portraits is true only while the whole ring exists; without it the cards stay on
// m_empty, the material they were added with.
class Selector final : public CUiCtl {
public:
    void OnCreate(uptr) override {
        if (GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & UI_CH_SELECTOR_RENDER_TARGETS) BuildRing();
        HandleRecord* texture = TextureOfFile(UI_CH_SELECTOR_EMPTY_FILE);
        m_empty = PictureMaterial(texture, PICTURE_FLAGS, 0);
        if (texture) HandleClose(texture);
        FrameCreate(frameId, CAROUSEL_STYLE, UI_CH_SELECTOR_CAROUSEL, UiCardSelectProc,
                    reinterpret_cast<uptr>(&CAROUSEL_PARAM), nullptr);
        FrameSubscribe(frameId, FRAME_MSG_DRAW_BEGIN);
    }
    void OnDestroy() override {
        FreeCards();
        FreeRing();
        Release(&m_empty);
        Release(&m_band);
    }
    void OnShow(uptr value) override {
        if (value) SendCarousel(CARD_SELECT_RESTART_INTRO, 0, 0);
    }
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId != UI_CH_SELECTOR_CAROUSEL || n->code != CARD_SELECT_NOTIFY_CHOSEN) return;
        const auto* c = reinterpret_cast<const UiCardSelectNotify*>(n->arg);
        // Holds as long as cards are added and cleared on both sides together; dropping a
        // character leaves its index in place.
        ASSERT_MSG(c && c->index < m_cards.Count(),
                   "UiChSelector: the carousel chose a card it does not have");
        const PortraitCard* card = m_cards[c->index];
        // The name points into the card's own copy of the entry, so a parent that clears the cards
        // or drops this one while handling the notification ends the name's life.
        const CharSelectorChosen chosen = {card ? card->entry.name : nullptr, c->flag, c->index};
        FrameNotifyParent(frameId, UI_CH_SELECTOR_NOTIFY_CHOSEN, reinterpret_cast<uptr>(&chosen), 0);
    }
    void OnFrameDrawn(uptr) override {
        if (!m_portraits || m_cards.IsEmpty() || !FrameIsInteractive(frameId)) return;
        u32 drawn = 0;
        // The limit on drawn keeps one pass from using a target twice, which would overwrite a
        // portrait already handed to a card. With more than eight cards in view, the later ones
        // keep the material they have.
        for (u32 i = 0; i < m_cards.Count() && drawn < UI_CH_SELECTOR_RING; ++i) {
            PortraitCard* card = m_cards[i];
            if (!card) continue;
            u32 inView = 0;
            SendCarousel(CARD_SELECT_IS_IN_VIEW, i, reinterpret_cast<uptr>(&inView));
            if (!inView) continue;
            // The cursor moves before use and carries over between passes. From 0 with three cards
            // in view, the first pass fills targets 1, 2, 3, the next 4, 5, 6, and the third 7, 0,
            // 1.
            m_cursor = (m_cursor + 1) % UI_CH_SELECTOR_RING;
            Render(card, m_targets[m_cursor]);
            // The carousel is told the new material on each pass because the card's target changes
            // as the ring advances.
            const UiCardSelectMaterial m = {i, m_materials[m_cursor]};
            SendCarousel(CARD_SELECT_SET_MATERIAL, reinterpret_cast<uptr>(&m), 0);
            ++drawn;
        }
    }
    void OnPaint(uptr value) override {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        // The mask has one bit per layer: layer 1 is tested with the value 2. A repaint of other
        // layers leaves the band as it is.
        if (!(m->mask & (1u << BAND_LAYER))) return;
        PaintBand(m->contentWidth, m->contentHeight);
    }

    u32 OnControl(u32 code, uptr value, uptr out) {
        switch (code) {
            case UI_CH_SELECTOR_ADD:
                Add(reinterpret_cast<const CharSelectorEntry*>(value));
                break;
            case UI_CH_SELECTOR_CLEAR:
                // Both lists are emptied in the same message, so the next added card gets index 0
                // in each.
                SendCarousel(CARD_SELECT_CLEAR, 0, 0);
                FreeCards();
                break;
            case UI_CH_SELECTOR_SELECT: {
                const auto* name = reinterpret_cast<const char16_t*>(value);
                // A null name gives -1, which is passed on and clears the selection; an unknown
                // name also gives -1 but stops at the next check.
                const i32 index = name ? Find(name) : -1;
                // A name no card carries leaves the selection as it was.
                if (name && index < 0) break;
                SendCarousel(CARD_SELECT_SET_SELECTION, static_cast<uptr>(static_cast<intptr_t>(index)), 0);
                break;
            }
            case UI_CH_SELECTOR_GET_SELECTION:
                ASSERT_MSG(out, "UiChSelector: a selection query without its answer");
                SendCarousel(CARD_SELECT_GET_SELECTION, 0, out);
                break;
            case UI_CH_SELECTOR_DROP: {
                const i32 index = Find(reinterpret_cast<const char16_t*>(value));
                if (index < 0) break;
                FreeCard(m_cards[u32(index)]);
                // The slot is nulled rather than removed, since removal would shift the later
                // cards against the carousel's indexes. Nulling also keeps Find and OnFrameDrawn
                // away from the freed card.
                m_cards[u32(index)] = nullptr;
                const UiCardSelectMaterial m = {u32(index), m_empty};
                SendCarousel(CARD_SELECT_SET_MATERIAL, reinterpret_cast<uptr>(&m), 0);
                break;
            }
            case UI_CH_SELECTOR_RENAME: {
                const auto* r = reinterpret_cast<const UiChRenameNames*>(value);
                ASSERT_MSG(r, "UiChSelector: a rename without its names");
                const i32 index = Find(r->oldName);
                // Find skips empty places, so an index it returns has a card behind it. Only the
                // name changes; figure and background stay.
                if (index >= 0) UiChDlgCopyName(m_cards[u32(index)]->entry.name, r->newName);
                break;
            }
            default:
                break;
        }
        return 0;
    }

    void GetState(UiChSelectorState* out) const {
        *out = {};
        out->portraitsAvailable = m_portraits ? 1 : 0;
        out->ringCursor = m_cursor;
        out->cardCount = m_cards.Count();
        out->emptyMaterial = m_empty;
        for (u32 i = 0; i < UI_CH_SELECTOR_RING; ++i)
            out->ringTargets[i] = m_targets[i], out->ringMaterials[i] = m_materials[i];
        out->bandModel = m_band;
        // The array is copied as one flat run of 40 floats, 8 vertices of 5 values each.
        std::copy(&m_bandVertices[0][0], &m_bandVertices[0][0] + 40, &out->bandVertices[0][0]);
    }
    void GetCard(u32 index, UiChSelectorCardState* out) const {
        ASSERT_MSG(index < m_cards.Count(), "UiChSelector: no such card");
        *out = {};
        const PortraitCard* c = m_cards[index];
        // An empty place returns with everything zero, so portrait stays false.
        if (!c) return;
        out->portrait = true;
        UiChDlgCopyName(out->name, c->entry.name);
        out->backgroundFile = c->backgroundFile;
        out->model = c->model;
        out->background = c->background;
    }

private:
    u32 SendCarousel(u32 code, uptr value, uptr out) const {
        return FrameSendMsg(FrameGetChild(frameId, UI_CH_SELECTOR_CAROUSEL), code, value, out);
    }

    // Creates each target and binds it once, because a device may create a texture and still
    // refuse to render to it. It is all or nothing: if the third target fails, the first two are
    // released as well and no portraits are drawn.
    void BuildRing() {
        const u32 size[2] = {UI_CH_SELECTOR_TARGET_SIZE, UI_CH_SELECTOR_TARGET_SIZE};
        bool ok = true;
        for (u32 i = 0; i < UI_CH_SELECTOR_RING && ok; ++i) {
            m_targets[i] = GrTextureCreateRenderTarget(size, 0);
            if (!m_targets[i]) {
                ok = false;
                break;
            }
            // The renderer changes targets only between scenes.
            GrDeviceFlush(nullptr);
            GrDeviceSetRenderTarget(nullptr, m_targets[i], 1);
            // The result of this flush is what tells whether the device accepted the target just
            // set.
            if (!GrDeviceFlush(nullptr)) {
                ok = false;
                break;
            }
            m_materials[i] = PictureMaterial(m_targets[i], PICTURE_FLAGS, 0);
            ok = m_materials[i] != nullptr;
        }
        // Runs after success and failure alike, so that no ring target is still bound when
        // FreeRing releases them.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        if (!GrDeviceFlush(nullptr)) ok = false;
        m_cursor = 0;
        m_portraits = ok;
        if (!ok) {
            LogPrintA(1, "UiChSelector: no portraits: the device refused a render target");
            FreeRing();
        }
    }
    void FreeRing() {
        for (u32 i = 0; i < UI_CH_SELECTOR_RING; ++i) {
            Release(&m_materials[i]);
            Release(&m_targets[i]);
        }
        m_portraits = false;
    }

    // Pushes one entry and adds one carousel card whatever the input, which keeps the indexes
    // equal. A null message or a null entry makes an empty place.
    void Add(const CharSelectorEntry* e) {
        PortraitCard* card = nullptr;
        if (e && e->entry) {
            card = new PortraitCard;
            card->entry = *e->entry;
            // Forces a terminator into the copy, so later reads of the name stop inside the array
            // even if the source filled it.
            card->entry.name[GC_CHARACTER_NAME_UNITS - 1] = 0;
            card->model = e->model ? HandleDuplicate(e->model) : nullptr;
            card->backgroundFile = UiChSelectorBackgroundFile(UiChSelectorBackgroundIndex(&card->entry));
            card->background = BackgroundQuad(card->backgroundFile);
        }
        m_cards.Push(card);
        // A character's card starts on the empty-slot material too, and changes when OnFrameDrawn
        // first renders it.
        const UiCardSelectAdd a = {1, m_empty, 0, 0, 1, 1};
        SendCarousel(CARD_SELECT_ADD, reinterpret_cast<uptr>(&a), 0);
    }
    static void FreeCard(PortraitCard* c) {
        if (!c) return;
        Release(&c->background);
        Release(&c->model);
        delete c;
    }
    void FreeCards() {
        for (PortraitCard* c : m_cards) FreeCard(c);
        m_cards.Clear();
    }
    i32 Find(const char16_t* name) const {
        if (!name) return -1;
        // The wanted name is cut to the size of a stored name first, so both sides of the
        // comparison have the same limit. With duplicate names the lowest index wins.
        char16_t bounded[GC_CHARACTER_NAME_UNITS];
        UiChDlgCopyName(bounded, name);
        for (u32 i = 0; i < m_cards.Count(); ++i)
            if (m_cards[i] && StrCmp(m_cards[i]->entry.name, bounded, GC_CHARACTER_NAME_UNITS) == 0) return static_cast<i32>(i);
        return -1;
    }

    void Render(PortraitCard* c, HandleRecord* target) {
        c->linkPositions.Clear();
        // The list was cleared just before, so a card without a figure leaves it empty and the
        // camera falls back to the fixed point.
        if (c->model) UiChModelGetLinkPositions(c->model, UI_CH_SELECTOR_LINK, &c->linkPositions);
        const Vec3 look =
            c->linkPositions.IsEmpty()
                ? Vec3{UI_CH_SELECTOR_NO_LINK[0], UI_CH_SELECTOR_NO_LINK[1], UI_CH_SELECTOR_NO_LINK[2]}
                : c->linkPositions[0];
        // Up is negative z in this view, so the positive z offset puts the eye below the point it
        // looks at, and the fallback z of -60 lies 60 units above the origin.
        const Vec3 eye = {look.x + UI_CH_SELECTOR_EYE_OFFSET[0], look.y + UI_CH_SELECTOR_EYE_OFFSET[1],
                          look.z + UI_CH_SELECTOR_EYE_OFFSET[2]};
        // Half the width of the view at the far plane: tan(0.105275) * 1000 is about 105.7. At the
        // look point, some 81.9 units from the eye, the picture spans about 17.3 units.
        const float half = std::tan(UI_CH_SELECTOR_FIELD_OF_VIEW / 2) * UI_CH_SELECTOR_FAR;
        GrTransSave(GR_TRANS_PROJECTION);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransPushFrustum(GR_TRANS_PROJECTION, Vec4{-half, -half, half, half}, UI_CH_SELECTOR_FAR);
        GrTransSave(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushLookAt(GR_TRANS_VIEW, eye, look, Vec3{0, 0, -1});
        // The x offset is 0 and is left out of the length. The result is about 81.9, which makes
        // the direction passed below roughly (0, -0.94, -0.34), from the eye to the look point.
        const float length = std::sqrt(UI_CH_SELECTOR_EYE_OFFSET[1] * UI_CH_SELECTOR_EYE_OFFSET[1] +
                                       UI_CH_SELECTOR_EYE_OFFSET[2] * UI_CH_SELECTOR_EYE_OFFSET[2]);
        ModelViewChanged(eye.x, eye.y, eye.z, -UI_CH_SELECTOR_EYE_OFFSET[0] / length,
                         -UI_CH_SELECTOR_EYE_OFFSET[1] / length, -UI_CH_SELECTOR_EYE_OFFSET[2] / length);
        // The background is pushed onto this list further down, so without the clear a card that
        // has no figure would gain one more copy of it each pass.
        c->renderList.Clear();
        if (c->model) UiChModelGetRenderModels(c->model, &c->renderList);
        // The figure takes this view; the background keeps its own.
        if (!c->renderList.IsEmpty()) GrModelAttachViewList(c->renderList.Count(), c->renderList.Data());
        // Pushed after the attach above on purpose: in the list any earlier, the quad would be
        // given the perspective view and no longer fill the target.
        if (c->background) c->renderList.Push(c->background);
        // The renderer changes targets only between scenes.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, target, 1);
        const u32 black = 0;
        GrDeviceClear(nullptr, CLEAR_DEPTH, &black);
        if (!c->renderList.IsEmpty())
            GrDeviceDrawModels(nullptr, c->renderList.Count(), c->renderList.Data(), 0);
        GrDeviceFlush(nullptr);
        // The target is unbound and flushed before returning, so later drawing does not land in
        // the portrait.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceFlush(nullptr);
        GrTransRestore(GR_TRANS_VIEW, 1);
        GrTransRestore(GR_TRANS_PROJECTION, 1);
    }

    void PaintBand(float w, float h) {
        // Written as a negated test so that a NaN size is turned away along with zero and negative
        // ones.
        if (!(w > 0 && h > 0)) return;
        float a, r;
        // Each end is 502 wide when there is room. A width of 1600 gives columns at 0, 502, 1098
        // and 1600; a width of 800 gives 0, 400, 400 and 800, so the middle strip has no width.
        if (w < 2 * BAND_ART_HALF) {
            a = w / 2;
            r = a / BAND_ART_HALF;
        } else {
            a = BAND_ART_HALF;
            r = BAND_ART_HALF / BAND_ART_HEIGHT;
        }
        const float b = w - a;
        const float xs[4] = {0, a, b, w};
        // Both sides of the middle strip have the same u, so it stretches a single column of the
        // art. On the right end u runs back down, which mirrors the left end.
        const float us[4] = {1 / BAND_ART_WIDTH, r, r, 0};
        for (u32 i = 0; i < 4; ++i) {
            float* lower = m_bandVertices[2 * i];
            float* upper = m_bandVertices[2 * i + 1];
            // Even vertices lie on the bottom edge and odd ones 256 above it: a height of 768 puts
            // them at y 768 and 512. Below a height of 256 the upper edge goes negative.
            lower[0] = xs[i], lower[1] = h, lower[2] = 0, lower[3] = us[i], lower[4] = 1 / BAND_ART_HEIGHT;
            upper[0] = xs[i], upper[1] = h - UI_CH_SELECTOR_BAND_HEIGHT, upper[2] = 0, upper[3] = us[i];
            upper[4] = 1 - 1 / BAND_ART_HEIGHT;
        }
        // Two triangles for each of the three strips between neighbouring columns; the indexes of
        // each strip are those of the one before plus 2.
        constexpr u16 TRIS[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
        HandleRecord* geoset = GrGeosetCreate(8, VERTEX_POS_TEX, m_bandVertices, 18, TRIS, 0);
        // Drops the model of the previous paint, which would leak when m_band is overwritten.
        Release(&m_band);
        m_band = GrModelCreate(1, &geoset);
        HandleClose(geoset);
        HandleRecord* texture = TextureOfFile(UI_CH_SELECTOR_BAND_FILE);
        if (texture) {
            const u32 op = BAND_OP, stage = BAND_STAGE_FLAGS;
            if (HandleRecord* material =
                    GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, BAND_FLAGS, 0)) {
                GrModelSetMaterial(m_band, material);
                HandleClose(material);
            }
            HandleClose(texture);
        }
        FrameAddModels(frameId, 1, &m_band, BAND_LAYER);
    }

    Array<PortraitCard*> m_cards{8};
    HandleRecord* m_empty = nullptr;
    HandleRecord* m_targets[UI_CH_SELECTOR_RING] = {};
    HandleRecord* m_materials[UI_CH_SELECTOR_RING] = {};
    u32 m_cursor = 0;
    bool m_portraits = false;
    HandleRecord* m_band = nullptr;
    float m_bandVertices[8][5] = {};
};

// Past the control messages: the object itself, for the test reads.
constexpr u32 GET_OBJECT_FOR_TEST = 0x7FFF;

// The pointer starts null, so a frame that does not answer the message fails the check.
const Selector* Of(u32 frame) {
    Selector* object = nullptr;
    FrameSendMsg(frame, GET_OBJECT_FOR_TEST, 0, reinterpret_cast<uptr>(&object));
    ASSERT_MSG(object, "UiChSelector: not a selector");
    return object;
}

}  // namespace

u32 UiChSelectorBackgroundForMapWord(u32 word) {
    // Word 26 passes through and then gets the fallback file, since the table ends at index 25.
    // Word 27 becomes 7 and gets that table entry.
    return word > UI_CH_SELECTOR_BACKGROUNDS ? UI_CH_SELECTOR_DEFAULT_BACKGROUND : word;
}

u32 UiChSelectorBackgroundIndex(const GcCharacterEntry* entry) {
    CharSummary s{};
    // Server data: a length past the blob reads the blob.
    const u32 length = std::min(entry->appearanceLength, GC_APPEARANCE_MAX);
    if (!CharSummaryRead(&s, length, entry->appearance, nullptr)) return UI_CH_SELECTOR_DEFAULT_BACKGROUND;
    // Checked before the lookup because ids past this limit have no map record. A last map of 0
    // passes and uses record 0.
    if (s.lastMap > UI_CH_SELECTOR_LAST_MAP) return UI_CH_SELECTOR_DEFAULT_BACKGROUND;
    return UiChSelectorBackgroundForMapWord(ConstMissionGet(s.lastMap)->regionId);
}

u32 UiChSelectorBackgroundFile(u32 index) {
    return index < UI_CH_SELECTOR_BACKGROUNDS ? BACKGROUND_FILES[index] : BACKGROUND_FALLBACK_FILE;
}

void UiChSelectorGetState(u32 frame, UiChSelectorState* out) {
    Of(frame)->GetState(out);
}

void UiChSelectorGetCardState(u32 frame, u32 index, UiChSelectorCardState* out) {
    Of(frame)->GetCard(index, out);
}

u32 UiChSelectorProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GET_OBJECT_FOR_TEST) {
        *reinterpret_cast<Selector**>(out) = UiCtlInstanceGet<Selector>(msg);
        return 0;
    }
    // The test relies on ADD being the lowest control code and RENAME the highest; a code outside
    // that range goes to the general control handling instead of OnControl.
    if (msg->code >= UI_CH_SELECTOR_ADD && msg->code <= UI_CH_SELECTOR_RENAME)
        return UiCtlInstanceGet<Selector>(msg)->OnControl(msg->code, value, out);
    return UiCtlInstance<Selector>(msg, value, out);
}
