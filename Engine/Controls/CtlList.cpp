// The list and table control: rows of cells in fixed columns, one selection, hover per cell and a
// scroll bar that moves by whole rows. Painting touches only the rows that fit.
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Engine/Controls/CtlTextArray.h"

namespace {

constexpr const char* FILE_LIST = "CtlList";
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;
// Child id of the scroll bar made by Create. Bar() looks the frame up by this id at each use, and
// callers take a result of 0 as "no bar".
constexpr u32 BAR_ID = 0;
constexpr u32 BAR_ITEM_LEFT = 0x900;
constexpr u32 BAR_ITEM_RIGHT = 0xA00;
constexpr u32 PART_SELECTION = 1;
constexpr u32 LAYER_SELECTION = 4;
// Colour of the thin line that stands in for a text still being decoded.
constexpr u32 COLOR_PENDING = 0xFF000000u;
constexpr u32 ROW_STEP = 16;
constexpr u32 COLUMN_STEP = 64;
constexpr u32 TEXT_STEP = 128;
constexpr u32 MODEL_STEP = 64;
// Fit tolerances: rows counted for the page, and rows counted as shown by a paint.
constexpr float PAGE_SLACK = 0.00001f;
// Looser than PAGE_SLACK: in an area 100 high, rows totalling 100.2 are still painted, yet they do
// not count as fitting the page.
constexpr float PAINT_SLACK = 0.25f;
constexpr u32 BUTTON_LEFT = 0;
constexpr u32 BUTTON_RIGHT = 1;  // buttons are numbered 0 left, 1 right, 2 middle

// Each request takes a fresh value, so an answer to a text that has since been replaced finds no
// entry in pendingCells and is dropped.
u32 g_cookies = 0;  // shared by every list

// One cell's content, its cached measurement and the models of its last paint. position is the
// pixel-snapped lower left corner set by PlaceRow; width, height and pitch come from MeasureRow.
// coded is the text as it was given, decoded the one that arrived for it, and pending says that
// the second is still awaited.
struct Cell {
    float position[2] = {0, 0};
    float width = 0;
    float height = 0;
    float pitch = 0;
    bool modelsValid = false;
    bool measured = false;
    Array<HandleRecord*> models{MODEL_STEP};
    u32 cellStyle = 0;
    u32 user = 0;
    u32 color = 0;
    u32 styleWord = 0;
    u32 flags = 0;
    u32 cookie = 0;
    Array<char16_t> coded{TEXT_STEP};
    Array<char16_t> decoded{TEXT_STEP};
    bool pending = false;
    Array<u8> data{16};
    Array<u32> icons{4};

    ~Cell() { Release(); }
    // Closes the painted models but keeps the measurement, which is enough when only the look or
    // the visibility of the cell changes.
    void Release() {
        for (HandleRecord* m : models) HandleClose(m);
        models.Clear();
        modelsValid = false;
    }
    // Forgets the measurement as well, for changes that can alter the cell's size; the next
    // MeasureRow then measures it again.
    void Drop() {
        Release();
        measured = false;
    }
    bool Selectable() const { return !(cellStyle & CTL_LIST_CELL_STYLE_DISABLED); }
    // A cell without a text shows an empty one.
    const char16_t* Shown() const { return decoded.Count() ? decoded.Data() : u""; }
    // Measuring and painting both take their flags from here, so that a text breaks into lines the
    // same way in both.
    u32 LayoutFlags() const {
        return (cellStyle & CTL_LIST_CELL_STYLE_ONE_LINE) ? static_cast<u32>(FRAME_TEXT_SINGLE_LINE) : 0u;
    }
};

using Row = Array<Cell*>;

u32 Length(const char16_t* text) {
    u32 n = 0;
    while (text[n]) ++n;
    return n;
}

// The terminating zero is stored too, so "abc" gives a count of 4 and an empty string a count of
// 1. A count of 0 therefore means that no text was set, which Shown, Matches and RequestAgain rely
// on.
void SetText(Array<char16_t>* to, const char16_t* text) {
    to->Clear();
    to->Append(text, Length(text));
    to->Push(0);
}

// State of one list frame; it owns its rows and their cells. With the header style, rows[0] is the
// header. selection and hover index rows with the header counted, while firstRow counts data rows
// only: with a header and firstRow 3, the first data row shown is rows[4]. Mixing the two scales
// is the easiest mistake to make here.
class List {
public:
    // Virtual because Destroy ends the object through a List pointer that may hold an OwnerList.
    // The image handle is the list's own duplicate, hence closed here.
    virtual ~List() {
        if (image) HandleClose(image);
    }
    // rect starts at 0,0 and is relative to cell->position; an implementation has to add the
    // position itself and push its models into cell->models.
    virtual void PaintCell(u32 column, u32 row, Cell* cell, const FrameRect* rect);
    virtual void MeasureCell(u32 column, u32 row, Cell* cell, const float offered[2], float out[2]);

    u32 frameId = 0;
    u32 style = 0;
    // Content size of the last layout, kept so that Relayout can run without a new layout message.
    float size[2] = {0, 0};
    // Room for the cells: [0] is the width the columns share, without margins, gaps and the bar's
    // reserve, and [1] is the height without the top and bottom margins.
    float area[2] = {0, 0};
    HandleRecord* image = nullptr;
    // Data rows that fit when counted back from the end of the list, at least 1. It limits how far
    // firstRow may go, whereas visibleRows tells what the last paint showed.
    u32 pageRows = 1;
    u32 firstRow = 0;
    Array<Row*> rows{ROW_STEP};
    // Width kept free for the bar. It is 0 while the bar is hidden, and Layout reads it back to
    // learn whether the bar was shown before.
    float reserve = 0;
    i32 selection = -1;
    // Column first, then row, the reverse of the order in which most functions here take them.
    i32 hover[2] = {-1, -1};
    // Rows shown by the last paint, header included. Hit testing, ScrollIntoView and the bar's
    // paging work from it, so they follow what is on screen.
    u32 visibleRows = 0;
    // Widths as fractions of area[0]; the last one is whatever the others leave of 1.
    Array<float> columns{COLUMN_STEP};
    CtlListMetrics metrics = {};
    float measuredWidth = -1;                     // the row area width the cached measurements were made for
    u32 paintedFrom = 0, paintedEnd = 0;          // data rows that hold models from the last paint
    std::unordered_map<u32, Cell*> pendingCells;  // by cookie: decoded texts find their cell at once

    u32 Header() const { return (style & CTL_LIST_STYLE_HEADER) ? 1 : 0; }
    // Needs the header row to be present already when the style asks for one, since 0 - 1 would
    // wrap; Create pushes it before calling SetBarRange.
    u32 DataRows() const { return rows.Count() - Header(); }
    u32 Bar() const { return FrameGetChild(frameId, BAR_ID); }
    float ColumnWidth(u32 c) const { return columns[c] * area[0]; }
    // Answers null for -1 and any other index out of range, so a selection or a failed hit test
    // can be passed in unchecked.
    Cell* CellAt(i32 row, i32 column) const {
        if (row < 0 || column < 0 || static_cast<u32>(row) >= rows.Count()) return nullptr;
        const Row* r = rows[static_cast<u32>(row)];
        return static_cast<u32>(column) < r->Count() ? (*r)[static_cast<u32>(column)] : nullptr;
    }
};

// Leaves painting and measuring to the parent. The records sent live on the stack for the length
// of the call; models the parent adds through the pointer land in the cell's own array and are
// closed with it by Release.
class OwnerList final : public List {
public:
    void PaintCell(u32 column, u32 row, Cell* cell, const FrameRect* rect) override {
        CtlListPaintCell p = {static_cast<i32>(row),
                              static_cast<i32>(column),
                              *rect,
                              {cell->position[0], cell->position[1]},
                              &cell->models};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_PAINT_CELL, reinterpret_cast<uptr>(&p), 0);
    }
    void MeasureCell(u32 column, u32 row, Cell*, const float offered[2], float out[2]) override {
        // Cleared first, so a parent that does not answer yields a cell of no size.
        out[0] = out[1] = 0;
        CtlListMeasureCell m = {static_cast<i32>(row), static_cast<i32>(column), offered[0], offered[1], out};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_MEASURE_CELL, reinterpret_cast<uptr>(&m), 0);
    }
};

