// The gadget module's context of property slot 14.
#pragma once
#include "Base/rtl/Array.h"
#include "Client/Gadget/GdCliApi.h"

struct GdCliContext {
    Array<GdGadgetType> types{16};
    // The dialog text pieces of 268 with one terminator; empty between deliveries.
    Array<char16_t> text{128};
};

GdCliContext* GdCliGetContext();
// The gadget record of the agent, or null when it is not a gadget of type 2.
GdGadgetRecord* GdFindGadget(u32 agent);
// The text replaced by a copy of `text` (the old one freed).
void GdSetName(char16_t** name, const char16_t* text);
