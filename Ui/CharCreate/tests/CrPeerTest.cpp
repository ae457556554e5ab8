// The creation state's requests through the landed character, item and mission modules, as the
// local test peer's game server receives them.
#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/tests/CliTestFixture.h"
#include "Os/PrApi.h"
#include "Ui/CharCreate/CharCreate.h"

namespace {

// Sends a creation through the client modules and checks what the local peer receives, once for
// PvE and once for PvP. The fixture registers the modules, mirrors the item tables so the peer can
// read those messages, and connects. The test then applies a profession and sends the create
// request inside a task, flushes the connection and waits for the peer.
class CrPeerTest : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        CharMsgRegister();
        CliRegisterModules();
    }
    // The peer serves the character and mission tables already; the item module's are mirrored.
    void MirrorModule() override { clitest::MirrorTablesOnce(ItemCliSendTable, ItemCliRecvTable); }
    std::map<u32, u32> PayloadWords() override { return {}; }
    void SetUp() override {
        // Null selects the module's own services, so requests really go out.
        CrSetServicesForTest(nullptr);
        clitest::CliFixture::SetUp();
        InTask([] {
            PrSetServices(nullptr);
            PrStartup();
        });
        Connect();
        // A fatal failure inside Connect returns from Connect alone, so SetUp has to check for it.
        ASSERT_FALSE(HasFatalFailure()) << "no game connection";
    }
};

TEST_F(CrPeerTest, ProfessionColoursAndCreationReachTheGameServer) {
    for (const bool pvp : {false, true}) {
        SCOPED_TRACE(pvp);
        server.ClearMessages();
        u32 colours[CR_SLOTS] = {};
        u32 word = 0;
        InTask([&] {
            static CrContext c;
            CrContextInit(&c, 0);
            c.chapter = 3;
            if (pvp) c.flags |= CR_FLAG_PVP;
            CrApplyProfession(&c, 2);
            for (u32 s = 0; s < CR_SLOTS; ++s) colours[s] = c.slotColours[s];
            word = CrGetWord(&c);
            CrGetServices().sendCreate(u"Cat", word, 0);
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        // Message 142 is the last one sent, so once it arrives the profession and colour messages
        // are there too.
        ASSERT_TRUE(server.WaitForMessage(142, 1, 5000, [] { RunTask(1); }));
        LocalPeerMessage m;
        ASSERT_TRUE(server.Last(99, &m));
        // The context holds chapter 3 in both rounds, but PvP sends 0.
        EXPECT_EQ(m.U32(0), pvp ? 0u : 3u);
        EXPECT_EQ(m.U32(1), 2u);
        std::vector<std::pair<u32, u32>> sent, expected;
        for (const LocalPeerMessage& each : server.Messages())
            if (each.code == 135) sent.push_back({each.U32(0), each.U32(1)});
        // Equipment slot for each creation slot: the colour of slot 0 goes out for equipment slot
        // 4. The comparison covers the order as well.
        const u32 equip[7] = {4, 2, 3, 6, 5, 0, 1};
        for (u32 s = 0; s < 7; ++s) expected.push_back({equip[s], colours[s]});
        EXPECT_EQ(sent, expected);
        ASSERT_TRUE(server.Last(142, &m));
        EXPECT_EQ(m.Text(0), u"Cat");
        const std::vector<u8> words = m.Bytes(1);
        ASSERT_EQ(words.size(), 8u);
        EXPECT_EQ(LeRead32(words.data()), word);
        EXPECT_EQ(LeRead32(words.data() + 4), 0u);
    }
}

}  // namespace