void List::MeasureCell(u32, u32, Cell* cell, const float offered[2], float out[2]) {
    if (cell->pending) {
        out[0] = 0;
        // A height of 3 has room for the placeholder that PaintCell draws between 1 and 2 above
        // the bottom edge.
        out[1] = 3;
        return;
    }
    const float line = FrameGetTextHeight(frameId);
    // Icons are squares one text line wide and stand before the text: 2 icons with a line height
    // of 16 make the text start at 32. PaintCell computes the same pen.
    FrameTextPen pen = {static_cast<float>(cell->icons.Count()) * line, 0};
    FrameTextOutput output = {FRAME_TEXT_OUT_PEN, nullptr, nullptr, nullptr, &pen};
    const FrameRect rect = {0, 0, offered[0], offered[1]};
    FrameMeasureText(out, frameId, cell->Shown(), -1, &rect, cell->LayoutFlags(), -1, cell->styleWord,
                     &output);
    // Keeps an empty text one line high, which is also the height the icons need.
    if (out[1] < line) out[1] = line;
}

void List::PaintCell(u32, u32 row, Cell* cell, const FrameRect* rect) {
    const float x = cell->position[0], y = cell->position[1];
    const FrameRect placed = {rect->left + x, rect->bottom + y, rect->right + x, rect->top + y};
    // While the text is awaited only the line is drawn, without icons; TextReady drops the cell
    // and lays the list out again when the text arrives.
    if (cell->pending) {
        const FrameRect line = {placed.left, placed.bottom + 1, placed.right, placed.bottom + 2};
        HandleRecord* model = nullptr;
        CtlPaintFlat(frameId, &line, COLOR_PENDING, CTL_LAYER_TEXT, &model);
        if (model) cell->models.Push(model);
        return;
    }
    const float lineHeight = FrameGetTextHeight(frameId);
    FrameTextPen pen = {static_cast<float>(cell->icons.Count()) * lineHeight, 0};
    FrameTextOutput output = {FRAME_TEXT_OUT_PEN, nullptr, nullptr, nullptr, &pen};
    // A cell with its own colour is drawn directly. The others go as a message to the list's own
    // frame, so that a procedure placed over the list can restyle normal, selected and disabled
    // text; Control adds the record as it stands if nobody else takes it.
    if (cell->flags & CTL_LIST_CELL_COLOR) {
        FrameAddText(frameId, cell->Shown(), -1, &placed, cell->LayoutFlags(), -1, cell->styleWord,
                     cell->color, &output, &cell->models, CTL_LAYER_TEXT);
    } else {
        FrameTextRec rec = {cell->Shown(), -1, placed, cell->LayoutFlags(), 0, 0, &output, &cell->models};
        u32 code = CTL_LIST_DRAW_TEXT;
        if (static_cast<i32>(row) == selection) {
            code = CTL_LIST_DRAW_TEXT_SELECTED;
        } else if (!cell->Selectable()) {
            code = CTL_LIST_DRAW_TEXT_DISABLED;
        }
        FrameSendMsg(frameId, code, reinterpret_cast<uptr>(&rec), 0);
    }
    // The pen was moved past the icons regardless, so without an image list their space just stays
    // empty.
    if (!image) return;
    for (u32 i = 0; i < cell->icons.Count(); ++i) {
        const float left = placed.left + static_cast<float>(i) * lineHeight;
        // Stops before an icon that would cross the right edge: with a width of 50 and a line
        // height of 16, three icons end at 48 and a fourth, ending at 64, is left out.
        if (left + lineHeight > placed.right) break;
        const FrameRect square = {left, placed.top - lineHeight, left + lineHeight, placed.top};
        HandleRecord* model = nullptr;
        FrameAddImageListItem(frameId, &square, image, cell->icons[i], CTL_LAYER_TEXT, &model);
        if (model) cell->models.Push(model);
    }
}

// Null when the message has no instance slot or the slot holds no object, as after Destroy;
// CtlListProc tests for this before it uses the list.
List* ListOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<List*>(*msg->instance) : nullptr;
}

// Places no rows itself: Paint runs when FRAME_MSG_REPAINTED comes back with the text layer in its
// mask.
void Repaint(List* l) {
    FrameClearContent(l->frameId);
}

void DropAll(List* l) {
    for (Row* r : l->rows)
        for (Cell* c : *r) c->Drop();
}

// Copies the fields whose flag is set and leaves the rest at their defaults. A decodable text only
// marks the cell pending here, and the caller sends the request later through RequestRow; a text
// that CtlTextIsDecodable turns down is not kept, so the cell shows an empty one.
Cell* MakeCell(const CtlListCell& rec) {
    Cell* cell = ::new (MEM_ALLOC(sizeof(Cell), 0)) Cell();
    cell->flags = rec.flags;
    if ((rec.flags & CTL_LIST_CELL_DATA) && rec.dataSize && rec.data)
        cell->data.Append(static_cast<const u8*>(rec.data), rec.dataSize);
    if ((rec.flags & CTL_LIST_CELL_ICONS) && rec.iconCount && rec.icons)
        cell->icons.Append(rec.icons, rec.iconCount);
    if (rec.flags & CTL_LIST_CELL_STYLE) cell->cellStyle = rec.cellStyle;
    if (rec.flags & CTL_LIST_CELL_USER) cell->user = rec.user;
    if (rec.flags & CTL_LIST_CELL_COLOR) {
        cell->color = rec.color;
        cell->styleWord = rec.styleWord;
    }
    if ((rec.flags & CTL_LIST_CELL_TEXT) && rec.text && CtlTextIsDecodable(rec.text, FILE_LIST)) {
        SetText(&cell->coded, rec.text);
        cell->pending = true;
        cell->cookie = g_cookies++;
    }
    return cell;
}

// The cell was built by placement new in MEM_ALLOC memory, so it is destroyed and freed in two
// steps; the destructor closes its models.
void FreeCell(Cell* cell) {
    cell->~Cell();
    MemFree(cell);
}

// Only once the row is in place: a text at hand arrives during the request.
void Request(List* l, Cell* c) {
    // Entered before the request is made, because the answer may come inside FrameRequestText and
    // TextReady looks the cell up here.
    l->pendingCells[c->cookie] = c;
    FrameRequestText(l->frameId, c->coded.Data(), c->cookie);
}
void RequestRow(List* l, const Row* row) {
    for (Cell* c : *row)
        if (c->pending) Request(l, c);
}

// Tells the parent when the row had cells.
void DestroyRow(List* l, u32 index) {
    // The pointer in rows is left in place after the row is freed, so the caller has to take it
    // out next. The notification goes out before any of this row's cells are freed.
    Row* r = l->rows[index];
    if (r->Count()) FrameNotifyParent(l->frameId, CTL_LIST_NOTIFY_ROW_GONE, index, 0);
    for (Cell* c : *r) {
        // Otherwise a text arriving late would be written into a freed cell.
        if (c->pending) l->pendingCells.erase(c->cookie);
        FreeCell(c);
    }
    r->~Row();
    MemFree(r);
}

