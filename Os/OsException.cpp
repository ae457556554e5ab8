/*
 * Decides how to go on after an exception from its code and, for a breakpoint, from the two code
 * bytes at its address. The ring helpers do not depend on that. Both walk from the given node
 * until they are back at it or meet a null link.
 */
#include "Os/OsException.h"
#include "Os/Platform/Crash/OsCrash.h"

namespace {
constexpr u8 CODE_BREAKPOINT = 0xCC;
constexpr u8 CODE_RETURN = 0xC3;
}  // namespace

i32 OsBreakpointFilter(OsExceptionPointers* info) {
    if (!info || !info->record || info->record->code != OS_EXCEPTION_BREAKPOINT) return OS_FILTER_EXECUTE_HANDLER;
    u8 code[2];
    if (OsCrashReadMemory(code, info->record->address, sizeof code) && code[0] == CODE_BREAKPOINT &&
        (code[1] == CODE_RETURN || code[1] == CODE_BREAKPOINT))
        return OS_FILTER_EXECUTE_HANDLER;  // an explicit break call, or a jump into filler
    if (info->context) OsContextSetIp(info->context, OsContextGetIp(info->context) + 1);
    return OS_FILTER_CONTINUE_EXECUTION;
}

i32 OsStackOverflowRecover(u32 code) { return code == OS_EXCEPTION_STACK_OVERFLOW ? 1 : 0; }

void RingDissolve(RingNode* ring) {
    if (!ring) return;
    RingNode* node = ring;
    do {
        // Read before the node is linked to itself, or the walk would end at the first node.
        RingNode* next = node->next;
        node->next = node;
        node->prev = node;
        node->owner = nullptr;
        node = next;
    } while (node && node != ring);
}

void RingSetOwner(RingNode* ring, void* owner) {
    if (!ring) return;
    RingNode* node = ring;
    do {
        node->owner = owner;
        node = node->next;
    } while (node && node != ring);
}
