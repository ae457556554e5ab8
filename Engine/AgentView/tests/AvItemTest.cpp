// Items lying on the ground: showing at once or after the dropper releases them, the drop arc,
// sounds by item type, labels and owners, queries, drawing in and out of cinematics, pick-ups and
// the replacement of another view.
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvFramedViewFixture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "bench/FrameBenchScope.h"

namespace {

// Follows ground items from the announced drop to the finished pick-up, with the item and
// character services replaced by fakes. The fakes answer from file-level variables, which the
// set-up refills and single tests alter to steer types, names, descriptions and owners. A test
// makes agents and views, calls the interface, and then reads view flags, models, recorded sound
// calls and the frame messages that were heard. Order matters for drops: the announcement has to
// come before the item's view if that view is to wait hidden for its release.
constexpr u32 ITEM_FILE = 0x4100;

// The defaults let a table entry give just a type, or a type and flags, and still name a usable
// model file.
struct TestItem {
    u32 type = 0;
    u32 flags = 0;
    u32 fileId = ITEM_FILE;
};
// The service functions receive no context pointer, so whatever they answer from has to live at
// file level.
std::map<u32, TestItem> g_items;
// A single buffer serves all answers, so a returned pointer describes an item only until the next
// successful lookup.
u32 g_info[4];
// Fills the words in the order file id, type, zero, flags. An id that is not in the table gives
// null, which is how the tests get an unknown item.
const u32* ItemInfo(u32 item) {
    auto it = g_items.find(item);
    if (it == g_items.end()) return nullptr;
    g_info[0] = it->second.fileId;
    g_info[1] = it->second.type;
    g_info[2] = 0;
    g_info[3] = it->second.flags;
    return g_info;
}

// Coded strings the fakes hand out: literal texts, made once per test.
std::vector<TextWord> Coded(const char16_t* text) {
    std::vector<TextWord> out;
    // The loop stops at the terminating zero without copying it, so the zero is added again
    // afterwards. The vector then owns a complete string whose data can be handed out.
    for (const TextWord* t = TextMakeArgs(8u, TEXT_ARG_STR1, text, TEXT_ARG_END); *t; ++t) out.push_back(*t);
    out.push_back(0);
    return out;
}
std::vector<TextWord> g_itemName, g_description, g_ownerName;
// When false, the fake text service returns null, which stands for an item without a description.
bool g_hasDescription = true;
// Collects the flags of each name request, so a test can check both the value and how often the
// name was asked for.
std::vector<u32> g_nameFlags;

// The defaulted comparison lets a test compare the whole list of heard messages in one step.
struct ItemHeard {
    u32 code;
    std::vector<u32> words;
    bool operator==(const ItemHeard&) const = default;
};
std::vector<ItemHeard> g_itemHeard;
// Messages below FRAME_MSG_USER belong to the frame system and go to the default procedure. The
// others are read as a pointer to at least two words, so the frame may only be subscribed to
// messages that carry them.
u32 ItemRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    const auto* w = reinterpret_cast<const u32*>(value);
    g_itemHeard.push_back({msg->code, {w[0], w[1]}});
    return 0;
}

// Sounds are recorded by file name while the tests know them by id; this gives the name to compare
// with.
std::u16string Name(u32 fileId) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    return name;
}

