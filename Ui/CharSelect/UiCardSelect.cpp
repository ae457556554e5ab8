// The card carousel control: layout, path, intro, scroll, highlight, choice, input, captions and
// drawing. The springs are the shared critically damped step.
#include "Ui/CharSelect/UiCardSelect.h"

#include <cmath>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/UiApi.h"

namespace {

constexpr float PI = 3.14159265f;
// Half of the picture's 87.5 % share, because the picture rect is built outwards from the card's
// centre: a card 1 wide gets a picture from -0.4375 to 0.4375.
constexpr float PICTURE_SHARE = 0.4375f;  // half the picture's share of the card
constexpr float EYE_DISTANCE = 1.3032f;   // 1 / tan 37.5 degrees: a strip 2 wide at depth 0 in 75 degrees
constexpr float FULL_FIELD = 1.3090f;
constexpr float FIELD_SLOPE = 0.38366f;  // tan 37.5 degrees / 2
constexpr float FAR_DISTANCE = 100;
constexpr float HEIGHT_SHARE = 1.2f;  // the visible strip is at most this many card heights high
constexpr float FLIP_SMOOTH = 0.2f, SCALE_SMOOTH = 0.1f, SCROLL_SMOOTH = 0.5f;
constexpr float SCALE_SELECTED = 1.2f, SCALE_HIGHLIGHTED = 1.1f;
constexpr float INTRO_SPAN = 0.5f;  // seconds between the first and the last card's flip
constexpr float SCROLL_SETTLED = 0.001f;
constexpr float EDGE = 0.75f;  // mouse x beyond which the row scrolls
// The pointer's distance past EDGE is multiplied by the gain and squared, so scrolling starts
// gently: at the view's border (1 - 0.75) * 4 = 1, which is the full speed.
constexpr float EDGE_GAIN = 4, EDGE_SPEED = 8;
constexpr float BORDER_SPEED = 0.5f;  // perimeters per second
constexpr float BORDER_WIDTH = 0.0234375f;
// The eye sits at negative z, so of these two the border lies nearer to it than the picture.
constexpr float BORDER_Z = -0.015f, PICTURE_Z = -0.005f;
constexpr float CORNER = 0.18036f;  // the mesh's corner offset from its centre
constexpr float CAPTION_PLACE = 0.46875f;
constexpr u32 CAPTION_ENABLED = 0xFFFFFFFFu, CAPTION_DISABLED = 0xFFA0A0A0u;
constexpr u32 LANGUAGE_ONE_PER_LINE = 7;
constexpr u32 BORDER_TEXTURE_FILE = 164397;
constexpr u32 BORDER_OP = 3, BORDER_MATERIAL_FLAGS = 384, BORDER_SORT = 15;
constexpr u32 BORDER_STAGE_FLAGS[2] = {768, 0xB00};
constexpr u32 CLEAR_DEPTH = 2;
constexpr u32 KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
constexpr u32 VERTEX_POS_TEX = 257;
constexpr u32 LIST_STEP = 64;

// One card with the handles it owns. Its flip spring is not here but in CardSelect::flips at the
// same index, so both arrays have to grow and shrink together.
struct Card {
    HandleRecord* cardModel = nullptr;
    u32 flags = 0;
    HandleRecord* picture = nullptr;
    float rect[4] = {};  // x0, y0, x1, y1
    // The order is smoothing time, current value, target, then the remaining spring state, so a
    // new card starts at rest at its normal size.
    MathDamped scale = {SCALE_SMOOTH, 1, 1, 0};
    float borderPhase = 0;
    HandleRecord* border = nullptr;
    TextWord* coded = nullptr;
    Array<char16_t> text{16};  // decoded, 0-terminated; empty when none
    Array<HandleRecord*> captionModels{4};
    float captionOffset[2] = {};
};

void PlaySound(u32 file) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(file, name);
    UiPlaySound(name, 0);
}

void CloseAll(Array<HandleRecord*>* models) {
    for (HandleRecord* m : *models) HandleClose(m);
    models->Clear();
}

HandleRecord* BorderTexture() {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(BORDER_TEXTURE_FILE, name);
    return GrTextureCreateFromFile(name, 0);
}

