// Layout words of the message tables the message tests declare.
#pragma once
#include "Net/Msg/MsgApi.h"

constexpr u32 W(u32 type, u32 shift, u32 n) {
    return MsgLayoutWord(type, shift, n);
}
