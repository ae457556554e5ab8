/*
 * Runs the loading screen from creation until the world is ready. Creation lowers the frame limit,
 * restarts the download tracking, and builds the background, name, bar and text lines; destruction
 * restores the limit and ends the tracking. Each time step looks for the server address, then
 * refreshes the bar and lines when the tracker reports something new. Everything shares the single
 * s_ld record, so only one loading frame may exist at a time. Renderer, map and download calls
 * mostly go through GmStatusHost, which lets tests supply the answers.
 */
#include "Game/Status/LdFrame.h"

#include <cmath>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Game/Status/GmStatusHost.h"
#include "Os/OsSock.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiApi.h"

namespace {

constexpr float ART_SIZE[2] = {1024, 768};            // display size of the loading art
// Also sets the half-texel inset in ArtImage: across 1024 texels u starts at 0.5/1024 and spans
// 1023/1024, so sampling runs from the centre of the first texel to the centre of the last and
// never blends past the edge.
constexpr float ART_TEXTURE_SIZE[2] = {1024, 512};    // pixel size of its textures
// A power of two, so the doubling in LdSnapshotTextureSide lands on it exactly.
constexpr u32 SNAPSHOT_MAX_SIDE = 1024;
// In radians, 75 degrees, measured across the diagonal of the view; see LdFrustumWindow.
constexpr float FIELD_OF_VIEW = 1.3089969f;
constexpr u32 SETTING_FRAME_LIMIT = 3;
constexpr u32 FRAME_LIMIT_LOADING = 25;
constexpr u32 SETTING_CAPS = 18;
constexpr u32 SETTING_WIDTH = 10;
constexpr u32 SETTING_HEIGHT = 11;
constexpr u32 CAPS_CAPTURE = 0x10000;
// The two states are bits, so a built frame whose world is ready holds 3.
constexpr u32 STATE_BUILT = 1;
constexpr u32 STATE_DONE = 2;
constexpr u32 ADDRESS_CHARS = 32;
constexpr u32 ADDRESS_COLOUR = 0xFF7F7F7Fu;
constexpr u32 NAME_COLOUR = 0xFFFFFFFFu;
constexpr u32 TEXT_DRAWING_WORD = 8;
constexpr u32 MAP_ROWS = 877;
constexpr float FADE_SECONDS = 3.0f;

// Text ids of the status lines.
constexpr u32 TEXT_IDLE = 680;
constexpr u32 TEXT_KILOBYTES = 681;
constexpr u32 TEXT_MEGABYTES = 682;
constexpr u32 TEXT_DECOMPRESSING = 683;
constexpr u32 TEXT_LOADING = 684;
constexpr u32 TEXT_NO_SERVER = 685;
constexpr u32 TEXT_FILES = 686;
constexpr u32 TEXT_NONE = 1;
constexpr u32 TEXT_ADDRESS = 8;

struct LdState {
    // 0 while no loading frame is alive.
    u32 frame = 0;
    u32 state = 0;
    u32 mapId = 0;
    // Read from profile 2 before the limit is lowered, and written back to profiles 0 and 2 on
    // destruction.
    u32 savedFrameLimit = 0;
    u32 lastUpdateMs = 0;
    // Signature of the progress last shown. It starts at 0, so a tracker that still reports 0
    // leaves the idle texts in place.
    u32 lastSignature = 0;
    u32 instances = 0;
    // The address line, child 1: the time step looks at it every frame, and a lookup by child id was
    // most of that step's cost. It lives as long as the frame.
    u32 addressLine = 0;
};
LdState s_ld;

// The test record of what the procedure was sent: a fixed ring, so the time step allocates nothing.
constexpr u32 CODES_KEPT = 64;
u32 s_codes[CODES_KEPT];
u32 s_codeCount = 0;
LdFrameCreateParam s_lastCreate = {};

// Asked for again at each use, so a host set by a test takes effect with the next call.
const GmStatusHost& H() { return GmStatusGetHost(); }

// The caller owns the returned handle and must close it; it may be null.
HandleRecord* TextureFromFile(u32 fileId, u32 flags) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

void SetText(u32 frame, const char16_t* coded) {
    FrameSendMsg(frame, CTL_TEXT_SET_TEXT, reinterpret_cast<uptr>(coded), 0);
}

// A text style or colour of 0 means the control's own default is left alone.
u32 MakeText(u32 parent, u32 childId, u32 style, const char16_t* name, u32 textStyle, u32 colour, i32 layer) {
    const u32 child = FrameCreate(parent, style, childId, CtlTextProc, 0, name);
    if (textStyle) FrameSetTextStyle(child, textStyle);
    if (colour) FrameSendMsg(child, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
    FrameSetLayer(child, layer);
    return child;
}

// The pre-game banner along the frame, built again on each paint.
u32 BannerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && value) {
        const auto* r = reinterpret_cast<const FrameRepaintedMsg*>(value);
        const float size[2] = {r->contentWidth, r->contentHeight};
        UiArtBuildLoadingBand(msg->frameId, size, 0);
    }
    return FrameDefaultProc(msg, value, out);
}

