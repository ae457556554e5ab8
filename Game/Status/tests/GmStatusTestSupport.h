// The loading frame's and the indicator's tests: controls on the headless frame system with the
// recording device, and a host of fakes for the tracker, the clock, the session, the mission module,
// the map and the device settings.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/Status/GmStatusHost.h"
#include "Os/OsSock.h"
#include "Ui/tests/UiPanelsTestSupport.h"

// The state behind the fake host. Tests set the fields that the fakes answer from, and the fakes
// leave their counters and call lines here for the tests to check.
struct GmStatusWorld {
    u32 now = 100000;
    u32 signature = 0, percent = 0, state = 0, bytes = 0, rate = 0, outstanding = 0;
    u32 received = 0;
    bool pending = false;
    u32 newest = 0, mean = 0;
    u8 address[EXE_ADDR_BYTES] = {};
    u32 frameCount = 0;
    // Read and written through operator[], so a pair that no test has set reads as 0.
    std::map<std::pair<u32, u32>, u32> profiles;  // (profile, setting)
    std::map<u32, u32> settings;
    // When false, the fake capture reports failure and leaves the pixels untouched.
    bool captures = true;
    bool drawable = true;
    bool mapLoaded = true;
    float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6};
    u32 progressQueries = 0, byteQueries = 0, pendingQueries = 0;
    std::vector<std::string> calls;
    std::vector<float> viewAtRender;  // the view stack's top when the map drew
};
// Global because the host's lambdas capture nothing and need somewhere to find their state. The
// fixture replaces it whole before each test.
inline GmStatusWorld g_st;

