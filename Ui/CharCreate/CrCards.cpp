// The first three creation steps: chapter, profession and sex, each a card carousel. The sex cards
// show the character being made, drawn each frame into two render targets where the device can.
#include <cmath>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/ModelApi.h"
#include "Text/ConstChar.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/CharCreate/CrFrameObject.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Child id of the carousel in each of the three steps. The profession step also has children 1 and
// 2, so the ids must stay distinct for FrameGetChild to find the right one.
constexpr u32 CAROUSEL = 0;
constexpr u32 CAROUSEL_STYLE = 128;
constexpr u32 CAROUSEL_TEXT_STYLE = 9;
constexpr u32 NOTIFY_NEXT = CTL_NOTIFY_MAIN;
constexpr u32 PICTURE_OP = 0;
constexpr u32 PICTURE_STAGE_FLAGS = 384;
// What the tests read of the steps' private records.
constexpr u32 QUERY_PROFESSION_CARDS = 0x7FFFFF01;
constexpr u32 QUERY_SEX_STATE = 0x7FFFFF02;

using crframe::Free;
using crframe::Make;
using crframe::Object;

// Code 9's value points at the creation parameter.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

// The creation value is a pointer to the parameter, and the parameter itself is the CrContext
// pointer, so two steps lead to the state. The steps only borrow it: their destroy paths leave it
// alone.
CrContext* ContextOf(uptr value) {
    CrContext* c = reinterpret_cast<CrContext*>(CreateParam(value));
    ASSERT_MSG(c, "CharCreate: a step without the creation state");
    return c;
}

// Clearing the pointer makes a second call harmless, and it is also how CreateTargets tells that a
// target has to be made again.
void Release(HandleRecord** h) {
    if (*h) HandleClose(*h);
    *h = nullptr;
}

// Builds a one-texture material from an art file. The local texture handle is closed once the
// material has been made from it. The result is null when the texture cannot be made, and callers
// have to cope with that: BackdropQuad, for one, then sets no material.
HandleRecord* PictureMaterial(u32 file, u32 textureFlags, u32 materialFlags) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(file, name);
    HandleRecord* texture = GrTextureCreateFromFile(name, textureFlags);
    if (!texture) return nullptr;
    const u32 op = PICTURE_OP, stage = PICTURE_STAGE_FLAGS;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, materialFlags, 0);
    HandleClose(texture);
    return material;
}

u32 Carousel(u32 frame) {
    return FrameGetChild(frame, CAROUSEL);
}

// The old carousel has to go first, because the new one takes the same child id. The profession
// step relies on this to rebuild its cards whenever the sex or the chapter changes.
u32 NewCarousel(u32 frame, const UiCardSelectParam& param) {
    if (const u32 old = Carousel(frame)) FrameDestroy(old);
    const u32 carousel =
        FrameCreate(frame, CAROUSEL_STYLE, CAROUSEL, UiCardSelectProc, reinterpret_cast<uptr>(&param), nullptr);
    if (carousel) FrameSetTextStyle(carousel, CAROUSEL_TEXT_STYLE);
    return carousel;
}

// Sends two messages: one appends the card, the other captions the card at the given index. The
// index must therefore equal the number of cards added before, so callers count up from 0 without
// gaps.
void AddCard(u32 carousel, u32 index, HandleRecord* material, const float rect[4], const TextWord* caption,
             u32 flags) {
    const UiCardSelectAdd add = {1, material, rect[0], rect[1], rect[2], rect[3]};
    FrameSendMsg(carousel, CARD_SELECT_ADD, reinterpret_cast<uptr>(&add), 0);
    const UiCardSelectCaption c = {index, flags, caption};
    FrameSendMsg(carousel, CARD_SELECT_SET_CAPTION, reinterpret_cast<uptr>(&c), 0);
}

// The carousel's choice {activate, index}, or null for other notifications.
const UiCardSelectNotify* Chosen(const FrameNotify* n) {
    // The profession step has text children as well, so the sender is checked along with the code
    // before the argument is read as a card notification.
    if (n->childId != CAROUSEL || n->code != CARD_SELECT_NOTIFY_CHOSEN) return nullptr;
    return reinterpret_cast<const UiCardSelectNotify*>(n->arg);
}