// Measures the cells that lost their measurement and levels the row to its tallest cell. Cells of
// 14 and 20 both end with height 20, and with a rowGap of 2 their pitch is 22, or 20 in row 0.
// Cheap to repeat, since measured cells are not asked again.
void MeasureRow(List* l, u32 r) {
    Row* row = l->rows[r];
    float height = 0;
    for (u32 c = 0; c < row->Count(); ++c) {
        Cell* cell = (*row)[c];
        if (!cell->measured) {
            const float offered[2] = {l->ColumnWidth(c), l->area[1]};
            float got[2] = {0, 0};
            l->MeasureCell(c, r, cell, offered, got);
            cell->width = got[0];
            cell->height = got[1];
            cell->measured = true;
        }
        if (cell->height > height) height = cell->height;
    }
    // Every cell carries the row's height, so RowHeight, PlaceRow and the selection rectangle can
    // read it from the first one. pitch extends the cell upward over the gap, which HitTest uses.
    for (Cell* cell : *row) {
        cell->height = height;
        cell->pitch = r == 0 ? height : height + l->metrics.rowGap;
    }
}

// Measures on demand, so rows that are neither counted nor shown need not be measured at all. A
// row without cells has height 0.
float RowHeight(List* l, u32 r) {
    MeasureRow(l, r);
    const Row* row = l->rows[r];
    return row->Count() ? (*row)[0]->height : 0;
}

void SetBarPos(List* l) {
    const u32 bar = l->Bar();
    if (!bar) return;
    i32 pos = static_cast<i32>(l->firstRow);
    // Listed from the bottom up, the list starts with its bar at the far end: 10 rows with a page
    // of 4 give position 6 for firstRow 0 and position 0 for firstRow 6.
    if (l->style & CTL_LIST_STYLE_BOTTOM_UP) {
        const i64 p = static_cast<i64>(l->rows.Count()) - l->pageRows - l->firstRow;
        pos = p > 0 ? static_cast<i32>(p) : 0;
    }
    FrameSendMsg(bar, CTL_SCROLL_SET_POS, static_cast<uptr>(pos), 0);
}

