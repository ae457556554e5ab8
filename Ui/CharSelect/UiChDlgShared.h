// What the character select dialogs and the selector share: the name they are created with, the name
// copy and the rename result record read field by field.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/Session/GcApi.h"

struct HandleRecord;

// Events 37 and 203: {u32 result, new name of 20 units, old name of 20 units}.
inline constexpr u32 UI_CH_RENAME_RESULT_BYTES = 4 + 4 * GC_CHARACTER_NAME_UNITS;
struct UiChRenameResult {
    u32 result;
    char16_t newName[GC_CHARACTER_NAME_UNITS];
    char16_t oldName[GC_CHARACTER_NAME_UNITS];
};
// False for a record too short; the names are read within their 20 units and always terminated.
bool UiChReadRenameResult(const void* data, u32 size, UiChRenameResult* out);

// The name a dialog's code 9 argument points at (null: none).
const char16_t* UiChDlgCreateName(uptr value);
// Copies at most 19 units and a terminator, padding the rest with zeros.
void UiChDlgCopyName(char16_t* out, const char16_t* name);
HandleRecord* UiChDlgMarks(const u32 cellSize[2], const u32 imageSize[2], u32 file);