// A zero value does nothing, so the intro starts over only when the message reports the frame as
// shown.
void RestartIntro(u32 frame, uptr shown) {
    if (!shown) return;
    if (const u32 carousel = Carousel(frame)) FrameSendMsg(carousel, CARD_SELECT_RESTART_INTRO, 0, 0);
}

// ---- Chapter ---------------------------------------------------------------------------------------------

constexpr UiCardSelectParam CHAPTER_CAROUSEL = {0.5f, 0.5f, 0, 0.5f, 1.0f, 5};
constexpr u32 CHAPTER_TEXTURE_FLAGS = 64;
constexpr u32 CHAPTER_MATERIAL_FLAGS = 256;
constexpr float WHOLE_PICTURE[4] = {0, 0, 1, 1};

struct ChapterStep {
    u32 frame;
    CrContext* c;
};

// Chapters count from 1 and cards from 0, so chapter 1 sits on card 0 and uses the first art file.
void BuildChapterCards(ChapterStep* s) {
    const u32 carousel = NewCarousel(s->frame, CHAPTER_CAROUSEL);
    if (!carousel) return;
    for (u32 chapter = 1; chapter <= CR_GROUPS; ++chapter) {
        HandleRecord* material =
            PictureMaterial(UI_ART_CR_CHAPTER_FIRST + chapter - 1, CHAPTER_TEXTURE_FLAGS, CHAPTER_MATERIAL_FLAGS);
        AddCard(carousel, chapter - 1, material, WHOLE_PICTURE, TextMake(ConstChapterGetCaption(chapter)), 0);
        // The step keeps no chapter materials, so its handle is closed as soon as the card is
        // added. The sex step differs: it holds its pictures as a fallback for later.
        Release(&material);
    }
    // Card CR_GROUPS - 1 and chapter CR_GROUPS are the same choice. Both are set here, so the
    // carousel and the creation state start out agreeing on the last chapter.
    FrameSendMsg(carousel, CARD_SELECT_SET_SELECTION, CR_GROUPS - 1, 0);
    CrSetChapter(s->c, CR_GROUPS);
}

// ---- Profession ------------------------------------------------------------------------------------------

constexpr UiCardSelectParam PROFESSION_CAROUSEL = {0.333f, 1.3f, 0, 0.989f, 1.0f, 10};
constexpr u32 PROFESSION_VISIBLE_CHAPTER_1 = 8;
constexpr u32 PROFESSION_TEXTURE_FLAGS = 32;
constexpr u32 PROFESSION_MATERIAL_FLAGS = 384;
// The two fractions are 230/256 and 449/512: the card shows only that part of the texture and
// leaves out the rest.
constexpr float PROFESSION_PICTURE[4] = {0, 0, 0.8984375f, 0.876953125f};
constexpr u32 DESCRIPTION_STYLE = 0x9100;
constexpr u32 NAME_LABEL_STYLE = 0x9000;
constexpr u32 NAME_LABEL_TEXT_STYLE = 8;
constexpr u32 DESCRIPTION = 1;
constexpr u32 NAME_LABEL = 2;
constexpr float DESCRIPTION_TOP = 68;
// Indexed by profession number. Entry 0 only fills the place, since UpdateProfessionTexts turns 0
// away. The ids do not run in order (profession 2 has 428, profession 7 has 426), so they cannot
// be computed from a base.
constexpr u32 DESCRIPTION_TEXT[CR_PROFESSIONS] = {0, 425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};

// Entry i of the list is the profession shown on card i, and count is the number of entries in
// use. Unavailable professions get no card, so a card index must go through the list to become a
// profession.
struct ProfessionStep {
    u32 frame;
    CrContext* c;
    u32 list[CR_PROFESSIONS];
    u32 count;
};