void SetBarRange(List* l) {
    const u32 bar = l->Bar();
    if (!bar) return;
    const u32 data = l->DataRows();
    // Counts data rows only, so 10 of them give 0 to 9, and an empty list gives 0 to 0. The page
    // size is sent separately by Layout.
    const i32 range[2] = {0, data ? static_cast<i32>(data - 1) : 0};
    FrameSendMsg(bar, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
}

// Keeps the last page full. With 11 rows including a header and a page of 4, the limit is 11 - 4 -
// 1 = 6, so a firstRow of 8 becomes 6. When everything fits the limit is 0 or less and firstRow
// goes to 0; the signed 64-bit difference keeps that case from wrapping. Returns whether firstRow
// changed.
bool ClampFirst(List* l) {
    const i64 most = static_cast<i64>(l->rows.Count()) - l->pageRows - l->Header();
    const u32 first = most <= 0 ? 0 : (l->firstRow > most ? static_cast<u32>(most) : l->firstRow);
    if (first == l->firstRow) return false;
    l->firstRow = first;
    return true;
}

// Takes a data row index that may lie beyond either end, so callers can add or subtract freely.
// Nothing is repainted or sent to the bar when the clamped position is the old one.
void ScrollTo(List* l, i64 first) {
    const u32 old = l->firstRow;
    l->firstRow = first < 0 ? 0 : static_cast<u32>(first > 0xFFFFFFFFll ? 0xFFFFFFFFll : first);
    ClampFirst(l);
    if (l->firstRow == old) return;
    Repaint(l);
    SetBarPos(l);
}

// Counts from the last row upward, because the page decides where scrolling must stop for the last
// row to be fully in view. In an area of 100 with rows of 30 and a gap of 2, the totals are 32, 64
// and 96, and the fourth row no longer fits: the page is 3.
u32 CountPageRows(List* l) {
    const u32 header = l->Header();
    float total = header ? RowHeight(l, 0) : 0;
    u32 count = 0;
    for (u32 r = l->rows.Count(); r > header; --r) {
        const u32 index = r - 1;
        float h = RowHeight(l, index);
        if (index != l->firstRow + header) h += l->metrics.rowGap;
        if (total + h > l->area[1] + PAGE_SLACK) break;
        total += h;
        ++count;
    }
    // At least 1, so that a row taller than the area can still be scrolled to.
    return count ? count : 1;
}

// Sent to the list's own frame so that a procedure over the list can fill the record in. Control
// leaves it untouched, so with no answer all metrics stay 0.
void AskMetrics(List* l) {
    l->metrics = {};
    FrameSendMsg(l->frameId, CTL_LIST_GET_METRICS, 0, reinterpret_cast<uptr>(&l->metrics));
}

// Computes the area, the page size and the bar's visibility, in that order, then brings firstRow
// and the bar position in line with them. Every change of content ends here by way of Relayout.
void Layout(List* l, float w, float h) {
    AskMetrics(l);
    // Both dimensions matter, since MeasureCell is offered the column width and the height of the
    // area.
    if (w != l->size[0] || h != l->size[1]) DropAll(l);
    l->size[0] = w;
    l->size[1] = h;
    const CtlListMetrics& m = l->metrics;
    const float columnCount = static_cast<float>(l->columns.Count());
    const float full = w - (columnCount * m.columnGap + m.left + m.right);
    l->area[1] = h - (m.top + m.bottom);
    const u32 bar = l->Bar();
    float reserve = 0;
    if (bar) {
        float barSize[2] = {0, 0};
        const float offered[2] = {w, h};
        FrameCalcSize(barSize, bar, offered);
        // Leaves a quarter of a text line between the rows and the bar.
        reserve = barSize[0] + FrameGetTextHeight(l->frameId) / 4;
    }
    // Counted first with the bar as it was, so that a list whose bar stays as it is measures its rows
    // for one width only.
    bool shown = bar && l->reserve > 0;
    // The bar narrows the columns, narrower columns can make rows taller, and taller rows can call
    // for the bar. The first pass assumes the bar's former state and a second one runs only if
    // that proved wrong; the limit of two keeps the state from flipping back and forth endlessly.
    for (u32 pass = 0; pass < 2; ++pass) {
        l->reserve = shown ? reserve : 0;
        l->area[0] = full - l->reserve;
        // Cached measurements hold for one width only, so they go whenever showing or hiding the
        // bar changes it.
        if (l->area[0] != l->measuredWidth) {
            DropAll(l);
            l->measuredWidth = l->area[0];
        }
        const u32 page = CountPageRows(l);
        // The bar gets the new page before CtlScrollCanScroll is asked about it below.
        if (bar && page != l->pageRows) FrameSendMsg(bar, CTL_SCROLL_SET_PAGE, page, 0);
        l->pageRows = page;
        const bool want = bar && ((l->style & CTL_LIST_STYLE_BAR_ALWAYS) || CtlScrollCanScroll(bar));
        if (want == shown) break;
        shown = want;
    }
    if (bar) FrameShow(bar, shown ? 1 : 0);
    // Only now is pageRows final, so the first row is clamped here and the bar told afterwards.
    ClampFirst(l);
    SetBarPos(l);
    Repaint(l);
}

// Lays the rows out at once in the current size; the frame is queued too, for parents that measure it.
void Relayout(List* l) {
    Layout(l, l->size[0], l->size[1]);
    FrameInvalidateLayout(l->frameId);
}

// The rows shown by a paint: the header, then data rows from the first shown while whole rows fit.
u32 CountVisible(List* l) {
    const u32 header = l->Header();
    float total = 0;
    u32 count = 0;
    if (header) {
        const float h = RowHeight(l, 0);
        // With no room for the header nothing is shown at all, and HitTest then finds nothing
        // either.
        if (h > l->area[1] + PAINT_SLACK) return 0;
        total = h;
        count = 1;
    }
    for (u32 r = l->firstRow + header; r < l->rows.Count(); ++r) {
        float h = RowHeight(l, r);
        // The first data row has no gap before it, not even under a header. With a header of 20,
        // rows of 18, a gap of 2 and an area of 60, the totals are 20, 38 and 58, and the next row
        // would reach 78: 3 rows are shown.
        if (r != l->firstRow + header) h += l->metrics.rowGap;
        if (total + h > l->area[1] + PAINT_SLACK) break;
        total += h;
        ++count;
    }
    return count;
}

// offset is the distance from the edge where the list starts, the top or, with the bottom-up
// style, the bottom. y grows upward: in an area of 100, a row of 20 at offset 0 with a bottom
// margin of 4 gets y = 100 - 0 - 20 + 4 = 84. The row must have been measured already, which
// CountVisible does.
void PlaceRow(List* l, u32 r, float offset) {
    Row* row = l->rows[r];
    const float h = row->Count() ? (*row)[0]->height : 0;
    const CtlListMetrics& m = l->metrics;
    const float y =
        (l->style & CTL_LIST_STYLE_BOTTOM_UP) ? offset + m.bottom : l->area[1] - offset - h + m.bottom;
    float x = m.left + ((l->style & CTL_LIST_STYLE_BAR_LEFT) ? l->reserve : 0);
    for (u32 c = 0; c < row->Count(); ++c) {
        Cell* cell = (*row)[c];
        const float point[2] = {x, y};
        // The snapped point is what gets stored, so painting, hit testing and the offsets sent to
        // the parent agree.
        FrameSnapToPixel(cell->position, point);
        // PaintCell appends to the models, so those of the previous paint have to go first or they
        // would stay beside the new ones.
        cell->Release();
        const FrameRect rect = {0, 0, l->ColumnWidth(c), h};
        l->PaintCell(c, r, cell, &rect);
        cell->modelsValid = true;
        x += l->ColumnWidth(c) + m.columnGap;
    }
}

// Measures and counts the rows that fit, releases the rows that have left the view, then places
// the header and the data rows in order and puts the selection on its own layer.
void Paint(List* l) {
    const u32 header = l->Header();
    l->visibleRows = CountVisible(l);
    const u32 firstShown = l->firstRow + header;
    // Takes the header off the count, but only if something is shown, since 0 - 1 would wrap.
    const u32 dataShown = l->visibleRows - (l->visibleRows && header ? 1 : 0);
    // Rows may have been removed since the last paint, so the old end is cut to the present count.
    const u32 end = l->paintedEnd < l->rows.Count() ? l->paintedEnd : l->rows.Count();
    // Only rows painted last time can need releasing, which keeps the cost to the size of the
    // view, not of the list.
    for (u32 r = l->paintedFrom; r < end; ++r)
        if (r < firstShown || r >= firstShown + dataShown)
            for (Cell* c : *l->rows[r]) c->Release();
    l->paintedFrom = firstShown;
    l->paintedEnd = firstShown + dataShown;
    if (!l->visibleRows) return;
    float offset = 0;
    if (header) {
        PlaceRow(l, 0, 0);
        offset = RowHeight(l, 0);
    }
    for (u32 r = firstShown; r < firstShown + dataShown; ++r) {
        if (r != firstShown) offset += l->metrics.rowGap;
        PlaceRow(l, r, offset);
        offset += RowHeight(l, r);
    }
    const i32 sel = l->selection;
    if (sel >= static_cast<i32>(firstShown) && sel < static_cast<i32>(firstShown + dataShown)) {
        // Column 0 is there in every row, as Create makes at least one column and each row gets a
        // cell per column. The rectangle starts at that cell and is as wide as area[0].
        const Cell* cell = (*l->rows[static_cast<u32>(sel)])[0];
        const FrameRect rect = {cell->position[0], cell->position[1], cell->position[0] + l->area[0],
                                cell->position[1] + cell->height};
        FrameSendPaint(l->frameId, PART_SELECTION, 0, &rect, LAYER_SELECTION, nullptr);
    }
}

// The row and column under a point in list coordinates, from the positions of the last paint.
void HitTest(List* l, float x, float y, i32* row, i32* column) {
    *row = *column = -1;
    const u32 header = l->Header();
    const auto testRow = [&](u32 r) {
        const Row* cells = l->rows[r];
        for (u32 c = 0; c < cells->Count(); ++c) {
            const Cell* cell = (*cells)[c];
            const float left = cell->position[0], bottom = cell->position[1];
            // pitch in place of height makes a point in the gap above a row count for that row.
            // Gaps between columns hit nothing: with columns 50 wide and a gap of 5, an x of 52
            // finds no cell.
            if (x >= left && x < left + l->ColumnWidth(c) && y >= bottom && y < bottom + cell->pitch) {
                *row = static_cast<i32>(r);
                *column = static_cast<i32>(c);
                return true;
            }
        }
        return false;
    };
    if (!l->visibleRows) return;
    // The header stays in place whatever firstRow is, so it is tested apart from the scrolled
    // rows.
    if (header && testRow(0)) return;
    const u32 first = l->firstRow + header;
    const u32 count = l->visibleRows - (header ? 1 : 0);
    for (u32 r = first; r < first + count; ++r) {
        // A row removed since the last paint leaves the count stale until the next one.
        if (r >= l->rows.Count()) {
            // Lists the child ids from this frame up through its parents, which tells in the log
            // which list it was.
            std::string path;
            for (u32 f = l->frameId; f; f = FrameGetParent(f))
                path += "," + std::to_string(static_cast<i32>(FrameGetChildId(f)));
            LogPrintA(2, "Field out of bounds %s", path.c_str());
            return;
        }
        if (testRow(r)) return;
    }
}

// Scrolls just far enough: a row above the view becomes the first one, a row below it the last.
// With firstRow 0 and 4 data rows shown, row 6 gives 6 + 1 - 4 = 3, so that rows 3 to 6 are shown.
// The header and -1 are ignored, as is a list that shows no rows.
void ScrollIntoView(List* l, i32 row) {
    const u32 header = l->Header();
    if (row < static_cast<i32>(header) || !l->visibleRows) return;
    const u32 r = static_cast<u32>(row) - header;
    const u32 shown = l->visibleRows - header;
    if (!shown) return;
    if (r < l->firstRow) {
        ScrollTo(l, r);
    } else if (r >= l->firstRow + shown) {
        ScrollTo(l, static_cast<i64>(r) + 1 - shown);
    }
}

// A row that is missing or disabled clears the selection. The parent is notified on request even
// if the selection stays the same, so it also hears of a second click on the selected row.
void Select(List* l, i32 row, bool notify) {
    if (l->style & CTL_LIST_STYLE_NO_SELECTION) return;
    const Cell* first = l->CellAt(row, 0);
    if (!first || !first->Selectable()) row = -1;
    if (row != l->selection) {
        const i32 old = l->selection;
        l->selection = row;
        // The old and the new row both change their look, so the models of both are closed.
        for (i32 r : {old, row})
            if (r >= 0 && static_cast<u32>(r) < l->rows.Count())
                for (Cell* c : *l->rows[static_cast<u32>(r)]) c->Release();
        ScrollIntoView(l, row);
        Repaint(l);
    }
    if (notify) FrameNotifyParent(l->frameId, CTL_LIST_NOTIFY_SELECTED, static_cast<uptr>(l->selection), 0);
}

// The cell in column 0 speaks for the whole row.
bool RowSelectable(const List* l, u32 r) {
    const Cell* c = l->CellAt(static_cast<i32>(r), 0);
    return c && c->Selectable();
}

// recs holds one record per column, and only the first one's row says where to insert. Without the
// row flag, or with a row outside the list, the new row goes to the end.
void AddRow(List* l, const CtlListCell* recs) {
    const u32 header = l->Header();
    u32 at = l->rows.Count();
    if ((recs[0].flags & CTL_LIST_CELL_ROW) && recs[0].row >= 0 &&
        static_cast<u32>(recs[0].row) < l->rows.Count())
        at = static_cast<u32>(recs[0].row);
    // The header has to stay at index 0, so nothing may be inserted before it.
    if (header && at == 0 && l->rows.Count()) EdErrorAssert("", FILE_LIST, 1798);
    Row* row = ::new (MEM_ALLOC(sizeof(Row), 0)) Row(COLUMN_STEP);
    for (u32 c = 0; c < l->columns.Count(); ++c) {
        CtlListCell rec = recs[c];
        rec.column = static_cast<i32>(c);
        row->Push(MakeCell(rec));
    }
    l->rows.Insert(at, row);
    // The indices may have shifted, so the hover is forgotten without a leave notification; the
    // next mouse move enters the cell under the pointer afresh.
    l->hover[0] = l->hover[1] = -1;
    // Keeps the selection on the same row: inserting at 2 while row 2 is selected makes it 3. A
    // selection of -1 is never moved.
    if (l->selection >= static_cast<i32>(at)) ++l->selection;
    RequestRow(l, row);
    Relayout(l);
    SetBarRange(l);
    if (l->style & CTL_LIST_STYLE_BOTTOM_UP) SetBarPos(l);
}

// An index of -1 stands for the selected row; one outside the list is ignored without an assert.
void RemoveRow(List* l, i32 index) {
    if (index == -1) index = l->selection;
    if (index < 0 || static_cast<u32>(index) >= l->rows.Count()) return;
    if (l->Header() && index == 0) EdErrorAssert("", FILE_LIST, 1876);
    const u32 n = static_cast<u32>(index);
    DestroyRow(l, n);
    l->rows.RemoveAt(n);
    ClampFirst(l);
    l->hover[0] = l->hover[1] = -1;
    if (l->selection > index) {
        --l->selection;
    } else if (l->selection == index) {
        // Cleared before Select, so that choosing the row which moved up into the same index still
        // counts as a change.
        l->selection = -1;
        const u32 count = l->rows.Count();
        i32 chosen = -1;
        if (count) {
            // Tries the row that moved into the gap, then those before it, then those after.
            // Removing row 2 of 5 tries 2, 1, 0 and then 3. The header is disabled and so never
            // chosen.
            const u32 start = n < count ? n : count - 1;
            for (i64 r = start; r >= 0 && chosen < 0; --r)
                if (RowSelectable(l, static_cast<u32>(r))) chosen = static_cast<i32>(r);
            for (u32 r = start + 1; r < count && chosen < 0; ++r)
                if (RowSelectable(l, r)) chosen = static_cast<i32>(r);
        }
        Select(l, chosen, true);
    }
    Relayout(l);
    SetBarRange(l);
}

// Keeps the header. Rows are destroyed from the last to the first, so an index sent to the parent
// needs no correction for rows already reported.
void Clear(List* l) {
    const u32 header = l->Header();
    for (u32 r = l->rows.Count(); r > header; --r) DestroyRow(l, r - 1);
    l->rows.Truncate(header);
    l->selection = -1;
    l->hover[0] = l->hover[1] = -1;
    // Stops HitTest from looking at rows until the next paint has counted them again.
    l->visibleRows = 0;
    l->firstRow = 0;
    SetBarRange(l);
    Relayout(l);
}

// The second index is where the row ends up once it has been taken out. The selection stays with
// its row: moving row 1 to 4 turns a selection of 1 into 4 and one of 3 into 2.
void MoveRow(List* l, const u32* fromTo) {
    const u32 f = fromTo[0], t = fromTo[1];
    if (f >= l->rows.Count() || t >= l->rows.Count()) EdErrorAssert("", FILE_LIST, 2080);
    if (l->Header() && (f == 0 || t == 0)) EdErrorAssert("", FILE_LIST, 2081);
    if (f == t) return;
    Row* row = l->rows[f];
    l->rows.RemoveAt(f);
    l->rows.Insert(t, row);
    const i32 sel = l->selection, fi = static_cast<i32>(f), ti = static_cast<i32>(t);
    if (sel == fi) {
        l->selection = ti;
    } else if (fi < ti && sel > fi && sel <= ti) {
        --l->selection;
    } else if (ti < fi && sel >= ti && sel < fi) {
        ++l->selection;
    }
    l->hover[0] = l->hover[1] = -1;
    DropAll(l);
    Relayout(l);
}

// at holds a row and a column, and a negative value means all of them. In a list with a single
// column, any column index from 0 up means that column.
void Refresh(List* l, const i32* at) {
    const i32 row = at[0];
    const i32 column = l->columns.Count() == 1 && at[1] >= 0 ? 0 : at[1];
    for (u32 r = 0; r < l->rows.Count(); ++r) {
        if (row >= 0 && static_cast<i32>(r) != row) continue;
        Row* cells = l->rows[r];
        for (u32 c = 0; c < cells->Count(); ++c)
            if (column < 0 || static_cast<i32>(c) == column) (*cells)[c]->Drop();
    }
    Relayout(l);
}

// Compares only the fields flagged in the query, so a query without flags matches any cell. Icons
// and data are compared as a prefix: a query for icons 1, 2 matches a cell with 1, 2, 3. A text
// still being decoded never matches.
bool Matches(const Cell* cell, const CtlListCell& q) {
    if (q.flags & CTL_LIST_CELL_TEXT) {
        if (cell->pending || !cell->decoded.Count() || !q.text) return false;
        if (std::u16string_view(cell->decoded.Data()) != std::u16string_view(q.text)) return false;
    }
    if ((q.flags & CTL_LIST_CELL_STYLE) && cell->cellStyle != q.cellStyle) return false;
    if (q.flags & CTL_LIST_CELL_ICONS) {
        if (q.iconCount > cell->icons.Count()) return false;
        if (q.iconCount && std::memcmp(cell->icons.Data(), q.icons, q.iconCount * sizeof(u32))) return false;
    }
    if (q.flags & CTL_LIST_CELL_DATA) {
        if (q.dataSize > cell->data.Count()) return false;
        if (q.dataSize && std::memcmp(cell->data.Data(), q.data, q.dataSize)) return false;
    }
    if ((q.flags & CTL_LIST_CELL_USER) && cell->user != q.user) return false;
    if ((q.flags & CTL_LIST_CELL_COLOR) && (cell->color != q.color || cell->styleWord != q.styleWord))
        return false;
    return true;
}

// The record is both query and result: row becomes the first matching data row, or -1. The column
// has to exist, and only that column is searched.
void FindRow(List* l, CtlListCell* q) {
    if (q->column < 0 || static_cast<u32>(q->column) >= l->columns.Count())
        EdErrorAssert("", FILE_LIST, 1987);
    q->row = -1;
    for (u32 r = l->Header(); r < l->rows.Count(); ++r) {
        const Cell* cell = l->CellAt(static_cast<i32>(r), q->column);
        if (cell && Matches(cell, *q)) {
            q->row = static_cast<i32>(r);
            return;
        }
    }
}

// A row of -1 asks for the selected row, and a missing cell is reported by setting row to -1. data
// and icons point into the cell itself, so they must not be used once the cell is changed or
// removed; the text is copied.
void GetCell(List* l, CtlListCell* q) {
    const i32 row = q->row == -1 ? l->selection : q->row;
    const Cell* cell = l->CellAt(row, q->column);
    if (!cell) {
        q->row = -1;
        return;
    }
    if (q->flags & CTL_LIST_CELL_DATA) {
        q->dataSize = cell->data.Count();
        q->data = cell->data.Data();
    }
    if (q->flags & CTL_LIST_CELL_STYLE) q->cellStyle = cell->cellStyle;
    if (q->flags & CTL_LIST_CELL_ICONS) {
        q->iconCount = cell->icons.Count();
        q->icons = cell->icons.Data();
    }
    if (q->flags & CTL_LIST_CELL_USER) q->user = cell->user;
    if (q->flags & CTL_LIST_CELL_COLOR) {
        q->color = cell->color;
        q->styleWord = cell->styleWord;
    }
    if ((q->flags & CTL_LIST_CELL_TEXT) && q->text && q->textLength) {
        // The decoded text, cut to the buffer; empty while it is pending.
        u32 n = 0;
        // textLength includes the terminating zero: a buffer of 4 receives 3 characters of a
        // longer text.
        if (!cell->pending && cell->decoded.Count())
            for (; n + 1 < q->textLength && cell->decoded[n]; ++n) q->text[n] = cell->decoded[n];
        q->text[n] = 0;
    }
}

// Changes a cell in place. Icons and data can only overwrite what the cell already has, from the
// start: giving 2 icons to a cell with 3 leaves the third as it was, and giving more than it has
// is asserted before anything is changed.
void SetCell(List* l, const CtlListCell* rec) {
    if (rec->row < 0 || static_cast<u32>(rec->row) >= l->rows.Count()) EdErrorAssert("", FILE_LIST, 2232);
    Cell* cell = l->CellAt(rec->row, rec->column);
    if (!cell) EdErrorAssert("", FILE_LIST, 2240);
    if (rec->flags & CTL_LIST_CELL_ICONS) {
        if (rec->iconCount && !rec->icons) EdErrorAssert("", FILE_LIST, 2243);
        if (rec->iconCount > cell->icons.Count()) EdErrorAssert("", FILE_LIST, 2244);
    }
    if (rec->flags & CTL_LIST_CELL_DATA) {
        if (rec->dataSize && !rec->data) EdErrorAssert("", FILE_LIST, 2245);
        if (rec->dataSize > cell->data.Count()) EdErrorAssert("", FILE_LIST, 2246);
    }
    // The flags are replaced as a whole, so a record without the colour flag sends the cell back
    // to drawing by message.
    cell->flags = rec->flags;
    if ((rec->flags & CTL_LIST_CELL_TEXT) && rec->text) {
        // The old request is taken out and a new cookie given, so an answer to the former text
        // cannot land in this cell.
        if (cell->pending) l->pendingCells.erase(cell->cookie);
        cell->cookie = g_cookies++;
        cell->decoded.Clear();
        cell->coded.Clear();
        cell->pending = CtlTextIsDecodable(rec->text, FILE_LIST);
        if (cell->pending) {
            SetText(&cell->coded, rec->text);
            Request(l, cell);
        }
        FrameInvalidateLayout(l->frameId);
    }
    if (rec->flags & CTL_LIST_CELL_STYLE) cell->cellStyle = rec->cellStyle;
    if ((rec->flags & CTL_LIST_CELL_ICONS) && rec->iconCount)
        std::memcpy(cell->icons.Data(), rec->icons, rec->iconCount * sizeof(u32));
    if ((rec->flags & CTL_LIST_CELL_DATA) && rec->dataSize)
        std::memcpy(cell->data.Data(), rec->data, rec->dataSize);
    if (rec->flags & CTL_LIST_CELL_USER) cell->user = rec->user;
    if (rec->flags & CTL_LIST_CELL_COLOR) {
        cell->color = rec->color;
        cell->styleWord = rec->styleWord;
    }
    // Done last: a text that arrived during Request was measured with the former style and icons,
    // so the cell is measured once more.
    cell->Drop();
    Relayout(l);
}

void TextReady(List* l, const FrameTextDecoded* d) {
    const auto found = l->pendingCells.find(d->cookie);
    // No entry means that the text was replaced or its row destroyed after the request, so the
    // answer is simply ignored.
    if (found == l->pendingCells.end()) return;
    Cell* c = found->second;
    l->pendingCells.erase(found);
    if (!c->pending) EdErrorAssert("", FILE_LIST, 1753);
    SetText(&c->decoded, d->text);
    c->pending = false;
    c->Drop();
    Relayout(l);
}

// Uses the kept coded texts to have everything decoded anew once the font set has changed. The
// cell is brought fully into the pending state before Request, which may be answered at once.
void RequestAgain(List* l) {
    for (Row* r : l->rows)
        for (Cell* c : *r)
            if (c->coded.Count()) {
                if (c->pending) l->pendingCells.erase(c->cookie);
                c->cookie = g_cookies++;
                c->pending = true;
                c->decoded.Clear();
                c->Drop();
                Request(l, c);
            }
    Relayout(l);
}

void ToParent(u32 frame, const float point[2], float out[2]) {
    FrameMapPoint(out, frame, point, FrameGetParent(frame));
}

void Notify(List* l, u32 code, const void* record) {
    FrameNotifyParent(l->frameId, code, reinterpret_cast<uptr>(record), 0);
}

// Works on a copy, so the sender's record keeps its values. A row of -1 becomes the selected row,
// and the point is turned into the parent's coordinates.
void Activate(List* l, const CtlListActivate* a, u32 code) {
    CtlListActivate out = *a;
    if (out.row == -1) out.row = l->selection;
    const float point[2] = {a->x, a->y};
    float parent[2];
    ToParent(l->frameId, point, parent);
    out.x = parent[0];
    out.y = parent[1];
    Notify(l, code, &out);
}

// A press beside the cells or on a disabled one leaves the selection alone. Any button can select,
// but only the left one goes on to report a press or, with flag set, a double click.
void MouseDown(List* l, const FrameMouseMsg* m) {
    i32 row, column;
    HitTest(l, m->x, m->y, &row, &column);
    const Cell* cell = l->CellAt(row, column);
    if (!cell || !cell->Selectable()) return;
    Select(l, row, true);
    // The parent may have destroyed the list while handling the selection, and l would then point
    // to freed memory.
    if (!FrameIsValid(l->frameId)) return;
    const float point[2] = {m->x, m->y};
    float parent[2];
    ToParent(l->frameId, point, parent);
    if (m->button == BUTTON_LEFT && m->flag) {
        const CtlListPoint p = {row, column, parent[0], parent[1]};
        Notify(l, CTL_LIST_NOTIFY_DOUBLE_CLICK, &p);
    } else if (m->button == BUTTON_LEFT && !FrameIsButtonDown(1) && !FrameIsButtonDown(2)) {
        const u32 held = (FrameIsButtonDown(0) ? 1u : 0u);
        const CtlListPress p = {row,
                                column,
                                cell->user,
                                parent[0],
                                parent[1],
                                m->x - cell->position[0],
                                m->y - cell->position[1],
                                cell->width,
                                cell->height,
                                held,
                                m->modifiers};
        Notify(l, CTL_LIST_NOTIFY_PRESS, &p);
    }
}

// Sends a leave for the old cell and an enter for the new one; a side without a cell is skipped,
// so a row and column of -1 merely leave.
void HoverTo(List* l, i32 row, i32 column, float x, float y) {
    if (row == l->hover[1] && column == l->hover[0]) return;
    const auto tell = [&](u32 code, i32 r, i32 c) {
        const Cell* cell = l->CellAt(r, c);
        if (!cell) return;
        const float point[2] = {x, y};
        float parent[2];
        ToParent(l->frameId, point, parent);
        const CtlListHover h = {
            r, c, cell->user, parent[0], parent[1], x - cell->position[0], y - cell->position[1]};
        Notify(l, code, &h);
    };
    const i32 oldRow = l->hover[1], oldColumn = l->hover[0];
    // The new place is stored before the parent is told, so the list already has its new state
    // when a notification leads back into it.
    l->hover[0] = column;
    l->hover[1] = row;
    tell(CTL_LIST_NOTIFY_LEAVE, oldRow, oldColumn);
    tell(CTL_LIST_NOTIFY_ENTER, row, column);
}

// The hover stands still while any button is held, for instance during a drag.
void MouseMove(List* l, const FrameMouseMsg* m) {
    for (u32 b = 0; b < 3; ++b)
        if (FrameIsButtonDown(b)) return;
    i32 row, column;
    HitTest(l, m->x, m->y, &row, &column);
    HoverTo(l, row, column, m->x, m->y);
}

// Reports the selected row, not the one under the pointer. It goes as a message to the list's own
// frame, so a procedure over the list can take it before Control passes it to the parent.
void MouseUp(List* l, const FrameMouseMsg* m) {
    if (l->selection < 0) return;
    const CtlListActivate a = {l->selection, 0, m->x, m->y};
    if (m->button == BUTTON_LEFT) {
        FrameSendMsg(l->frameId, CTL_LIST_ACTIVATE, reinterpret_cast<uptr>(&a), 0);
    } else if (m->button == BUTTON_RIGHT) {
        FrameSendMsg(l->frameId, CTL_LIST_CONTEXT, reinterpret_cast<uptr>(&a), 0);
    }
}

// Works by row: the user value and the offset come from the cell in column 0, whichever column the
// pointer is over. Outside the rows the parent gets row -1 and zeros, along with the original drag
// record.
void Drag(List* l, u32 code, const FrameDragMsg* d) {
    i32 row, column;
    HitTest(l, d->x, d->y, &row, &column);
    const Cell* cell = l->CellAt(row, 0);
    const float point[2] = {d->x, d->y};
    float parent[2];
    ToParent(l->frameId, point, parent);
    const CtlListDrag rec = {cell ? row : -1,
                             cell ? cell->user : 0,
                             parent[0],
                             parent[1],
                             cell ? d->x - cell->position[0] : 0,
                             cell ? d->y - cell->position[1] : 0,
                             d};
    const u32 notify = code == FRAME_MSG_DRAG_END    ? CTL_LIST_NOTIFY_DRAG_END
                       : code == FRAME_MSG_DRAG_MOVE ? CTL_LIST_NOTIFY_DRAG_MOVE
                       : code == FRAME_MSG_DROP      ? CTL_LIST_NOTIFY_DROP
                                                     : CTL_LIST_NOTIFY_DRAG_OVER;
    Notify(l, notify, &rec);
}

// Right acts as down and left as up, skipping rows that cannot be selected. With no selection,
// down starts from the first row and up from the last. At either end the row stays the same, and
// the parent is notified all the same.
void Key(List* l, u32 action) {
    const i32 count = static_cast<i32>(l->rows.Count());
    i32 row = l->selection;
    if (action == KEY_DOWN || action == KEY_RIGHT) {
        for (i32 r = l->selection + 1; r < count; ++r)
            if (RowSelectable(l, static_cast<u32>(r))) {
                row = r;
                break;
            }
    } else if (action == KEY_UP || action == KEY_LEFT) {
        for (i32 r = (l->selection < 0 ? count : l->selection) - 1; r >= 0; --r)
            if (RowSelectable(l, static_cast<u32>(r))) {
                row = r;
                break;
            }
    }
    Select(l, row, true);
}

void BarNotify(List* l, const FrameNotify* n) {
    // With the bottom-up style a higher bar position means a lower firstRow, so every step is
    // reversed. ScrollTo clamps whatever goes past an end.
    const i64 d = (l->style & CTL_LIST_STYLE_BOTTOM_UP) ? -1 : 1;
    const i64 v = l->visibleRows, first = l->firstRow;
    switch (n->code) {
        case CTL_SCROLL_NOTIFY_LINE_INC:
            ScrollTo(l, first + d);
            break;
        case CTL_SCROLL_NOTIFY_LINE_DEC:
            ScrollTo(l, first - d);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_INC:
            ScrollTo(l, first + d * (v - 1));
            break;
        case CTL_SCROLL_NOTIFY_PAGE_DEC:
            ScrollTo(l, first - d * (v + 1));
            break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            const i64 p = static_cast<i32>(n->arg);
            ScrollTo(l,
                     (l->style & CTL_LIST_STYLE_BOTTOM_UP) ? static_cast<i64>(l->rows.Count()) - v - p : p);
            break;
        }
        default:
            break;
    }
}

