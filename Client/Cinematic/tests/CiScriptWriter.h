// Writes cinematic scripts the way the game server lays them out, field by field from the command
// table: for tests, the parser's benchmark and the fuzz target's seeds.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Client/Cinematic/CiCliInternal.h"

// One argument: a number in its wire size, or a text written with its terminator.
struct CiScriptArg {
    u32 value = 0;
    const char16_t* text = nullptr;
    CiScriptArg(u32 v) : value(v) {}                   // NOLINT: arguments read as plain numbers
    CiScriptArg(i32 v) : value(u32(v)) {}              // NOLINT
    CiScriptArg(const char16_t* t) : text(t) {}        // NOLINT
};

class CiScriptWriter {
public:
    explicit CiScriptWriter(bool grouped = true) : grouped_(grouped) { bytes_.push_back(grouped ? 1 : 0); }

    // A record of `opcode` (not 8 or 9) with its head and the table's arguments in order.
    CiScriptWriter& Cmd(u32 opcode, u32 scene, i32 ms, std::initializer_list<CiScriptArg> args, u32 group = 0) {
        const CiCliCommandDesc* desc = CiCliCommandLookup(opcode);
        ASSERT(desc);
        U8(opcode);
        if (grouped_) U8(group);
        U8(scene);
        U32(u32(ms));
        Args(desc, args);
        return *this;
    }
    CiScriptWriter& Position(u32 token, i32 x, i32 y, i32 z) {
        U8(CI_OP_POSITION_TOKEN);
        Args(CiCliCommandLookup(CI_OP_POSITION_TOKEN), {token, x, y, z});
        return *this;
    }
    CiScriptWriter& Ground(u32 token, i32 x, i32 y) {
        U8(CI_OP_POSITION_TOKEN_ON_GROUND);
        Args(CiCliCommandLookup(CI_OP_POSITION_TOKEN_ON_GROUND), {token, x, y});
        return *this;
    }
    CiScriptWriter& Raw(std::initializer_list<u8> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    const std::vector<u8>& Bytes() const { return bytes_; }
    u32 Size() const { return u32(bytes_.size()); }

private:
    void U8(u32 v) { bytes_.push_back(u8(v)); }
    void U16(u32 v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(u32 v) {
        U16(v);
        U16(v >> 16);
    }
    void Args(const CiCliCommandDesc* desc, std::initializer_list<CiScriptArg> args) {
        const CiScriptArg* a = args.begin();
        for (const CiCliArgDesc& field : desc->args) {
            if (field.wire == CI_WIRE_NONE) continue;
            ASSERT(a != args.end());
            switch (field.wire) {
                case CI_WIRE_U8:
                    U8(a->value);
                    break;
                case CI_WIRE_U16:
                    U16(a->value);
                    break;
                case CI_WIRE_U32:
                    U32(a->value);
                    break;
                default:
                    for (const char16_t* t = a->text; *t; ++t) U16(*t);
                    U16(0);
                    break;
            }
            ++a;
        }
        ASSERT(a == args.end());
    }

    bool grouped_;
    std::vector<u8> bytes_;
};
