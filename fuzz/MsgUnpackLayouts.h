// The layouts and key of the message fuzz target, shared with its seed writer.
#pragma once
#include "Net/Msg/MsgApi.h"

namespace msgfuzz {

inline constexpr i32 PROTOCOL = 70;
constexpr u32 W(u32 type, u32 shift, u32 n) {
    return MsgLayoutWord(type, shift, n);
}
inline constexpr u32 L1[] = {1, W(0, 0, 0), W(1, 0, 0), W(2, 0, 0), W(3, 0, 0), W(4, 0, 3), W(8, 0, 1)};
inline constexpr u32 L2[] = {2, W(5, 0, 7), W(9, 0, 20), W(7, 1, 32)};
inline constexpr u32 L3[] = {3, W(11, 2, 16), W(6, 0, 0), W(11, 0, 4096), W(10, 0, 0)};
inline constexpr u32 L4[] = {4, W(0, 0, 0), W(12, 0, 5), W(4, 0, 2), W(7, 1, 8), W(11, 1, 6), W(6, 0, 0)};
inline constexpr u32 L6[] = {6, W(7, 1, 2048)};
inline constexpr u8 KEY[20] = {7, 7, 7};

}  // namespace msgfuzz
