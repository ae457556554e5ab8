// The flag buttons of the compass.
#include "Game/Compass/CompassAIControl.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Compass/CompassCanvas.h"
#include "Game/Compass/CompassGr.h"
#include "Game/Compass/CompassParts.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Squared radii as fractions of the control's size, so a distance test needs no square root:
// 0.359375 and 0.484375 squared, or 92 to 124 units from the centre of a 256-unit control.
constexpr float kRingInner = 0.129150390625f;
constexpr float kRingOuter = 0.234619140625f;
// Sector bounds of the cosine of the point's angle: buttons 0..3, then the clear button.
constexpr float kSectors[6] = {-0.520667f, -0.251113f, 0.052823f, 0.337979f, 0.619561f, 0.887481f};
constexpr u32 kRingTexture = 256680;
// Indexed by TipKind(). Kinds 4 to 6, the hero slots, share one text and differ only by the name
// passed with it.
constexpr u32 kTipTexts[7] = {24, 51741, 50495, 51766, 50496, 50496, 50496};

}  // namespace

// Keeps its own duplicate of the image list handle, which the destructor closes. With null images
// the ring and tooltip still work, but no button cells are drawn.
CompassAIControl::CompassAIControl(u32 frame, HandleRecord* images)
    : m_frame(frame), m_images(images ? HandleDuplicate(images) : nullptr) {
    if (!GrDeviceExists()) return;
    if (HandleRecord* mat = CompassFileMaterial(kRingTexture, 7, 2432, 0x3E0, 15)) {
        m_ring = CompassQuadModel(0, 0, 1, 1, mat);
        HandleClose(mat);
    }
    if (m_ring) {
        CompassSetTexRows(m_ring, 0, CompassBackgroundStage1());
    }
}

CompassAIControl::~CompassAIControl() {
    HandleCloseSafe(m_ring);
    HandleCloseSafe(m_images);
}

void CompassAIControl::Layout(float w, float h) {
    m_size[0] = w;
    m_size[1] = h;
    if (m_ring) CompassPlaceModel(m_ring, 0, 0, std::min(w, h));
}

bool CompassAIControl::AnyFlagSet() {
    for (u32 s = 0; s < 4; ++s)
        if (CompassIsFlagSet(s)) return true;
    return false;
}

// Slot 0 needs an active hero, or a battle party with henchmen or heroes. Slots 1 to 3 need an
// agent for that hero. Instance type 0 rules out every slot.
bool CompassAIControl::SlotAvailable(u32 slot) const {
    const CompassHost& host = CompassGetHost();
    if (host.instanceType() == 0) return false;
    if (slot >= 1 && slot <= 3) return CompassGetHost().heroAgent(slot) != 0;
    if (slot == 0) return host.hasActiveHero() || (host.battleParty() && (host.partyHenchmen() || host.partyHeroes()));
    return false;
}

CompassButtonHit CompassAIControl::HitAt(float x, float y) const {
    CompassButtonHit hit{COMPASS_BUTTON_NONE, false, false};
    // Written as a negated test so that NaN is refused as well as zero, before the divisions
    // below.
    if (!(m_size[0] > 0) || !(m_size[1] > 0)) return hit;
    const float dx = x / m_size[0] - 0.5f, dy = y / m_size[1] - 0.5f;
    const float r2 = dx * dx + dy * dy;
    if (!(r2 > kRingInner && r2 < kRingOuter) || !(dy < 0)) return hit;
    // The cosine alone identifies the sector because only the upper half (dy < 0) gets this far.
    // At 256 x 256, point (128, 20) gives dx 0, dy -0.421875 and r2 about 0.178, so c is 0 and
    // button 1 is hit. The bounds are exclusive.
    const float c = dx / std::sqrt(r2);
    for (u32 b = 0; b < 4; ++b)
        if (c > kSectors[b] && c < kSectors[b + 1]) hit.button = b;
    if (c > kSectors[4] && c < kSectors[5] && AnyFlagSet()) hit.clear = true;
    if (hit.button < 4)
        hit.unavailable = !SlotAvailable(hit.button);
    else if (hit.clear)
        hit.unavailable = !AnyFlagSet();
    return hit;
}

// Wider than HitAt(): gaps between sectors and unavailable buttons count too, as does any point
// while a hover is held.
bool CompassAIControl::OnButtons(float x, float y) const {
    if (m_hovered != COMPASS_BUTTON_NONE || m_clearHovered) return true;
    if (!(m_size[0] > 0) || !(m_size[1] > 0)) return false;
    const float dx = x / m_size[0] - 0.5f, dy = y / m_size[1] - 0.5f;
    const float r2 = dx * dx + dy * dy;
    return r2 > kRingInner && r2 < kRingOuter && dy < 0;
}