// Rebuilds the carousel and the list together, so that card indices and list entries stay in step.
// Suppose only professions 1, 3 and 4 are available: the list becomes {1, 3, 4}, and choosing card
// 2 later requests profession 4.
void BuildProfessionCards(ProfessionStep* s) {
    UiCardSelectParam param = PROFESSION_CAROUSEL;
    if (CrGetChapter(s->c) == 1) param.visible = PROFESSION_VISIBLE_CHAPTER_1;
    const u32 carousel = NewCarousel(s->frame, param);
    // The count is reset before the carousel is tested, so a failed creation leaves an empty list
    // and not the entries of the previous cards.
    s->count = 0;
    if (!carousel) return;
    u32 first = 0;
    for (u32 p = 1; p < CR_PROFESSIONS; ++p) {
        if (!CrIsProfessionAvailable(s->c, p)) continue;
        // Remembers the card of profession 1 for the selection below. Should profession 1 be
        // unavailable, the selection stays on card 0.
        if (p == 1) first = s->count;
        HandleRecord* material =
            PictureMaterial(UI_ART_CR_PROFESSION_FIRST + p - 1, PROFESSION_TEXTURE_FLAGS, PROFESSION_MATERIAL_FLAGS);
        AddCard(carousel, s->count, material, PROFESSION_PICTURE, TextMake(ConstCharGetProfessionTitle(p)),
                CARD_SELECT_CAPTION_VERTICAL);
        Release(&material);
        s->list[s->count++] = p;
    }
    FrameSendMsg(carousel, CARD_SELECT_SET_SELECTION, first, 0);
}

// Reads the confirmed profession from the state, not the card just chosen. A choice therefore
// changes the texts only after CrConfirmProfession has broadcast CR_MSG_PROFESSION_CHANGED.
void UpdateProfessionTexts(ProfessionStep* s) {
    const u32 p = CrGetProfession(s->c);
    if (p < 1 || p >= CR_PROFESSIONS) return;
    const u32 name = ConstCharGetProfessionName(p);
    if (const u32 label = FrameGetChild(s->frame, NAME_LABEL)) CtlTextSetText(label, TextMake(name));
    if (const u32 text = FrameGetChild(s->frame, DESCRIPTION))
        CtlTextSetText(text, TextMakeArgs(DESCRIPTION_TEXT[p], TEXT_ARG_CODED1, TextMake(name), TEXT_ARG_END));
}

void ShowNameLabel(ProfessionStep* s, i32 language) {
    if (const u32 label = FrameGetChild(s->frame, NAME_LABEL)) FrameShow(label, CrProfessionShowsName(language));
}

// The text takes half the content width and is centred, and its height is whatever FrameCalcSize
// finds for that width. With content of 800 by 600 and a text 100 high, the width is 400, x is 200
// and y is 600 - 68 - 100 = 432. A longer text lowers y, while y plus height stays at 532.
void LayoutProfession(ProfessionStep* s, const FrameLayoutMsg* l) {
    const u32 text = FrameGetChild(s->frame, DESCRIPTION);
    if (!text) return;
    const float offered[2] = {l->contentWidth / 2, 0};
    float size[2] = {};
    FrameCalcSize(size, text, offered);
    // The measured width is replaced by the full half, so a short text does not narrow the box and
    // shift it sideways.
    size[0] = l->contentWidth / 2;
    const float pos[2] = {(l->contentWidth - size[0]) / 2, l->contentHeight - DESCRIPTION_TOP - size[1]};
    FrameSetRect(text, pos, size);
}

// ---- Sex ---------------------------------------------------------------------------------------------------

constexpr UiCardSelectParam SEX_CAROUSEL = {0.4f, 0.4f * 512 / 256, -0.2f, 0, 1.0f, 4};
constexpr u32 RENDER_TARGETS = 0x10000;  // device setting 18
constexpr u32 TARGET_W = 256, TARGET_H = 512;
constexpr u32 TARGET_MATERIAL_FLAGS = 384;
constexpr u32 SEX_PICTURE_FLAGS = 448;
// Indexed by sex, with the ids in descending order: sex 0 uses 421 and sex 1 uses 420.
constexpr u32 SEX_CAPTION[2] = {421, 420};
constexpr u32 LINK_STAND = 36543;
constexpr float EYE_Y = 67.06707f, EYE_Z = 1.401402f, TARGET_Z = 0.700701f;
constexpr float FIELD_OF_VIEW = 0.312607f;
constexpr float FAR_PLANE = 1000;
constexpr u32 CLEAR_DEPTH = 2;
// Goes with five floats a vertex, three of position and two of texture coordinates, as laid out in
// BackdropQuad.
constexpr u32 VERTEX_POS_TEX = 257;
constexpr float BACKDROP_DEPTH = 0.999f;

