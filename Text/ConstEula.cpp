#include "Text/ConstEula.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"

namespace {

// Agreement files are game data: territory t's text for language l is archive file
// FILE_ID_FIRST + 11 t + l. Every territory has version 1 of its agreement.
constexpr u32 FILE_ID_FIRST = 0x21000;

struct EulaTable {
    ConstEula records[CONST_EULA_COUNT];
    char16_t names[CONST_EULA_COUNT][CONST_EULA_LANGUAGES][FILE_ID_NAME_CHARS];

    EulaTable() {
        for (u32 t = 0; t < CONST_EULA_COUNT; ++t) {
            records[t].index = t;
            records[t].count = 1;
            for (u32 l = 0; l < CONST_EULA_LANGUAGES; ++l) {
                FileIdToName(FILE_ID_FIRST + CONST_EULA_LANGUAGES * t + l, names[t][l]);
                records[t].files[l] = names[t][l];
            }
        }
    }
};

const EulaTable& Table() {
    static const EulaTable table;
    return table;
}

}  // namespace

const ConstEula* ConstEulaGet(u32 index) {
    ASSERT(index < CONST_EULA_COUNT);
    const ConstEula* record = &Table().records[index];
    ASSERT(record->index == index);
    return record;
}
