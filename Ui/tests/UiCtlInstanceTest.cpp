// Building-block objects on a frame: which handler each code reaches with which argument, the
// default procedure after every handler, and the object's life from code 9 to code 11.
#include <string>
#include <vector>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Os/tests/ExeTestReport.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Checks two templates that tie a C++ object to a frame, UiCtlInstance and CtlInstanceProc, mostly
// by calling them directly with hand-built messages. Recorder's handlers and BelowProc append
// lines to one shared log, so a comparison shows which ran, in what order and with which
// arguments. The object's pointer lives in an instance word owned by the test, filled by the
// create message and zeroed by the destroy message, so a test sends create first and destroy last.
// One test lets the frame system do this itself, and the last provokes failed checks in child
// processes.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Handler calls and what reached the procedure below, in order.
std::vector<std::string> g_instanceSeen;

void See(const std::string& line) {
    g_instanceSeen.push_back(line);
}

// Bottom of the handler stack: it logs code, value and out, and passes nothing on. A line from
// here proves that the template forwarded the message with both arguments unchanged.
u32 BelowProc(const FrameMsg* msg, uptr value, uptr out) {
    See("below " + std::to_string(msg->code) + " " + std::to_string(value) + " " + std::to_string(out));
    return 0;
}

u32 EmptyProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

class Recorder : public CUiCtl {
public:
    // The class handlers are static because their messages come with no object to call; one test
    // sends them with a null instance pointer.
    static void OnClassQuery(FrameClassQuery*) { See("class 4"); }
    static void OnRegistered() { See("class 5"); }
    static void OnUnregistered() { See("class 6"); }

    void H(const char* name, uptr a) { See(std::string(name) + " " + std::to_string(a)); }
    void OnRenderBegin(uptr a) override { H("OnRenderBegin", a); }
    void OnTimeStep(uptr a) override { H("OnTimeStep", a); }
    void OnPaintPart(uptr a) override { H("OnPaintPart", a); }
    void OnInput(uptr a) override { H("OnInput", a); }
    void OnCloseQuery(uptr a) override { H("OnCloseQuery", a); }
    void OnPaint(uptr a) override { H("OnPaint", a); }
    void OnCreate(uptr a) override { H("OnCreate", a); }
    // Handlers without an argument log 0, which keeps every line in the same shape and is why the
    // table's arg 0 rows expect a trailing 0.
    void OnDestroy() override { H("OnDestroy", 0); }
    void OnEnable(uptr a) override { H("OnEnable", a); }
    void OnInsets(uptr a) override { H("OnInsets", a); }
    void OnKeyDown(uptr a) override { H("OnKeyDown", a); }
    void OnKeyMapChanged() override { H("OnKeyMapChanged", 0); }
    void OnFontSetChanged(uptr a) override { H("OnFontSetChanged", a); }
    void OnMouseDown(uptr a) override { H("OnMouseDown", a); }
    void OnHover(uptr a) override { H("OnHover", a); }
    void OnMouseMove(uptr a) override { H("OnMouseMove", a); }
    void OnMouseUp(uptr a) override { H("OnMouseUp", a); }
    void OnInputEvent(uptr a) override { H("OnInputEvent", a); }
    void OnChildNotify(uptr a) override { H("OnChildNotify", a); }
    void OnNotify(uptr a, uptr b) override { See("OnNotify " + std::to_string(a) + " " + std::to_string(b)); }
    void OnRectChanged(uptr a) override { H("OnRectChanged", a); }
    void OnFrameDrawn(uptr a) override { H("OnFrameDrawn", a); }
    void OnRender(uptr a) override { H("OnRender", a); }
    void OnShow(uptr a) override { H("OnShow", a); }
    void OnLayout(uptr a) override { H("OnLayout", a); }
    void OnMeasure(uptr a) override { H("OnMeasure", a); }
    void OnTextDecoded(uptr a) override { H("OnTextDecoded", a); }
    void OnTimer(uptr a) override { H("OnTimer", a); }
};

