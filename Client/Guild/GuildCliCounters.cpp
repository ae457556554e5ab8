// The guild counters the game view announces; no guild message fills them yet.
#include "Base/rtl/EdError.h"
#include "Client/Guild/GuildCliApi.h"

void GuildCliGetCounters(u32 out3[3]) {
    ASSERT(out3);
    out3[0] = out3[1] = out3[2] = 0;
}
