// The chat filter: a tree of filter words and the masking pass over a chat line.
#pragma once
#include "Base/rtl/Types.h"

struct ConstFilterNode {
    u16 character;
    u16 firstChild;
    u16 childCount;
    u8 action[3];  // per filter level 1..3: 0 nothing, 1..4 (see ConstFilterChat)
    u8 zero;
};

inline constexpr u32 CONST_FILTER_NODE_COUNT = 2139;
inline constexpr u32 CONST_FILTER_ROOT_CHILDREN = 172;
inline constexpr u32 CONST_FILTER_SLOTS = 17;

// Masks filter words in `text` (zero-terminated, edited in place, length kept) with '-'.
// level 1..3 filter; 0 and above 3 do nothing; negative is a failed check.
void ConstFilterChat(char16_t* text, i32 level);
// The same over another tree (rootCount children of the root at nodes 0..rootCount-1).
void ConstFilterChatWith(const ConstFilterNode* nodes, u32 nodeCount, u32 rootCount, char16_t* text,
                         i32 level);
// The character the filter compares in place of c.
char16_t ConstFilterNormalize(char16_t c);
const ConstFilterNode* ConstFilterGetNodes(u32* count);