// The running border light: two rings of five points each between the rect and the rect inset.
HandleRecord* MakeBorder(const float* r) {
    // Two triangles for each of the four sides. Point i of the outer ring is vertex i and its
    // inner partner is i + 5, so the first side is made of 0, 1, 6 and 0, 6, 5.
    constexpr u16 TRIS[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    // The fifth point repeats the first so that the texture coordinate along the ring can run from
    // 0 to 1. With four shared corners the last side would run back from 0.75 to 0.
    const float outer[5][2] = {{r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}, {r[0], r[3]}};
    const float in = BORDER_WIDTH;
    const float inner[5][2] = {{r[0] + in, r[3] - in},
                               {r[2] - in, r[3] - in},
                               {r[2] - in, r[1] + in},
                               {r[0] + in, r[1] + in},
                               {r[0] + in, r[3] - in}};
    // Both parts cover the same area but sample different halves of the texture: part 0 takes 0.5
    // to 1 from outside to inside, part 1 takes 0 to 0.5.
    const float second[2][2] = {{0.5f, 1}, {0, 0.5f}};  // outer and inner ring per part
    HandleRecord* geosets[2];
    for (u32 part = 0; part < 2; ++part) {
        float v[10][5];
        for (u32 i = 0; i < 5; ++i) {
            const float along = 0.25f * static_cast<float>(i);
            v[i][0] = outer[i][0], v[i][1] = outer[i][1], v[i][2] = BORDER_Z, v[i][3] = along,
            v[i][4] = second[part][0];
            v[i + 5][0] = inner[i][0], v[i + 5][1] = inner[i][1], v[i + 5][2] = BORDER_Z, v[i + 5][3] = along;
            v[i + 5][4] = second[part][1];
        }
        geosets[part] = GrGeosetCreate(10, VERTEX_POS_TEX, v, 24, TRIS, 0);
    }
    HandleRecord* model = GrModelCreate(2, geosets);
    HandleRecord* texture = BorderTexture();
    for (u32 part = 0; part < 2; ++part) {
        HandleClose(geosets[part]);
        const u32 op = BORDER_OP;
        HandleRecord* material = GrMaterialCreate(1, &texture, &op, &BORDER_STAGE_FLAGS[part], nullptr,
                                                  nullptr, BORDER_MATERIAL_FLAGS, BORDER_SORT);
        // Without a material the part is left as the model created it, and the border is still
        // returned.
        if (material) {
            GrModelSetPartMaterial(model, part, material);
            HandleClose(material);
        }
    }
    if (texture) HandleClose(texture);
    return model;
}

// The quad takes v0 at its upper edge (r[3]) and v1 at its lower one, since y grows upwards here
// while the record gives the texture range from v0 to v1. A null material leaves the model as
// created; CARD_SELECT_SET_MATERIAL can set one later.
HandleRecord* MakePicture(const float* r, const UiCardSelectAdd* a) {
    constexpr u16 TRIS[6] = {0, 1, 2, 2, 1, 3};
    const float v[4][5] = {{r[0], r[1], PICTURE_Z, a->u0, a->v1},
                           {r[0], r[3], PICTURE_Z, a->u0, a->v0},
                           {r[2], r[1], PICTURE_Z, a->u1, a->v1},
                           {r[2], r[3], PICTURE_Z, a->u1, a->v0}};
    HandleRecord* geoset = GrGeosetCreate(4, VERTEX_POS_TEX, v, 6, TRIS, 0);
    HandleRecord* model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    if (a->material) GrModelSetMaterial(model, a->material);
    return model;
}

Vec3 Scale(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
// Exact unit length: the ray test refuses directions that are not.
bool Unit(Vec3* v) {
    const float len2 = Vec3LengthSq(*v);
    // Written as a negated comparison so that a NaN length is refused as well as zero. On refusal
    // the vector is left unchanged and callers choose their own fallback.
    if (!(len2 > 0)) return false;
    *v = Scale(*v, 1 / std::sqrt(len2));
    return true;
}

// The carousel's state. Each card has a parameter along path, 0 at the left end and 1 at the
// right, computed from its index and scroll.current; nothing stores it. The DRAW_BEGIN message
// advances the springs, places the cards and finds the highlight, and RENDER draws what that step
// left behind.
struct CardSelect : CtlInstanceBase {
    UiCardSelectParam param = {};
    float picture[4] = {};  // x0, y0, x1, y1
    float cardRect[4] = {};
    float frameSize[2] = {};
    float fieldOfView = FULL_FIELD;
    float mouse[2] = {};
    Array<Card*> cards{8};
    // Parallel to cards: flips[i] belongs to cards[i]. A current value of 0 is edge-on and not
    // drawn, 1 is facing the viewer.
    Array<MathDamped> flips{8};
    // Borrowed handles, refilled by each Render. Clear empties it too, so that it keeps no handle
    // of a card that is gone.
    Array<HandleRecord*> renderList{LIST_STEP};
    // Index of the chosen card, or -1 for none. The parent can set it to a value outside the cards
    // and Clear does not reset it, so check it against Count() before indexing.
    i32 selected = -1;
    float viewWidth = 2;
    MathDamped scroll = {SCROLL_SMOOTH, 0, 0, 0};
    Array<Vec3> path{8};
    // Counts the first two steps after creation or a restart, during which introTime stands still.
    // Step also uses the value 1 to keep the first highlight silent.
    u32 startPhase = 0;
    float introTime = 0;
    // The picture's projected size in caption pixels; 0 means it could not be measured, and then
    // no caption is laid out.
    float picturePixels[2] = {};
    float unitsPerPixel[2] = {};

    // Mouse positions then arrive as view coordinates from -1 to 1, which is what Ray and the EDGE
    // test expect.
    static void OnClassQuery(FrameClassQuery* q) { *q->style |= FRAME_STYLE_UNIT_MOUSE; }

    void OnCreate(uptr value) {
        // Code 9 carries the address of the creation parameter word.
        const auto* word = reinterpret_cast<const uptr*>(value);
        const auto* p = word ? reinterpret_cast<const UiCardSelectParam*>(*word) : nullptr;
        // Two positions is the minimum because visible - 1 is used as a divisor and as the number
        // of path points, and Step computes visible - 2 in unsigned arithmetic.
        ASSERT_MSG(p && p->visible >= 2, "UiCardSelect: fewer than two visible positions");
        param = *p;
        const float w = param.cardWidth, h = param.cardHeight;
        cardRect[0] = -w / 2, cardRect[1] = -h / 2, cardRect[2] = w / 2, cardRect[3] = h / 2;
        picture[0] = -PICTURE_SHARE * w, picture[1] = -PICTURE_SHARE * h;
        picture[2] = PICTURE_SHARE * w, picture[3] = PICTURE_SHARE * h;
        // Gives the path its points before the frame has a size. frameSize is still zero here, so
        // the caption measurement stays at 0 until the first layout message.
        Layout(1, 1);
        FrameSubscribe(frameId, FRAME_MSG_FONT_SET_CHANGED);
        FrameSubscribe(frameId, FRAME_MSG_DRAW_BEGIN);
        for (u32 key : {KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_UP})
            FrameRegisterKey(frameId, key, FRAME_KEY_ANY_MODS);
    }
    void OnDestroy() { Clear(); }

    u32 Count() const { return cards.Count(); }
    float PathParam(u32 i) const { return UiCardSelectPathParam(Count(), param.visible, i, scroll.current); }
    static bool OnPath(float p) { return p >= 0 && p <= 1; }
    float Aspect() const { return frameSize[0] > 0 && frameSize[1] > 0 ? frameSize[0] / frameSize[1] : 1; }

    // ---- View and layout
    void PushView() const {
        // The frustum's extents are taken at the far distance, hence the factor. Every PushView
        // needs a PopView on the same route out, since both the projection and the view stacks are
        // saved here.
        const float halfWidth = std::tan(fieldOfView / 2) * FAR_DISTANCE, halfHeight = halfWidth / Aspect();
        GrTransSave(GR_TRANS_PROJECTION);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransPushFrustum(GR_TRANS_PROJECTION, Vec4{-halfWidth, -halfHeight, halfWidth, halfHeight},
                           FAR_DISTANCE);
        GrTransSave(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushLookAt(GR_TRANS_VIEW, Vec3{0, 0, -EYE_DISTANCE}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    }
    static void PopView() {
        GrTransRestore(GR_TRANS_VIEW, 1);
        GrTransRestore(GR_TRANS_PROJECTION, 1);
    }

    void Layout(float width, float height) {
        const float aspect = width / height, limit = HEIGHT_SHARE * param.cardHeight;
        // The strip's height at depth 0 is viewWidth / aspect. With a card height of 1 and aspect
        // 1, 2 / 1 exceeds 1.2 and the width stays 2. With aspect 4, 2 / 4 does not, so the width
        // becomes 4 * 1.2 = 4.8 and the strip is exactly 1.2 high.
        if (2 / aspect > limit) {
            viewWidth = 2;
            fieldOfView = FULL_FIELD;
        } else {
            viewWidth = aspect * limit;
            // The tangent of the half angle grows in proportion to the width, which makes the
            // strip at depth 0 exactly viewWidth wide from the fixed eye. A width of 2 gives
            // FULL_FIELD again.
            fieldOfView = 2 * std::atan(FIELD_SLOPE * viewWidth);
        }
        const u32 n = param.visible - 1;
        // Half the view plus half a card, so that a card at either end of the path has its centre
        // half a card width outside the strip.
        const float h = (param.cardWidth + viewWidth) / 2;
        // The points follow half an ellipse from left to right: seven visible positions give six
        // points, 36 degrees apart. Depth is depthEnds at both ends and departs from it most in
        // the middle.
        path.SetCount(n);
        for (u32 i = 0; i < n; ++i) {
            // One point (two visible positions) has no spread: it takes angle 0.
            const float angle = n > 1 ? PI * static_cast<float>(i) / static_cast<float>(n - 1) : 0;
            path[i] = {-h * std::cos(angle), 0,
                       param.depthEnds + h * (param.depthFactor - param.depthEnds) * std::sin(angle)};
        }
        MeasurePicture();
        // Captions are laid out in pixels of the measured picture, so a new measurement makes the
        // existing ones out of date.
        for (u32 i = 0; i < Count(); ++i) LayoutCaption(i);
    }

    void MeasurePicture() {
        // Cleared first so that each early return below leaves the size marked as unknown instead
        // of keeping an old one.
        picturePixels[0] = picturePixels[1] = unitsPerPixel[0] = unitsPerPixel[1] = 0;
        if (!(frameSize[0] > 0 && frameSize[1] > 0)) return;
        PushView();
        // Three corners are enough: the first two give the width, the first and third the height.
        // All are taken at depthFactor, so every caption is sized for that one depth, wherever its
        // card stands.
        const Vec3 corners[3] = {{picture[0], picture[1], param.depthFactor},
                                 {picture[2], picture[1], param.depthFactor},
                                 {picture[0], picture[3], param.depthFactor}};
        Vec3 seen[3];
        GrTransTransformPoints(GR_TRANS_VIEW, false, 3, corners, seen);
        Vec4 in[3], out[3];
        for (u32 i = 0; i < 3; ++i) in[i] = {seen[i].x, seen[i].y, seen[i].z, 1};
        GrTransProjectPoints(3, in, out);
        PopView();
        float x[3], y[3];
        for (u32 i = 0; i < 3; ++i) {
            if (!(out[i].w > 0)) return;
            x[i] = out[i].x / out[i].w, y[i] = out[i].y / out[i].w;
        }
        const float divisor = param.captionDivisor;
        // Projected coordinates span 2 across the frame, hence the half: a picture 0.5 wide in an
        // 800 pixel frame with divisor 1 gives 0.5 * 800 / 2 = 200 pixels.
        picturePixels[0] = (x[1] - x[0]) * frameSize[0] / 2 / divisor;
        picturePixels[1] = (y[2] - y[0]) * frameSize[1] / 2 / divisor;
        // Also catches a zero captionDivisor, which makes the sizes infinite or NaN. Both are
        // reset to 0 because either one being unusable would spoil the scale below.
        if (!(picturePixels[0] > 0 && picturePixels[1] > 0 && std::isfinite(picturePixels[0]) &&
              std::isfinite(picturePixels[1]))) {
            picturePixels[0] = picturePixels[1] = 0;
            return;
        }
        unitsPerPixel[0] = (picture[2] - picture[0]) / picturePixels[0];
        unitsPerPixel[1] = (picture[3] - picture[1]) / picturePixels[1];
    }

    // ---- Captions
    void LayoutCaption(u32 index) {
        Card* c = cards[index];
        CloseAll(&c->captionModels);
        // A count of 1 is just the terminator, so it is an empty caption. The old models are
        // already closed by then, which is how a caption disappears.
        if (c->text.Count() <= 1 || !(picturePixels[0] > 0)) return;
        const bool vertical = c->flags & CARD_SELECT_VERTICAL;
        const bool onePerLine = vertical && UiLanguageGet(0) == LANGUAGE_ONE_PER_LINE;
        // Sideways text runs along the picture's height, so that is its line length. Level text
        // and one character a line are limited by the width.
        const float limit = vertical && !onePerLine ? picturePixels[1] : picturePixels[0];
        // The height is in effect unlimited: the text hangs down from y = 0 and only its width
        // makes it wrap.
        const FrameRect rect = {0, -1e6f, limit, 0};
        float bounds[4] = {};
        FrameTextOutput output = {FRAME_TEXT_OUT_BOUNDS, bounds, nullptr, nullptr, nullptr};
        // The colour is built into the caption models, so a change of the enabled flag shows after
        // a new layout.
        const u32 color = c->flags & CARD_SELECT_ENABLED ? CAPTION_ENABLED : CAPTION_DISABLED;
        const char16_t* text = c->text.Data();
        Array<char16_t> stacked{16};
        if (onePerLine) {
            // One character a line: the lines stack downwards, each centred.
            for (const char16_t* p = text; *p; ++p) {
                if (p != text) stacked.Push(u'\n');
                stacked.Push(*p);
            }
            stacked.Push(0);
            text = stacked.Data();
        }
        FrameLayoutText(frameId, text, -1, &rect, FRAME_TEXT_CENTER, -1, 0, color, &output,
                        &c->captionModels);
        if (c->captionModels.IsEmpty()) return;
        // The bounds are left, bottom, right, top. The offsets below move the text from where it
        // was laid out to its place relative to the picture's centre, still in pixels.
        const float left = bounds[0], right = bounds[2], top = bounds[3];
        if (onePerLine) {
            c->captionOffset[0] = -(left + right) / 2;
            c->captionOffset[1] = -top + CAPTION_PLACE * picturePixels[1];
        } else if (vertical) {
            // Offsets are in the text's own axes, before PlaceCard turns it by a quarter. Its x
            // therefore follows the picture's height and its y the width, the reverse of the other
            // two cases.
            c->captionOffset[0] = -left - CAPTION_PLACE * picturePixels[1];
            c->captionOffset[1] = -top - CAPTION_PLACE * picturePixels[0];
        } else {
            c->captionOffset[0] = -(left + right) / 2;
            // Puts the text's top edge 0.46875 of the height below the centre, 1/32 of the height
            // above the picture's lower edge.
            c->captionOffset[1] = -top - CAPTION_PLACE * picturePixels[1];
        }
    }

    void RequestCaption(u32 index) {
        const Card* c = cards[index];
        // The card's index goes along as the cookie and comes back in OnTextReady, where it picks
        // the card to receive the text.
        if (c->coded) FrameRequestText(frameId, c->coded, index);
    }

    void SetCaption(const UiCardSelectCaption* a) {
        ASSERT_MSG(a && a->index < Count(), "UiCardSelect: a caption for a card that does not exist");
        Card* c = cards[a->index];
        MemFree(c->coded);
        c->coded = nullptr;
        c->flags = a->flags & CARD_SELECT_CAPTION_VERTICAL ? c->flags | CARD_SELECT_VERTICAL
                                                           : c->flags & ~CARD_SELECT_VERTICAL;
        // A null text removes the caption silently, an invalid one removes it with a log line. For
        // a valid text the old models stay in place until OnTextReady lays out the new ones.
        if (!a->text || !TextIsValid(a->text)) {
            if (a->text) LogPrintA(2, "UiCardSelect: caption of card %u is not a valid text", a->index);
            c->text.Clear();
            LayoutCaption(a->index);
            return;
        }
        c->coded = TextDup(a->text);
        RequestCaption(a->index);
    }

    void OnTextReady(const FrameTextDecoded* t) {
        // The cards may have been cleared between the request and the answer, so an index that no
        // longer exists is dropped.
        if (t->cookie >= Count()) return;
        Array<char16_t>& text = cards[t->cookie]->text;
        text.Clear();
        for (const char16_t* p = t->text; p && *p; ++p) text.Push(*p);
        text.Push(0);
        LayoutCaption(t->cookie);
    }

    // ---- Cards
    void AddCard(const UiCardSelectAdd* a) {
        ASSERT_MSG(a, "UiCardSelect: a card without its record");
        // Memory comes from MEM_ALLOC and the object is constructed in it, so Clear has to run the
        // destructor by hand before MemFree; delete would not match.
        Card* c = new (MEM_ALLOC(sizeof(Card), 0)) Card;
        for (u32 i = 0; i < 4; ++i) c->rect[i] = picture[i];
        c->border = MakeBorder(c->rect);
        c->picture = MakePicture(c->rect, a);
        c->cardModel = UiCardSelectMeshModelAddRef();
        if (a->enabled) c->flags |= CARD_SELECT_ENABLED;
        // The card and its spring are pushed together so that they share an index. The spring
        // starts at 0 with target 1 and waits for Step to release it.
        cards.Push(c);
        flips.Push({FLIP_SMOOTH, 0, 1, 0});
    }

    void Clear() {
        for (Card* c : cards) {
            CloseAll(&c->captionModels);
            HandleClose(c->border);
            HandleClose(c->picture);
            HandleClose(c->cardModel);
            // Pairs with the AddRef taken for each card in AddCard and is needed in addition to
            // closing the card's handle.
            UiCardSelectMeshModelRelease();
            MemFree(c->coded);
            c->~Card();
            MemFree(c);
        }
        cards.Clear();
        flips.Clear();
        renderList.Clear();
    }

    Card* CardAt(uptr index) {
        ASSERT_MSG(index < Count(), "UiCardSelect: a card index at or above the count");
        return cards[static_cast<u32>(index)];
    }

    void Enable(uptr index, bool on) {
        Card* c = CardAt(index);
        c->flags = on ? c->flags | CARD_SELECT_ENABLED : c->flags & ~CARD_SELECT_ENABLED;
        LayoutCaption(static_cast<u32>(index));
        // Disabling the chosen card passes the choice to the next enabled one, wrapping round:
        // with cards 0 to 4 and card 3 disabled, the order tried is 4, 0, 1, 2. If none is enabled
        // the selection stays where it was.
        if (on || selected != static_cast<i32>(index)) return;
        for (u32 step = 1; step < Count(); ++step) {
            const u32 next = (static_cast<u32>(index) + step) % Count();
            if (cards[next]->flags & CARD_SELECT_ENABLED) {
                Choose(next, 0);
                return;
            }
        }
    }

    // ---- Choice and scrolling
    void Choose(u32 index, u32 activated) {
        PlaySound(CARD_SELECT_SOUND_CHOSEN);
        selected = static_cast<i32>(index);
        const UiCardSelectNotify n = {activated, index};
        FrameNotifyParent(frameId, CARD_SELECT_NOTIFY_CHOSEN, reinterpret_cast<uptr>(&n), 0);
        if (activated) return;
        // The parent may have cleared the cards while it heard of the choice.
        if (index >= Count()) return;
        for (Card* c : cards) c->flags &= ~CARD_SELECT_SELECTED;
        cards[index]->flags |= CARD_SELECT_SELECTED;
        ScrollIntoView();
    }

    // Brings a chosen card that is off the path or within a tenth of its ends to the place of its
    // inner neighbour. It sets just the spring's target; Step does the moving and clamps it to the
    // scroll bound.
    void ScrollIntoView() {
        if (selected < 0 || static_cast<u32>(selected) >= Count()) return;
        u32 first = 0;
        while (first < Count() && !OnPath(PathParam(first))) ++first;
        if (first == Count()) return;
        const float p = PathParam(static_cast<u32>(selected));
        i64 place;
        if (p > 0.9f)
            place = static_cast<i64>(param.visible) + first - 3;
        else if (p < 0.1f)
            place = static_cast<i64>(first) + 1;
        else
            return;
        // The path parameter of index place at the present scroll. With 10 cards, 7 visible and
        // scroll 0, the first card on the path is 2. Choosing card 7 (0.917) gives place 7 + 2 - 3
        // = 6 at 0.75, so the target becomes -0.167.
        const float placed =
            0.5f - static_cast<float>(Count() - 1) * 0.5f / static_cast<float>(param.visible - 1) +
            static_cast<float>(place) / static_cast<float>(param.visible - 1) + scroll.current;
        scroll.target = scroll.current - (p - placed);
    }

    void OnKey(const FrameKeyMsg* k) {
        const u32 n = Count();
        if (!n) return;
        i64 direction;
        if (k->action == KEY_RIGHT || k->action == KEY_UP)
            direction = 1;
        else if (k->action == KEY_DOWN || k->action == KEY_LEFT)
            direction = -1;
        else
            return;
        // From no selection the walk starts on the first (or the last) card itself.
        i64 at = selected >= 0 ? selected : (direction > 0 ? -1 : static_cast<i64>(n));
        // Tries each card once, the current one last, so a lone enabled card that is already
        // chosen is chosen again, with its sound and notice. With no enabled card nothing happens.
        for (u32 step = 0; step < n; ++step) {
            // The extra + n keeps the index positive: from card 0 of 5 going left, -1 % 5 is -1,
            // then 4.
            at = ((at + direction) % static_cast<i64>(n) + n) % static_cast<i64>(n);
            if (cards[static_cast<u32>(at)]->flags & CARD_SELECT_ENABLED) {
                Choose(static_cast<u32>(at), 0);
                return;
            }
        }
    }

    // The unit ray through a point of the view (-1..1), the view pushed.
    static bool Ray(float x, float y, Vec3* origin, Vec3* direction) {
        Vec3 nearPoint, farPoint;
        // Needs the view that PushView sets up, since the near and far points are found through
        // the current stacks.
        GrTransViewToWorld(&nearPoint, false, x, y);
        GrTransViewToWorld(&farPoint, true, x, y);
        *origin = nearPoint;
        *direction = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
        return Unit(direction);
    }
    static bool Hits(HandleRecord* model, const Vec3& origin, const Vec3& direction) {
        float nearest = 1e30f;
        return GrModelIntersectRay(model, &origin.x, &direction.x, 0, &nearest, 0) != 0;
    }

    void OnMouseDown(const FrameMouseMsg* m) {
        PushView();
        Vec3 origin, direction;
        const bool ray = Ray(m->x, m->y, &origin, &direction);
        PopView();
        if (!ray) return;
        for (u32 i = 0; i < Count(); ++i) {
            Card* c = cards[i];
            // Cards off the path are skipped because PlaceCard does not update them and their
            // models still hold an old transform.
            if (!OnPath(PathParam(i)) || !Hits(c->cardModel, origin, direction)) continue;
            // The first card hit in index order ends the search, whether enabled or not. Returning
            // at once also matters because the parent may clear the cards during either notice.
            if (c->flags & CARD_SELECT_ENABLED)
                Choose(i, m->flag & 1);
            else
                FrameNotifyParent(frameId, CARD_SELECT_NOTIFY_DISABLED, i, 0);
            return;
        }
    }

    // ---- Animation
    // Catmull-Rom through the path points at p (0..1): position and tangent.
    void Evaluate(float p, Vec3* position, Vec3* tangent) const {
        ASSERT_MSG(p >= 0 && p <= 1, "UiCardSelect: a path parameter outside 0..1");
        const u32 n = path.Count();
        const float d = p * static_cast<float>(n - 1);
        // With six points p = 0.5 gives d = 2.5: the curve runs between points 2 and 3 with 1 and
        // 4 as outer neighbours, t = 0.5. When d is whole both indices are equal and t is 0, so
        // the result is that point exactly.
        const u32 i1 = static_cast<u32>(std::floor(d)), i2 = static_cast<u32>(std::ceil(d));
        // Past either end the end point stands in for the neighbour that does not exist.
        const u32 i0 = i1 ? i1 - 1 : 0, i3 = i2 + 1 < n ? i2 + 1 : n - 1;
        const float t = d - std::floor(d), t2 = t * t, t3 = t2 * t;
        const Vec3 &p0 = path[i0], &p1 = path[i1], &p2 = path[i2], &p3 = path[i3];
        auto at = [&](float a, float b, float c, float e) {
            return 0.5f *
                   (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - e) * t2 + (-a + 3 * b - 3 * c + e) * t3);
        };
        auto slope = [&](float a, float b, float c, float e) {
            return 0.5f *
                   ((-a + c) + 2 * (2 * a - 5 * b + 4 * c - e) * t + 3 * (-a + 3 * b - 3 * c + e) * t2);
        };
        *position = {at(p0.x, p1.x, p2.x, p3.x), at(p0.y, p1.y, p2.y, p3.y), at(p0.z, p1.z, p2.z, p3.z)};
        *tangent = {slope(p0.x, p1.x, p2.x, p3.x), slope(p0.y, p1.y, p2.y, p3.y),
                    slope(p0.z, p1.z, p2.z, p3.z)};
    }

    void PlaceCard(Card* c, float p, float flip, float dt) {
        const float goal = c->flags & CARD_SELECT_SELECTED      ? SCALE_SELECTED
                           : c->flags & CARD_SELECT_HIGHLIGHTED ? SCALE_HIGHLIGHTED
                                                                : 1.0f;
        c->scale.target = goal;
        // The goal comes from the flags as they stood before this step's highlight pass, so a card
        // newly under the mouse begins to grow on the next step.
        MathSmoothDamp(&c->scale, dt);
        // Kept within 0 to 1. One unit is one full turn of the ring's texture coordinate, so at
        // half a unit a second the light goes round in two seconds.
        c->borderPhase = std::fmod(c->borderPhase + dt * BORDER_SPEED, 1.0f);
        GrTransSave(GR_TRANS_TEXTURE);
        GrTransPushIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, Vec3{-c->borderPhase, 0, 0});
        GrModelSetTexTransform(c->border, 0);
        GrTransPushIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, Vec3{0.5f, 0.5f, 0});
        GrTransPushScale3(GR_TRANS_TEXTURE, Vec3{0.5f, -0.5f, 1});
        GrModelSetTexTransform(c->cardModel, 0);
        GrTransRestore(GR_TRANS_TEXTURE, 1);

        Vec3 origin, x;
        Evaluate(p, &origin, &x);
        // At p = 0 the first three curve points are the same and the tangent is zero, as it is on
        // a path of one point. The card then faces straight ahead.
        if (Vec3LengthSq(x) < 1e-8f || !Unit(&x)) x = {1, 0, 0};
        // The z axis is the tangent turned by a right angle in the ground plane. The path has no
        // height, so the card follows the curve's direction and stays upright.
        Vec3 z = {-x.z, 0, x.x}, y;
        if (!Unit(&z)) z = {0, 0, 1};
        Vec3Cross(&y, z, x);
        const float row0[4] = {x.x, y.x, z.x, origin.x}, row1[4] = {x.y, y.y, z.y, origin.y},
                    row2[4] = {x.z, y.z, z.z, origin.z};
        GrTransSave(GR_TRANS_MODEL);
        GrTransPushIdentity(GR_TRANS_MODEL);
        GrTransPushMatrix(GR_TRANS_MODEL, row0, row1, row2);
        // Flip 0 gives -90 degrees, edge-on; 0.5 gives -45; 1 gives 0, facing the viewer.
        GrTransPushRotation(GR_TRANS_MODEL, Vec3{1, 0, 0}, flip * PI / 2 - PI / 2);
        if (c->scale.current > 0) GrTransPushScale(GR_TRANS_MODEL, c->scale.current);
        GrModelSetTransform(c->picture, 0, GrTransTop(GR_TRANS_MODEL));
        GrModelSetTransform(c->border, 0, GrTransTop(GR_TRANS_MODEL));
        const float* r = c->rect;
        const float corners[CARD_SELECT_MESH_GROUPS][2] = {{r[0] + CORNER, r[3] - CORNER},
                                                           {r[2] - CORNER, r[3] - CORNER},
                                                           {r[0] + CORNER, r[1] + CORNER},
                                                           {r[2] - CORNER, r[1] + CORNER}};
        for (u32 g = 0; g < CARD_SELECT_MESH_GROUPS; ++g) {
            GrTransSave(GR_TRANS_MODEL);
            // Each mesh group is one corner piece, moved inwards by CORNER from its corner of the
            // rect. Save and restore keep one corner's offset out of the next.
            GrTransTranslate(GR_TRANS_MODEL, Vec3{corners[g][0], corners[g][1], 0});
            GrModelSetTransform(c->cardModel, g, GrTransTop(GR_TRANS_MODEL));
            GrTransRestore(GR_TRANS_MODEL, 1);
        }
        if (!c->captionModels.IsEmpty() && unitsPerPixel[0] > 0 && unitsPerPixel[1] > 0) {
            const bool vertical = c->flags & CARD_SELECT_VERTICAL;
            const bool rotate = vertical && UiLanguageGet(0) != LANGUAGE_ONE_PER_LINE;
            // Captions are modelled in pixels, so they are scaled back to card units here, inside
            // the card's own transform. They turn, flip and grow with the card.
            GrTransPushScale3(GR_TRANS_MODEL, Vec3{unitsPerPixel[0], unitsPerPixel[1], 1});
            if (rotate) GrTransPushRotation(GR_TRANS_MODEL, Vec3{0, 0, 1}, -PI / 2);
            GrTransTranslate(GR_TRANS_MODEL, Vec3{c->captionOffset[0], c->captionOffset[1], 0});
            for (HandleRecord* m : c->captionModels) GrModelSetTransform(m, 0, GrTransTop(GR_TRANS_MODEL));
        }
        GrTransRestore(GR_TRANS_MODEL, 1);
    }

    void Step(float dt) {
        const u32 n = Count();
        // introTime begins to run on the third step, so the durations of the first two do not eat
        // into the intro.
        if (startPhase < 2)
            ++startPhase;
        else
            introTime += dt;
        for (u32 i = 0; i < n; ++i) {
            // Spreads the starts evenly over INTRO_SPAN: five cards begin at 0, 0.125, 0.25, 0.375
            // and 0.5 seconds. The flag below makes each flip sound once until the intro is
            // restarted.
            const float delay = n > 1 ? INTRO_SPAN * static_cast<float>(i) / static_cast<float>(n - 1) : 0;
            if (!(introTime - delay > 0)) continue;
            MathSmoothDamp(&flips[i], dt);
            if (!(cards[i]->flags & CARD_SELECT_FLIP_SOUND)) {
                cards[i]->flags |= CARD_SELECT_FLIP_SOUND;
                PlaySound(CARD_SELECT_SOUND_FLIP);
            }
        }
        PushView();
        Vec3 origin, direction;
        const bool ray = Ray(mouse[0], mouse[1], &origin, &direction);
        PopView();

        MathSmoothDamp(&scroll, dt);
        const bool over = FrameIsMouseOver(frameId);
        const float v = static_cast<float>(param.visible);
        // Edge scrolling waits until the spring has settled, so it does not interrupt a move begun
        // by ScrollIntoView. It sets current and target together, which leaves the spring at rest.
        if (over && std::fabs(scroll.current - scroll.target) < SCROLL_SETTLED) {
            if (mouse[0] < -EDGE) {
                // At x = -0.875 the gain gives m = 0.5, so with seven visible positions the row
                // moves 0.25 * 8 / 7 = 0.286 a second. Pointing left raises scroll and shifts the
                // cards to the right.
                const float m = EDGE_GAIN * (-mouse[0] - EDGE);
                scroll.current = scroll.target = scroll.current + m * m * EDGE_SPEED / v * dt;
            } else if (mouse[0] > EDGE) {
                const float m = EDGE_GAIN * (mouse[0] - EDGE);
                scroll.current = scroll.target = scroll.current - m * m * EDGE_SPEED / v * dt;
            }
        }
        const float bound = UiCardSelectScrollBound(n, param.visible);
        // A row short enough to fit between the path's ends stays centred. Clamping the target
        // along with the value stops a spring that was aimed beyond the bound.
        if (bound < 0 || param.visible - 2 >= n) {
            scroll.current = scroll.target = 0;
        } else if (scroll.current < -bound || scroll.current > bound) {
            scroll.current = scroll.target = scroll.current < -bound ? -bound : bound;
        }

        for (u32 i = 0; i < n; ++i) {
            Card* c = cards[i];
            const float p = PathParam(i);
            if (!OnPath(p)) {
                c->flags &= ~CARD_SELECT_DRAWN;
                continue;
            }
            // A card whose flip has not started is still placed, but not drawn.
            c->flags = flips[i].current > 0 ? c->flags | CARD_SELECT_DRAWN : c->flags & ~CARD_SELECT_DRAWN;
            PlaceCard(c, p, flips[i].current, dt);
        }
        // A second pass, because the hit test needs the transforms PlaceCard has just set. It
        // reads Count() afresh each time since the parent may clear the cards during the notice;
        // nothing after the notice touches the card.
        for (u32 i = 0; i < Count(); ++i) {
            Card* c = cards[i];
            const bool byMouse = ray && over && OnPath(PathParam(i)) && Hits(c->cardModel, origin, direction);
            const bool lit = byMouse || selected == static_cast<i32>(i);
            // The parent hears of changes, not of every frame. The chosen card counts as lit
            // without the mouse, and the notice says which of the two applied.
            if (lit == !!(c->flags & CARD_SELECT_HIGHLIGHTED)) continue;
            c->flags ^= CARD_SELECT_HIGHLIGHTED;
            const UiCardSelectNotify note = {byMouse ? 1u : 0u, i};
            FrameNotifyParent(frameId, CARD_SELECT_NOTIFY_HIGHLIGHT, reinterpret_cast<uptr>(&note), 0);
            if (startPhase != 1) PlaySound(CARD_SELECT_SOUND_HIGHLIGHT);
        }
    }

    void Render() {
        renderList.Clear();
        for (Card* c : cards) {
            if (!(c->flags & CARD_SELECT_DRAWN)) continue;
            renderList.Push(c->picture);
            for (HandleRecord* m : c->captionModels) renderList.Push(m);
            if (c->flags & CARD_SELECT_SELECTED) renderList.Push(c->border);
            renderList.Push(c->cardModel);
        }
        PushView();
        // Attached while the view is pushed, so that the models are drawn with the carousel's
        // camera.
        GrModelAttachViewList(renderList.Count(), renderList.Data());
        const u32 black = 0;
        GrDeviceClear(nullptr, CLEAR_DEPTH, &black);
        if (!renderList.IsEmpty()) GrDeviceDrawModels(nullptr, renderList.Count(), renderList.Data(), 0);
        PopView();
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case CARD_SELECT_ADD:
                AddCard(reinterpret_cast<const UiCardSelectAdd*>(value));
                break;
            case CARD_SELECT_CLEAR:
                Clear();
                break;
            case CARD_SELECT_DISABLE:
                Enable(value, false);
                break;
            case CARD_SELECT_ENABLE:
                Enable(value, true);
                break;
            case CARD_SELECT_GET_SELECTION:
                *reinterpret_cast<i32*>(out) = selected;
                break;
            case CARD_SELECT_IS_IN_VIEW:
                *reinterpret_cast<u32*>(out) =
                    value < Count() && OnPath(PathParam(static_cast<u32>(value))) ? 1 : 0;
                break;
            case CARD_SELECT_RESTART_INTRO:
                startPhase = 0;
                introTime = 0;
                for (MathDamped& f : flips) f.current = 0, f.target = 1;
                for (Card* c : cards) c->flags &= ~CARD_SELECT_FLIP_SOUND;
                break;
            case CARD_SELECT_SET_SELECTION:
                // Makes no sound and sends no choice notice. The next Step lights the new card and
                // reports that as a highlight change.
                selected = static_cast<i32>(static_cast<intptr_t>(value));
                ScrollIntoView();
                break;
            case CARD_SELECT_SET_MATERIAL: {
                const auto* a = reinterpret_cast<const UiCardSelectMaterial*>(value);
                ASSERT_MSG(a, "UiCardSelect: a material change without its record");
                Card* c = CardAt(a->index);
                if (a->material) GrModelSetMaterial(c->picture, a->material);
                break;
            }
            case CARD_SELECT_SET_CAPTION:
                SetCaption(reinterpret_cast<const UiCardSelectCaption*>(value));
                break;
            default:
                break;
        }
        return 0;
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_KEY_DOWN:
                OnKey(reinterpret_cast<const FrameKeyMsg*>(value));
                break;
            case FRAME_MSG_MOUSE_DOWN:
                OnMouseDown(reinterpret_cast<const FrameMouseMsg*>(value));
                break;
            case FRAME_MSG_MOUSE_MOVE: {
                const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                mouse[0] = m->x, mouse[1] = m->y;
                break;
            }
            case FRAME_MSG_RENDER:
                Render();
                break;
            case FRAME_MSG_LAYOUT: {
                const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
                // A collapsed frame keeps the last usable size, which keeps zero out of the aspect
                // division in Layout.
                if (!(l->contentWidth > 0 && l->contentHeight > 0)) break;
                frameSize[0] = l->contentWidth, frameSize[1] = l->contentHeight;
                Layout(frameSize[0], frameSize[1]);
                break;
            }
            case FRAME_MSG_TEXT_READY:
                OnTextReady(reinterpret_cast<const FrameTextDecoded*>(value));
                break;
            case FRAME_MSG_FONT_SET_CHANGED:
                // Asks for the texts to be decoded again; each answer then goes through
                // OnTextReady, which lays the caption out anew.
                for (u32 i = 0; i < Count(); ++i) RequestCaption(i);
                break;
            case FRAME_MSG_DRAW_BEGIN:
                Step(*reinterpret_cast<const float*>(value));
                break;
            default:
                break;
        }
    }
};

