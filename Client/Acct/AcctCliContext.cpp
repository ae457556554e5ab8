// The account context of slot 10: its life, the services it calls, and what stays between game
// connections.
#include <cstdlib>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Client/Acct/AcctCliInternal.h"
#include "Engine/Frame/FrApi.h"

namespace {

// Builds and tears down the account context that the property system holds in slot 10, and keeps a
// copy of the item module's service table outside it. Creation constructs the context and then its
// template store; destruction empties the store and its hashes before the context's own destructor
// runs. The module reaches the context through AcctCliGetContext, which fails its check when there
// is none.
AcctServices s_services{};

}  // namespace

void AcctSetServices(const AcctServices* services) {
    s_services = services ? *services : AcctServices{};
}

const AcctServices* AcctGetServices() {
    return &s_services;
}

void AcctBroadcast(u32 code, uptr value) {
    FrameBroadcast(code, value, 0);
}

void* AcctCliContextCreate() {
    void* memory = std::calloc(1, sizeof(AcctCliContext));
    ASSERT(memory);
    AcctCliContext* c = ::new (memory) AcctCliContext();
    AcctCliTemplateStoreInit(&c->store);
    return c;
}

void AcctCliContextDestroy(void* context) {
    if (!context) return;
    AcctCliContext* c = static_cast<AcctCliContext*>(context);
    // Clearing unlinks each record from its hash as it frees it, so the hashes may be destroyed
    // only afterwards.
    AcctCliTemplateStoreClear(&c->store);
    HashDestroy(&c->store.folders.hash);
    HashDestroy(&c->store.templates.hash);
    c->~AcctCliContext();
    std::free(c);
}

void AcctCliRegisterSlot() {
    PropRegisterCreate(ACCT_SLOT, &AcctCliContextCreate);
    PropRegisterDestroy(ACCT_SLOT, &AcctCliContextDestroy);
}

AcctCliContext* AcctCliGetContext() {
    AcctCliContext* c = static_cast<AcctCliContext*>(PropGetValue(ACCT_SLOT));
    ASSERT_MSG(c, "AcctCli: no account context");
    return c;
}

void AcctCliOnGameConnect() {}

void AcctCliOnGameDisconnect() {
    AcctCliContext* c = AcctCliGetContext();
    c->features.Free();
    c->timers.Free();
    c->unlocks.stagedValues.Free();
    c->unlocks.stagedIndex.Free();
    c->unlocks.stagedBits.Free();
}
