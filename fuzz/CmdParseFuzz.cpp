// Command lines: the parser with a table of every value type, and the program's own switches
// through ParamParse, never fail a check whatever the text; values read back within their slots.
// Run in a folder of its own, where "@r" names a small response file.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Base/rtl/CmdParser.h"
#include "Os/OsIdentity.h"
#include "Os/Param.h"
#include "fuzz/FuzzUtil.h"

namespace {

const CmdOptionDef TABLE[] = {
    {CMD_KIND_SWITCH | CMD_TYPE_FLAG, u"f", 1},
    {CMD_KIND_SWITCH | CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"on", 2},
    {CMD_KIND_SWITCH | CMD_TYPE_INT, u"i", 3},
    {CMD_KIND_SWITCH | CMD_TYPE_UNSIGNED | CMD_FLAG_EXACT_CASE, u"U", 4},
    {CMD_KIND_SWITCH | CMD_TYPE_FLOAT, u"x", 5},
    {CMD_KIND_SWITCH | CMD_TYPE_STRING, u"s", 6},
    {CMD_KIND_REQUIRED | CMD_TYPE_STRING, nullptr, 7},
    {CMD_KIND_OPTIONAL | CMD_TYPE_INT, nullptr, 8},
};

void Error(const char16_t* message, u32, const char16_t*, const char16_t*, void*) {
    FuzzCheck(message != nullptr);
}

int Surplus(const char16_t* arg, void*) {
    return arg[0] == u'k';
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    FuzzCheck(chdir(FuzzScratchFolder("fuzz_cmd_").c_str()) == 0);
    // A 16-bit response file that names itself once more.
    FILE* f = std::fopen("r", "wb");
    const char16_t body[] = u"\uFEFF-f -s \"a b\" @r";
    std::fwrite(body, 2, std::size(body) - 1, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Setup();
    if (size < 1 || size > 4096) return 0;
    const std::u16string line = FuzzText16(data + 1, size - 1);
    if (data[0] & 1) {
        ParamResetForTest();
        OsCmdSetLineForTest((u"Qz " + line).c_str());
        ParamParse();
        OsCmdSetLineForTest(nullptr);
        for (u32 slot = PARAM_STRING_FIRST; slot <= PARAM_STRING_LAST; ++slot)
            FuzzCheck(std::char_traits<char16_t>::length(ParamGetString(slot)) < PARAM_STRING_CHARS);
        return 0;
    }
    HCmdParser parser = CmdParserCreate(TABLE, std::size(TABLE));
    CmdParserParse(parser, Surplus, Error, line.c_str(), nullptr);
    CmdParserGetFlag(parser, 1);
    CmdParserGetInt(parser, 3);
    CmdParserGetUnsigned(parser, 4);
    CmdParserGetFloat(parser, 5);
    FuzzCheck(CmdParserGetString(parser, 6) != nullptr);
    HandleClose(parser);
    return 0;
}