// Shared by every sex step, made again after a device reset.
struct SexTargets {
    HandleRecord* texture[2];
    HandleRecord* material[2];
    u32 users;
    u32 resetCount;
};
SexTargets g_targets = {};

// Also used in the middle of a failed creation, when only some of the handles are set. Release
// skips the null ones.
void ReleaseTargets() {
    for (u32 i = 0; i < 2; ++i) {
        Release(&g_targets.material[i]);
        Release(&g_targets.texture[i]);
    }
}

// Makes the targets that are missing. A device may refuse a target, a material or the settings:
// then there are none, and the cards keep their fixed pictures.
bool CreateTargets() {
    const u32 size[2] = {TARGET_W, TARGET_H};
    bool ok = true;
    for (u32 i = 0; i < 2 && ok; ++i) {
        // A target that already exists is kept, so a second sex step shares the first one's
        // textures and does not replace them.
        if (g_targets.texture[i]) continue;
        g_targets.texture[i] = GrTextureCreateRenderTarget(size, 0);
        if (!g_targets.texture[i]) {
            ok = false;
            break;
        }
        // The renderer changes targets only between scenes.
        GrDeviceFlush(nullptr);
        // A trial run: the new texture is bound as the target and flushed, because a device may
        // create the texture and still refuse to draw into it.
        GrDeviceSetRenderTarget(nullptr, g_targets.texture[i], 1);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
        const u32 op = PICTURE_OP, stage = PICTURE_STAGE_FLAGS;
        g_targets.material[i] =
            GrMaterialCreate(1, &g_targets.texture[i], &op, &stage, nullptr, nullptr, TARGET_MATERIAL_FLAGS, 0);
        ok = g_targets.material[i] && GrDeviceValidateMaterial(nullptr, g_targets.material[i]);
    }
    // Reached after success and failure alike, so that the device does not stay pointed at one of
    // the card textures.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    if (!GrDeviceFlush(nullptr) || !GrDeviceApplySettings(nullptr)) ok = false;
    // Recorded even when creation failed. RenderPreviews compares against this count, so a
    // refusing device is not asked again each frame but only after its next reset.
    g_targets.resetCount = GrDeviceGetResetCount(nullptr);
    // It is both targets or neither: if the second is refused, the first is given up too, so the
    // two cards do not end up in different styles.
    if (!ok) {
        LogPrintA(1, "CharCreate: the sex cards show fixed pictures: the device refused a render target");
        ReleaseTargets();
    }
    return ok;
}

// A quad over the whole target seen through its own orthographic view.
HandleRecord* BackdropQuad(HandleRecord* material) {
    // The two triangles share the edge between corners 1 and 2, and both wind clockwise, so they
    // face the same way. The texture's second coordinate runs against y: the corners at y = -1
    // have 1, those at y = 1 have 0.
    constexpr u16 TRIS[6] = {0, 1, 2, 2, 1, 3};
    // Just short of the depth of 1 given to the orthographic view, so that the picture lies behind
    // the figure.
    const float z = BACKDROP_DEPTH;
    const float v[4][5] = {{-1, -1, z, 0, 1}, {-1, 1, z, 0, 0}, {1, -1, z, 1, 1}, {1, 1, z, 1, 0}};
    HandleRecord* geoset = GrGeosetCreate(4, VERTEX_POS_TEX, v, 6, TRIS, 0);
    HandleRecord* model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    if (material) GrModelSetMaterial(model, material);
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, Vec4{-1, -1, 1, 1}, 1);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_VIEW);
    // Attached while the orthographic transforms are in place, which ties the quad to this view.
    // It is done once here, and RenderPreview must not attach the quad again.
    GrModelAttachViewList(1, &model);
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
    return model;
}

