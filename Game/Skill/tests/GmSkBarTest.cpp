// The skill bar on the headless frame system over a world of the test's own: grid and orientation,
// the recharge pair, placing skills, clicks, drags, tooltips and the use of a slot.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstKey.h"

namespace {

constexpr float BAR_INF = std::numeric_limits<float>::infinity();
// BAR_ME is the player's own agent and BAR_HERO the only one the world calls a hero. BAR_OTHER is
// neither, for the cases that must be refused.
constexpr u32 BAR_ME = 50, BAR_HERO = 60, BAR_OTHER = 70;

// One call the bar made into the world, as a name and its arguments, so a test can compare whole
// sequences including their order.
struct BarCall {
    std::string what;
    std::vector<u32> args;
    bool operator==(const BarCall&) const = default;
};

struct BarWorld {
    std::map<u32, ConstSkill> skills;
    // Agent to its eight slots, each a pair of skill and copy number; {0, 0} is an empty slot.
    // Reading an agent that isn't there creates an empty bar for it.
    std::map<u32, std::array<std::pair<u32, u32>, 8>> bars;
    // Skill to the number of copies owned. A skill without an entry counts as 0 copies.
    std::map<u32, u32> known;
    // An instance of 0 is the town and 1 is combat. The active field holds the slot plus one, so
    // that 0 can mean no slot: 4 makes slot 3 the active one.
    u32 instance = 0, map = 0, rechargeMs = 0, active = 0, flag52 = 0, selected = 0, hovered = 0;
    bool callHeld = false;
    i32 attributeRank = 0;
    u32 divisor = 10, tierFlags = 0, tierRank = 7;
    std::vector<u32> views, valid;
    std::vector<BarCall> calls;
    std::vector<std::vector<TextWord>> texts;
};
// Global because the functions in BAR_WORLD capture nothing and must find their data here.
BarWorld g_bar;

bool BarHas(const std::vector<u32>& v, u32 x) {
    for (u32 y : v)
        if (y == x) return true;
    return false;
}

// The entries are matched to the fields of GmSkWorld by position alone. Several neighbours have
// the same signature, so two that change places would still compile and only give wrong answers.
const GmSkWorld BAR_WORLD = {
    [](u32 id) -> const ConstSkill* {
        // The pointer leads into the map's own node. Adding further skills leaves it valid, but
        // assigning a whole new g_bar ends it.
        auto it = g_bar.skills.find(id);
        return it == g_bar.skills.end() ? nullptr : &it->second;
    },
    [] { return BAR_ME; },
    [] { return g_bar.instance; },
    [] { return g_bar.map; },
    [](u32) -> const ConstMission* { return nullptr; },
    [](u32 a) { return a == BAR_HERO; },
    [](u32) { return 1u; },
    [](u32 a, u32 s, u32* skill, u32* copy) {
        *skill = g_bar.bars[a][s].first;
        *copy = g_bar.bars[a][s].second;
    },
    [](u32, u32) { return 0u; },
    [](u32, u32) { return 0u; },
    [](u32, u32) { return 0u; },
    [](u32, u32 s) { return g_bar.active == s + 1 ? 1u : 0u; },
    [](u32, u32) { return g_bar.rechargeMs; },
    [](u32 s) { return g_bar.known.count(s) ? g_bar.known[s] : 0u; },
    [](u32 s) { return s != 999; },
    [](u32 id) { return id == 52 ? static_cast<i32>(g_bar.flag52) : 0; },
    [](u32) { return 0u; },
    [](u32 action) { return action == 148 && g_bar.callHeld; },
    [] { return g_bar.selected; },
    [] { return g_bar.hovered; },
    [] { return 77u; },
    [](u32 a) { g_bar.calls.push_back({"select", {a}}); },
    [](u32 a) { return BarHas(g_bar.views, a); },
    [](u32, u32 a) { return BarHas(g_bar.valid, a); },
    [](u32 a, u32 s, u32 skill, u32 copy) {
        // Setting a slot is carried out as well as recorded, so that code placing a skill sees its
        // own earlier changes. Swap, toggle and use are only recorded and leave the bars as they
        // were.
        g_bar.calls.push_back({"set", {a, s, skill, copy}});
        g_bar.bars[a][s] = {skill, copy};
    },
    [](u32 a, u32 x, u32 y) { g_bar.calls.push_back({"swap", {a, x, y}}); },
    [](u32 a, u32 s) { g_bar.calls.push_back({"toggle", {a, s}}); },
    [](u32 a, u32 s, u32 t) { g_bar.calls.push_back({"heroUse", {a, s, t}}); },
    [](u32 a, u32 s) { g_bar.calls.push_back({"heroCancel", {a, s}}); },
    [](u32 k, u32 id) { g_bar.calls.push_back({"call", {k, id}}); },
    [](u32 a, u32 s, u32 t, u32 x) { g_bar.calls.push_back({"use", {a, s, t, x}}); },
    [](u32 channel, const TextWord* text) {
        std::vector<TextWord> words;
        // Copies the words up to the ending 0 and leaves that 0 out; a test that builds an
        // expected text must stop at the same point.
        for (const TextWord* t = text; *t; ++t) words.push_back(*t);
        g_bar.texts.push_back(words);
        g_bar.calls.push_back({"post", {channel}});
    },
    [](u32 a, u32, i32* rank) {
        // Only the player has an attribute record. False leaves the rank unwritten, which is the
        // case of an agent whose record has not arrived.
        if (a != BAR_ME) return false;
        *rank = g_bar.attributeRank;
        return true;
    },
    [](u32* cursor) { return *cursor < 3 ? (*cursor)++ + 4 : 0xFFFFFFFFu; },  // titles 4, 5, 6
    [](u32 title, u32 words[8]) {
        for (u32 i = 0; i < 8; ++i) words[i] = 0;
        words[2] = 70 + title;
        words[6] = g_bar.divisor;
        return true;
    },
    [](u32, u32 words[2]) {
        words[0] = g_bar.tierFlags;
        words[1] = g_bar.tierRank;
        return true;
    },
};

// Fields not named here are zero. The default recharge of 10 is in seconds, as the recharge pair
// test shows: 1500 ms against a record of 20 gives 1.5 of 20.
ConstSkill BarRec(u32 id, u32 flags, u32 recharge = 10, u32 target = 0) {
    ConstSkill s{};
    s.skillId = id;
    s.flags = flags;
    s.recharge = recharge;
    s.targetType = static_cast<u8>(target);
    s.counterpartSkill = 3410;
    s.nameTextId = 1000 + id;
    return s;
}

// Messages the skill images got: frame, code and first value word.
struct BarImageMsg {
    u32 frame;
    u32 code;
    uptr value;
};
std::vector<BarImageMsg> g_barImage;
GmCtlSkTimes g_barRecharge;
// Notes the messages in the user range and still hands each one to the default handling. The
// recharge times are copied at once, because the noted value is only the sender's pointer and may
// be stale by the time a test looks. A null value leaves the last times as they were.
u32 BarNoteImageProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code >= FRAME_MSG_USER && msg->code < 0x1000) {
        g_barImage.push_back({msg->frameId, msg->code, value});
        if (msg->code == CTL_SKIMAGE_SET_RECHARGE && value) g_barRecharge = *reinterpret_cast<const GmCtlSkTimes*>(value);
    }
    return FrameDefaultProc(msg, value, out);
}
// Answers the hero key query and notes the deck-builder toggles.
u32 g_barHeroKey = 0;
std::vector<uptr> g_barToggles;
// A query sent without a place for the answer is passed over. The default handler sees both
// messages as well.
u32 BarListenerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GM_UI_HERO_KEY_QUERY && out) *reinterpret_cast<u32*>(out) = g_barHeroKey;
    if (msg->code == GM_UI_DECK_TOGGLE) g_barToggles.push_back(value);
    return FrameDefaultProc(msg, value, out);
}