// Starts from the default host, so any hook not replaced below keeps its default behaviour.
inline GmStatusHost GmStatusTestHost() {
    GmStatusHost h = GmStatusDefaultHost();
    h.nowMs = [] { return g_st.now; };
    h.cancelRequests = [] { g_st.calls.push_back("cancel"); };
    h.requestManifest = [] { g_st.calls.push_back("manifest"); };
    // The two flags become digits, so begin(true, true) is logged as "begin 1 1".
    h.trackBegin = [](bool s, bool b) {
        g_st.calls.push_back("begin " + std::to_string(s) + " " + std::to_string(b));
    };
    h.trackEnd = [] { g_st.calls.push_back("end"); };
    h.progress = [](u32* sig, u32* percent, u32* state, u32* bytes, u32* rate, u32* outstanding) {
        ++g_st.progressQueries;
        *sig = g_st.signature, *percent = g_st.percent, *state = g_st.state, *bytes = g_st.bytes;
        *rate = g_st.rate, *outstanding = g_st.outstanding;
    };
    h.bytesReceived = [] {
        ++g_st.byteQueries;
        return g_st.received;
    };
    h.pending = [] {
        ++g_st.pendingQueries;
        return g_st.pending;
    };
    h.timingSamples = [](u32* newest, u32* mean) { *newest = g_st.newest, *mean = g_st.mean; };
    h.serverAddress = [](u8* out) {
        for (u32 i = 0; i < EXE_ADDR_BYTES; ++i) out[i] = g_st.address[i];
    };
    // Any other counter or mode answers 0xDEAD, so a query with the wrong arguments shows up as an
    // odd number instead of a believable one.
    h.perfCounter = [](u32 counter, u32 mode) { return counter == 4 && mode == 3 ? g_st.frameCount : 0xDEADu; };
    h.profileSetting = [](u32 profile, u32 setting) { return g_st.profiles[{profile, setting}]; };
    h.setSetting = [](u32 profile, u32 setting, u32 value) { g_st.profiles[{profile, setting}] = value; };
    h.setting = [](u32 setting) { return g_st.settings[setting]; };
    h.flush = [] {
        g_st.calls.push_back("flush");
        return true;
    };
    h.capture = [](const u32 size[2], void* pixels) {
        // Logged before the failure check, so a refused capture still appears in the order of
        // calls.
        g_st.calls.push_back("capture " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
        if (!g_st.captures) return false;
        auto* p = static_cast<u32*>(pixels);
        // Numbers the pixels under an opaque alpha: pixel 5 is 0xFF000005. The buffer must hold
        // width times height 32-bit values.
        for (u32 i = 0; i < size[0] * size[1]; ++i) p[i] = 0xFF000000u | (i & 0xFFFFFFu);
        return true;
    };
    h.validateMaterial = [](HandleRecord*) { return g_st.drawable; };
    h.mapLoaded = [] { return g_st.mapLoaded; };
    h.mapCamera = [](float eye[3], float target[3]) {
        g_st.calls.push_back("camera");
        for (u32 i = 0; i < 3; ++i) eye[i] = g_st.eye[i], target[i] = g_st.target[i];
    };
    h.mapRender = [](const float*, const float*, const float* up) {
        const GrMatrixRecord& view = GrTransTop(GR_TRANS_VIEW);
        // Copies 12 floats during the call itself, because the view stack may have changed by the
        // time a test looks.
        g_st.viewAtRender.assign(view.m, view.m + 12);
        // The cast keeps the line short: an up vector with z = -1 gives "render -1" and not
        // "render -1.000000".
        g_st.calls.push_back("render " + std::to_string(static_cast<int>(up[2])));
    };
    h.overlaysHide = [] { g_st.calls.push_back("hide"); };
    h.overlaysShow = [] { g_st.calls.push_back("show"); };
    return h;
}

// The family is overwritten after the address is built, so a test can produce one that is not
// IPv4. The result goes into the bytes that the fake serverAddress hands out.
inline void GmStatusSetAddress(u32 ipHostOrder, u32 port, u16 family = 2) {
    ExeAddr a;
    ExeAddrMake(&a, ipHostOrder, port);
    a.family = family;
    ExeAddrWrite(&a, g_st.address);
}

// Level-2 log lines.
inline std::vector<std::string> g_stLog;
inline void GmStatusLogListener(int level, const char16_t* text) {
    // Lines of other levels are dropped, so Logged sees level 2 alone. Characters are narrowed one
    // by one, which suits ASCII text.
    if (level != 2) return;
    std::string s;
    for (const char16_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    g_stLog.push_back(s);
}

class GmStatusFixture : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The world is reset before the fake host goes in, so no answer or call line carries over
        // from an earlier test. m_host is a member because the host is installed by address.
        g_st = GmStatusWorld{};
        g_stLog.clear();
        m_host = GmStatusTestHost();
        GmStatusSetHostForTest(&m_host);
        LogAddListener(GmStatusLogListener);
    }
    void TearDown() override {
        // The frames are destroyed and stepped while the fakes are still installed, so what they
        // call on their way out reaches the fake host. The default host comes back after that.
        FrameDestroyChildren(parent);
        Step();
        LogRemoveListener(GmStatusLogListener);
        GmStatusSetHostForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // A frame-system message to the frame's procedures, as the system delivers it.
    static void Deliver(u32 frame, u32 code, uptr value = 0) {
        FrameDeliver(&FrameFromId(frame)->msg, code, value, 0);
    }
    // A control without text gives an empty string, so callers need no separate null check.
    static std::u16string TextOf(u32 frame) {
        Array<char16_t> text;
        FrameSendMsg(frame, CTL_TEXT_GET_TEXT, 0, reinterpret_cast<uptr>(&text));
        return text.Count() && text.Data() ? std::u16string(text.Data()) : std::u16string();
    }
    // Matches any part of a line, so tests depend on the telling words and not on the full
    // wording.
    bool Logged(const std::string& part) const {
        for (const std::string& line : g_stLog)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // Runs the clock on by `ms` in one step.
    void Advance(u32 ms) {
        Run(ms);
        // Makes the fixture's property set current again after the run, for the frame calls that
        // follow in the test.
        PropSetCurrent(m_set);
    }
    GmStatusHost m_host{};
};
