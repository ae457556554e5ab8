// The load and code windows' tests: the template windows' fixture with the party module on the same
// local test peer (its busy state comes from the server's messages 439 and 440), a hero with its
// agent, attribute sets for both agents, and the requests the windows send read at the peer.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Client/CliFrame.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Templates/tests/TemplatesWindowTestSupport.h"
#include "Ui/Controls/UiCtl.h"

namespace templwin {

constexpr u32 HERO = 4, HERO_AGENT = 60, HERO_OWNER = 500, MY_OWNER = 7;

class TemplatesPartyWindowTest : public TemplatesWindowTest {
protected:
    void SetUp() override {
        PartyCliRegister();
        clitest::MirrorTablesOnce(PartyCliSendTable, PartyCliRecvTable);
        TemplatesWindowTest::SetUp();
        // Summaries of skills ask about the map: no mission module here.
        m_world.mapId = [] { return 0u; };
        m_world.mapFlags = [] { return 0u; };
        m_world.mapType = [] { return 0u; };
        Deliver({115, HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, HERO, HERO_AGENT, HERO_OWNER, 1});
        Deliver({184, HERO_AGENT, PRIMARY, 0, 0});
        Deliver({183, ME, 1u << SECONDARY});
        for (u32 agent : {ME, HERO_AGENT}) Deliver({56, agent, 0, 100});
        Deliver({325, MY_OWNER, 0});
        Deliver({325, HERO_OWNER, 1});
        LoadBar(ME, {}, {}, 1);
    }
    void TearDown() override {
        TemplatesWindowTest::TearDown();
        CliUnregisterModule(PartyCliSendTable, PartyCliRecvTable);
    }

    // The party module's busy state, as the server starts and ends it.
    void Busy(bool on) { Deliver({on ? 439u : 440u}); }

    // A button pressed: a disabled one ignores it.
    void Click(u32 w, u32 id) {
        InTask([&] { FrameSendMsg(FrameGetChild(w, id), CTL_BTN_ACTIVATE, 0, 0); });
    }

    // The coded text of a child's text tooltip; "(none)" without one.
    std::u16string TipOf(u32 w, u32 id) {
        return Read<std::u16string>([&] {
            const FrameTooltip* t = FrameFromId(FrameGetChild(w, id))->input.tooltip;
            if (!t || t->proc != UiTipProc || t->copySize < sizeof(UiTipParam)) return std::u16string(u"(none)");
            const TextWord* text = reinterpret_cast<const UiTipParam*>(t + 1)->text;
            return std::u16string(text, TextGetLength(text) - 1);
        });
    }
    // A coded string built in the task, as words.
    std::u16string Coded(const std::function<const TextWord*()>& make) {
        return Read<std::u16string>([&] {
            const TextWord* t = make();
            return t ? std::u16string(t, TextGetLength(t) - 1) : std::u16string(u"(none)");
        });
    }
    // The agent's coded name as the windows take it (text 3 when the module has none).
    static const TextWord* NameOf(u32 agent) {
        const char16_t* name = CharCliGetAgentName(agent);
        return name ? name : TextMake(3);
    }

    // Everything sent so far has reached the peer: a mark, and the messages of the codes since one.
    size_t Mark() {
        const u32 before = server.CountOf(gmskdlg::SYNC);
        InTask([] { CharCliRequest92(); });
        EXPECT_TRUE(PeerGot(gmskdlg::SYNC, before + 1));
        return server.Messages().size();
    }
    std::vector<LocalPeerMessage> SentSince(size_t from, std::initializer_list<u32> codes) {
        const size_t end = Mark();
        std::vector<LocalPeerMessage> out;
        const std::vector<LocalPeerMessage> all = server.Messages();
        for (size_t i = from; i < end && i < all.size(); ++i)
            for (u32 c : codes)
                if (all[i].code == c) out.push_back(all[i]);
        return out;
    }

    static std::string EquipmentCode(const EquipmentTemplate& t) {
        Array<char16_t> code;
        AcctTemplateEquipmentToText(&t, &code);
        return std::string(code.begin(), code.end() - 1);
    }
    // One item in slot 2 with one upgrade and a colour, of no profession.
    static EquipmentTemplate Gear() {
        EquipmentTemplate t{};
        t.count = 1;
        t.items[0] = {2, 10, 1, {20, 0, 0}, 3};
        return t;
    }
    // The server's equipment details: {slot, PvP item, upgrade count, three upgrades, colour} each.
    void Details(u32 owner, const std::vector<std::vector<u32>>& items) {
        std::vector<uptr> slots = {350, owner, items.size()};
        for (const auto& item : items)
            for (u32 v : item) slots.push_back(v);
        DeliverSlots(slots);
    }
};

}  // namespace templwin
