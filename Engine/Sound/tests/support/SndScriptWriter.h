// Script chunk files for the tests and fuzz seeds: a name block, and code from a small assembler.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

struct SndAsm {
    std::vector<u8> code;
    SndAsm& Op(u8 op) {
        code.push_back(op);
        return *this;
    }
    SndAsm& Var(u8 op, u8 var) {
        code.push_back(op);
        code.push_back(var);
        return *this;
    }
    SndAsm& Push(i32 value);
    // A jump to target; JumpAt patches the target of the jump at offset later.
    SndAsm& Jump(u8 op, u16 target);
    void JumpAt(u32 offset, u16 target);
    u16 Here() const { return static_cast<u16>(code.size()); }
};

// A chunk file of type 8; a chunk is left out when its flag says so. Names end with a 0 word each.
std::vector<u8> SndScriptFile(const std::vector<std::u16string>& names, const std::vector<u8>& code,
                              bool withNames = true, bool withCode = true);
// The same with a name block of raw bytes.
std::vector<u8> SndScriptFileRaw(const std::vector<u8>& nameBlock, const std::vector<u8>& code);