void SetProjection(u32 width, u32 height) {
    float w[4];
    LdFrustumWindow(width, height, w);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushFrustum(GR_TRANS_PROJECTION, Vec4{w[0], w[1], w[2], w[3]}, LD_FRUSTUM_DEPTH);
}

// A picture of the map as shown now, scaled into a texture; null when the device gave none.
HandleRecord* TakeSnapshot(u32 width, u32 height) {
    const GmStatusHost& h = H();
    float eye[3], target[3];
    h.mapCamera(eye, target);
    SetProjection(width, height);
    static constexpr float UP[3] = {0, 0, -1};
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, Vec3{eye[0], eye[1], eye[2]}, Vec3{target[0], target[1], target[2]},
                      Vec3{UP[0], UP[1], UP[2]});
    // Nothing returns between hiding the overlays and showing them again, so a failed capture does
    // not leave them hidden. An early return added here would.
    h.overlaysHide();
    h.mapRender(eye, target, UP);
    // Queued drawing is pushed out before the pixels are read back.
    h.flush();
    const ImgSize size = {width, height};
    void* capture = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    const u32 captureSize[2] = {width, height};
    HandleRecord* texture = nullptr;
    if (capture && h.capture(captureSize, ImgLevels(capture)[0])) {
        // The sides are rounded separately: a 1920 by 1080 capture becomes a 1024 by 1024 texture.
        // The distortion is undone when the image is shown at the capture's own size.
        const ImgSize side = {LdSnapshotTextureSide(width), LdSnapshotTextureSide(height)};
        void* scaled = GrImageAlloc(IMG_FMT_ARGB_8888, side, 1);
        if (scaled) {
            GrImageScale(ImgLevels(scaled)[0], nullptr, IMG_FMT_ARGB_8888, side, ImgLevels(capture)[0], nullptr,
                         IMG_FMT_ARGB_8888, size, 1.0f);
            const u32 texSize[2] = {side.width, side.height};
            texture = GrTextureCreate(scaled, IMG_FMT_ARGB_8888, texSize, 1, GR_TEX_NO_MIPS_BACKEND | GR_TEX_ONE_LEVEL);
            GrImageFree(scaled);
        }
    } else {
        LogPrintA(2, "LdFrame: the device gave no picture of the map; the loading art is shown");
    }
    if (capture) GrImageFree(capture);
    h.overlaysShow();
    return texture;
}

HandleRecord* BackgroundMaterial(HandleRecord* texture) {
    const u32 passOps[1] = {7};
    const u32 perPass[1] = {1};
    const u32 usage[1] = {9};
    const u32 colourOps[1] = {0};
    const u32 alphaOps[1] = {0};
    const u32 stageFlags[1] = {0x20612};
    return GrMaterialCreateMultiStage(1, passOps, perPass, 1, usage, &texture, colourOps, alphaOps, stageFlags,
                                      nullptr, nullptr, 992, 0);
}

// The image record for the art of a map row, or false when the device cannot draw it.
bool ArtImage(u32 artIndex, CtlImgImage* image) {
    HandleRecord* texture = TextureFromFile(LdLoadingArtFileId(artIndex), GR_TEX_NO_MIPS_BACKEND);
    if (!texture) return false;
    HandleRecord* material = BackgroundMaterial(texture);
    HandleClose(texture);
    // Either test can fail with or without a material in hand, hence the close that accepts null.
    if (!material || !H().validateMaterial(material)) {
        HandleCloseSafe(material);
        return false;
    }
    *image = {material,
              {1 - 1 / ART_TEXTURE_SIZE[0], 1 - 1 / ART_TEXTURE_SIZE[1]},
              {0.5f / ART_TEXTURE_SIZE[0], 0.5f / ART_TEXTURE_SIZE[1]},
              {ART_SIZE[0], ART_SIZE[1]}};
    return true;
}