// value points to a pointer to the create info, which may be null: the list then has a single
// column of full width.
void Create(const FrameMsg* msg, uptr value) {
    const u32 frame = msg->frameId, style = msg->style;
    const auto* info = reinterpret_cast<const CtlListCreateInfo*>(*reinterpret_cast<const uptr*>(value));
    u32 columnCount = 1;
    if (info) {
        columnCount = info->columnCount;
        if (!columnCount) EdErrorAssert("", FILE_LIST, 1314);
    }
    // A header needs the cells given in the info, and it cannot be combined with the bottom-up
    // style.
    if (style & CTL_LIST_STYLE_HEADER) {
        if (style & CTL_LIST_STYLE_BOTTOM_UP) EdErrorAssert("", FILE_LIST, 1339);
        if (!info) EdErrorAssert("", FILE_LIST, 1342);
        if (!info->header) EdErrorAssert("", FILE_LIST, 1343);
    }
    List* l = (style & CTL_LIST_STYLE_OWNER_DRAWN) ? ::new (MEM_ALLOC(sizeof(OwnerList), 0)) OwnerList()
                                                   : ::new (MEM_ALLOC(sizeof(List), 0)) List();
    *msg->instance = reinterpret_cast<uptr>(l);
    l->frameId = frame;
    l->style = style;
    float left = 1;
    // Widths are given for all columns but the last, which takes the rest: 0.5 and 0.3 leave 0.2.
    // A sum above 1 is asserted, and the negated test also catches a width that is not a number.
    for (u32 c = 0; c + 1 < columnCount; ++c) {
        const float f = info->widths[c];
        if (!(f >= 0)) EdErrorAssert("", FILE_LIST, 1322);
        if (f > left) EdErrorAssert("", FILE_LIST, 1323);
        l->columns.Push(f);
        left -= f;
    }
    l->columns.Push(left);
    FrameSetMouseFlags(frame, FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL, 0);
    FrameSubscribe(frame, FRAME_MSG_FONT_SET_CHANGED);
    // The bar is always created; Layout decides whether it is shown.
    FrameCreate(frame, 0, BAR_ID, CtlScrollProc, 0, nullptr);
    FrameAddLayoutItem(frame, BAR_ID, (style & CTL_LIST_STYLE_BAR_LEFT) ? BAR_ITEM_LEFT : BAR_ITEM_RIGHT, -1);
    // Asked for this early so that scrollHook is known when FRAME_MSG_CREATED arrives.
    AskMetrics(l);
    if (style & CTL_LIST_STYLE_HEADER) {
        Array<CtlListCell> heads(COLUMN_STEP);
        for (u32 c = 0; c < columnCount; ++c) {
            CtlListCell h = info->header[c];
            // Header cells are disabled so that neither clicks nor keys can select the header. If
            // the record's style is not flagged as given, its cellStyle is replaced rather than
            // added to.
            h.cellStyle |= CTL_LIST_CELL_STYLE_DISABLED;
            if (!(h.flags & CTL_LIST_CELL_STYLE)) {
                h.flags |= CTL_LIST_CELL_STYLE;
                h.cellStyle = CTL_LIST_CELL_STYLE_DISABLED;
            }
            h.flags &= ~CTL_LIST_CELL_ROW;
            heads.Push(h);
        }
        Row* row = ::new (MEM_ALLOC(sizeof(Row), 0)) Row(COLUMN_STEP);
        for (u32 c = 0; c < columnCount; ++c) row->Push(MakeCell(heads[c]));
        l->rows.Push(row);
        RequestRow(l, row);
    }
    SetBarRange(l);
}

