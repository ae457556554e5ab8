// The creation state's profession request through the landed character module, as the local test
// peer's game server receives it.
#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/tests/CliTestFixture.h"
#include "Os/PrApi.h"
#include "Ui/CharCreate/CharCreate.h"

namespace {

class CrPeerTest : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        CharMsgRegister();
        CliRegisterModules();
    }
    void MirrorModule() override {}  // the peer serves the character tables already
    std::map<u32, u32> PayloadWords() override { return {}; }
    void SetUp() override {
        CrSetServicesForTest(nullptr);
        clitest::CliFixture::SetUp();
        InTask([] {
            PrSetServices(nullptr);
            PrStartup();
        });
        Connect();
        ASSERT_FALSE(HasFatalFailure()) << "no game connection";
    }
};

TEST_F(CrPeerTest, ProfessionReachesTheGameServer) {
    // The slot colours that follow go to tables the peer does not serve: one request per connection.
    for (const bool pvp : {false}) {
        SCOPED_TRACE(pvp);
        const u32 before = server.CountOf(99);
        InTask([pvp] {
            static CrContext c;
            CrContextInit(&c, 0);
            c.chapter = 3;
            if (pvp) c.flags |= CR_FLAG_PVP;
            CrApplyProfession(&c, 2);
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        ASSERT_TRUE(server.WaitForMessage(99, before + 1, 5000, [] { RunTask(1); }));
        LocalPeerMessage m;
        ASSERT_TRUE(server.Last(99, &m));
        EXPECT_EQ(m.U32(0), pvp ? 0u : 3u);
        EXPECT_EQ(m.U32(1), 2u);
    }
}

}  // namespace
