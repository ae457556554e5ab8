// String files of languages 0 and 2: every text id below the constant tables' count, each "#<id>"
// unless the kit has words for it (the login screen, buttons and error boxes).
#include <map>
#include <string>

#include "Text/ConstText.h"
#include "Tools/ContentKit/KitParts.h"
#include "Tools/ContentKit/KitStringFile.h"
#include "Tools/ContentKit/KitTexts.h"

namespace {

constexpr u32 KIT_STRINGS_PER_FILE = 1024;
constexpr u32 KIT_STRING_FILE_FIRST = 0x10000;  // file i of language l: first + 99 l + i

std::u16string Widen(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const u8 c = u8(s[i]);
        if (c < 0x80 || i + 1 >= s.size()) {
            out.push_back(c);
        } else {
            out.push_back(char16_t((c & 0x1F) << 6 | (u8(s[i + 1]) & 0x3F)));
            ++i;
        }
    }
    return out;
}

}  // namespace

u32 KitStringFileId(u32 language, u32 index) {
    return KIT_STRING_FILE_FIRST + CONST_TEXT_LANGUAGE_FILES * language + index;
}

u32 KitStringFileCount() {
    return (KitTextIdEnd() + KIT_STRINGS_PER_FILE - 1) / KIT_STRINGS_PER_FILE;
}

std::u16string KitTextFor(u32 language, u32 id) {
    const char* english = KitEnglish(id);
    if (english) return Widen(english);
    std::u16string text = Widen("#" + std::to_string(id));
    if (language != 0) text += Widen("/" + std::to_string(language));
    return text;
}

bool KitAddStrings(KitContext& kit) {
    const u32 files = KitStringFileCount();
    for (u32 language : KIT_LANGUAGES) {
        for (u32 i = 0; i < files; ++i) {
            std::map<u32, std::vector<u8>> records;
            for (u32 k = 0; k < KIT_STRINGS_PER_FILE; ++k) {
                const u32 id = i * KIT_STRINGS_PER_FILE + k;
                if (id < KitTextIdEnd()) records[k] = TextRecord(KitTextFor(language, id));
            }
            kit.Add(KitStringFileId(language, i), StringFile(KIT_STRINGS_PER_FILE, records));
        }
    }
    return true;
}