// On success the image holds a material the caller must close. Its display size is the screen's
// width and height, which gives the squeezed texture its proportions back.
bool SnapshotImage(CtlImgImage* image) {
    const GmStatusHost& h = H();
    const u32 width = h.setting(SETTING_WIDTH), height = h.setting(SETTING_HEIGHT);
    HandleRecord* texture = TakeSnapshot(width, height);
    if (!texture) return false;
    HandleRecord* material = BackgroundMaterial(texture);
    HandleClose(texture);
    if (!material || !h.validateMaterial(material)) {
        HandleCloseSafe(material);
        LogPrintA(2, "LdFrame: the device cannot draw the map's picture; the loading art is shown");
        return false;
    }
    *image = {material, {1, 1}, {0, 0}, {static_cast<float>(width), static_cast<float>(height)}};
    return true;
}

void CreateBackground(u32 frame, u32 mapId, u32 artIndex, bool snapshotAsked) {
    if (const u32 old = FrameGetChild(frame, LD_CHILD_BACKGROUND)) FrameDestroy(old);
    const u32 child = FrameCreate(frame, 0x880, LD_CHILD_BACKGROUND, CtlImgProc, 0, nullptr);
    FrameSetLayer(child, -1);
    FrameSetHideWithInterface(child, false);
    const GmStatusHost& h = H();
    // Zero width or height is ruled out here because the projection divides by the height.
    bool snapshot = mapId != LD_MAP_NO_SNAPSHOT && snapshotAsked && (h.setting(SETTING_CAPS) & CAPS_CAPTURE) &&
                    h.setting(SETTING_WIDTH) && h.setting(SETTING_HEIGHT);
    if (snapshot && !h.mapLoaded()) {
        // The mission module asked for it; without a map there is nothing to take a picture of.
        LogPrintA(2, "LdFrame: a picture of the map was asked for while no map is loaded; the loading art is shown");
        snapshot = false;
    }
    CtlImgImage image = {};
    // Falls back step by step: the map's picture, then the loading art, then no image at all.
    bool made = snapshot && SnapshotImage(&image);
    if (!made) made = ArtImage(artIndex, &image);
    if (!made) {
        LogPrintA(2, "LdFrame: the device cannot draw the loading art; no background is shown");
        return;
    }
    FrameSendMsg(child, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&image), 0);
    // The control has been given the image, so this function's own reference ends here.
    HandleClose(image.material);
}

void CreateStrip(u32 frame) {
    // The child is made before its texture is loaded, so a missing texture leaves an empty strip
    // that Layout still places.
    const u32 child = FrameCreate(frame, 0x100, LD_CHILD_STRIP, CtlImgProc, 0, nullptr);
    HandleRecord* texture = TextureFromFile(UI_ART_LOADING_STRIP, GR_TEX_NO_MIPS_BACKEND | GR_TEX_ONE_LEVEL);
    if (!texture) return;
    const u32 op = 7, stage = 274;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    if (!material) return;
    const CtlImgImage image = {material, {1, 1}, {0, 0}, {8, 32}};
    FrameSendMsg(child, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&image), 0);
    HandleClose(material);
}