class AvItem : public AvFramedViewFixture {
protected:
    void SetUp() override {
        AvFramedViewFixture::SetUp();
        AvTriggerClockReset();
        // Item models are graphics handles, which the views' task may make.
        RestartCharacters();
        // The tests count on these pairs: item 1 has type 0, item 2 type 3, item 3 type 6, item 4
        // type 21, item 5 type 20 without glow, and item 6 type 0 without label. Item 77 is absent
        // and serves as the unknown one.
        g_items = {{1, {0}},
                   {2, {3}},
                   {3, {6}},
                   {4, {21}},
                   {5, {20, AV_ITEM_INFO_NO_GLOW}},
                   {6, {0, AV_ITEM_INFO_NO_LABEL}}};
        g_itemName = Coded(u"Sword");
        g_description = Coded(u"Sharp");
        g_ownerName = Coded(u"Owner");
        g_hasDescription = true;
        g_nameFlags.clear();
        AvServices s{};
        s.ItemCliGetItemInfo = ItemInfo;
        s.ItemCliGetItemName = [](u32, u32 flags) {
            g_nameFlags.push_back(flags);
            return static_cast<const TextWord*>(g_itemName.data());
        };
        s.ItemCliGetItemText = [](u32, u32) {
            return g_hasDescription ? static_cast<const TextWord*>(g_description.data()) : nullptr;
        };
        AvSetServices(&s);
        AvCharServices c{};
        c.CharCliGetAgentName = [](u32) { return static_cast<const TextWord*>(g_ownerName.data()); };
        AvCharSetServices(&c);
        // This frame stands in for the user interface and hears only the picked-up message.
        const u32 f = FrameCreate(0, 0, 0, ItemRecorder, 0, nullptr);
        FrameSubscribe(f, AV_MSG_ITEM_PICKED_UP);
        // Cleared after the frame and services are in place, so a test starts with empty records.
        g_itemHeard.clear();
        SndRecordedCalls().clear();
        Camera(0, 0, -100);
    }
    void TearDown() override {
        // The views go first, while the services and the animation records they may use are still
        // there. The table is walked by id, and empty places are skipped.
        for (u32 id = 0; id < AvManagerGetViewTableCount(); ++id)
            if (CAgentView* v = AvGetView(id)) AvManagerDestroyView(v);
        AvViewFixture::TearDown();
        // Gives back the reference GiveAnim took for each record, now that no view is left to play
        // it.
        for (CModelAnim* a : m_anims) ModelRecordRelease(a, 1);
        m_anims.clear();
        AvCharSetServices(nullptr);
        SndRecordedCalls().clear();
    }
    // The cached animation data of an archive file: its sequences {id, seconds} and link locations.
    CModelAnim* GiveAnim(u32 fileId, std::vector<std::pair<u32, float>> sequences,
                         std::vector<u32> links = {}) {
        CModelAnim* anim = nullptr;
        // Opens the record under the same name the item code will use, then fills it in place. It
        // has to be called before the view or the arc that should find those sequences.
        ModelFileOpen(Name(fileId).c_str(), nullptr, &anim, nullptr);
        // The extra reference keeps the filled record alive until the tested code opens it;
        // TearDown releases it.
        ModelRecordAddRef(anim);
        m_anims.push_back(anim);
        for (auto [id, seconds] : sequences)
            anim->sequences.push_back({id, 0, 0, u32(seconds * AV_TEST_TICKS_PER_SECOND), 0, 0, 0, nullptr});
        anim->linkLocationCount = u32(links.size());
        // Each link location is a record of fixed size with its id in the first four bytes. The
        // rest stays zero, so the links sit at the origin.
        anim->linkLocations.resize(links.size() * MDL_LINK_LOCATION_BYTES);
        for (size_t i = 0; i < links.size(); ++i)
            LeWrite32(anim->linkLocations.data() + i * MDL_LINK_LOCATION_BYTES, links[i]);
        return anim;
    }
    // The tests use type 1 for characters, 2 for gadgets and 4 for items. A refused creation fails
    // the test here rather than later in a puzzling place.
    void Agent(u32 id, float x = 100, float y = 100, u32 type = 1) {
        AgCreate c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.type = type;
        EXPECT_EQ(Create(c), 1);
    }
    // Makes the agent and its view in one step with no drop announced, so the view shows at once.
    // Tests that need a hidden item call Agent, AvCharRegisterDrop and AvCreateItemView
    // themselves.
    CItemAgentView* Item(u32 agent, u32 itemId, float x = 100, float y = 100) {
        Agent(agent, x, y, 4);
        CAgentView* v = AvCreateItemView(agent, itemId);
        v->SetBoundsForTest(10, 10);
        return static_cast<CItemAgentView*>(v);
    }
    // Builds the view directly and adds it to the manager, through which TearDown later destroys
    // it. Drops and pick-ups need such a view on the dropper or picker.
    CCharAgentView* Char(u32 id) {
        Agent(id);
        auto* v = new CCharAgentView(id, AV_VIEW_CHARACTER, 0x20000001, 3, 0);
        v->SetBoundsForTest(10, 100);
        AvManagerAddView(v);
        return v;
    }
    // Lists only the files of SndPlay3d calls, in the order they were made; other sound calls do
    // not disturb the comparison.
    static std::vector<std::u16string> Played() {
        std::vector<std::u16string> out;
        for (const SndCall& c : SndRecordedCalls("SndPlay3d")) out.push_back(c.file);
        return out;
    }
    static i32 Playing(HModel m) { return ModelFromHandle(m)->current.sequence; }
    // The listed render models stay the models' own.
    static bool Draws(CItemAgentView* v) {
        Array<HGrModel> list(8);
        return v->Draw(false, 0.0166f, &list);
    }
    std::vector<CModelAnim*> m_anims;
};

}  // namespace