// Frees the rows, which also withdraws their pending texts, then the list, and clears the slot so
// that later messages find no object.
void Destroy(const FrameMsg* msg) {
    List* l = ListOf(msg);
    if (!l) return;
    for (u32 r = 0; r < l->rows.Count(); ++r) DestroyRow(l, r);
    l->rows.Clear();
    l->~List();
    MemFree(l);
    *msg->instance = 0;
}

// Asks for the height of the header plus the rows from firstRow on that fit the height on offer,
// and for the width of the widest of them, as the sum of its measured cells. Margins and gaps are
// added to both.
void MeasureList(List* l, FrameMeasure* m) {
    const CtlListMetrics& mt = l->metrics;
    const float gaps = static_cast<float>(l->columns.Count() - 1) * mt.columnGap;
    const float usable = m->height - (mt.top + mt.bottom);
    const u32 header = l->Header();
    float total = 0, widest = 0;
    bool any = false;
    const auto take = [&](u32 r) {
        float h = RowHeight(l, r);
        if (any) h += mt.rowGap;
        if (total + h > usable + PAGE_SLACK) return false;
        total += h;
        any = true;
        float w = 0;
        for (const Cell* c : *l->rows[r]) w += c->width;
        if (w > widest) widest = w;
        return true;
    };
    bool fits = !header || take(0);
    for (u32 r = l->firstRow + header; fits && r < l->rows.Count(); ++r) fits = take(r);
    m->result[0] = widest + mt.left + mt.right + gaps;
    m->result[1] = total + mt.top + mt.bottom;
}

