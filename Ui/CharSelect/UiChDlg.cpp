// The dialogs' shared pieces: opening one under the screen, names and the rename result record.
#include "Ui/CharSelect/UiChDlg.h"

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Ui/CharSelect/UiChDlgShared.h"
#include "Ui/Controls/UiCtlSkin.h"

// Gives the character select dialogs their common steps: decoding the rename answer, copying names
// into fixed buffers, cutting an image file into cells and creating a dialog by its child id.
// Copied names are held to 20 units including the terminator, so they can be compared as plain
// strings. UiChDlgOpen passes the name pointer as the creation parameter, and the dialog fetches
// and copies it while it is being created.
bool UiChReadRenameResult(const void* data, u32 size, UiChRenameResult* out) {
    *out = {};
    if (!data || size < UI_CH_RENAME_RESULT_BYTES) return false;
    const u8* p = static_cast<const u8*>(data);
    out->result = LeRead32(p);
    // With 20 units the record is 84 bytes: the result at 0, the new name at 4, the old name at
    // 44. Unit 19 of both names keeps the zero set above.
    for (u32 i = 0; i + 1 < GC_CHARACTER_NAME_UNITS; ++i) {
        out->newName[i] = LeRead16(p + 4 + 2 * i);
        out->oldName[i] = LeRead16(p + 4 + 2 * GC_CHARACTER_NAME_UNITS + 2 * i);
    }
    // A name that fills its 20 units is cut at 19; such a name matches no dialog.
    return true;
}

const char16_t* UiChDlgCreateName(uptr value) {
    return value ? *reinterpret_cast<const char16_t* const*>(value) : nullptr;
}

void UiChDlgCopyName(char16_t* out, const char16_t* name) {
    u32 i = 0;
    for (; name && i + 1 < GC_CHARACTER_NAME_UNITS && name[i]; ++i) out[i] = name[i];
    for (; i < GC_CHARACTER_NAME_UNITS; ++i) out[i] = 0;
}

HandleRecord* UiChDlgMarks(const u32 cellSize[2], const u32 imageSize[2], u32 file) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(file, name);
    // Counts whole cells, so a 64 by 64 image with 32 by 32 cells gives 2 * 2 = 4. Neither cell
    // side may be zero.
    const u32 cells = (imageSize[0] / cellSize[0]) * (imageSize[1] / cellSize[1]);
    return FrameImageListCreateFromFile(IMG_FMT_ARGB_8888, 1, 0, cellSize, imageSize, name, cells);
}

u32 UiChDlgOpen(u32 screen, u32 childId, const char16_t* name) {
    FrameProc proc = nullptr;
    switch (childId) {
        case UI_CH_DLG_DELETE:
            proc = UiChDeleteProc;
            break;
        case UI_CH_DLG_PAID_RENAME:
            proc = UiPaidRenameProc;
            break;
        case UI_CH_DLG_RENAME:
            proc = UiRenameProc;
            break;
        default:
            ASSERT_MSG(false, "UiChDlg: no dialog has that child id");
    }
    const u32 dialog =
        FrameCreate(screen, UI_CH_DLG_STYLE, childId, proc, reinterpret_cast<uptr>(name), nullptr);
    FramePushHandler(dialog, UiCtlDlgProc, 0);
    return dialog;
}