TEST_F(AvItem, AnItemWithoutAnnouncementShowsAtOnceWithTheSoundOfItsType) {
    struct Case {
        u32 item;
        u32 drop;
        bool glow;
    };
    // Item 1 has a type with its own sound, item 2 falls back to the default, and item 5 has its
    // own sound but carries the flag that leaves out the glow.
    const Case cases[] = {{1, 91602, true}, {2, AV_ITEM_DROP_SOUND_DEFAULT, true}, {5, 91606, false}};
    // Given before the first view is made, so that each item model finds a sequence to play at
    // index 0.
    GiveAnim(ITEM_FILE, {{AV_ITEM_SEQUENCE, 1.0f}});
    u32 agent = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.item);
        // Cleared for each case, so the comparison below also proves that exactly one sound was
        // played.
        SndRecordedCalls().clear();
        CItemAgentView* v = Item(++agent, k.item);
        EXPECT_TRUE(v->Flags() & AV_ITEM_FLAG_SHOWN);
        EXPECT_EQ(Played(), std::vector<std::u16string>{Name(k.drop)});
        EXPECT_EQ(v->GlowModel() != nullptr, k.glow);
        ASSERT_NE(v->Model(), nullptr);
        EXPECT_EQ(Playing(v->Model()), 0);
        EXPECT_EQ(v->ArcModel(), nullptr);
        EXPECT_EQ(AvItemGetItemId(agent), k.item);
    }
    EXPECT_EQ(AvItemGetItemId(99), 0u);
}

TEST_F(AvItem, TheSoundTableGivesEveryTypeItsPairAndOthersTheDefaults) {
    struct Case {
        u32 type, drop, pickUp;
    };
    // Type 20 pairs 91606 with 91611, and the default pairs 91607 with 91614, so a pick-up sound
    // cannot be had by adding one to the drop sound. Types 3 and 255 both take the default.
    const Case cases[] = {{0, 91602, 91603},  {19, 91602, 91603}, {24, 91612, 91613}, {32, 91617, 91618},
                          {26, 91626, 91627}, {7, 91604, 91605},  {10, 91619, 91620}, {20, 91606, 91611},
                          {3, 91607, 91614},  {255, 91607, 91614}};
    for (const Case& k : cases) {
        u32 drop = 0, pickUp = 0;
        AvItemSounds(k.type, &drop, &pickUp);
        EXPECT_EQ(drop, k.drop) << k.type;
        EXPECT_EQ(pickUp, k.pickUp) << k.type;
    }
}

