// Template codes from chat links, other players and files: any bytes read as a skill code, an
// equipment code and either, without a failed check; a code that reads as valid writes again and
// reads back the same.
#include <cstring>
#include <string>

#include "Client/Acct/AcctCliApi.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 12) return 0;
    // The bytes of a file, and the same bytes as the 16-bit text of a pasted code.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Array<u8> bits;
    AcctTemplateTextToBits(bytes.c_str(), &bits);
    BitReader r;
    BitReaderInitArray(&r, bits);
    AcctSkillTemplate skills;
    AcctEquipmentTemplate equipment;
    FuzzCheck(AcctTemplateReadAny(&r, &skills, &equipment) <= ACCT_CODE_NONE);

    std::u16string text(bytes.begin(), bytes.end());
    u32 result = 0;
    if (AcctTemplateTextToSkills(text.c_str(), &skills, &result)) {
        Array<char16_t> again;
        AcctTemplateSkillsToText(&skills, &again);
        AcctSkillTemplate back;
        FuzzCheck(AcctTemplateTextToSkills(again.Data(), &back, &result));
        FuzzCheck(std::memcmp(&back, &skills, sizeof back) == 0);
        AcctTemplateDropUnusedSecondary(&skills);
    }
    if (AcctTemplateTextToEquipment(text.c_str(), &equipment, &result)) {
        Array<char16_t> again;
        AcctTemplateEquipmentToText(&equipment, &again);
        AcctEquipmentTemplate back;
        FuzzCheck(AcctTemplateTextToEquipment(again.Data(), &back, &result));
        FuzzCheck(std::memcmp(&back, &equipment, sizeof back) == 0);
    }
    AcctTemplateCodeKind(FuzzText16(data, size).c_str());
    return 0;
}