// A second entry above the recording procedure; messages are handed to the object's procedure as
// the frame system hands them to entry 1, with an instance word of the test's own.
class UiCtlInstanceTest : public FrSystemTest {
protected:
    void SetUp() override {
        FrSystemTest::SetUp();
        // BelowProc goes in first and so lies beneath EmptyProc. Building the frame already sends
        // messages through it, hence the log is cleared last.
        frame = FrameCreate(0, 0, 0, BelowProc, 0, nullptr);
        FramePushHandler(frame, EmptyProc, 0);
        g_instanceSeen.clear();
    }
    // Each message is new but points at the same word, which is how the object made by one Send is
    // found by the next.
    FrameMsg Msg(u32 code) { return FrameMsg{frame, code, &word, 0, 0, 1}; }
    template <class P>
    u32 Send(P proc, u32 code, uptr value, uptr out) {
        const FrameMsg msg = Msg(code);
        return proc(&msg, value, out);
    }
    // Swapping empties the log as it is read, so each comparison covers just what happened since
    // the previous Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_instanceSeen);
        return out;
    }

    u32 frame = 0;
    // Instance slot for the directly sent messages: zero while there is no object, otherwise the
    // object's address.
    uptr word = 0;
};

using UiCtlInstanceDeathTest = UiCtlInstanceTest;

// The bases lie far enough apart that a swapped argument shows. Code 13 is sent with 1013 and
// 2013, and since its handler takes the second, the log must read "OnInsets 2013" and then "below
// 13 1013 2013".
constexpr uptr FIRST = 1000;
constexpr uptr SECOND = 2000;

TEST_F(UiCtlInstanceTest, EachCodeReachesItsHandlerThenTheProcedureBelow) {
    uptr createWord = 0;
    Send(UiCtlInstance<Recorder>, FRAME_MSG_CREATE, reinterpret_cast<uptr>(&createWord), 0);
    ASSERT_NE(word, 0u);
    const FrameMsg any = Msg(FRAME_MSG_PAINT);
    EXPECT_EQ(UiCtlInstanceGet(&any)->frameId, frame);
    // Drops the OnCreate line so that the first table row starts from an empty log.
    Take();
    // Codes 9 and 11 are never passed down by the frame system's default procedure (it hands them
    // to each entry itself), so they are checked apart below.
    const struct {
        u32 code;
        const char* handler;  // null: no handler
        int arg;              // 1 first, 2 second, 3 both
    } cases[] = {
        {54, "OnRenderBegin", 1}, {55, "OnTimeStep", 1},      {1, "OnPaintPart", 1},    {3, "OnInput", 1},
        {7, "OnCloseQuery", 2},   {8, "OnPaint", 1},          {12, "OnEnable", 1},      {13, "OnInsets", 2},
        {24, "OnKeyDown", 1},     {57, "OnKeyMapChanged", 0}, {58, "OnFontSetChanged", 1},
        {28, "OnMouseDown", 1},   {29, "OnHover", 1},         {36, "OnMouseMove", 1},   {38, "OnMouseUp", 1},
        {60, "OnInputEvent", 1},  {40, "OnChildNotify", 1},   {41, "OnNotify", 3},      {42, "OnRectChanged", 1},
        {61, "OnFrameDrawn", 1},  {43, "OnRender", 1},        {44, "OnShow", 1},        {45, "OnLayout", 1},
        {46, "OnMeasure", 1},     {48, "OnTextDecoded", 1},   {49, "OnTimer", 1},
        {62, nullptr, 0},         {63, nullptr, 0},           {2, nullptr, 0},          {10, nullptr, 0},
        {14, nullptr, 0},         {64, nullptr, 0},
    };
    for (const auto& c : cases) {
        const uptr value = FIRST + c.code, out = SECOND + c.code;
        Send(UiCtlInstance<Recorder>, c.code, value, out);
        std::vector<std::string> want;
        // A row without a handler expects the lower procedure's line alone, so an unhandled code
        // must still be passed down.
        if (c.handler) {
            std::string line = c.handler;
            if (c.arg == 1) line += " " + std::to_string(value);
            if (c.arg == 2) line += " " + std::to_string(out);
            if (c.arg == 3) line += " " + std::to_string(value) + " " + std::to_string(out);
            if (c.arg == 0) line += " 0";
            want.push_back(line);
        }
        want.push_back("below " + std::to_string(c.code) + " " + std::to_string(value) + " " + std::to_string(out));
        EXPECT_EQ(Take(), want) << "code " << c.code;
    }
    Send(UiCtlInstance<Recorder>, FRAME_MSG_DESTROY, 0, 0);
    EXPECT_EQ(Take(), std::vector<std::string>{"OnDestroy 0"});
    // The cleared word marks the object as gone. In the check that follows, not even the lower
    // procedure's line may appear.
    EXPECT_EQ(word, 0u);
    // After code 11 the procedure does nothing at all.
    for (u32 code : {1u, 8u, 41u, 64u}) Send(UiCtlInstance<Recorder>, code, FIRST, SECOND);
    EXPECT_TRUE(Take().empty());
}

