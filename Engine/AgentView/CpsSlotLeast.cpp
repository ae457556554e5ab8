// Least form of the composites' slots: every call is noted for the tests of the windows.
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/CpsApi.h"

void CompositeIconNoteSlot(void* composite, u32 slot, u32 itemId, u32 dye);

void CompositeSetSlot(void* composite, u32 slot, u32 itemId, u32 dye) {
    ASSERT(composite && slot < CPS_SLOT_COUNT);
    CompositeIconNoteSlot(composite, slot, itemId, dye);
}