// Test codes: the control's object (the instance word of its handler), and a frame message handed
// to it alone.
constexpr u32 GET_OBJECT_FOR_TEST = 0x7FFF0001u;
constexpr u32 DELIVER_FOR_TEST = 0x7FFF0002u;
struct Delivery {
    u32 code;
    uptr value;
};

// Fetches the control's object by message. A frame of another kind leaves the pointer null, which
// the assertion reports.
CardSelect* Object(u32 frame) {
    CardSelect* object = nullptr;
    FrameSendMsg(frame, GET_OBJECT_FOR_TEST, 0, reinterpret_cast<uptr>(&object));
    ASSERT_MSG(object, "UiCardSelect: not a card carousel");
    return object;
}

}  // namespace

// Centres the row at scroll 0, with neighbours 1 / (v - 1) apart: five cards and seven positions
// give 0.167, 0.333, 0.5, 0.667 and 0.833. Results outside 0 to 1 are valid and mean the card is
// off the path.
float UiCardSelectPathParam(u32 n, u32 v, u32 i, float scroll) {
    const float span = static_cast<float>(v - 1);
    return 0.5f - static_cast<float>(n ? n - 1 : 0) * 0.5f / span + static_cast<float>(i) / span + scroll;
}

// The largest scroll either way: 10 cards and 7 positions give (4.5 - 1.5) / 6 = 0.5, where the
// first card stands at 0.25. Few cards make it negative, which Step treats as no scrolling.
float UiCardSelectScrollBound(u32 n, u32 v) {
    const float count = static_cast<float>(n), visible = static_cast<float>(v);
    return ((count - 1) / 2 - (visible / 2 - 2)) / (visible - 1);
}