// One sex step's own handles, indexed by sex. The pictures serve as backdrop and also as card
// material when there is no target. The targets themselves live in g_targets. The two arrays are
// scratch space, kept between frames to be refilled by each RenderPreview.
struct SexStep {
    u32 frame;
    CrContext* c;
    HUiChModel models[2];
    HandleRecord* pictures[2];
    HandleRecord* quads[2];
    bool renders;
    Array<HandleRecord*> drawList{16};
    Array<Vec3> links{4};
};

// Dresses both figures from the state: each sex has its own appearance word, and both wear the
// colour of slot 0. It runs at creation and again when a profession is confirmed.
void UpdatePreviews(SexStep* s) {
    const u32 carousel = Carousel(s->frame);
    const u32 group = CrGetChapterGroup(s->c);
    // A PvP character takes the campaign from the group, so group 2 gives 3. Otherwise it is the
    // chapter, which is 0 until one has been set and is then raised to 1.
    u32 campaign = CrIsPvp(s->c) ? group + 1 : CrGetChapter(s->c);
    if (campaign < 1) campaign = 1;
    for (u32 sex = 0; sex < 2; ++sex) {
        if (s->models[sex]) {
            UiChModelSetAppearance(s->models[sex], CrGetWordForSex(s->c, sex));
            UiChModelSetItems(s->models[sex], campaign, CrGetSlotColour(s->c, 0));
        }
        if (carousel) FrameSendMsg(carousel, CARD_SELECT_ENABLE, sex, 0);
    }
}

// Draws one figure in front of its backdrop into that sex's target. The order matters: find the
// standing point, set up the camera, update the model under it, attach the view, then switch
// targets and draw. The caller has already checked that both targets exist.
void RenderPreview(SexStep* s, u32 sex) {
    // The array is shared by both sexes, so a position left from the other figure would otherwise
    // be taken for this one.
    s->links.Clear();
    if (s->models[sex]) UiChModelGetLinkPositions(s->models[sex], LINK_STAND, &s->links);
    const bool found = !s->links.IsEmpty();
    CrSexCamera camera;
    if (found) {
        const float at[3] = {s->links[0].x, s->links[0].y, s->links[0].z};
        CrSexPreviewCamera(at, &camera);
    } else {
        CrSexPreviewCamera(nullptr, &camera);
    }
    const Vec3 eye = {camera.eye[0], camera.eye[1], camera.eye[2]};
    const Vec3 look = {camera.target[0], camera.target[1], camera.target[2]};
    // The half extents of the view at the far plane. For the preview camera, tan(0.312607 / 2) *
    // 1000 is about 157.6 high, and the aspect of 0.5 makes it about 78.8 wide.
    const float halfH = std::tan(camera.fieldOfView / 2) * camera.farPlane;
    const float halfW = halfH * camera.aspect;
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushFrustum(GR_TRANS_PROJECTION, Vec4{-halfW, -halfH, halfW, halfH}, camera.farPlane);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, eye, look, Vec3{camera.up[0], camera.up[1], camera.up[2]});
    // Eye and target share the same x, so the view direction has no x part and 0 can be passed for
    // it. Here dy is -67.06707 and dz is -0.700701, giving a unit direction of about (0, -0.99995,
    // -0.01045).
    const float dy = look.y - eye.y, dz = look.z - eye.z;
    const float length = std::sqrt(dy * dy + dz * dz);
    ModelViewChanged(eye.x, eye.y, eye.z, 0, dy / length, dz / length);
    s->drawList.Clear();
    if (s->models[sex]) UiChModelUpdate(s->models[sex], 0, &s->drawList);
    // A figure without the stand link stands at the origin, and is drawn all the same: its models need
    // the view either way (a model file without the link must not stop the drawing).
    if (!s->drawList.IsEmpty()) GrModelAttachViewList(s->drawList.Count(), s->drawList.Data());
    // Added only after the view has been attached to the figure's models. The quad carries its own
    // orthographic view from BackdropQuad, and attaching the perspective view would move it out of
    // place.
    if (s->quads[sex]) s->drawList.Push(s->quads[sex]);
    // Ends any scene still open on the previous target before the switch, by the same rule as in
    // CreateTargets.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, g_targets.texture[sex], 1);
    const u32 black = 0;
    GrDeviceClear(nullptr, CLEAR_DEPTH, &black);
    if (!s->drawList.IsEmpty()) GrDeviceDrawModels(nullptr, s->drawList.Count(), s->drawList.Data(), 0);
    // The drawing closes its scene with the flush: only then may the target change back.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    // Undoes the two saves in reverse order, so the next preview and any later drawing find the
    // transforms as they were.
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
}

