// Party labels: over a party member either its party-member entry or a small icon with a count.
#pragma once
#include "Base/rtl/Types.h"

struct HandleRecord;

inline constexpr u32 AT_PARTY_CHILD_COUNT = 4;
inline constexpr u32 AT_PARTY_CHILD_MEMBER = 5;
inline constexpr u32 AT_PARTY_CHILD_ICON = 6;
inline constexpr u32 AT_PARTY_ICON_FILE = 9125;
inline constexpr u32 AT_PARTY_COUNT_TEXT = 4;

// The icon list every party label shares, opened and closed with the labels.
void AtPartyInit();
void AtPartyShutdown();
HandleRecord* AtPartyIconList();

// Tests: the lookup of a player's agent (null: the character module's).
void AtPartySetAgentLookupForTest(u32 (*lookup)(u32 player));
