// The in-game store window. Least form until the store is built: the procedure keeps its creation
// record and counts its creations.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// The creation record: the three words of the shell's store request, in this order.
struct StoreCreate {
    u32 c;
    u32 a;
    u32 b;
};

// The store's frame procedure (creation parameter: const StoreCreate*, may be null).
u32 StoreProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: creations since the last reset and the last creation record.
u32 StoreCreationsForTest();
StoreCreate StoreLastCreateForTest();
void StoreResetForTest();