u32 UiCardSelectProc(const FrameMsg* msg, uptr value, uptr out) {
    // The test codes need a live object, so they are answered just while the instance word is set.
    // Everything else, creation included, goes on to CtlInstanceProc.
    if (msg->instance && *msg->instance) {
        auto* object = reinterpret_cast<CardSelect*>(*msg->instance);
        if (msg->code == GET_OBJECT_FOR_TEST) {
            *reinterpret_cast<CardSelect**>(out) = object;
            return 1;
        }
        if (msg->code == DELIVER_FOR_TEST) {
            const auto* d = reinterpret_cast<const Delivery*>(value);
            // Copied so that the inner message keeps the frame and instance of the outer one and
            // differs in its code alone. It goes to OnMessage, so control codes are not handled on
            // this route.
            FrameMsg inner = *msg;
            inner.code = d->code;
            object->OnMessage(&inner, d->value, 0);
            return 1;
        }
    }
    return CtlInstanceProc<CardSelect>(msg, value, out);
}

void UiCardSelectDeliverForTest(u32 frame, u32 code, uptr value) {
    const Delivery d = {code, value};
    FrameSendMsg(frame, DELIVER_FOR_TEST, reinterpret_cast<uptr>(&d), 0);
}

void UiCardSelectGetState(u32 frame, UiCardSelectState* out) {
    const CardSelect* s = Object(frame);
    *out = {s->viewWidth,  s->fieldOfView,   s->scroll,
            s->startPhase, s->introTime,     s->selected,
            s->Count(),    s->param.visible, {s->picturePixels[0], s->picturePixels[1]}};
}

// The handles and the text pointer handed out are borrowed: they hold until the card's caption
// changes or the cards are cleared.
void UiCardSelectGetCardState(u32 frame, u32 index, UiCardSelectCardState* out) {
    const CardSelect* s = Object(frame);
    ASSERT_MSG(index < s->Count(), "UiCardSelect: a card index at or above the count");
    const Card* c = s->cards[index];
    *out = {c->flags,
            s->PathParam(index),
            s->flips[index],
            c->scale,
            c->cardModel,
            c->picture,
            c->border,
            c->captionModels.Count(),
            c->captionModels.Data(),
            c->text.Count() ? c->text.Data() : u""};
}