void Create(const FrameMsg* msg, const LdFrameCreateParam* param) {
    ASSERT_MSG(s_ld.instances == 0, "LdFrame: a second loading frame");
    s_ld.instances = 1;
    const u32 frame = msg->frameId;
    // A missing parameter stands for a default one, so creation goes on.
    const LdFrameCreateParam p = param ? *param : LdFrameCreateParam{};
    s_lastCreate = p;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    const GmStatusHost& h = H();
    // Must be read before the next two lines overwrite it, or the low loading limit would be what
    // Destroy restores.
    s_ld.savedFrameLimit = h.profileSetting(2, SETTING_FRAME_LIMIT);
    h.setSetting(0, SETTING_FRAME_LIMIT, FRAME_LIMIT_LOADING);
    h.setSetting(2, SETTING_FRAME_LIMIT, FRAME_LIMIT_LOADING);

    const u32 address = MakeText(frame, LD_CHILD_ADDRESS, 0, u"ServerIp", 2, ADDRESS_COLOUR, 2);
    // Hidden until an address is known; TryAddress takes visibility as the sign that its work is
    // done.
    FrameShow(address, 0);
    s_ld.addressLine = address;
    s_ld.frame = frame;
    // Assigned, not or-ed in, so the done bit of an earlier loading frame is cleared and updates
    // run again.
    s_ld.state = STATE_BUILT;
    s_ld.mapId = p.mapId;

    // The record comes from the server's travel: a map past the table gets index 0's art and no name.
    const ConstMission* row = p.mapId < MAP_ROWS ? ConstMissionFind(p.mapId) : nullptr;
    if (!row) LogPrintA(2, "LdFrame: map %u is not in the map table; shown without a name", p.mapId);
    // The row's region picks the art; without a row index 0 is used.
    CreateBackground(frame, p.mapId, row ? row->regionId : 0, p.snapshot != 0);

    FrameSubscribe(frame, FRAME_MSG_TIME_STEP);
    h.cancelRequests();
    h.requestManifest();
    // Cleared so that the first progress of this load is not mistaken for one already shown by an
    // earlier frame.
    s_ld.lastSignature = 0;
    h.trackBegin(p.tracking != 0, true);

    const u32 name = MakeText(frame, LD_CHILD_NAME, 0x9000, u"Mission", 8, NAME_COLOUR, 1);
    if (row) SetText(name, TextMake(row->nameTextId));
    const u32 bar = FrameCreate(frame, 0x900, LD_CHILD_BAR, UiCtlProgressProc, 0, nullptr);
    FrameSetLayer(bar, 1);
    FrameSendMsg(bar, CTL_PROGRESS_SET_VARIANT, 1, 0);
    // Both lines show the idle text until the first accepted progress update replaces it.
    for (const auto& [id, style] : {std::pair<u32, u32>{LD_CHILD_STATUS, 0x20100}, {LD_CHILD_FILES, 0x2100}}) {
        const u32 line = MakeText(frame, id, style, nullptr, 0, 0, 1);
        SetText(line, TextMake(TEXT_IDLE));
        FrameSendMsg(line, CTL_TEXT_SET_STYLE_WORD, TEXT_DRAWING_WORD, 0);
    }
    const u32 banner = FrameCreate(frame, 0x80, LD_CHILD_BANNER, BannerProc, 0, nullptr);
    FrameSetMouseFlags(banner, 0, 0xFFFFFFFFu);
    CreateStrip(frame);
    FrameApplyForm(frame, UI_FORM_LOADING);
}

// Undoes what creation did outside the frame: the limit, the tracking and the subscription. The
// state bits stay as they are until the next creation.
void Destroy(u32 frame) {
    ASSERT_MSG(s_ld.instances == 1, "LdFrame: a destroy without a loading frame");
    s_ld.instances = 0;
    const GmStatusHost& h = H();
    h.setSetting(0, SETTING_FRAME_LIMIT, s_ld.savedFrameLimit);
    h.setSetting(2, SETTING_FRAME_LIMIT, s_ld.savedFrameLimit);
    h.trackEnd();
    FrameUnsubscribe(frame, FRAME_MSG_TIME_STEP);
    s_ld.frame = 0;
    s_ld.addressLine = 0;
}

void TryAddress(const GmStatusHost& h) {
    const u32 line = s_ld.addressLine;
    if (!line || FrameIsVisible(line)) return;
    // Zeroed because the host writes nothing without a mission module; a first byte of 0 then
    // reads as no address yet, and the next time step tries again.
    u8 raw[EXE_ADDR_BYTES] = {};
    h.serverAddress(raw);
    if (!raw[0]) return;
    ExeAddr addr;
    ExeAddrRead(&addr, raw);
    // Only an IPv4 record has a dotted form; anything else keeps the line hidden.
    if (addr.family != 2) return;
    char16_t text[ADDRESS_CHARS];
    ExeAddrFormat(&addr, text, ADDRESS_CHARS, 0);
    SetText(line, TextMakeArgs(TEXT_ADDRESS, TEXT_ARG_STR1, text, TEXT_ARG_END));
    FrameShow(line, 1);
}

