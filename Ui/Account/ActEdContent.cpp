// The account editor's content page: the account features the account holds, one entry each.
#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Builds a page with a caption and a scrollable list of the features the account holds. Create
// walks the feature ids in ascending order, looks each up in the table for its text, asks the
// session for the count and adds an entry when both are nonzero. Page and entry both get extra
// handlers pushed onto them, for the picture and for the insets. The lookup and the way to the
// list inside the view are also callable from outside.
constexpr u32 TEXT_MINOR = 127;
constexpr u32 TEXT_COUNTED = 120;
constexpr u32 TEXT_NOTHING = 124;
constexpr u32 LABEL_TEXT_STYLE = 8;
constexpr u32 VIEW_STYLE = CTL_VIEW_STYLE_VBAR_RIGHT;
constexpr u32 VIEW_BACKGROUND = UI_CTL_BG_PLAIN_4;
constexpr FrameInsets ENTRY_INSETS = {3, 3, 3, 3};
constexpr u32 PICTURE = ACT_PICTURE_SECOND;

struct Row {
    u32 id;
    u32 textId;
    // Says whether the entry shows the amount held. Otherwise a feature is listed once by its text
    // alone, however large its count.
    bool count;
};
// Features that have a text; every other id up to 133 is never listed.
constexpr Row ROWS[] = {
    {1, 121, true},     {2, 122, true},     {3, 40826, false},  {4, 40827, false},  {5, 40828, false},
    {6, 40830, false},  {7, 40829, false},  {8, 40831, false},  {9, 44147, false},  {10, 44148, false},
    {11, 44149, false}, {12, 44150, false}, {13, 44151, false}, {14, 44152, false}, {15, 44153, false},
    {16, 50974, false}, {17, 54243, false}, {18, 54244, false}, {19, 57315, false}, {20, 59045, false},
    {21, 61656, false}, {22, 61658, false}, {23, 61657, false}, {24, 70137, false}, {25, 68154, false},
    {26, 72193, false}, {27, 78164, false}, {28, 78154, false}, {29, 78156, false}, {30, 78158, false},
    {31, 78160, false}, {32, 78162, false}, {33, 78166, false}, {34, 78227, false}, {37, 81923, false},
    {38, 81924, false}, {39, 81925, false}, {40, 81926, false}, {41, 81927, false}, {87, 83468, false},
    {88, 78164, false}, {89, 87525, true},  {90, 87526, true},  {91, 87527, true},  {92, 87528, true},
    {93, 87529, false}, {94, 87725, false}, {95, 87958, false}, {98, 89046, false}, {99, 89047, false},
    {101, 89048, false}, {102, 90036, false}, {103, 90037, false}, {104, 90038, false}, {105, 92306, false},
    {106, 92307, false}, {107, 92308, false}, {108, 92309, false}, {109, 92310, false}, {110, 92311, false},
    {111, 93073, false}, {112, 93074, false}, {113, 93075, false}, {114, 93076, false}, {115, 93077, false},
    {116, 93078, false}, {117, 93079, false}, {118, 93712, true},  {119, 94073, true},  {120, 94074, false},
    {121, 96313, false}, {122, 96314, false}, {123, 96315, false}, {124, 97699, false}, {125, 97700, false},
    {126, 97701, false}, {127, 97764, false}, {128, 97765, false}, {129, 97853, false}, {130, 97854, false},
    {131, 97855, false}, {132, 97856, false},
};

// Each entry keeps three pixels clear on every side.
u32 EntryInsetsProc(const FrameMsg* msg, uptr value, uptr out) {
    // Answers only the insets request; everything else goes on to the default procedure, so the
    // entry still behaves as a text control.
    if (msg->code == FRAME_MSG_INSETS) {
        *reinterpret_cast<FrameInsets*>(out) = ENTRY_INSETS;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// The insets handler is pushed only if the list really returned an entry.
void AddEntry(u32 list, u32 childId, const TextWord* text) {
    const u32 entry = CtlFrameListAdd(list, 0, childId, CtlTextProc, reinterpret_cast<uptr>(text));
    if (entry) FramePushHandler(entry, EntryInsetsProc, 0);
}

void Create(u32 page) {
    const u32 text =
        FrameCreate(page, 0, ACT_CONTENT_CHILD_TEXT, CtlTextProc, reinterpret_cast<uptr>(TextMake(TEXT_MINOR)), u"TextMinor");
    FrameSetTextStyle(text, LABEL_TEXT_STYLE);
    // The view creates the frame list as its content, so the list is not a direct child of the
    // page and has to be fetched through ActEdContentList.
    CtlViewContent content = {0, CtlFrameListProc, 0};
    const u32 view =
        FrameCreate(page, VIEW_STYLE, ACT_CONTENT_CHILD_LIST, UiCtlViewProc, reinterpret_cast<uptr>(&content), u"ListMinor");
    FramePushHandler(view, UiCtlBackgroundProc, VIEW_BACKGROUND);
    const u32 list = ActEdContentList(page);
    ASSERT_MSG(list, "ActEdContent: a view without its list");
    u32 entries = 0;
    // Entries appear in id order, whatever the order of the table, and each entry's child id is
    // its feature id.
    for (u32 id = 1; id <= ACT_FEATURE_LAST; ++id) {
        const ActFeatureRow row = ActEdFeatureRow(id);
        // Text id 0 is how the lookup reports an unlisted feature. It is tested before the account
        // is asked for a count.
        if (!row.textId) continue;
        const u32 count = GcGetAccountFeature(id);
        if (count == 0) continue;
        // With a count of 3, feature 89 is flagged and shows the counted text with 3 and text
        // 87525, while feature 3 is not flagged and shows just text 40826.
        const TextWord* shown = row.count ? TextMakeArgs(TEXT_COUNTED, TEXT_ARG_NUM1, count, TEXT_ARG_CODED1,
                                                         TextMake(row.textId), TEXT_ARG_END)
                                          : TextMake(row.textId);
        AddEntry(list, id, shown);
        ++entries;
    }
    // Feature ids start at 1, so child id 0 is free for the line shown when nothing is held.
    if (entries == 0) AddEntry(list, 0, TextMake(TEXT_NOTHING));
    // Applied once the named children and the entries exist.
    FrameApplyForm(page, u"ActEdContent");
    FramePushHandler(page, ActPagePictureProc, PICTURE);
}

}  // namespace

// A linear search that returns the first match. Ids without a row, such as 35, 36 or 100, give
// text id 0, so no real row may use 0 as its text.
ActFeatureRow ActEdFeatureRow(u32 featureId) {
    for (const Row& r : ROWS)
        if (r.id == featureId) return {r.textId, r.count};
    return {0, false};
}

u32 ActEdContentList(u32 page) {
    const u32 view = FrameGetChild(page, ACT_CONTENT_CHILD_LIST);
    // Stays 0 when the page has no view or the view does not fill it in, so callers have to test
    // the result, as Create does with its assertion.
    u32 list = 0;
    if (view) FrameSendMsg(view, CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&list));
    return list;
}

u32 ActEdContentProc(const FrameMsg* msg, uptr value, uptr out) {
    // Creation is handled completely here and does not go on to the default procedure.
    if (msg->code == FRAME_MSG_CREATE) {
        Create(msg->frameId);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
