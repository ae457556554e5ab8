// Controls on the headless window: texts decoded from a string file in memory, a font of 10 x 20
// cells, input through the window and the UI task's queue, and a parent that notes what its
// children tell it ("<child> <code> <argument>").
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/tests/FrDecodeTestSupport.h"
#include "Engine/Gr/GrBuild.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/ImeTestDouble.h"

// Key codes the tests press, by key position.
inline constexpr u32 KEY_CAPS = 5;
inline constexpr u32 KEY_ESCAPE = 9;
inline constexpr u32 KEY_BACKSPACE = 18;
inline constexpr u32 KEY_ENTER = 20;
inline constexpr u32 KEY_TAB = 22;
inline constexpr u32 KEY_END = 23;
inline constexpr u32 KEY_HOME = 24;
inline constexpr u32 KEY_PAGE_UP = 27;
inline constexpr u32 KEY_DOWN = 28;
inline constexpr u32 KEY_LEFT = 29;
inline constexpr u32 KEY_RIGHT = 30;
inline constexpr u32 KEY_UP = 31;
inline constexpr u32 KEY_A = 65;
inline constexpr u32 KEY_O = 79;

// What a control asked its skin to paint, with the colour of the material its own look built (0 when
// none).
struct CtlPartSeen {
    u32 part;
    u32 layer;
    FrameRect rect;
    u32 color;
};
inline std::vector<CtlPartSeen> g_ctlParts;

// For a skin's paint message: paints as the default does and notes the part; the frame system's own
// background request is noted only when asked.
inline u32 CtlTestNotePaint(const FrameMsg* msg, uptr value, uptr out, bool withBackground) {
    const auto* p = reinterpret_cast<const FramePaint*>(value);
    const u32 built = GrGetColorMaterialSeenForTest()->built;
    const u32 result = FrameDefaultProc(msg, value, out);
    const GrColorMaterialSeen* seen = GrGetColorMaterialSeenForTest();
    if (withBackground || p->word0 != CTL_PART_BACKGROUND)
        g_ctlParts.push_back({p->word0, p->layer, p->rect, seen->built != built ? seen->color : 0});
    return result;
}

inline u32 CtlTestParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        FrTestNote(std::to_string(n->frameId) + " " + std::to_string(n->code) + " " + std::to_string(n->arg));
    }
    return FrameDefaultProc(msg, value, out);
}

// Counts the repaints of content layer 6 of the frames it is pushed on.
inline u32 g_ctlTextRepaints = 0;
inline u32 CtlTestRepaintCountProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && (reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & 0x40))
        ++g_ctlTextRepaints;
    return FrameDefaultProc(msg, value, out);
}

class CtlFixture : public FrDecodeFixture {
protected:
    static constexpr i32 HEIGHT = 1024;
    static constexpr float LINE = 20;  // the cell font's line height

    void SetUp() override {
        FrDecodeFixture::SetUp();
        DefineCellFont();
        FrameDefineTextStyle(0, 0, 0, 0xFFFFFFFFu, nullptr);
        // String n is TextMake(n); string 5 shows its text argument.
        StartDecoding({u"_Apply", u"Cancel", u"four five", u"_ok", u"%str1%"});
        // The test body makes frames with the texts' set current, and frames may touch the device.
        m_set->notInteractive = 0;
        g_ctlTextRepaints = 0;
        parent = FrameCreate(0, 0, 0, CtlTestParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {1280, 1024};
        FrameSetRect(parent, pos, size);
        Step();
        FrTestLog().clear();
    }

    void TearDown() override {
        if (m_imeStarted) {
            ImeShutdown(window);
            ImePlatInstall(nullptr);
        }
        FrDecodeFixture::TearDown();
    }

    // The scripted input method (a classic Japanese one) on the window.
    void StartScriptedIme() {
        g_ime = {};
        m_imePlatform = ImeScriptPlatform();
        ImePlatInstall(&m_imePlatform);
        ImeStartup();
        ImeAttachWindow(window);
        ImeEnable(window);
        m_imeStarted = true;
    }

    // The task's run leaves another property set current: the texts' set comes back after it.
    void Step() {
        Run(16);
        PropSetCurrent(m_set);
    }

    // Language 1 has the same strings in a file that has not arrived yet; it becomes the language.
    MemFile& Language1() { return (*m_files)[MemFiles::NameOf(100)]; }
    void WaitForLanguage1() {
        const auto names = m_files->Names(1, 1);
        TextSetLanguageFiles(1, 1, names.data());
        Language1().data = File().data;
        Language1().arrived = false;
        TextSetLanguage(1);
    }

    u32 Make(FrameProc proc, uptr param, u32 style, float x, float y, float w, float h, u32 in = 0) {
        const u32 f = FrameCreate(in ? in : parent, style, 0, proc, param, nullptr);
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(f, pos, size);
        Step();
        return f;
    }

    // Mouse messages take client points with y downward; keys go into the UI task's queue.
    void Post(u32 message, float x, float y) {
        PlatInjectMessage(window, message, 0, PlatMakeParam(static_cast<i32>(x), HEIGHT - static_cast<i32>(y)));
        Step();
    }
    void Move(float x, float y) { Post(PLAT_WM_MOUSEMOVE, x, y); }
    void Down(float x, float y) { Post(PLAT_WM_LBUTTONDOWN, x, y); }
    void Up(float x, float y) { Post(PLAT_WM_LBUTTONUP, x, y); }
    void Click(float x, float y) {
        Down(x, y);
        Up(x, y);
    }
    void Press(u32 key, u32 modifiers = 0) {
        Queue(20, {key, 0, modifiers});
        Step();
    }
    void Release(u32 key, u32 modifiers = 0) {
        Queue(21, {key, 0, modifiers});
        Step();
    }
    // A key held down is not pressed again until released.
    void Tap(u32 key, u32 modifiers = 0) {
        Press(key, modifiers);
        Release(key, modifiers);
    }

    // The controls' notifications to the parent since the last call (not the frame system's).
    std::vector<std::string> Notes() {
        std::vector<std::string> out;
        for (const std::string& line : FrTestLog()) {
            const size_t space = line.find(' ');
            if (std::stoul(line.substr(space + 1)) > FRAME_NOTIFY_CLICKED) out.push_back(line);
        }
        FrTestLog().clear();
        return out;
    }
    static std::string Note(u32 frame, u32 code, u32 arg) {
        return std::to_string(frame) + " " + std::to_string(code) + " " + std::to_string(arg);
    }

    // The size the frame asks for in the offered space.
    static std::pair<float, float> SizeOf(u32 frame, float w = 1000, float h = 1000) {
        float out[2] = {-1, -1};
        const float offered[2] = {w, h};
        FrameCalcSize(out, frame, offered);
        return {out[0], out[1]};
    }

    // The texts and colours of the text models on layer 6.
    struct Seen {
        std::u16string text;
        u32 color;
        float x;
    };
    static std::vector<Seen> TextsOf(u32 frame) {
        std::vector<Seen> out;
        Array<HandleRecord*> models = LayerOf(frame, 6);
        for (HandleRecord* m : models)
            if (const GrTextModelSeen* s = GrFontGetModelForTest(m)) out.push_back({s->text, s->color, s->position[0]});
        return out;
    }

    u32 parent = 0;
    ImePlatform m_imePlatform = {};
    bool m_imeStarted = false;
};