// Runs at the start of each drawn frame and does nothing while the frame is not interactive. The
// device's reset count is checked before drawing, because the targets must be made again after a
// reset.
void RenderPreviews(SexStep* s) {
    if (!s->renders || !FrameIsInteractive(s->frame)) return;
    if (GrDeviceGetResetCount(nullptr) != g_targets.resetCount) {
        ReleaseTargets();
        CreateTargets();
        // The cards still hold the materials of the released targets, so they are given the new
        // ones, or the fixed pictures if the device now refuses.
        if (const u32 carousel = Carousel(s->frame))
            for (u32 sex = 0; sex < 2; ++sex) {
                const UiCardSelectMaterial m = {sex, g_targets.material[sex] ? g_targets.material[sex]
                                                                             : s->pictures[sex]};
                FrameSendMsg(carousel, CARD_SELECT_SET_MATERIAL, reinterpret_cast<uptr>(&m), 0);
            }
    }
    // Also the way out after a refused creation: renders stays true, but there is nothing to draw
    // into.
    if (!g_targets.texture[0] || !g_targets.texture[1]) return;
    for (u32 sex = 0; sex < 2; ++sex) RenderPreview(s, sex);
}

// Targets come first, because the cards take their materials from them. The pictures come before
// the quads that use them. The frame subscribes to drawing last, when all that RenderPreviews
// touches exists.
void CreateSexStep(SexStep* s) {
    s->renders = (GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & RENDER_TARGETS) != 0;
    // Counted whether or not this step renders, because DestroySexStep gives the count back in
    // both cases.
    ++g_targets.users;
    if (s->renders) CreateTargets();
    for (u32 sex = 0; sex < 2; ++sex) {
        s->pictures[sex] = PictureMaterial(UI_ART_CR_SEX_FIRST + sex, 0, SEX_PICTURE_FLAGS);
        s->quads[sex] = BackdropQuad(s->pictures[sex]);
        s->models[sex] = UiChModelCreate();
    }
    const u32 carousel = NewCarousel(s->frame, SEX_CAROUSEL);
    if (carousel) {
        for (u32 sex = 0; sex < 2; ++sex) {
            // The choice is made for each card: the live target if there is one, otherwise the
            // fixed picture.
            HandleRecord* material = g_targets.material[sex] ? g_targets.material[sex] : s->pictures[sex];
            AddCard(carousel, sex, material, WHOLE_PICTURE, TextMake(SEX_CAPTION[sex]), 0);
        }
        FrameSendMsg(carousel, CARD_SELECT_SET_SELECTION, CrGetSex(s->c), 0);
    }
    UpdatePreviews(s);
    FrameSubscribe(s->frame, FRAME_MSG_DRAW_BEGIN);
    FrameSubscribe(s->frame, CR_MSG_PROFESSION_CHANGED);
}

void DestroySexStep(SexStep* s) {
    for (u32 sex = 0; sex < 2; ++sex) {
        Release(&s->pictures[sex]);
        Release(&s->quads[sex]);
        Release(&s->models[sex]);
    }
    // The last step to go releases the shared targets. The first test keeps the unsigned count
    // from wrapping below zero.
    if (g_targets.users && --g_targets.users == 0) ReleaseTargets();
}

}  // namespace

// ---- Procedures --------------------------------------------------------------------------------------------

