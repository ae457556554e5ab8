// What the effect monitor's icons share: the pop-in, the placement flags, the tooltip switch of flag
// preference 51 and the dispatch of the codes past the frame system's own.
#pragma once
#include "Engine/Gr/GrModel.h"
#include "Game/Skill/GmEffect.h"
#include "Ui/Controls/UiCtl.h"

class GmEffectIconBase : public CUiCtl {
public:
    void OnChildNotify(uptr value) override;
    // Codes from 64 up: the common ones, then the icon's own; false when neither knows the code. A UI
    // message may end with the icon destroyed (its monitor hears 7 from it).
    bool OnCode(u32 code, uptr value, uptr out, u32* answer);

    u32 agent = 0;
    u32 placement = 0;

protected:
    ~GmEffectIconBase() = default;
    virtual u32 ImageChild() const = 0;
    virtual u32 FloaterChild() const = 0;
    // The tooltip as the icon's state and flag preference 51 want it.
    virtual void SetTip() = 0;
    virtual bool OnOwnCode(u32 code, uptr value, uptr out, u32* answer) = 0;
    // The model and rectangle of the image for the floater: a skill image's by default.
    virtual bool PopModel(HGrModel* model, float rect[4]);
    bool TipsOff() const;
    void PopIn();
    void ApplyAnchor();
};

// The procedure of an icon class: the frame system's codes through UiCtlInstance, the others to the
// object.
template <class T>
u32 GmEffectIconDispatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<T>(msg, value, out);
    if (!msg->instance || !*msg->instance) return FrameDefaultProc(msg, value, out);
    auto* o = static_cast<T*>(reinterpret_cast<CUiCtl*>(*msg->instance));
    u32 answer = 0;
    if (o->OnCode(msg->code, value, out, &answer)) return answer;
    return msg->code >= 0x10000000u ? 0 : FrameDefaultProc(msg, value, out);
}

// A shown level less 100 from 100 on.
u32 GmEffectShownLevel(u32 levelKey);
// The pop-in model of an image-list cell control.
bool GmEffectCellModel(u32 image, HGrModel* model, float rect[4]);