u32 Control(const FrameMsg* msg, List* l, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_LIST_ADD_ROW:
            AddRow(l, reinterpret_cast<const CtlListCell*>(value));
            break;
        case CTL_LIST_CLEAR:
            Clear(l);
            break;
        case CTL_LIST_REMOVE_ROW:
            RemoveRow(l, static_cast<i32>(value));
            break;
        case CTL_LIST_REFRESH:
            Refresh(l, reinterpret_cast<const i32*>(value));
            break;
        case CTL_LIST_FIND_ROW:
            FindRow(l, reinterpret_cast<CtlListCell*>(value));
            break;
        case CTL_LIST_HIT_TEST: {
            auto* hit = reinterpret_cast<CtlListHit*>(value);
            HitTest(l, hit->x, hit->y, &hit->row, &hit->column);
            break;
        }
        case CTL_LIST_GET_CELL:
            GetCell(l, reinterpret_cast<CtlListCell*>(value));
            break;
        case CTL_LIST_GET_ROW_COUNT:
            *reinterpret_cast<u32*>(value) = l->rows.Count();
            break;
        case CTL_LIST_GET_METRICS:
            break;
        case CTL_LIST_GET_FIRST_ROW:
            *reinterpret_cast<u32*>(value) = l->firstRow;
            break;
        case CTL_LIST_GET_SELECTION:
            *reinterpret_cast<i32*>(value) = l->selection;
            break;
        case CTL_LIST_ACTIVATE:
            Activate(l, reinterpret_cast<const CtlListActivate*>(value), CTL_LIST_NOTIFY_ACTIVATE);
            break;
        case CTL_LIST_MOVE_ROW:
            MoveRow(l, reinterpret_cast<const u32*>(value));
            break;
        case CTL_LIST_CONTEXT:
            Activate(l, reinterpret_cast<const CtlListActivate*>(value), CTL_LIST_NOTIFY_CONTEXT);
            break;
        case CTL_LIST_SET_IMAGE_LIST: {
            auto* image = reinterpret_cast<HandleRecord*>(value);
            // Duplicated before the old handle is closed, so that setting the same image list
            // again works.
            HandleRecord* copy = image ? HandleDuplicate(image) : nullptr;
            if (l->image) HandleClose(l->image);
            l->image = copy;
            DropAll(l);
            Repaint(l);
            break;
        }
        case CTL_LIST_SET_CELL:
            SetCell(l, reinterpret_cast<const CtlListCell*>(value));
            break;
        case CTL_LIST_SCROLL_TO_ROW:
            if (value >= l->rows.Count()) EdErrorAssert("", FILE_LIST, 2287);
            ScrollTo(l, static_cast<i64>(value));
            break;
        case CTL_LIST_PUSH_SCROLL_HOOK: {
            const u32 bar = l->Bar();
            if (!bar) EdErrorAssert("", FILE_LIST, 2297);
            FramePushHandler(bar, reinterpret_cast<FrameProc>(value), 0);
            break;
        }
        case CTL_LIST_SELECT: {
            const i32 row = static_cast<i32>(value);
            if (row != -1 && (row < 0 || static_cast<u32>(row) >= l->rows.Count()))
                EdErrorAssert("", FILE_LIST, 2306);
            // No notification, as the change comes from the caller; -1 clears the selection.
            Select(l, row, false);
            break;
        }
        case CTL_LIST_DRAW_TEXT:
        case CTL_LIST_DRAW_TEXT_DISABLED:
        case CTL_LIST_DRAW_TEXT_SELECTED: {
            // The sender's record is const here, so a copy is handed on.
            FrameTextRec rec = *reinterpret_cast<const FrameTextRec*>(value);
            FrameAddTextRec(msg->frameId, &rec);
            break;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
    return 0;
}

}  // namespace