u32 CrChapterProc(const FrameMsg* msg, uptr value, uptr out) {
    // In this procedure and the two below, leaving the switch passes the message on to
    // FrameDefaultProc, while returning 0 ends the handling here.
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            ChapterStep* s = Make<ChapterStep>(msg, "CrChapter");
            s->frame = msg->frameId;
            s->c = ContextOf(value);
            BuildChapterCards(s);
            break;
        }
        case FRAME_MSG_DESTROY:
            Free<ChapterStep>(msg);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            ChapterStep* s = Object<ChapterStep>(msg);
            const UiCardSelectNotify* c = Chosen(reinterpret_cast<const FrameNotify*>(value));
            if (!s || !c) break;
            // An index of 0xFFFFFFFF would wrap to chapter 0 when 1 is added, and CrSetChapter
            // takes 0 to mean that no chapter is chosen.
            ASSERT_MSG(c->index != 0xFFFFFFFFu, "CharCreate: a chapter card chosen without a selection");
            CrSetChapter(s->c, c->index + 1);
            // The choice is stored before the parent hears of it, so a parent that moves on at
            // once already finds the new chapter.
            if (c->flag) FrameNotifyParent(s->frame, NOTIFY_NEXT, 0, 0);
            return 0;
        }
        case FRAME_MSG_SHOWN:
            RestartIntro(msg->frameId, value);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

bool CrProfessionShowsName(i32 language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}

