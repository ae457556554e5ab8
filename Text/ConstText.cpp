#include "Text/ConstText.h"

namespace {
// The set belongs to the string files and arrives with them; until then no id is enciphered.
const u32 s_securityBits[(CONST_TEXT_ID_COUNT + 31) / 32] = {};
}  // namespace

const u32* ConstTextGetSecurityBits() { return s_securityBits; }