void CompassAIControl::UpdateHover(float x, float y) {
    const CompassButtonHit hit = HitAt(x, y);
    if (hit.button < 4 && hit.unavailable) return;
    if (hit.clear && !AnyFlagSet()) return;
    // Content is cleared only when the hover changes, so moves within one button cost nothing.
    if (hit.button == m_hovered && hit.clear == m_clearHovered) return;
    m_hovered = hit.button;
    m_clearHovered = hit.clear;
    FrameClearContent(m_frame);
}

void CompassAIControl::ClearHover() {
    m_hovered = COMPASS_BUTTON_NONE;
    m_clearHovered = false;
    FrameClearContent(m_frame);
}

// The order of the tests sets the priority: unavailable, hovered, flag mode, flag set, plain.
// Button 2, hovered with its flag set, gives 12 + 2 = 14.
u32 CompassAIControl::Cell(u32 button) const {
    if (button >= 4) {
        if (!AnyFlagSet()) return 26;
        return m_clearHovered ? 25 : 24;
    }
    const bool mode = m_mode && *m_mode == button;
    const bool set = CompassIsFlagSet(button) != 0;
    if (!SlotAvailable(button)) return 20 + button;
    if (m_hovered == button) return (set || mode) ? 12 + button : 4 + button;
    if (mode) return 16 + button;
    if (set) return 8 + button;
    return button;
}

// The result indexes kTipTexts, so the two must stay in step. A set flag outranks the slot's own
// text.
u32 CompassAIControl::TipKind() const {
    if (m_clearHovered) return 0;
    if (m_hovered >= 4) return COMPASS_TIP_NONE;
    if (CompassIsFlagSet(m_hovered)) return 1;
    if (m_hovered == 0) return CompassGetHost().battleParty() ? 3 : 2;
    return 3 + m_hovered;
}

void CompassAIControl::AddModels() {
    if (m_ring) FrameAddModels(m_frame, 1, &m_ring, 4);
    // Positions are in 256ths of the width. At width 512, e is 2 and button 1 spans x 170 to 298;
    // cells are 64 wide but 32 apart, so neighbours overlap by half.
    const float e = m_size[0] / 256;
    for (u32 i = 0; i < 5; ++i) m_drawn[i] = Cell(i);
    if (m_images) {
        for (u32 i = 0; i < 4; ++i) {
            const float x0 = 53 * e + 32 * e * static_cast<float>(i);
            const FrameRect r{x0, -e, x0 + 64 * e, 63 * e};
            FrameAddImageListItem(m_frame, &r, m_images, m_drawn[i], 5, nullptr);
        }
        const FrameRect clear{165 * e, 14 * e, 229 * e, 78 * e};
        FrameAddImageListItem(m_frame, &clear, m_images, m_drawn[4], 2, nullptr);
    }
    // The tooltip.
    const u32 previous = m_tipKind;
    const u32 kind = TipKind();
    m_tipKind = kind;
    if (kind == COMPASS_TIP_NONE) {
        FrameClearTooltip(m_frame);
        return;
    }
    // An unchanged kind keeps its tooltip, even when the hover moves between two buttons whose
    // flags are both set.
    if (kind == previous && FrameHasTooltip(m_frame)) return;
    const CompassHost& ch = CompassGetHost();
    const char16_t* name = nullptr;
    if (kind >= 4 && kind <= 6) name = ch.agentName(ch.heroAgent(kind - 3));
    const char16_t* text = CompassGetFlagHost().tipText(kTipTexts[kind], name);
    if (!text) {
        FrameClearTooltip(m_frame);
        return;
    }
    const UiTipParam tip{text};
    FrameSetTooltip(m_frame, 0, UiTipProc, reinterpret_cast<uptr>(&tip), sizeof tip);
    ++m_tipSets;
    float origin[2], screen[2];
    ch.frameOrigin(m_frame, origin);
    ch.screenSize(screen);
    const float w = m_size[0], h = m_size[1];
    // The side depends on whether the frame's origin lies in the left quarter of the screen: on a
    // screen 1600 wide, an origin up to and including x 400 takes the first branch.
    if (screen[0] / 4 >= origin[0]) {
        const float offset[2] = {-w / 4, h / 10};
        FrameSetTooltipAnchor(m_frame, 5, 10, offset);
    } else {
        const float offset[2] = {w / 4, h / 10};
        FrameSetTooltipAnchor(m_frame, 3, 12, offset);
    }
}