TEST_F(AvItem, AnAnnouncedDropStaysHiddenUntilTheDropperReleasesItAlongTheArc) {
    // The arc lasts half a second and offers the link the item's model is hung on while it flies.
    GiveAnim(AV_ITEM_ARC_FILE, {{0, 0.5f}}, {AV_ITEM_ARC_LINK});
    Char(1);
    const u32 triggers = AvTriggerCountForTest();
    Agent(20, 100, 100, 4);
    // The announcement is noted in two places: as pending for the item's view to find, and as a
    // pair kept for the dropper, who will release it.
    AvCharRegisterDrop(20, 1);
    EXPECT_EQ(AvItemPendingCountForTest(), 1u);
    EXPECT_EQ(AvCharDropCountForTest(), 1u);
    // Creating the view uses up the pending entry and leaves the item hidden: no sound, and
    // nothing drawn.
    CItemAgentView* v = static_cast<CItemAgentView*>(AvCreateItemView(20, 1));
    EXPECT_EQ(AvItemPendingCountForTest(), 0u);
    EXPECT_FALSE(v->Flags() & AV_ITEM_FLAG_SHOWN);
    EXPECT_TRUE(Played().empty());
    EXPECT_FALSE(Draws(v));
    // The release makes the item visible on the arc. Glow and sound are held back until it lands.
    AvItemShowDropped(20, 1);
    EXPECT_TRUE(v->Flags() & AV_ITEM_FLAG_SHOWN);
    ASSERT_NE(v->ArcModel(), nullptr);
    EXPECT_TRUE(ModelFromHandle(v->Model())->flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(v->GlowModel(), nullptr);
    EXPECT_TRUE(Played().empty());
    // A second release while it flies changes nothing.
    AvItemShowDropped(20, 1);
    // 0.49 s is just short of the arc's 0.5 s, and 0.51 s is just past it. At the landing the arc
    // model goes, the item's model is unlinked, and glow and sound come.
    AvTriggerAdvance(0.49f);
    EXPECT_NE(v->ArcModel(), nullptr);
    AvTriggerAdvance(0.02f);
    EXPECT_EQ(v->ArcModel(), nullptr);
    EXPECT_FALSE(ModelFromHandle(v->Model())->flags & MODEL_FLAG_LINKED);
    EXPECT_NE(v->GlowModel(), nullptr);
    EXPECT_EQ(Played(), std::vector<std::u16string>{Name(91602)});
    EXPECT_EQ(AvTriggerCountForTest(), triggers);
}

TEST_F(AvItem, AnArcWithoutSequencesGivesTheNormalAppearanceAtOnce) {
    Char(1);
    const u32 triggers = AvTriggerCountForTest();
    Agent(20, 100, 100, 4);
    AvCharRegisterDrop(20, 1);
    CItemAgentView* v = static_cast<CItemAgentView*>(AvCreateItemView(20, 2));
    // No sequences were given for the arc file, so there is no length to wait for. The item takes
    // its final look during this call instead of hanging on an arc that would not end.
    AvItemShowDropped(20, 1);
    EXPECT_EQ(v->ArcModel(), nullptr);
    EXPECT_NE(v->GlowModel(), nullptr);
    EXPECT_EQ(Played(), std::vector<std::u16string>{Name(AV_ITEM_DROP_SOUND_DEFAULT)});
    EXPECT_EQ(AvTriggerCountForTest(), triggers);
}

TEST_F(AvItem, AViewDestroyedWhileDroppingTakesItsTriggerAlong) {
    GiveAnim(AV_ITEM_ARC_FILE, {{0, 0.5f}}, {AV_ITEM_ARC_LINK});
    Char(1);
    const u32 triggers = AvTriggerCountForTest();
    Agent(20, 100, 100, 4);
    AvCharRegisterDrop(20, 1);
    AvCreateItemView(20, 1);
    AvItemShowDropped(20, 1);
    // A flight holds exactly one trigger. It has to go with the view, or it would later fire for
    // an item that no longer exists.
    EXPECT_EQ(AvTriggerCountForTest(), triggers + 1);
    AvDestroyItemView(20);
    EXPECT_EQ(AvGetView(20), nullptr);
    EXPECT_EQ(AvTriggerCountForTest(), triggers);
}

// Announcements that cannot hold an item hidden leave nothing pending.
TEST_F(AvItem, AnnouncementsWithoutAHiddenItemLeaveNothingPending) {
    Char(1);
    // The dropper has no view: nothing is remembered.
    Agent(21, 100, 100, 4);
    // Agent 7 has no view and so could not release the item. A pending entry here would leave the
    // item hidden for good.
    AvCharRegisterDrop(21, 7);
    EXPECT_EQ(AvItemPendingCountForTest(), 0u);
    // The item's view already stands: it stays shown, the dropper still gets the pair.
    Item(22, 1);
    AvCharRegisterDrop(22, 1);
    EXPECT_EQ(AvItemPendingCountForTest(), 0u);
    EXPECT_EQ(AvCharDropCountForTest(), 1u);
    // Released before its view came: the view shows at once when it comes.
    Agent(23, 100, 100, 4);
    AvCharRegisterDrop(23, 1);
    EXPECT_EQ(AvItemPendingCountForTest(), 1u);
    // There is no view to show yet, so the release just removes the pending entry. The view made
    // below then finds nothing that would hide it.
    AvItemShowDropped(23, 1);
    EXPECT_EQ(AvItemPendingCountForTest(), 0u);
    EXPECT_TRUE(AvFindItemView(23) == nullptr);
    CItemAgentView* v = static_cast<CItemAgentView*>(AvCreateItemView(23, 1));
    EXPECT_TRUE(v->Flags() & AV_ITEM_FLAG_SHOWN);
}

TEST_F(AvItem, AGadgetDropperKeepsThePairAndTheItemWaits) {
    Agent(5, 100, 100, 2);
    AvCreateGadgetView(5, 0);
    Agent(24, 100, 100, 4);
    // With a gadget as the dropper the pair goes to the gadgets' own list, while the pending entry
    // for the item works the same as with a character.
    AvCharRegisterDrop(24, 5);
    EXPECT_EQ(AvItemPendingCountForTest(), 1u);
    EXPECT_EQ(AvGadgetDropCountForTest(), 1u);
    EXPECT_EQ(AvCharDropCountForTest(), 0u);
    CItemAgentView* v = static_cast<CItemAgentView*>(AvCreateItemView(24, 1));
    EXPECT_FALSE(v->Flags() & AV_ITEM_FLAG_SHOWN);
    // The gadget opens before the next item's view comes: that view shows at once.
    Agent(25, 100, 100, 4);
    AvCharRegisterDrop(25, 5);
    // Both pairs are checked after the update. The view of item agent 24 is shown, and for agent
    // 25, which has no view yet, the pending entry is dropped.
    AvGadgetActivate(5, 0);
    AvUpdate(0.0166f);
    EXPECT_EQ(AvGadgetDropCountForTest(), 0u);
    EXPECT_TRUE(v->Flags() & AV_ITEM_FLAG_SHOWN);
    EXPECT_EQ(AvItemPendingCountForTest(), 0u);
    CItemAgentView* late = static_cast<CItemAgentView*>(AvCreateItemView(25, 1));
    EXPECT_TRUE(late->Flags() & AV_ITEM_FLAG_SHOWN);
}

TEST_F(AvItem, DuringACinematicOnlyTypesSixAndTwentyOneDraw) {
    struct Case {
        u32 item;
        bool drawn;
    };
    // Items 3 and 4 have the types 6 and 21. Item 77 is unknown, has no type to match, and is left
    // out like the ordinary items.
    const Case cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {77, false}};
    u32 agent = 30;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.item);
        CItemAgentView* v = Item(++agent, k.item);
        AvManagerSetFlags(AV_MANAGER_FLAG_CINEMATIC);
        EXPECT_EQ(Draws(v), k.drawn);
        AvManagerClearFlags(AV_MANAGER_FLAG_CINEMATIC);
        // Item 77 passes here too although it has no model: Draw reports whether the view is
        // drawn, not whether a model was listed.
        EXPECT_TRUE(Draws(v));
    }
}