class GmSkBarTest : public CtlFixture {
protected:
    // The world has to be in place before a test makes a bar, since the bar reads skills and slots
    // through it. The listener is subscribed here too, so that the first click of a test can
    // already reach it.
    void SetUp() override {
        CtlFixture::SetUp();
        g_bar = {};
        g_barImage.clear();
        g_barToggles.clear();
        g_barHeroKey = 0;
        GmSkSetWorldForTest(&BAR_WORLD);
        for (u32 id : {10u, 11u, 12u, 13u, 411u, 3068u}) g_bar.skills[id] = BarRec(id, 0);
        m_listener = FrameCreate(parent, 0, 0, BarListenerProc, 0, nullptr);
        FrameSubscribe(m_listener, GM_UI_HERO_KEY_QUERY);
        FrameSubscribe(m_listener, GM_UI_DECK_TOGGLE);
    }
    // Frames are destroyed and stepped once while the test world is still set, so whatever they
    // ask on their way out finds it. Only then is the world taken away and the base fixture
    // closed.
    void TearDown() override {
        for (u32 f : m_bars) FrameDestroy(f);
        FrameDestroy(m_listener);
        Step();
        GmSkSetWorldForTest(nullptr);
        CtlFixture::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
    }
    // The 400 x 50 bar gives eight cells of 50. The noting handlers are pushed after the agent is
    // set, so the messages of that first fill are not in g_barImage; what the step after it sends
    // is, and a test that counts messages clears the list first.
    u32 Bar(u32 style, u32 agent) {
        const u32 f = Make(GmSkBarProc, 0, style, 0, 0, 400, 50);
        m_bars.push_back(f);
        FrameSendMsg(f, GM_SKBAR_SET_AGENT, agent, 0);
        for (u32 i = 0; i < 8; ++i) FramePushHandler(Image(f, i), BarNoteImageProc, 0);
        Step();
        return f;
    }
    static u32 Slot(u32 bar, u32 i) { return FrameGetChild(bar, i); }
    static u32 Image(u32 bar, u32 i) { return FrameGetChild(Slot(bar, i), GM_SKBAR_IMAGE_CHILD); }
    static u32 Deliver(u32 f, u32 code, const void* value) {
        return FrameDeliver(&FrameFromId(f)->msg, code, reinterpret_cast<uptr>(value), 0);
    }
    static void MouseDown(u32 slot) {
        const FrameMouseMsg m = {0, 0, 5, 5, 0, 0, 0};
        Deliver(slot, FRAME_MSG_MOUSE_DOWN, &m);
    }
    // The message carries the address of accept, into which the slot writes its answer: 3 for a
    // drag it takes, while 0 stays for one it refuses.
    static i32 DragOver(u32 slot, const GmSkDrag& d) {
        i32 accept = 0;
        const FrameDragMsg m = {5, 5, GM_SKBAR_DRAG_KIND, &d, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        Deliver(slot, FRAME_MSG_DRAG_OVER, &m);
        return accept;
    }
    // Hands over the address of an accept already at 3, the answer that DragOver gets for a drag
    // the slot takes.
    static void Drop(u32 slot, const GmSkDrag& d) {
        i32 accept = 3;
        const FrameDragMsg m = {5, 5, GM_SKBAR_DRAG_KIND, &d, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        Deliver(slot, FRAME_MSG_DROP, &m);
    }
    u32 m_listener = 0;
    std::vector<u32> m_bars;
};

// ---- Grid, orientation, recharge ----

TEST(GmSkBarGridTest, GridFollowsTheShape) {
    struct Case {
        float w, h;
        u32 style, columns, rows;
        float cell;
    } cases[] = {
        {400, 50, 0, 8, 1, 50}, {100, 200, 0, 2, 4, 50}, {400, 100, 0x4000, 8, 1, 50},
        {100, 200, 0x4000, 8, 1, 12.5f}, {400, 0, 0, 8, 1, 0}, {200, 200, 0, 2, 4, 50},
    };
    for (const Case& c : cases) {
        // This local g_bar is the grid and hides the global world inside the loop.
        const GmSkBarGrid g_bar = GmSkBarLayoutGrid(c.w, c.h, c.style);
        EXPECT_EQ(g_bar.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(g_bar.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g_bar.cell, c.cell) << c.w << "x" << c.h;
    }
}

TEST(GmSkBarGridTest, OrientationByShapeAndPlaceInTheParent) {
    struct Case {
        // The fields are x, y, width, height and then the parent's width and height. The centre
        // decides: a tall bar at 475 has it at 475 + 25 = 500, exactly half of 1000, and a tie
        // goes to the lower side, orientation 1. For a wide bar 375 + 25 = 400 of 800 is the same
        // tie and gives 0.
        FrameRectMsg r;
        i32 orientation;
    } cases[] = {
        {{100, 100, 50, 400, 1000, 800}, 1},  // tall, centre left of the middle
        {{475, 100, 50, 400, 1000, 800}, 1},  // tall, centre on the middle
        {{600, 100, 50, 400, 1000, 800}, 2},
        {{300, 0, 400, 50, 1000, 800}, 0},    // wide, low
        {{300, 375, 400, 50, 1000, 800}, 0},  // wide, centre on the middle
        {{300, 700, 400, 50, 1000, 800}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(GmSkBarOrientation(&c.r), c.orientation) << c.r.x << "," << c.r.y;
    // Orientation 2 mirrors horizontally and extends 7, 16, 11, 16.
    const GmSkBarBackgroundDesc* d = GmSkBarBackground(2);
    EXPECT_EQ(d->mirror, 1u);
    EXPECT_FLOAT_EQ(d->margins[0], 7);
    EXPECT_FLOAT_EQ(d->margins[1], 16);
    EXPECT_FLOAT_EQ(d->margins[2], 11);
    EXPECT_FLOAT_EQ(d->margins[3], 16);
    // The index is four times the background set plus the orientation, so 4 is the first
    // orientation of the second set and 1 is the second orientation of the first.
    EXPECT_EQ(GmSkBarBackground(1 * 4 + 0)->art, 0x010231AEu);
    EXPECT_EQ(GmSkBarBackground(0 * 4 + 1)->art, 0x010231ADu);
}

// The total is the record's recharge, except where that would be less than what remains: 2500 ms
// against 2 seconds raises the total to 2.5. 0x7FFFFFFF means endless, as a remaining time and as
// a record. An endless remaining time makes both values infinite, while an endless record with
// 1500 ms left takes 1.5 for the total.
TEST(GmSkBarGridTest, RechargePair) {
    const ConstSkill two = BarRec(1, 0, 2), twenty = BarRec(1, 0, 20), endless = BarRec(1, 0, 0x7FFFFFFF);
    struct Case {
        u32 ms;
        const ConstSkill* rec;
        float remaining, total;
    } cases[] = {
        {0x7FFFFFFF, &two, BAR_INF, BAR_INF}, {2500, &two, 2.5f, 2.5f}, {1500, &twenty, 1.5f, 20},
        {0, &twenty, 0, 0},           {1500, &endless, 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        const GmCtlSkTimes t = GmSkBarRechargeTimes(c.ms, c.rec);
        EXPECT_FLOAT_EQ(t.remaining, c.remaining) << c.ms;
        EXPECT_FLOAT_EQ(t.total, c.total) << c.ms;
    }
}

TEST_F(GmSkBarTest, BarPlacesItsSlotsAndTellsThemItsOrientation) {
    const u32 bar = Bar(0x3800, BAR_ME);
    float pos[2], size[2], parent[2];
    u32 flags;
    FrameGetGeometry(Slot(bar, 3), pos, size, parent, &flags);
    // Slot 3 of a single row starts at 3 * 50 = 150.
    EXPECT_FLOAT_EQ(pos[0], 150);
    EXPECT_FLOAT_EQ(size[0], 50);
    EXPECT_FLOAT_EQ(size[1], 50);
    // The bar starts at orientation 0: slots hear of a place only when it changes.
    EXPECT_EQ(GmSkBarSlotStateOf(Slot(bar, 5)).orientation, 4);
    EXPECT_EQ(GmSkBarSlotStateOf(Slot(bar, 5)).unlocked, 2);
    // The same wide shape moved to the upper half turns orientation 0 into 3, a change that must
    // reach all eight slots.
    const float high[2] = {0, 900}, wide[2] = {400, 50};
    FrameSetRect(bar, high, wide);
    Step();
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(GmSkBarSlotStateOf(Slot(bar, i)).orientation, 3) << i;
    EXPECT_EQ(GmSkBarSlotStateOf(Slot(bar, 0)).unlocked, 1);  // made outside combat
    const float left[2] = {0, 100}, tall[2] = {100, 200};
    FrameSetRect(bar, left, tall);
    Step();
    EXPECT_EQ(GmSkBarSlotStateOf(Slot(bar, 7)).orientation, 1);
    FrameGetGeometry(Slot(bar, 2), pos, size, parent, &flags);
    EXPECT_FLOAT_EQ(pos[0], 0);  // 2 x 4: slot 2 starts the second row
    // The y axis runs upwards: in a height of 200 the first row lies at 150 and the second at 100.
    EXPECT_FLOAT_EQ(pos[1], 100);
}

// ---- Background and cover ----

// One drawn quad of a frame's content: its corners and the art's coordinates at them.
struct BarQuad {
    float left, bottom, right, top;
    float uLeft, uRight, vBottom, vTop;
    size_t indices;
};
// Collects the models of each layer in drawing order. A model that isn't a single quad keeps only
// its index count, with all corners at 0, which is enough to recognise a nine-slice. The array is
// made anew for each layer because the call appends to it.
std::vector<BarQuad> BarQuads(u32 frame) {
    std::vector<BarQuad> out;
    for (u32 layer = 0; layer < FRAME_LAYER_COUNT; ++layer) {
        Array<HandleRecord*> models;
        FrContentAppendLayer(FrameFromId(frame), layer, &models);
        for (u32 i = 0; i < models.Count(); ++i) {
            const GrLeastModelView m = GrLeastGetModel(models[i]);
            if (m.vertices.size() != 4 * 5) {
                out.push_back({0, 0, 0, 0, 0, 0, 0, 0, m.indices.size()});
                continue;
            }
            // Vertices (left, bottom), (right, bottom), (left, top), (right, top): x, y, z, u, v.
            const auto v = [&m](u32 vertex, u32 field) { return m.vertices[vertex * 5 + field]; };
            // Vertex 0 is the bottom left corner and vertex 3 the top right, so these two hold all
            // four edges and their art coordinates.
            out.push_back({v(0, 0), v(0, 1), v(3, 0), v(3, 1), v(0, 3), v(3, 3), v(0, 4), v(3, 4), m.indices.size()});
        }
    }
    return out;
}

TEST_F(GmSkBarTest, MirroredBackgroundsRunTheArtBackwards) {
    // The art coordinates stop 0.5 / 64 = 0.0078125 short of the edge, so the outer edges lie at
    // 0.0078125 and 0.9921875 and not at 0 and 1.
    const float half = 0.5f / 64;
    struct Case {
        float x, y, w, h;
        u32 mirror;
        // The bar's rectangle in its own coordinates, pushed out by the margins of its
        // orientation. With 7, 16, 11, 16 a bar of 100 x 200 reaches from -7 to 100 + 11 = 111
        // across and from -16 to 200 + 16 = 216 upwards.
        FrameRect grown;
    } cases[] = {
        {1100, 100, 100, 200, 1, {-7, -16, 111, 216}},   // tall, right half: orientation 2
        {200, 900, 400, 50, 2, {-16, -7, 416, 61}},      // wide, upper half: orientation 3
    };
    for (const Case& c : cases) {
        const u32 bar = Bar(0x2000, BAR_ME);
        const float pos[2] = {c.x, c.y}, size[2] = {c.w, c.h};
        FrameSetRect(bar, pos, size);
        Step();
        const std::vector<BarQuad> quads = BarQuads(bar);
        // A mirrored background is drawn as nine separate quads, where an unmirrored one is a
        // single model of 9 * 6 = 54 indices, as checked at the end.
        ASSERT_EQ(quads.size(), 9u) << c.mirror;
        // Each grown edge shows the art's opposite edge along the mirrored axis only.
        u32 corners = 0;
        for (const BarQuad& q : quads) {
            EXPECT_EQ(q.indices, 6u);
            EXPECT_EQ(q.uLeft > q.uRight, c.mirror == 1);
            EXPECT_EQ(q.vTop > q.vBottom, c.mirror == 2);
            if (q.left == c.grown.left) { EXPECT_FLOAT_EQ(q.uLeft, c.mirror == 1 ? 1 - half : half); }
            if (q.right == c.grown.right) { EXPECT_FLOAT_EQ(q.uRight, c.mirror == 1 ? half : 1 - half); }
            if (q.top == c.grown.top) { EXPECT_FLOAT_EQ(q.vTop, c.mirror == 2 ? 1 - half : half); }
            if (q.bottom == c.grown.bottom) { EXPECT_FLOAT_EQ(q.vBottom, c.mirror == 2 ? half : 1 - half); }
            // Counts the pieces that touch two outer edges at once. Exactly four of them show that
            // the edge checks above really applied and weren't skipped for want of a match.
            if ((q.left == c.grown.left || q.right == c.grown.right) && (q.top == c.grown.top || q.bottom == c.grown.bottom))
                ++corners;
        }
        EXPECT_EQ(corners, 4u) << "the pieces cover the grown rectangle";
    }
    // An unmirrored record stays one nine-slice over the grown rectangle.
    const u32 low = Bar(0x2000, BAR_ME);
    Step();
    const std::vector<BarQuad> one = BarQuads(low);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].indices, 54u);
}

TEST_F(GmSkBarTest, ADimmedSlotIsCoveredByOneDarkQuad) {
    g_bar.bars[BAR_ME][0] = {10, 0};
    const u32 bar = Bar(0x4500 | 0x800, BAR_ME);
    // The message names the agent in its value, here the bar's own, and that dims the slot.
    // Sending 0 below removes the cover frame altogether instead of hiding it.
    FrameBroadcast(GM_UI_DECK_AGENT, BAR_ME, 0);
    Step();
    const u32 cover = FrameGetChild(Slot(bar, 0), GM_SKBAR_COVER_CHILD);
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(GmSkBarSlotStateOf(Slot(bar, 0)).dimmed, 1u);
    const std::vector<BarQuad> quads = BarQuads(cover);
    ASSERT_EQ(quads.size(), 1u);
    // Two triangles over the whole 50 x 50 slot, not an outline.
    EXPECT_EQ(quads[0].indices, 6u);
    EXPECT_FLOAT_EQ(quads[0].left, 0);
    EXPECT_FLOAT_EQ(quads[0].bottom, 0);
    EXPECT_FLOAT_EQ(quads[0].right, 50);
    EXPECT_FLOAT_EQ(quads[0].top, 50);
    FrameBroadcast(GM_UI_DECK_AGENT, 0, 0);
    EXPECT_EQ(FrameGetChild(Slot(bar, 0), GM_SKBAR_COVER_CHILD), 0u);
}

// ---- Placing ----

TEST_F(GmSkBarTest, OneOwnedCopyMovesTwoOwnedCopiesAdd) {
    g_bar.known[10] = 1;
    g_bar.bars[BAR_ME][2] = {10, 0};
    GmSkBarPlaceSkill(BAR_ME, 5, 10);
    EXPECT_EQ(g_bar.bars[BAR_ME][2], std::make_pair(0u, 0u));
    EXPECT_EQ(g_bar.bars[BAR_ME][5], std::make_pair(10u, 0u));

    // Keeps the skill records, the first member, and sets everything else back to its defaults.
    g_bar = BarWorld{g_bar.skills};
    g_bar.skills[11].flags = 0x10;
    g_bar.known[11] = 2;
    g_bar.bars[BAR_ME][2] = {11, 0};
    GmSkBarPlaceSkill(BAR_ME, 5, 11);
    EXPECT_EQ(g_bar.bars[BAR_ME][2], std::make_pair(11u, 0u));
    EXPECT_EQ(g_bar.bars[BAR_ME][5], std::make_pair(11u, 1u));
}

// Only one skill with flag 0x4 may be on the bar, and the older one leaves without a message. Of
// those with flag 0x80000 three may be there: the fourth drives out the one in slot 3, which a
// search from slot 7 downwards finds after those in 7 and 6, and a text is posted.
TEST_F(GmSkBarTest, SecondEliteEvictsFirstFourthLimitedEvictsThirdFoundAndPosts) {
    g_bar.skills[10].flags = 0x4;
    g_bar.skills[11].flags = 0x4;
    g_bar.known[11] = 1;
    g_bar.bars[BAR_ME][1] = {10, 0};
    GmSkBarPlaceSkill(BAR_ME, 4, 11);
    EXPECT_EQ(g_bar.bars[BAR_ME][1].first, 0u);
    EXPECT_EQ(g_bar.bars[BAR_ME][4], std::make_pair(11u, 0u));
    EXPECT_TRUE(g_bar.texts.empty());

    g_bar = BarWorld{g_bar.skills};
    for (u32 id : {20u, 21u, 22u, 23u}) g_bar.skills[id] = BarRec(id, 0x80000);
    g_bar.known[23] = 1;
    g_bar.bars[BAR_ME][7] = {20, 0};
    g_bar.bars[BAR_ME][6] = {21, 0};
    g_bar.bars[BAR_ME][3] = {22, 0};
    GmSkBarPlaceSkill(BAR_ME, 0, 23);
    EXPECT_EQ(g_bar.bars[BAR_ME][3].first, 0u);
    EXPECT_EQ(g_bar.bars[BAR_ME][7].first, 20u);
    EXPECT_EQ(g_bar.bars[BAR_ME][6].first, 21u);
    EXPECT_EQ(g_bar.bars[BAR_ME][0], std::make_pair(23u, 0u));
    ASSERT_EQ(g_bar.texts.size(), 1u);
    std::vector<TextWord> expected;
    // The expected words are gathered up to the ending 0, just as the world's post function
    // gathers them, so the two lists can be compared directly.
    for (const TextWord* t = TextMakeArgs(72196, TEXT_ARG_CODED1, TextMake(1022), TEXT_ARG_END); *t; ++t) expected.push_back(*t);
    EXPECT_EQ(g_bar.texts[0], expected);
    // The post goes to channel 10 and is the second call, so exactly one call comes before it.
    EXPECT_EQ(g_bar.calls[1], (BarCall{"post", {10}}));
}

// Only 411 is marked as owned, so the count must be asked for the successor and not for 3068. The
// refused cases make no call at all, so no slot is emptied on the way to a refusal.
TEST_F(GmSkBarTest, RetiredSkillLandsAsItsSuccessorAndUnknownSkillsAreRefused) {
    g_bar.known[411] = 1;
    GmSkBarPlaceSkill(BAR_ME, 3, 3068);
    EXPECT_EQ(g_bar.bars[BAR_ME][3], std::make_pair(411u, 0u));
    g_bar.calls.clear();
    GmSkBarPlaceSkill(BAR_ME, 4, 12);  // not owned
    GmSkBarPlaceSkill(BAR_ME, 4, 5000);  // names no skill
    GmSkBarPlaceSkill(BAR_OTHER, 4, 10);  // nobody's bar of ours
    // 999 now has a record, and the world still denies it as unlocked, so having a record is not
    // enough for a hero's bar.
    g_bar.skills[999] = BarRec(999, 0);
    GmSkBarPlaceSkill(BAR_HERO, 4, 999);  // no longer unlocked
    EXPECT_TRUE(g_bar.calls.empty());
    // The player was refused skill 12 above for want of a copy; a hero's bar takes it, so the
    // count of owned copies doesn't bind heroes.
    GmSkBarPlaceSkill(BAR_HERO, 4, 12);
    EXPECT_EQ(g_bar.bars[BAR_HERO][4], std::make_pair(12u, 0u));
}

// A drag names the skill, the agent and the slot it came from. Slots run from 0 to 7, so 8 marks a
// skill that comes from a list. In combat only a drag between two different slots of the same bar
// is taken; outside it the list drag is taken too.
TEST_F(GmSkBarTest, CombatRefusesListDragsButSwapsSlots) {
    g_bar.instance = 1;
    g_bar.bars[BAR_ME][1] = {10, 0};
    g_bar.bars[BAR_ME][2] = {11, 0};
    const u32 bar = Bar(0x3000, BAR_ME);
    EXPECT_EQ(DragOver(Slot(bar, 4), {12, BAR_ME, 8}), 0);
    EXPECT_EQ(DragOver(Slot(bar, 4), {12, BAR_OTHER, 1}), 0);
    EXPECT_EQ(DragOver(Slot(bar, 1), {10, BAR_ME, 1}), 0);  // its own skill
    EXPECT_EQ(DragOver(Slot(bar, 2), {10, BAR_ME, 1}), 3);
    Drop(Slot(bar, 2), {10, BAR_ME, 1});
    EXPECT_EQ(g_bar.calls.back(), (BarCall{"swap", {BAR_ME, 1, 2}}));
    g_bar.instance = 0;
    EXPECT_EQ(DragOver(Slot(bar, 4), {12, BAR_ME, 8}), 3);
    // A dragged skill that left its slot meanwhile swaps nothing.
    g_bar.calls.clear();
    // The drag claims that slot 1 holds 13, but it holds 10. The drop compares the two before it
    // acts.
    Drop(Slot(bar, 4), {13, BAR_ME, 1});
    EXPECT_TRUE(g_bar.calls.empty());
}

// ---- Refresh ----

TEST_F(GmSkBarTest, BarChangeRefreshesTheSlotAndFlashesANewSkillInCombat) {
    g_bar.instance = 1;
    const u32 bar = Bar(0x3000, BAR_ME);
    // Drops what making the bar has sent, so that only the effects of the coming change are
    // counted.
    g_barImage.clear();
    g_bar.bars[BAR_ME][0] = {10, 0};
    g_bar.skills[10].recharge = 20;
    g_bar.rechargeMs = 1500;
    const u32 agent = BAR_ME;
    // This broadcast carries a pointer to the agent id, unlike GM_UI_DECK_AGENT, which carries the
    // id itself.
    FrameBroadcast(GM_UI_SKILLBAR_CHANGED, reinterpret_cast<uptr>(&agent), 0);
    // Slot 0's image: flash, then the refresh in order.
    std::vector<u32> codes;
    for (const BarImageMsg& m : g_barImage)
        if (m.frame == Image(bar, 0) && (m.code == CTL_SKIMAGE_FLASH || m.code == CTL_SKIMAGE_SET_SKILL))
            codes.push_back(m.code);
    EXPECT_EQ(codes, (std::vector<u32>{CTL_SKIMAGE_FLASH, CTL_SKIMAGE_SET_SKILL}));
    // The other slots refresh without a flash.
    for (const BarImageMsg& m : g_barImage) EXPECT_FALSE(m.frame != Image(bar, 0) && m.code == CTL_SKIMAGE_FLASH);
    EXPECT_EQ(GmSkBarSlotStateOf(Slot(bar, 0)).skill, 10u);
    g_barImage.clear();
    // Setting the agent again forces a full refresh, which sends the recharge pair: 1500 ms
    // remaining is 1.5, out of the record's 20.
    FrameSendMsg(Slot(bar, 0), GM_SKSLOT_SET_AGENT, BAR_ME, 0);
    EXPECT_FLOAT_EQ(g_barRecharge.remaining, 1.5f);
    EXPECT_FLOAT_EQ(g_barRecharge.total, 20.0f);
    // A recharge for another copy is not this slot's.
    const GmUiSkillRecharge other = {BAR_ME, 10, 1, 5, 4};
    g_barRecharge = {};
    FrameBroadcast(GM_UI_SKILL_RECHARGE, reinterpret_cast<uptr>(&other), 0);
    EXPECT_FLOAT_EQ(g_barRecharge.remaining, 0.0f);
    const GmUiSkillRecharge mine = {BAR_ME, 10, 0, 5, std::nanf("")};
    // The total of 5 proves that this message arrived; the remaining 0 alone would look the same
    // as the cleared record.
    FrameBroadcast(GM_UI_SKILL_RECHARGE, reinterpret_cast<uptr>(&mine), 0);
    EXPECT_FLOAT_EQ(g_barRecharge.remaining, 0.0f);  // NaN from outside is none
    EXPECT_FLOAT_EQ(g_barRecharge.total, 5.0f);
}

// ---- Clicks ----

TEST_F(GmSkBarTest, ClicksFollowTheirOrder) {
    g_bar.bars[BAR_HERO][3] = {10, 0};
    const u32 hero = Bar(0x5100, BAR_HERO);
    g_barHeroKey = 1;
    MouseDown(Slot(hero, 3));
    EXPECT_EQ(g_bar.calls, (std::vector<BarCall>{{"toggle", {BAR_HERO, 3}}}));

    g_bar.calls.clear();
    g_barHeroKey = 0;
    g_bar.bars[BAR_ME][0] = {10, 0};
    const u32 town = Bar(0x3800, BAR_ME);
    MouseDown(Slot(town, 0));
    EXPECT_EQ(g_barToggles, (std::vector<uptr>{BAR_ME}));

    g_bar.callHeld = true;
    MouseDown(Slot(town, 0));
    EXPECT_EQ(g_bar.calls, (std::vector<BarCall>{{"call", {9, BAR_ME}}}));

    g_bar.calls.clear();
    g_bar.callHeld = false;
    g_bar.instance = 1;
    const u32 combat = Bar(0x3000, BAR_ME);
    MouseDown(Slot(combat, 0));
    EXPECT_EQ(g_bar.calls, (std::vector<BarCall>{{"use", {BAR_ME, 0, 0, 0}}}));

    g_bar.calls.clear();
    // Slot 3 plus one, so the hero's slot 3 counts as the one in use.
    g_bar.active = 4;
    MouseDown(Slot(hero, 3));
    EXPECT_EQ(g_bar.calls, (std::vector<BarCall>{{"heroCancel", {BAR_HERO, 3}}}));
}

TEST_F(GmSkBarTest, DragEndedWithDiscardEmptiesTheSlot) {
    g_bar.bars[BAR_ME][6] = {10, 0};
    const u32 bar = Bar(0x4500, BAR_ME);
    i32 accept = 5;
    // Here the result field holds the number 5 itself, not an address as in the drag-over and drop
    // messages. It marks the drag as discarded, and the slot is then set to skill 0, copy 0.
    const FrameDragMsg m = {0, 0, GM_SKBAR_DRAG_KIND, nullptr, 5, 0, 0};
    (void)accept;
    Deliver(Slot(bar, 6), FRAME_MSG_DRAG_END, &m);
    EXPECT_EQ(g_bar.calls, (std::vector<BarCall>{{"set", {BAR_ME, 6, 0, 0}}}));
}

// ---- Tooltips ----

TEST_F(GmSkBarTest, FlagFiftyTwoHidesTipsOfBarsWithoutTheTipStyle) {
    g_bar.bars[BAR_ME][0] = {10, 0};
    g_bar.flag52 = 1;
    const u32 plain = Bar(0x3000, BAR_ME);
    const u32 tips = Bar(0x4500, BAR_ME);
    EXPECT_FALSE(FrameHasTooltip(Slot(plain, 0)));
    EXPECT_TRUE(FrameHasTooltip(Slot(tips, 0)));
    EXPECT_FALSE(FrameHasTooltip(Slot(tips, 1)));  // empty
    // The world's answer is changed before the broadcast, so a bar that asks the world again and
    // one that reads the flag and value from the message come to the same result.
    g_bar.flag52 = 0;
    const u32 words[2] = {52, 0};
    FrameBroadcast(GM_UI_FLAG_PREF, reinterpret_cast<uptr>(words), 0);
    EXPECT_TRUE(FrameHasTooltip(Slot(plain, 0)));
}

// ---- Use ----

TEST_F(GmSkBarTest, UseChoosesTheTarget) {
    g_bar.bars[BAR_ME][0] = {12, 0};
    g_bar.skills[12].targetType = 0;
    GmSkUseSkillbarSlot(BAR_ME, 0);
    EXPECT_EQ(g_bar.calls.back(), (BarCall{"use", {BAR_ME, 0, 0, 0}}));
    g_bar.skills[12].targetType = 3;
    // The order of choice is the selected agent if seen and valid, then the player if valid, then
    // the hovered one. In the second row the hovered 6 is both seen and valid, yet the player
    // comes first. If none fits, the selected agent is sent as long as it is seen, otherwise 0.
    struct Case {
        u32 selected, hovered;
        std::vector<u32> views, valid;
        u32 target;
        bool selects;
    } cases[] = {
        {5, 6, {5, 6}, {5, 6, BAR_ME}, 5, false},  // selected, seen and valid
        {5, 6, {6}, {5, 6, BAR_ME}, BAR_ME, false},    // selected unseen: self
        {5, 6, {5, 6}, {6}, 6, true},          // hovered, then selected
        {5, 6, {5}, {}, 5, false},             // nothing valid: selected
        {5, 6, {}, {}, 0, false},              // selected unseen: none
    };
    for (const Case& c : cases) {
        g_bar.calls.clear();
        g_bar.selected = c.selected;
        g_bar.hovered = c.hovered;
        g_bar.views = c.views;
        g_bar.valid = c.valid;
        g_bar.callHeld = true;
        GmSkUseSkillbarSlot(BAR_ME, 0);
        ASSERT_GE(g_bar.calls.size(), 1u);
        EXPECT_EQ(g_bar.calls[0], (BarCall{"use", {BAR_ME, 0, c.target, 1}})) << c.target;
        // Only a hovered target adds a second call, which selects it, and that comes after the
        // use.
        EXPECT_EQ(g_bar.calls.size(), c.selects ? 2u : 1u);
        if (c.selects) {
            EXPECT_EQ(g_bar.calls[1], (BarCall{"select", {c.target}}));
        }
    }
    g_bar.calls.clear();
    g_bar.bars[BAR_ME][1] = {0, 0};
    GmSkUseSkillbarSlot(BAR_ME, 1);
    // Even if this agent's bar is read, the world creates it with empty slots, so there is nothing
    // to use.
    GmSkUseSkillbarSlot(BAR_OTHER, 0);
    EXPECT_TRUE(g_bar.calls.empty());
}

// ---- Rank and tooltip ----

TEST_F(GmSkBarTest, RankFromAttributeOrTitle) {
    g_bar.skills[30] = BarRec(30, 0);
    g_bar.skills[30].attribute = 3;
    g_bar.skills[30].title = 48;
    g_bar.attributeRank = -2;
    // A negative rank must be raised to 0 before it becomes unsigned, or -2 would turn into a huge
    // number.
    EXPECT_EQ(GmSkGetSkillRank(30, BAR_ME), 0u);
    g_bar.attributeRank = 9;
    EXPECT_EQ(GmSkGetSkillRank(30, BAR_ME), 9u);
    EXPECT_EQ(GmSkGetSkillRank(30, BAR_OTHER), 0u);  // no attribute record yet
    g_bar.skills[31] = BarRec(31, 0);
    g_bar.skills[31].attribute = 51;
    g_bar.skills[31].title = 5;
    EXPECT_EQ(GmSkGetSkillRank(31, BAR_HERO), 0u);
    EXPECT_EQ(GmSkGetSkillRank(31, BAR_ME), 15u);  // 7 * 30 / 10 = 21, capped
    g_bar.tierRank = 3;
    // 3 * 30 / 10 = 9, below the cap of 15, so this checks the plain result of the division.
    EXPECT_EQ(GmSkGetSkillRank(31, BAR_ME), 9u);
    g_bar.tierFlags = 1;
    EXPECT_EQ(GmSkGetSkillRank(31, BAR_ME), 0u);  // logged
    g_bar.tierFlags = 0;
    // A divisor of 0 has to be caught before the division and gives rank 0.
    g_bar.divisor = 0;
    EXPECT_EQ(GmSkGetSkillRank(31, BAR_ME), 0u);  // logged
    g_bar.divisor = 10;
    EXPECT_EQ(GmSkGetSkillRank(31, BAR_OTHER), 0u);  // a hero gone: logged
    g_bar.skills[31].title = 9;                      // not a set title
    EXPECT_EQ(GmSkGetSkillRank(31, BAR_ME), 0u);
}

// Runs without the test world, because the description is built from the real skill data. The key
// hint must be the very end of the text, so its words are built separately with key 12 and
// compared with the tail of the same length.
TEST_F(GmSkBarTest, HeroSlotHintNamesTheHeroKey) {
    GmSkSetWorldForTest(nullptr);
    u32 map[117] = {};
    map[12] = 208;
    FrameSetKeyMap(117, map);
    const GmTipSkillParam p = {1, 1, 2, 0, 3};
    const TextWord* text = GmTipSkillDescription(&p);
    std::u16string all;
    for (const TextWord* t = text; *t; ++t) all.push_back(static_cast<char16_t>(*t));
    std::u16string hint;
    for (const TextWord* t = TextMakeArgs(54515, TEXT_ARG_CODED1, ConstKeyGetName(12), TEXT_ARG_END); *t; ++t)
        hint.push_back(static_cast<char16_t>(*t));
    // Without this check a text shorter than the hint would make the unsigned subtraction below
    // wrap round.
    ASSERT_GE(all.size(), hint.size());
    EXPECT_EQ(all.substr(all.size() - hint.size()), hint);
    GmSkSetWorldForTest(&BAR_WORLD);
}

TEST_F(GmSkBarTest, EnergyAndRechargeOnlyGiveTwoLinesRechargeRightmost) {
    u32 id = 0;
    // Searches the real skill table for the first skill that costs energy, has a finite recharge
    // and shows none of the other costs, so the test doesn't hang on a fixed id. Skill 0 is left
    // out of the search, which lets id 0 mean not found and end the loop at the first match.
    for (u32 i = 1; i < CONST_SKILL_COUNT && !id; ++i) {
        const ConstSkill* s = ConstSkillGet(i);
        if (!s->chargeCost && ConstSkillGetCost(s->costIndex) && !s->extraCost && s->activation == 0 &&
            s->recharge && s->recharge != 0x7FFFFFFF && s->scale3At0 != 0x20000 && !(s->icon9Value && (s->flags & 1)))
            id = i;
    }
    ASSERT_NE(id, 0u);
    GmSkSetWorldForTest(nullptr);
    const GmTipSkillParam p = {id, 0, 1, 0, 0};
    const u32 tip = Make(GmTipSkillProc, reinterpret_cast<uptr>(&p), 0, 0, 0, 300, 200);
    // The tooltip joins the bars only so that TearDown destroys it with them.
    m_bars.push_back(tip);
    // Children 3 and 6 are the energy and recharge lines; the tooltip must not create the others
    // at all, rather than leave them empty.
    for (u32 kind : {1u, 4u, 5u, 7u, 9u}) EXPECT_EQ(FrameGetChild(tip, kind), 0u) << kind;
    const u32 energy = FrameGetChild(tip, 3), recharge = FrameGetChild(tip, 6);
    ASSERT_TRUE(energy && recharge);
    float a[2], b[2], size[2], parent[2];
    u32 flags;
    FrameGetGeometry(energy, a, size, parent, &flags);
    FrameGetGeometry(recharge, b, size, parent, &flags);
    EXPECT_GT(b[0], a[0]);
    GmSkSetWorldForTest(&BAR_WORLD);
}

}  // namespace