void UpdateProgress(u32 frame) {
    // Once the world is ready the bar and lines stay frozen while the frame fades.
    if (s_ld.state & STATE_DONE) return;
    const GmStatusHost& h = H();
    // Comes before the rate limit and the signature test, so the address can appear even when the
    // download reports nothing new.
    TryAddress(h);
    u32 signature = 0, percent = 0, state = 0, bytes = 0, rate = 0, outstanding = 0;
    h.progress(&signature, &percent, &state, &bytes, &rate, &outstanding);
    const u32 now = h.nowMs();
    // The unsigned difference survives the clock wrapping: from 0xFFFFFFFB to 5 is 10 ms.
    if (now - s_ld.lastUpdateMs < LD_UPDATE_MS) return;
    // Leaves the time of the last update alone, so the first change after a quiet spell is shown
    // at once.
    if (signature == s_ld.lastSignature) return;
    s_ld.lastSignature = signature;
    s_ld.lastUpdateMs = now;
    if (const u32 bar = FrameGetChild(frame, LD_CHILD_BAR)) FrameSendMsg(bar, CTL_PROGRESS_SET_PERCENT, percent, 0);
    if (const u32 line = FrameGetChild(frame, LD_CHILD_STATUS)) SetText(line, LdProgressText(state, bytes, rate));
    if (const u32 line = FrameGetChild(frame, LD_CHILD_FILES)) SetText(line, LdOutstandingText(outstanding));
}

// Works from the bar outward: the text lines take their left and right edges and their height from
// it, so it has to be measured first.
void Layout(u32 frame, float w, float h) {
    const u32 bar = FrameGetChild(frame, LD_CHILD_BAR);
    float barSize[2] = {0, 0};
    float x = 0, y = 0;
    if (bar) {
        const float offered[2] = {0.8f * w, 0};
        FrameCalcSize(barSize, bar, offered);
        x = (w - barSize[0]) / 2;
        // One forty-eighth of the height: 16 at 768. With a bar 20 high the text lines then start
        // at 16 + 20 + 4 = 40.
        y = 0.020833334f * h;
        const float pos[2] = {x, y};
        FrameSetRect(bar, pos, barSize);
    }
    const u32 first = FrameGetChild(frame, LD_CHILD_STATUS);
    const u32 second = FrameGetChild(frame, LD_CHILD_FILES);
    const float offered[2] = {w, h};
    float firstSize[2] = {0, 0}, secondSize[2] = {0, 0};
    if (first) FrameCalcSize(firstSize, first, offered);
    if (second) FrameCalcSize(secondSize, second, offered);
    const float lineY = y + barSize[1] + 4;
    if (first) {
        const float pos[2] = {x, lineY};
        FrameSetRect(first, pos, firstSize);
    }
    if (second) {
        // The file count is right-aligned under the bar and gives way when it would run into the
        // status line. On an 800 wide bar, a status of 600 and a count of 250 clash, as 600 is
        // more than 550.
        if (x + firstSize[0] > x + barSize[0] - secondSize[0]) {
            FrameShow(second, 0);
        } else {
            // Shown again explicitly, since an earlier, narrower layout may have hidden it.
            FrameShow(second, 1);
            const float pos[2] = {x + barSize[0] - secondSize[0], lineY};
            FrameSetRect(second, pos, secondSize);
        }
    }
    if (const u32 strip = FrameGetChild(frame, LD_CHILD_STRIP)) {
        const float pos[2] = {0, 0};
        // The strip spans the full width and about 100 units of a 768 high frame.
        const float size[2] = {w, 0.13020833f * h};
        FrameSetRect(strip, pos, size);
    }
}

void NoteCode(u32 code) {
    // The count keeps rising while the slot wraps, so the 65th code overwrites the first.
    s_codes[s_codeCount % CODES_KEPT] = code;
    ++s_codeCount;
}

}  // namespace

u32 LdLoadingArtFileId(u32 index) {
    // An index past the table gives the first picture rather than reading outside it.
    return index < LD_ART_COUNT ? UI_ART_LOADING_ARTS[index] : UI_ART_LOADING_ARTS[0];
}

// Smallest power of two not below the side, capped at 1024: 600 gives 1024, 512 stays 512, 1920
// gives 1024 and 0 gives 1.
u32 LdSnapshotTextureSide(u32 side) {
    u32 p = 1;
    while (p < side && p < SNAPSHOT_MAX_SIDE) p <<= 1;
    return p;
}

// Writes left, bottom, right and top at the given depth. The half height e satisfies e * sqrt(a *
// a + 1) = tan(angle / 2) * depth, so the angle spans the diagonal. At 4:3 the root is 1.667,
// giving about 0.460 of the depth for the half height and 0.614 for the half width. The height
// must not be 0.
void LdFrustumWindow(u32 width, u32 height, float out[4]) {
    const float a = static_cast<float>(width) / static_cast<float>(height);
    const float e = std::tan(FIELD_OF_VIEW / 2) * LD_FRUSTUM_DEPTH / std::sqrt(a * a + 1);
    out[0] = -a * e;
    out[1] = -e;
    out[2] = a * e;
    out[3] = e;
}