// Routes frame messages to the functions above, and the control's own codes to Control. Most
// messages also go on to the default procedure; those that return early either ran it first or may
// have lost their frame.
u32 CtlListProc(const FrameMsg* msg, uptr value, uptr out) {
    List* l = ListOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_CREATED:
            if (l && l->metrics.scrollHook && l->Bar()) FramePushHandler(l->Bar(), l->metrics.scrollHook, 0);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            // l points to freed memory from here on and must not be used.
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_LAYOUT:
            if (l) {
                const auto* lay = reinterpret_cast<const FrameLayoutMsg*>(value);
                Layout(l, lay->contentWidth, lay->contentHeight);
            }
            break;
        case FRAME_MSG_MEASURE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            if (l) MeasureList(l, reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        case FRAME_MSG_REPAINTED:
            // The rows' models belong to the text layer, so they are placed again only when that
            // layer was cleared.
            if (l && (reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & (1u << CTL_LAYER_TEXT)))
                Paint(l);
            break;
        case FRAME_MSG_TEXT_READY:
            if (l) TextReady(l, reinterpret_cast<const FrameTextDecoded*>(value));
            break;
        case FRAME_MSG_FONT_SET_CHANGED:
            if (l) RequestAgain(l);
            break;
        case FRAME_MSG_TEXT_STYLE:
            if (l) {
                DropAll(l);
                Relayout(l);
            }
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (l) {
                // Runs first, because MouseDown may lead the parent to destroy the frame, after
                // which the message could not be passed on.
                const u32 result = FrameDefaultProc(msg, value, out);
                MouseDown(l, reinterpret_cast<const FrameMouseMsg*>(value));
                return result;
            }
            break;
        case FRAME_MSG_MOUSE_MOVE:
            if (l) MouseMove(l, reinterpret_cast<const FrameMouseMsg*>(value));
            break;
        case FRAME_MSG_HOVER:
            // A value of 0 means that the pointer has left the frame, so the hovered cell gets its
            // leave notification.
            if (l && !value) HoverTo(l, -1, -1, 0, 0);
            break;
        case FRAME_MSG_MOUSE_UP:
            if (l) MouseUp(l, reinterpret_cast<const FrameMouseMsg*>(value));
            break;
        case FRAME_MSG_WHEEL:
            if (l) {
                // The wheel's signed step travels in the button field. A positive one lowers
                // firstRow, or raises it with the bottom-up style; it is widened before the sign
                // change so that the smallest value cannot overflow.
                const i32 delta = static_cast<i32>(reinterpret_cast<const FrameMouseMsg*>(value)->button);
                const i64 d = (l->style & CTL_LIST_STYLE_BOTTOM_UP) ? delta : -static_cast<i64>(delta);
                ScrollTo(l, static_cast<i64>(l->firstRow) + d);
            }
            break;
        case FRAME_MSG_KEY_DOWN:
            if (l) {
                Key(l, reinterpret_cast<const FrameKeyMsg*>(value)->action);
                // The selection notification may have ended in the frame being destroyed, and the
                // default procedure must then not see the message.
                if (!FrameIsValid(msg->frameId)) return 0;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (l && n->childId == BAR_ID && n->frameId == l->Bar()) BarNotify(l, n);
            break;
        }
        case FRAME_MSG_DRAG_END:
        case FRAME_MSG_DRAG_MOVE:
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_OVER:
            if (l) Drag(l, msg->code, reinterpret_cast<const FrameDragMsg*>(value));
            break;
        default:
            if (msg->code >= CTL_LIST_ADD_ROW && msg->code <= CTL_LIST_DRAW_TEXT_SELECTED) {
                if (!l) EdErrorAssert("", FILE_LIST, 255);
                return Control(msg, l, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