TEST_F(UiCtlInstanceTest, CreateGivesTheObjectItsFrameAndTheCreationWord) {
    uptr createWord = 77;
    Send(UiCtlInstance<Recorder>, FRAME_MSG_CREATE, reinterpret_cast<uptr>(&createWord), 0);
    // The handler is given the address of the creation word, not its content, so the logged number
    // is the pointer and not 77.
    EXPECT_EQ(Take(), std::vector<std::string>{"OnCreate " + std::to_string(reinterpret_cast<uptr>(&createWord))});
    EXPECT_EQ(reinterpret_cast<CUiCtl*>(word)->frameId, frame);
    // The word belongs to the test and the frame system knows nothing of it, so the object has to
    // be released by hand.
    Send(UiCtlInstance<Recorder>, FRAME_MSG_DESTROY, 0, 0);
}

TEST_F(UiCtlInstanceTest, ClassCodesAreAnsweredWithoutAnObject) {
    FrameClassQuery query = {};
    // No frame and no instance pointer: the template has to answer these codes before it looks for
    // an object.
    const FrameMsg outside = {0, FRAME_MSG_CLASS_QUERY, nullptr, 0, 0, 0};
    UiCtlInstance<Recorder>(&outside, reinterpret_cast<uptr>(&query), 0);
    FrameMsg registered = outside;
    registered.code = FRAME_MSG_PROC_REGISTERED;
    UiCtlInstance<Recorder>(&registered, 0, 0);
    registered.code = FRAME_MSG_PROC_UNREGISTERED;
    UiCtlInstance<Recorder>(&registered, 0, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"class 4", "class 5", "class 6"}));
}

// A frame built on the template: the frame system's own code 9 and 11 bring and free the object.
TEST_F(UiCtlInstanceTest, AFrameOfTheTemplateCreatesAndFreesItsObject) {
    const u32 f = FrameCreate(0, 0, 0, UiCtlInstance<Recorder>, 5, nullptr);
    std::vector<std::string> seen = Take();
    ASSERT_FALSE(seen.empty());
    // Registration of the procedure must come first. The later lines are searched for, not
    // compared as a whole, because other messages may stand between them.
    EXPECT_EQ(seen[0], "class 5");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "class 4"), seen.end());
    // Only the start of the line is matched, since the argument is an address that the test can't
    // know.
    EXPECT_NE(std::find_if(seen.begin(), seen.end(), [](const std::string& l) { return l.rfind("OnCreate ", 0) == 0; }),
              seen.end());
    FrameDestroy(f);
    seen = Take();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "OnDestroy 0"), seen.end());
}

// Logs the size as it stands when the handler runs: 42 if the default procedure has already
// written it, 0 if it has not. This is the reverse of Recorder's order, where the handler precedes
// the procedure below.
struct Measured : CtlInstanceBase {
    void OnMeasure(FrameMeasure* m) { See("measure " + std::to_string(m->result[0])); }
};

u32 WriteSizeProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        See("default");
        reinterpret_cast<FrameMeasure*>(value)->result[0] = 42;
    }
    return 0;
}

