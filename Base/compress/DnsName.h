// Host names of the numbered servers of the game's own network.
#pragma once
#include "Base/rtl/Types.h"

enum : u32 {
    DNS_NAME_FULLY_QUALIFIED = 1,  // end the name with "."
};

// prefix + number + ("." sub-number unless it is 1) + "." domain "." top level [+ "."], made with
// "%s%u%s.%S.%s"; truncated like StrPrintf. Only network 0 exists (a failed check otherwise).
// Returns the characters written.
int DnsNameBuild(u32 network, const char16_t* prefix, u32 number, u32 subNumber, u32 outSize, char16_t* out,
                 u32 flags);

// The labels of network 0 (defaults "vantreth" and "invalid", so nothing resolves unless mapped).
// Both strings must outlive their use; null restores the default.
void DnsNameSetLabels(const char* domain, const char16_t* topLevel);
