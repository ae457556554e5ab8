// The item module's tests against the local test peer: the client fixture with the item module's
// tables mirrored on the peer's side.
#pragma once
#include "Client/Item/ItemCliApi.h"
#include "Client/tests/CliTestFixture.h"
#include "Engine/AgentView/AvApi.h"
#include "Text/TextApi.h"

namespace clitest {

class ItemCliFixture : public CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override { MirrorTables(ItemCliSendTable, ItemCliRecvTable); }
    // Item views a test leaves standing go with it, in the task that made them.
    void TearDown() override {
        InTask([] {
            for (u32 id = 0; id < AvManagerGetViewTableCount(); ++id)
                if (CAgentView* v = AvGetItemView(id)) AvManagerDestroyView(v);
        });
        CliFixture::TearDown();
    }

    // A complete record through 355 (base and details in one message) with the given modifiers.
    void CompleteItem(u32 id, const std::vector<u32>& modifiers = {}, u32 flags = 0) {
        static const std::u16string name(TextMakeArgs(8u, 7u, u"thing", 0u));
        std::vector<uptr> slots = {355, id, 0x10, 1, 0, 0, 0, 0, flags, 10, 0, 1, uptr(name.c_str()), modifiers.size()};
        for (u32 m : modifiers) slots.push_back(m);
        DeliverSlots(slots);
    }
};

}  // namespace clitest
