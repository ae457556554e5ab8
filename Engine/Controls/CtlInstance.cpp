/*
 * Turns a message's instance slot into its object pointer, asserting both exist first.
 */
#include "Engine/Controls/CtlInstance.h"

void* CtlInstanceGetData(const FrameMsg* msg) {
    if (!msg->instance) EdErrorAssert("", "CtlInstance", 33);
    if (!*msg->instance) EdErrorAssert("", "CtlInstance", 34);
    return reinterpret_cast<void*>(*msg->instance);
}