TEST_F(AvItem, DrawingStopsAtTheFadeEndAndMarksTheModelReady) {
    CItemAgentView* v = Item(40, 1, 100, 100);
    // Inside the fade band, faded but drawn; past its end (the distance is an estimate), not.
    Camera(100 + 4900, 100, 0);
    EXPECT_TRUE(Draws(v));
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_MODEL_READY);
    Camera(100 + 5100, 100, 0);
    EXPECT_FALSE(Draws(v));
    Camera(100, 100, 0);
    Array<HGrModel> list(4);
    // The camera stands on the item, so distance cannot be the reason: a true first argument alone
    // stops the drawing and leaves the list empty.
    EXPECT_FALSE(v->Draw(true, 0.0166f, &list));
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AvItem, AnItemReservedForAnotherIsGreyUnlabelledAndSkippedByFreeQueries) {
    struct Case {
        const char* what;
        u32 owner;
        u32 colour;
        bool noLabel;
        bool freeQuery;
        u32 nameFlags;
    };
    Char(1);
    Char(2);
    AvSetControlledAgent(1);
    // Agents 1 and 2 have views and 1 is controlled, while 9 has no view. The name flags 0xFE and
    // 0xFF differ in the lowest bit, which is cleared only for an item of another character.
    const Case cases[] = {
        {"none", 0, 0, false, true, 0xFF},
        {"the controlled agent", 1, 0, false, true, 0xFF},
        {"another character", 2, AV_ITEM_OTHERS_COLOUR, true, false, 0xFE},
        // An owner who is not present counts as none in the label and the query, but the flag
        // follows the stored owner.
        {"an absent agent", 9, 0, true, true, 0xFF},
    };
    CItemAgentView* v = Item(50, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        v->SetOwner(k.owner);
        g_nameFlags.clear();
        AvLabel main{}, second{};
        v->GetLabel(&main, &second);
        EXPECT_EQ(main.colour, k.colour);
        EXPECT_EQ(main.dimColour, k.colour);
        EXPECT_EQ(main.word2, 1u);
        // Comparing the whole list also shows that one GetLabel call asks for the name exactly
        // once.
        EXPECT_EQ(g_nameFlags, std::vector<u32>{k.nameFlags});
        EXPECT_EQ((v->Flags() & AV_VIEW_FLAG_NO_LABEL) != 0, k.noLabel);
        // A plain item query finds the item whoever owns it. Only the added free-items bit leaves
        // out what is reserved for another character.
        EXPECT_NE(v->Query(AV_VIEW_ITEM, nullptr), 0u);
        EXPECT_EQ(v->Query(AV_VIEW_ITEM | AV_QUERY_FREE_ITEMS, nullptr) != 0, k.freeQuery);
        EXPECT_EQ(v->Query(AV_VIEW_CHARACTER, nullptr), 0u);
    }
    // The item's own no-label flag holds whatever the owner.
    CItemAgentView* plain = Item(51, 6);
    EXPECT_TRUE(plain->Flags() & AV_VIEW_FLAG_NO_LABEL);
}

