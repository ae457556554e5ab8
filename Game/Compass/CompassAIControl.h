// The flag buttons on the compass's rim: the party flag, one button per active hero and the
// clear-all button, with their states, hit test and tooltips.
#pragma once
#include "Base/rtl/Types.h"

struct HandleRecord;

inline constexpr u32 COMPASS_BUTTON_NONE = 4;
inline constexpr u32 COMPASS_TIP_NONE = 7;

// What lies under a point of the buttons' square.
struct CompassButtonHit {
    u32 button;        // 0..3, or 4
    bool clear;        // the clear-all button (only while a flag is set)
    bool unavailable;  // the button's slot is unavailable, or the clear button while no flag is set
};

struct CompassAIControl {
    CompassAIControl(u32 frame, HandleRecord* images);
    ~CompassAIControl();
    CompassAIControl(const CompassAIControl&) = delete;
    CompassAIControl& operator=(const CompassAIControl&) = delete;
    void Layout(float w, float h);
    // The ring into content layer 4, the buttons into 5, the clear button into 2, then the tooltip.
    void AddModels();
    CompassButtonHit HitAt(float x, float y) const;
    // On the ring's half with dy < 0, or on a hovered button.
    bool OnButtons(float x, float y) const;
    bool SlotAvailable(u32 slot) const;
    static bool AnyFlagSet();
    void UpdateHover(float x, float y);
    void ClearHover();
    // The image-list cell of button 0..3, or of the clear button for 4.
    u32 Cell(u32 button) const;
    // The tooltip kind for the present hover.
    u32 TipKind() const;

    u32 m_frame;
    HandleRecord* m_images;
    const u32* m_mode = nullptr;  // the compass's flag mode
    float m_size[2] = {0, 0};
    u32 m_hovered = COMPASS_BUTTON_NONE;
    bool m_clearHovered = false;
    u32 m_tipKind = COMPASS_TIP_NONE;
    u32 m_tipSets = 0;  // tooltips set, for the tests
    HandleRecord* m_ring = nullptr;
    // The cells drawn at the last paint: buttons 0..3, then the clear button.
    u32 m_drawn[5] = {0, 0, 0, 0, 0};
};
