#include "Client/CliFrame.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Net/Session/GcGame.h"

void* CliGetContext(u32 slot, const char* module) {
    PropSet* set = PropGetCurrent();
    ASSERT_MSG(set && set->slots[slot], module);
    return set->slots[slot];
}

void CliSend(const MsgSendEntry& entry, const void* structure, u32 size) {
    const u32 code = entry.layout[0];
    if (size != MsgLayoutMeasure(entry.layout, entry.wordCount, MsgChannelFieldLimit(0, 0, true)))
        MsgReportDefError(code);
    MsgConn* conn = GcGetGameConnection();
    if (!conn || MsgConnGetState(conn) != 2) {
        LogPrintA(1, "Client message %u dropped: no game connection", code);
        return;
    }
    MsgConnSend(conn, size, structure);
}

void CliRegisterModules() {
    ItemCliRegister();
    MsCliRegister();
}