TEST_F(AvItem, TheSecondLabelNamesACharacterOwnerAfterTheDescription) {
    Char(1);
    Agent(3, 100, 100, 2);  // a gadget
    CItemAgentView* v = Item(50, 1);
    // Points into g_ownerName, which must not be refilled while the expected texts below are being
    // built.
    const TextWord* owner = g_ownerName.data();
    struct Case {
        const char* what;
        u32 owner;
        bool description;
        std::u16string text;
        u32 shownOwner;
    };
    const std::u16string sharp(g_description.data());
    // A character owner adds the reserved text after the description, with a separator only when
    // there is a description. A gadget owner changes nothing and is reported as 0 in word2.
    const Case cases[] = {
        {"no owner", 0, true, sharp, 0},
        {"a character", 1, true,
         TextConcatArgs(TextConcat(g_description.data(), AV_ITEM_TEXT_SEPARATOR), AV_ITEM_TEXT_RESERVED,
                        TEXT_ARG_CODED1, owner, TEXT_ARG_END),
         1},
        {"a character, no description", 1, false,
         TextMakeArgs(AV_ITEM_TEXT_RESERVED, TEXT_ARG_CODED1, owner, TEXT_ARG_END), 1},
        {"a gadget", 3, true, sharp, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        v->SetOwner(k.owner);
        g_hasDescription = k.description;
        AvLabel main{}, second{};
        v->GetLabel(&main, &second);
        EXPECT_EQ(std::u16string(main.text), std::u16string(g_itemName.data()));
        EXPECT_EQ(std::u16string(second.text), k.text);
        EXPECT_EQ(second.word2, k.shownOwner);
        EXPECT_EQ(second.colour, 0u);
        EXPECT_EQ(second.word5, 0u);
    }
}

TEST_F(AvItem, AnUnknownItemHasNoModelNoGlowNoSoundAndEmptyLabels) {
    CItemAgentView* v = Item(60, 77);
    EXPECT_TRUE(v->Flags() & AV_ITEM_FLAG_SHOWN);
    EXPECT_EQ(v->Model(), nullptr);
    EXPECT_EQ(v->GlowModel(), nullptr);
    EXPECT_TRUE(Played().empty());
    // The number fields start at 5, so the zeros checked below must have been written by GetLabel.
    AvLabel main{{}, 5, 5, 5, 5}, second{{}, 5, 5, 5, 5};
    v->GetLabel(&main, &second);
    EXPECT_EQ(main.text, nullptr);
    EXPECT_EQ(main.colour, 0u);
    EXPECT_EQ(second.text, nullptr);
    EXPECT_EQ(second.word2, 0u);
    // An item that went from the item module after its view came: empty labels too.
    CItemAgentView* gone = Item(61, 1);
    // The view already has its model when the table entry goes. GetLabel and the rebuild look the
    // item up again and both have to cope with null.
    g_items.erase(1);
    gone->GetLabel(&main, &second);
    EXPECT_EQ(main.text, nullptr);
    AvItemRebuild(61);
    EXPECT_EQ(gone->Model(), nullptr);
}

TEST_F(AvItem, RebuildReplacesTheModelAndKeepsItOnTheArc) {
    GiveAnim(AV_ITEM_ARC_FILE, {{0, 0.5f}}, {AV_ITEM_ARC_LINK});
    CItemAgentView* v = Item(62, 1);
    const HModel before = v->Model();
    ASSERT_NE(before, nullptr);
    AvItemRebuild(62);
    // A new handle shows that the model was really replaced and not just kept.
    EXPECT_NE(v->Model(), nullptr);
    EXPECT_NE(v->Model(), before);
    Char(1);
    Agent(63, 100, 100, 4);
    AvCharRegisterDrop(63, 1);
    CItemAgentView* dropping = static_cast<CItemAgentView*>(AvCreateItemView(63, 1));
    AvItemShowDropped(63, 1);
    // Rebuilding in mid-flight must hang the new model on the arc again, or the item would leave
    // its path before landing.
    AvItemRebuild(63);
    ASSERT_NE(dropping->Model(), nullptr);
    EXPECT_TRUE(ModelFromHandle(dropping->Model())->flags & MODEL_FLAG_LINKED);
    AvItemRebuild(999);  // no view: nothing
}

TEST_F(AvItem, AKeptItemOutlivesDestroyUntilThePickUpFinishes) {
    struct Case {
        u32 picker, item;
        bool controlled;
    };
    Char(1);
    Char(2);
    AvSetControlledAgent(1);
    for (const Case& k : {Case{1, 70, true}, Case{2, 72, false}}) {
        SCOPED_TRACE(k.controlled);
        CItemAgentView* v = Item(k.item, 1);
        // Creating the item played its drop sound, so the record is cleared before the pick-up is
        // judged.
        SndRecordedCalls().clear();
        g_itemHeard.clear();
        // Marks the item as kept and takes it out of queries at once, while the view stays for the
        // picker's animation.
        AvItemPickUp(k.item, k.picker);
        EXPECT_TRUE(v->Flags() & AV_ITEM_FLAG_KEPT);
        EXPECT_EQ(AvItemPickUpCountForTest(), 1u);
        EXPECT_EQ(v->Query(AV_VIEW_ITEM, nullptr), 0u);
        // The destroy is put off for a kept item: the same view is still found until the picker
        // finishes.
        AvDestroyItemView(k.item);
        ASSERT_EQ(AvGetView(k.item), v);
        // Kept: not updated (near the camera, it would say so).
        v->Update(0.1f);
        EXPECT_FALSE(v->Flags() & AV_VIEW_FLAG_NEAR_CAMERA);
        AvItemFinishPickUps(3);  // another picker: nothing
        ASSERT_EQ(AvGetView(k.item), v);
        AvItemFinishPickUps(k.picker);
        EXPECT_EQ(AvGetView(k.item), nullptr);
        EXPECT_EQ(AvItemPickUpCountForTest(), 0u);
        // The item goes in both cases, but only the controlled agent's pick-up plays the sound of
        // type 0, 91603, and sends the message.
        if (k.controlled) {
            EXPECT_EQ(Played(), std::vector<std::u16string>{Name(91603)});
            EXPECT_EQ(g_itemHeard, (std::vector<ItemHeard>{{AV_MSG_ITEM_PICKED_UP, {1, 1}}}));
        } else {
            EXPECT_TRUE(Played().empty());
            EXPECT_TRUE(g_itemHeard.empty());
        }
    }
}

TEST_F(AvItem, APickerWhoseViewGoesBeforeItsMomentTakesTheItemQuietly) {
    Char(1);
    AvSetControlledAgent(1);
    Item(73, 1);
    AvItemPickUp(73, 1);
    ASSERT_EQ(AvItemPickUpCountForTest(), 1u);
    SndRecordedCalls().clear();
    g_itemHeard.clear();
    // The loss of the picker's view settles its open pick-up, since no finish would come later.
    // The item goes without sound or message even though the picker was the controlled agent.
    AvManagerDestroyView(AvGetView(1));
    EXPECT_EQ(AvGetView(73), nullptr);
    EXPECT_EQ(AvItemPickUpCountForTest(), 0u);
    EXPECT_TRUE(Played().empty());
    EXPECT_TRUE(g_itemHeard.empty());
}

TEST_F(AvItem, APickerWithoutACharacterViewDestroysTheItemAtOnce) {
    Item(71, 1);
    // Agent 5 has no character view and so no moment to wait for; the item is destroyed inside
    // this call and no pick-up is recorded.
    AvItemPickUp(71, 5);
    EXPECT_EQ(AvGetView(71), nullptr);
    EXPECT_EQ(AvItemPickUpCountForTest(), 0u);
}

TEST_F(AvItem, ReplacingAViewLogsItsTypeAndLeavesOneItemView) {
    Char(80);
    // The capture has to exist before the replacement, because the line is logged while the new
    // view is being created.
    LogCapture log;
    CAgentView* v = AvCreateItemView(80, 1);
    EXPECT_NE(log.All().find(u"Agentview type 219 replaced by item"), std::u16string::npos);
    EXPECT_EQ(AvGetView(80), v);
    EXPECT_EQ(AvGetViewType(80), AV_VIEW_ITEM);
    // A kept item replaced by a new one gives up its pick-up.
    Char(1);
    AvItemPickUp(80, 1);
    EXPECT_EQ(AvItemPickUpCountForTest(), 1u);
    // If the old pick-up stayed on record, its finish would destroy the new view, which nobody has
    // picked up.
    AvCreateItemView(80, 2);
    EXPECT_EQ(AvItemPickUpCountForTest(), 0u);
    EXPECT_EQ(AvItemGetItemId(80), 2u);
}

TEST_F(AvItem, TheRayMeetsAWiderCylinderAtLeastTwentyFiveHigh) {
    CItemAgentView* v = Item(90, 1, 1000, 1000);
    v->SetBoundsForTest(10, 10);
    Draws(v);  // the opacity follows the camera
    struct Case {
        float y, z;
        bool hit;
    };
    // The view stands at (1000, 1000) with bounds of 10 and 10. Rays 14 to the side hit and 16
    // miss, so the cylinder is wider than the bound. Heights run towards negative z: -24 hits, -28
    // misses, and 5 lies below the ground.
    const Case cases[] = {{1000, -5, true},  {1014, -5, true},   {1016, -5, false},
                          {1000, -24, true}, {1000, -28, false}, {1000, 5, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.y << " " << k.z);
        const float origin[3] = {800, k.y, k.z}, direction[3] = {1, 0, 0};
        // Set anew for each case: it is the ray's reach going in and may be changed by a hit.
        float distance = 1000;
        EXPECT_EQ(v->IntersectRay(origin, direction, &distance), k.hit);
    }
}

TEST_F(AvItem, MarkerStyle) {
    CItemAgentView* v = Item(91, 1);
    u32 colour = 0, shape = 0;
    v->GetMarkerStyle(0, &colour, &shape);
    EXPECT_EQ(colour, 0x6000FF00u);
    EXPECT_EQ(shape, 1u);
    // The first argument changes just the top byte of the colour, from 0x60 to 0xFF; the green
    // below stays.
    v->GetMarkerStyle(1, &colour, &shape);
    EXPECT_EQ(colour, 0xFF00FF00u);
}

// Five hundred items on the ground: frames refresh no label flag; only owner and controlled-agent
// changes do.
TEST_F(AvItem, LabelFlagsAreRefreshedOnlyOnOwnerOrControlledChanges) {
    constexpr u32 ITEMS = 500;
    // Lays out 25 items to a row, 50 apart, in 20 rows. The integer division i / 25 gives the row,
    // so item 26 stands at (150, 150).
    for (u32 i = 0; i < ITEMS; ++i) Item(100 + i, 1, 100 + float(i % 25) * 50, 100 + float(i / 25) * 50);
    Char(1);
    // Taken after all views exist, so whatever refreshes their creation needed are not counted.
    const u32 start = AvItemLabelRefreshCountForTest();
    for (u32 frame = 0; frame < 10; ++frame) {
        AvUpdate(0.0166f);
        DrawPass();
    }
    EXPECT_EQ(AvItemLabelRefreshCountForTest(), start);
    AvItemSetOwner(100, 1);
    // The owner is compared with the stored one first, so the repeated call adds nothing and the
    // total rises by one.
    AvItemSetOwner(100, 1);  // unchanged: nothing
    EXPECT_EQ(AvItemLabelRefreshCountForTest(), start + 1);
    AvSetControlledAgent(1);
    // A change of the controlled agent can alter the answer for each item, so all 500 are
    // refreshed once: 1 + 500 above the start.
    EXPECT_EQ(AvItemLabelRefreshCountForTest(), start + 1 + ITEMS);
}

TEST_F(AvItem, TheInterfaceReportsItsCalls) {
    // Must stand before the first interface call, since the recorder reports only what is called
    // while it exists.
    AvCallRecorder calls;
    Item(95, 1);
    AvItemSetOwner(95, 3);
    AvItemPickUp(95, 4);
    AvCharRegisterDrop(96, 4);
    AvDestroyItemView(95);
    // Agent 4 has no view, so the pick-up already removed item 95 and the last destroy finds
    // nothing. Calls are reported all the same, with their arguments and in order.
    EXPECT_EQ(calls.calls, (std::vector<AvRecordedCall>{{"AvCreateItemView", {95, 1}},
                                                        {"AvItemSetOwner", {95, 3}},
                                                        {"AvItemPickUp", {95, 4}},
                                                        {"AvCharRegisterDrop", {96, 4}},
                                                        {"AvDestroyItemView", {95}}}));
}

TEST_F(AvItem, ShutdownEmptiesThePendingDrops) {
    Char(1);
    Agent(97, 100, 100, 4);
    AvCharRegisterDrop(97, 1);
    // The entry is pending because no view for agent 97 has come; shutting down must not leave it
    // behind for a later item on the same id.
    EXPECT_EQ(AvItemPendingCountForTest(), 1u);
    AvItemShutdown();
    EXPECT_EQ(AvItemPendingCountForTest(), 0u);
}