TEST_F(UiCtlInstanceTest, ControlInstancesMeasureAfterTheDefault) {
    const u32 f = FrameCreate(0, 0, 0, WriteSizeProc, 0, nullptr);
    FramePushHandler(f, EmptyProc, 0);
    uptr instance = 0, createWord = 0;
    // The message is reused with a new code for each step, so all of them share the one instance
    // slot.
    FrameMsg msg = {f, FRAME_MSG_CREATE, &instance, 0, 0, 1};
    CtlInstanceProc<Measured>(&msg, reinterpret_cast<uptr>(&createWord), 0);
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(static_cast<Measured*>(CtlInstanceGetData(&msg))->frameId, f);
    float size[2] = {0, 0};
    // The result pointer leads to size, which starts at zero, so the 42 in the log can only come
    // from WriteSizeProc. std::to_string prints a float with six decimals, hence "42.000000".
    FrameMeasure m = {10, 10, size};
    msg.code = FRAME_MSG_MEASURE;
    CtlInstanceProc<Measured>(&msg, reinterpret_cast<uptr>(&m), 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"default", "measure 42.000000"}));
    msg.code = FRAME_MSG_DESTROY;
    CtlInstanceProc<Measured>(&msg, 0, 0);
    EXPECT_EQ(instance, 0u);
}

TEST_F(UiCtlInstanceDeathTest, MisuseIsAFailedCheckNamingTheTemplate) {
    // In this style the child process runs the test binary again from the start, so SetUp builds
    // the frame there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* where;
        // A plain function pointer accepts only lambdas without captures, so the frame is handed
        // in as a parameter.
        void (*run)(u32 frame);
    } cases[] = {
        {"UiCtlInstance(90)",
         [](u32 f) {
             // A nonzero slot stands for an object already in place; creating over it would lose
             // that object, so it must fail.
             uptr occupied = 1, w = 0;
             const FrameMsg m = {f, FRAME_MSG_CREATE, &occupied, 0, 0, 1};
             UiCtlInstance<Recorder>(&m, reinterpret_cast<uptr>(&w), 0);
         }},
        {"UiCtlInstance(109)",
         [](u32 f) {
             const FrameMsg m = {f, 8, nullptr, 0, 0, 1};
             UiCtlInstanceGet(&m);
         }},
        {"UiCtlInstance(111)",
         [](u32 f) {
             // Here the slot exists but is empty, while the case above has no slot at all. Each
             // has its own check, told apart by the number in the report.
             uptr empty = 0;
             const FrameMsg m = {f, 8, &empty, 0, 0, 1};
             UiCtlInstanceGet(&m);
         }},
        {"CtlInstance(137)",
         [](u32 f) {
             uptr occupied = 1, w = 0;
             const FrameMsg m = {f, FRAME_MSG_CREATE, &occupied, 0, 0, 1};
             CtlInstanceProc<Measured>(&m, reinterpret_cast<uptr>(&w), 0);
         }},
        {"CtlInstance(255)",
         [](u32 f) {
             // CtlInstanceProc treats an ordinary message with an empty slot as an error, whereas
             // UiCtlInstance quietly ignores the same code 64 once its object is gone.
             uptr empty = 0;
             const FrameMsg m = {f, 64, &empty, 0, 0, 1};
             CtlInstanceProc<Measured>(&m, 0, 0);
         }},
        {"CtlInstance(33)",
         [](u32 f) {
             const FrameMsg m = {f, 8, nullptr, 0, 0, 1};
             CtlInstanceGetData(&m);
         }},
        {"CtlInstance(34)",
         [](u32 f) {
             uptr empty = 0;
             const FrameMsg m = {f, 8, &empty, 0, 0, 1};
             CtlInstanceGetData(&m);
         }},
    };
    for (const auto& c : cases) {
        // The empty pattern accepts whatever the child writes to stderr; the exit code is checked
        // here and the wording in the report below.
        EXPECT_EXIT(c.run(frame), testing::ExitedWithCode(1), "") << c.where;
        // This runs in the parent, which shares no memory with the child, so the report has to
        // outlive the child. It is read before the next case can replace it.
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