const char16_t* LdProgressText(u32 state, u32 bytes, u32 rate) {
    // 64 bits: a rate near 2^32 must not wrap when rounded.
    const u64 kilobytes = u64{bytes} >> 10;
    // Adding 512 rounds to the nearest kilobyte: 1535 bytes per second gives 1 and 1536 gives 2.
    const u64 rateKb = (u64{rate} + 512) >> 10;
    switch (state) {
        case 0:
            return TextMake(TEXT_IDLE);
        case 2:
            if (kilobytes < 1000)
                return TextMakeArgs(TEXT_KILOBYTES, TEXT_ARG_NUM1, static_cast<u32>(kilobytes), TEXT_ARG_NUM2,
                                    static_cast<u32>(rateKb), TEXT_ARG_END);
            // The megabyte text takes whole and tenth separately, cut rather than rounded: 12345
            // kilobytes gives 12 and 3.
            return TextMakeArgs(TEXT_MEGABYTES, TEXT_ARG_NUM1, static_cast<u32>(kilobytes / 1000), TEXT_ARG_NUM2,
                                static_cast<u32>((kilobytes / 100) % 10), TEXT_ARG_NUM3, static_cast<u32>(rateKb),
                                TEXT_ARG_END);
        case 3:
            return TextMake(TEXT_DECOMPRESSING);
        case 4:
            return TextMake(TEXT_LOADING);
        case 5:
            return TextMake(TEXT_NO_SERVER);
        default:
            break;
    }
    // Reached by 1 and by anything above 5; the idle text is what such a state shows.
    ASSERT_MSG(false, "LdFrame: a download state the tracker does not make");
    return TextMake(TEXT_IDLE);
}

const char16_t* LdOutstandingText(u32 outstanding) {
    // All bits set means no count is known, which is different from a count of 0.
    if (outstanding == 0xFFFFFFFFu) return TextMake(TEXT_NONE);
    return TextMakeArgs(TEXT_FILES, TEXT_ARG_NUM1, outstanding, TEXT_ARG_END);
}

u32 LdFrameProc(const FrameMsg* msg, uptr value, uptr) {
    // Noted before handling, so the record holds messages the switch ignores as well.
    NoteCode(msg->code);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            // The value points to a slot that holds the parameter's address, hence the two steps;
            // either may be null.
            Create(msg, value ? reinterpret_cast<const LdFrameCreateParam*>(*reinterpret_cast<const uptr*>(value))
                              : nullptr);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg->frameId);
            break;
        case FRAME_MSG_LAYOUT:
            if (const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value))
                Layout(msg->frameId, l->contentWidth, l->contentHeight);
            break;
        case FRAME_MSG_TIME_STEP:
            UpdateProgress(msg->frameId);
            break;
        case LD_FRAME_MSG_WORLD_READY:
            s_ld.state |= STATE_DONE;
            // Fades only a frame that was built; the done bit is set in either case and stops the
            // updates.
            if (s_ld.state & STATE_BUILT) FrameFade(msg->frameId, 1, 1.0f, 0.0f, FADE_SECONDS);
            break;
        default:
            break;
    }
    return 0;
}

// Reports the number of codes sent since the last call, which can exceed what is copied: at most
// 64 and never more than the capacity. Reading empties the record.
void LdFrameTakeCodesForTest(u32* out, u32 capacity, u32* count) {
    *count = s_codeCount;
    const u32 kept = s_codeCount < CODES_KEPT ? s_codeCount : CODES_KEPT;
    for (u32 i = 0; i < capacity && i < kept; ++i) out[i] = s_codes[i];
    s_codeCount = 0;
}

LdFrameCreateParam LdFrameLastCreateForTest() { return s_lastCreate; }
u32 LdFrameStateForTest() { return s_ld.state; }
u32 LdFrameLiveForTest() { return s_ld.frame; }

// Clears the instance count too, so a test can create a new frame after one that was never
// destroyed. The frame limit and the tracking are not touched.
void LdFrameResetForTest() {
    s_ld = LdState{};
    s_codeCount = 0;
    s_lastCreate = {};
}
