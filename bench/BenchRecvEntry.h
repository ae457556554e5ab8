// A client module's receive entry by its code, for benchmarks that call handlers directly.
#pragma once

#include "Client/CliFrame.h"

inline const MsgRecvEntry* BenchRecvEntry(CliRecvTableProc table, u32 code) {
    u32 count;
    const MsgRecvEntry* recv = table(&count);
    for (u32 i = 0; i < count; ++i)
        if (recv[i].layout[0] == code) return &recv[i];
    return nullptr;
}