u32 CrProfessionProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            ProfessionStep* s = Make<ProfessionStep>(msg, "CrProfession");
            s->frame = f;
            s->c = ContextOf(value);
            if (const u32 text = FrameCreate(f, DESCRIPTION_STYLE, DESCRIPTION, CtlTextProc, 0, nullptr))
                FramePushHandler(text, UiCtlTipProc, 0);
            if (const u32 name = FrameCreate(f, NAME_LABEL_STYLE, NAME_LABEL, CtlTextProc, 0, u"Name")) {
                FramePushHandler(name, UiCtlTipProc, 0);
                FrameSetTextStyle(name, NAME_LABEL_TEXT_STYLE);
            }
            BuildProfessionCards(s);
            UpdateProfessionTexts(s);
            FrameApplyForm(f, u"CharCreate-Profession");
            // Done after the form has been applied, so the language has the last word on whether
            // the label shows.
            ShowNameLabel(s, i32(TextGetLanguage()));
            FrameSubscribe(f, CR_MSG_SEX_CHANGED);
            FrameSubscribe(f, CR_MSG_CHAPTER_CHANGED);
            FrameSubscribe(f, CR_MSG_PROFESSION_CHANGED);
            FrameSubscribe(f, FRAME_MSG_FONT_SET_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            Free<ProfessionStep>(msg);
            break;
        case FRAME_MSG_FONT_SET_CHANGED:
            if (ProfessionStep* s = Object<ProfessionStep>(msg))
                if (value) ShowNameLabel(s, reinterpret_cast<const FrameFontSetChanged*>(value)->set);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            ProfessionStep* s = Object<ProfessionStep>(msg);
            const UiCardSelectNotify* c = Chosen(reinterpret_cast<const FrameNotify*>(value));
            if (!s || !c) break;
            ASSERT_MSG(c->index < s->count, "CharCreate: a profession card past the list");
            // Only a request: the state may hold it back, and this step changes its texts when the
            // confirmation is broadcast.
            CrRequestProfession(s->c, s->list[c->index]);
            if (c->flag) FrameNotifyParent(f, NOTIFY_NEXT, 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (ProfessionStep* s = Object<ProfessionStep>(msg))
                if (value) LayoutProfession(s, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        case FRAME_MSG_SHOWN:
            RestartIntro(f, value);
            break;
        // Titles and descriptions are made anew because CrSetSex has just switched the text system
        // to the other sex. Texts made earlier keep the old wording until they are replaced.
        case CR_MSG_SEX_CHANGED:
            if (ProfessionStep* s = Object<ProfessionStep>(msg)) {
                BuildProfessionCards(s);
                UpdateProfessionTexts(s);
            }
            return 0;
        // Only the cards depend on the chapter. The texts follow the profession, which has a
        // message of its own.
        case CR_MSG_CHAPTER_CHANGED:
            if (ProfessionStep* s = Object<ProfessionStep>(msg)) BuildProfessionCards(s);
            return 0;
        case CR_MSG_PROFESSION_CHANGED:
            if (ProfessionStep* s = Object<ProfessionStep>(msg)) UpdateProfessionTexts(s);
            return 0;
        case QUERY_PROFESSION_CARDS:
            if (ProfessionStep* s = Object<ProfessionStep>(msg)) {
                // The request is a pair: the address of the caller's array and its capacity. The
                // smaller of count and capacity is copied, so 8 cards and room for 4 give the
                // first 4 and a result of 4.
                const uptr* request = reinterpret_cast<const uptr*>(value);
                u32* list = reinterpret_cast<u32*>(request[0]);
                u32 n = 0;
                for (; n < s->count && n < u32(request[1]); ++n) list[n] = s->list[n];
                *reinterpret_cast<u32*>(out) = n;
            }
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CrProfessionCards(u32 frame, u32* out, u32 capacity) {
    // Another kind of frame would not know the query code, so such a frame gives 0 without being
    // asked.
    if (!FrameHasHandler(frame, CrProfessionProc)) return 0;
    // The list is read through a message so that the record stays private.
    u32 count = 0;
    const uptr request[2] = {reinterpret_cast<uptr>(out), capacity};
    FrameSendMsg(frame, QUERY_PROFESSION_CARDS, reinterpret_cast<uptr>(request), reinterpret_cast<uptr>(&count));
    return count;
}

u32 CrSexProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            SexStep* s = Make<SexStep>(msg, "CrSex");
            s->frame = msg->frameId;
            s->c = ContextOf(value);
            CreateSexStep(s);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The handles in the record are plain pointers, so they have to be closed while the
            // record still exists. Free comes after.
            if (SexStep* s = Object<SexStep>(msg)) DestroySexStep(s);
            Free<SexStep>(msg);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            SexStep* s = Object<SexStep>(msg);
            const UiCardSelectNotify* c = Chosen(reinterpret_cast<const FrameNotify*>(value));
            if (!s || !c) break;
            ASSERT_MSG(c->index < 2, "CharCreate: a sex card past the two");
            CrSetSex(s->c, c->index);
            if (c->flag) FrameNotifyParent(s->frame, NOTIFY_NEXT, 0, 0);
            return 0;
        }
        case FRAME_MSG_DRAW_BEGIN:
            if (SexStep* s = Object<SexStep>(msg)) RenderPreviews(s);
            break;
        case FRAME_MSG_SHOWN:
            RestartIntro(msg->frameId, value);
            break;
        case CR_MSG_PROFESSION_CHANGED:
            if (SexStep* s = Object<SexStep>(msg)) UpdatePreviews(s);
            return 0;
        case QUERY_SEX_STATE:
            if (SexStep* s = Object<SexStep>(msg)) {
                auto* state = reinterpret_cast<CrSexState*>(value);
                state->renders = s->renders;
                for (u32 i = 0; i < 2; ++i) {
                    // The handles are copied without taking a reference for the caller. They hold
                    // good only until the targets are released, by a device reset or by the last
                    // step closing.
                    state->targets[i] = g_targets.texture[i];
                    state->targetMaterials[i] = g_targets.material[i];
                    state->pictureMaterials[i] = s->pictures[i];
                }
                state->resetCount = g_targets.resetCount;
                *reinterpret_cast<u32*>(out) = 1;
            }
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

bool CrSexGetState(u32 frame, CrSexState* out) {
    *out = {};
    if (!FrameIsValid(frame) || !FrameHasHandler(frame, CrSexProc)) return false;
    // Stays 0 if the frame has no record to answer from, which the caller then sees as false.
    u32 found = 0;
    FrameSendMsg(frame, QUERY_SEX_STATE, reinterpret_cast<uptr>(out), reinterpret_cast<uptr>(&found));
    return found != 0;
}

// Works from constants alone, so the same link gives the same camera. A link at (10, 20, 0) puts
// the eye at (10, 87.06707, 1.401402), looking at (10, 20, 0.700701), with up along negative z. A
// null link stands for the origin.
void CrSexPreviewCamera(const float* link, CrSexCamera* out) {
    // Around the figure's standing point, or the origin when the model has none.
    const float p[3] = {link ? link[0] : 0, link ? link[1] : 0, link ? link[2] : 0};
    *out = {{p[0], p[1] + EYE_Y, p[2] + EYE_Z},
            {p[0], p[1], p[2] + TARGET_Z},
            {0, 0, -1},
            FIELD_OF_VIEW,
            FAR_PLANE,
            float(TARGET_W) / float(TARGET_H)};
}
