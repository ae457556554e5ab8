#include "Text/ConstText.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"

namespace {

// The set belongs to the string files and arrives with them; until then no id is enciphered.
const u32 s_securityBits[(CONST_TEXT_ID_COUNT + 31) / 32] = {};

// String files are game data: file i of language l is archive file FILE_ID_FIRST + 99 l + i.
constexpr u32 FILE_ID_FIRST = 0x10000;

struct FileTable {
    const char16_t* rows[CONST_TEXT_LANGUAGES][CONST_TEXT_LANGUAGE_FILES];
    char16_t names[CONST_TEXT_LANGUAGES][CONST_TEXT_LANGUAGE_FILES][FILE_ID_NAME_CHARS];

    FileTable() {
        for (u32 l = 0; l < CONST_TEXT_LANGUAGES; ++l) {
            for (u32 i = 0; i < CONST_TEXT_LANGUAGE_FILES; ++i) {
                FileIdToName(FILE_ID_FIRST + CONST_TEXT_LANGUAGE_FILES * l + i, names[l][i]);
                rows[l][i] = names[l][i];
            }
        }
    }
};

}  // namespace

const u32* ConstTextGetSecurityBits() {
    return s_securityBits;
}

const char16_t* const* ConstTextGetLanguageFiles(u32 language) {
    ASSERT(language < CONST_TEXT_LANGUAGES);
    static const FileTable table;
    return table.rows[language];
}
