// The item module's tests against the local test peer: the client fixture with the item module's
// tables mirrored on the peer's side.
#pragma once
#include "Client/Item/ItemCliApi.h"
#include "Client/tests/CliTestFixture.h"

namespace clitest {

class ItemCliFixture : public CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override { MirrorTables(ItemCliSendTable, ItemCliRecvTable); }
};

}  // namespace clitest
