// The party list of the tournament party view: its groups of rows by category, the column header
// and the empty message, and the party rows themselves.
#include <new>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Game/Info/AtnMain.h"
#include "Game/Info/AtnTexts.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmFrameObject.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Shows one page of a tournament's parties as grouped rows, or a message when there is no page.
// The set message stores the tournament and page and empties the list, and the mode message only
// stores the mode, so a refresh message has to follow before rows appear. Refresh looks up the
// page, lets AtnPlaceParties assign category, shading and order, and sends each party to its
// category group, which creates the row. Rows and the column header place their texts through the
// same LayoutColumns.
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

constexpr u32 TEXT_EMPTY_BEFORE = 61758, TEXT_EMPTY = 61759;
// Differs from both view modes, 0 and 1, and stands until ATN_PLIST_SET_MODE arrives; Refresh
// hands it to AtnPlaceParties as it is.
constexpr u32 MODE_UNSET = 2;

// An id or page of 0 means nothing is chosen. The list state is worked out anew by each Refresh,
// while id, page and mode stay until a message replaces them.
struct PartyList {
    u32 frame;
    u32 page;
    u32 listState;
    u32 mode;
    u32 id;
};

// Gives 0 when the view is missing or leaves the answer untouched, so callers test the result
// before using it.
u32 ContentOf(u32 view) {
    u32 content = 0;
    if (view) FrameSendMsg(view, CTL_VIEW_GET_CONTENT, 0, Addr(&content));
    return content;
}

u32 Groups(PartyList* l) {
    return ContentOf(FrameGetChild(l->frame, ATN_PLIST_CHILD_VIEW));
}

// The category doubles as the group's child id, so the first party of a category creates the group
// and later ones find it. If the group cannot be created, the party is left out.
void Place(u32 groups, const AtnPlaced& p, u32 listState, const MsCliMatchTeam* party) {
    u32 group = CtlFrameListGetChild(groups, p.category);
    if (!group) {
        group = CtlFrameListAdd(groups, 0, p.category, AtnPartyCategoryProc, 0);
        if (!group) return;
        // The category goes in before the first row, as it decides the group's title and whether
        // its rows are shown.
        const u32 words[2] = {p.category, listState};
        FrameSendMsg(group, ATN_GROUP_SET_CATEGORY, Addr(words), 0);
    }
    // The record lives on the stack for this call only; FillRow takes the shading and texts from
    // it and keeps no pointer to it or to the party.
    const AtnPartyRowParam record = {p.category, listState, p.shading, party};
    FrameSendMsg(group, ATN_GROUP_ADD_ROW, Addr(&record), 0);
}

// Rebuilds the whole list rather than updating it: the old groups go first, so every early exit
// leaves an empty list instead of outdated rows.
void Refresh(PartyList* l) {
    const u32 groups = Groups(l);
    if (groups) FrameDestroyChildren(groups);
    const bool mission = CliHasContext(MS_CLI_SLOT);
    // Each lookup depends on the one before: no mission context or id means no tournament, and no
    // tournament or page number means no page.
    const MsCliTournament* t = mission && l->id ? MsCliGetTournament(l->id) : nullptr;
    const MsCliTournamentGame* page = t && l->page ? MsCliGetTournamentPage(l->id, l->page) : nullptr;
    l->listState = t ? AtnListState(t) : ATN_LIST_STATE_UNKNOWN;
    if (const u32 view = FrameGetChild(l->frame, ATN_PLIST_CHILD_VIEW)) {
        // The column header is hidden before the tournament starts, when the rows show nothing but
        // names.
        FrameSendMsg(view, CTL_VIEW_SHOW_AUX, page && l->listState != ATN_LIST_STATE_BEFORE, 0);
        FrameShow(view, page != nullptr);
    }
    // The view and the empty message are shown in turn, never both, depending on whether there is
    // a page.
    if (const u32 empty = FrameGetChild(l->frame, ATN_PLIST_CHILD_EMPTY)) {
        FrameShow(empty, page == nullptr);
        if (!page)
            if (const u32 text = ContentOf(empty))
                FrameSendMsg(
                    text, CTL_TEXT_SET_TEXT,
                    Addr(TextMake(l->listState == ATN_LIST_STATE_BEFORE ? TEXT_EMPTY_BEFORE : TEXT_EMPTY)),
                    0);
    }
    if (!page || !groups) return;
    Array<AtnPlaced> placed(64);
    const MsCliMatchTeam* const* parties = page->teams.Data();
    AtnPlaceParties(parties, page->teams.Count(), l->listState, l->mode, &placed);
    // Rows are added in the order of the placed entries, while position points back into the
    // page's own party array, so the two orders may differ.
    for (const AtnPlaced& p : placed) Place(groups, p, l->listState, parties[p.position]);
}

}  // namespace

u32 AtnPartyListProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            PartyList* l = GmFrameObjectNew<PartyList>(msg);
            l->frame = msg->frameId;
            l->listState = ATN_LIST_STATE_UNKNOWN;
            l->mode = MODE_UNSET;
            if (const u32 view = FrameCreate(l->frame, 0, ATN_PLIST_CHILD_VIEW, UiCtlViewProc, 0, nullptr)) {
                // The groups are the view's content and the column titles its auxiliary frame,
                // which lets Refresh hide the titles separately.
                const CtlViewContent content = {0, CtlFrameListProc, 0};
                FrameSendMsg(view, CTL_VIEW_SET_CONTENT, Addr(&content), 0);
                const CtlViewContent header = {0, AtnPartyHeaderProc, 0};
                FrameSendMsg(view, CTL_VIEW_SET_AUX, Addr(&header), 0);
            }
            if (const u32 empty =
                    FrameCreate(l->frame, 0, ATN_PLIST_CHILD_EMPTY, UiCtlViewProc, 0, nullptr)) {
                const CtlViewContent content = {0, CtlTextMlProc, 0};
                FrameSendMsg(empty, CTL_VIEW_SET_CONTENT, Addr(&content), 0);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<PartyList>(msg);
            return 0;
        default:
            break;
    }
    PartyList* l = GmFrameObject<PartyList>(msg);
    if (!l) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_PLIST_REFRESH:
            Refresh(l);
            return 0;
        case ATN_PLIST_SET: {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (!w) return 0;
            l->id = w[0];
            l->page = w[1];
            // The rows of the former page go at once; the new ones wait for ATN_PLIST_REFRESH.
            if (const u32 groups = Groups(l)) FrameDestroyChildren(groups);
            const MsCliTournament* t =
                CliHasContext(MS_CLI_SLOT) && l->id ? MsCliGetTournament(l->id) : nullptr;
            // The title of the name column depends on the tournament kind; with no tournament the
            // header gets 0 and shows the general title.
            if (const u32 header = CtlViewGetAuxFrame(FrameGetChild(l->frame, ATN_PLIST_CHILD_VIEW)))
                FrameSendMsg(header, ATN_HEADER_SET_KIND, t ? t->kind : 0, 0);
            return 0;
        }
        case ATN_PLIST_SET_MODE:
            // Takes effect at the next Refresh; the rows now shown keep their placement.
            l->mode = static_cast<u32>(value);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* lm = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!lm) return 0;
            // Both children get the full area, each from a fresh box, since only one of them is
            // visible at a time.
            for (u32 c : {ATN_PLIST_CHILD_VIEW, ATN_PLIST_CHILD_EMPTY}) {
                FrameRect box = {0, 0, lm->contentWidth, lm->contentHeight};
                if (const u32 f = FrameGetChild(l->frame, c))
                    MarginsPlaceFrame(f, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
            }
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

namespace {

// ---- Rows and the header --------------------------------------------------------------------------------
constexpr u32 NAME_STYLE = 0x28000, COLUMN_STYLE = 0x29000;
constexpr float ROW_HEIGHT = 32, MARGIN = 4, GAP = 2;
constexpr float RANK_WIDTH = 40, STATUS_WIDTH = 100, RECORD_WIDTH = 80, RATING_WIDTH = 80;
// The column numbers serve as child ids in rows and header and as indexes into the header's tips.
// They do not follow the screen, which runs rank, name, rating, record, status from left to right.
enum : u32 { COL_NAME = 0, COL_RANK = 1, COL_RECORD = 2, COL_RATING = 3, COL_STATUS = 4 };

// Shadings 0 and 1 are the upper and lower row of one kind of pair, 2 and 3 those of the other;
// the two kinds differ in band colour. Other values get no insets and no painting.
struct PartyRow {
    u32 frame;
    u32 shading;
};

// The look of a matched pair: the first row paints a white band behind both rows and the marker at
// their right; both rows indent their texts and keep them off the pair's outer edge.
constexpr u32 BAND_LAYER = 0, MARKER_LAYER = 1;
constexpr u32 BAND_MATERIAL_FLAGS = 0x3E0;
constexpr u32 BAND_FIRST = 0x40FFFFFFu, BAND_OTHER = 0x20FFFFFFu;
constexpr u32 MARKER_BLEND = 7, MARKER_FLAGS = 0;
constexpr float PAIR_INSET_SIDE = 11, PAIR_INSET_EDGE = 4, MARKER_WIDTH = 16;

bool OpensPair(u32 shading) {
    return shading == 0 || shading == 2;
}
bool ClosesPair(u32 shading) {
    return shading == 1 || shading == 3;
}

// A paired row loses 4 of its height to the insets, at the top for the upper row and at the bottom
// for the lower one, which leaves the inner edge between them free.
FrameInsets RowInsets(u32 shading) {
    if (OpensPair(shading)) return {PAIR_INSET_SIDE, 0, 0, PAIR_INSET_EDGE};
    if (ClosesPair(shading)) return {PAIR_INSET_SIDE, PAIR_INSET_EDGE, 0, 0};
    return {0, 0, 0, 0};
}

// Only the upper row paints, reaching below its own frame, so band and marker run through both
// rows without a seam. The lower row must therefore directly follow its partner in the list.
void PaintPair(const PartyRow* r, const FrameRepaintedMsg* p) {
    if (!OpensPair(r->shading)) return;
    // The next row lies right below and is as high as this one.
    const FrameRect& f = p->frame;
    // Heights grow upward, so the row's height is taken off its bottom: a row from 100 to 132
    // gives a pair from 68 to 132.
    const FrameRect pair = {f.left, f.bottom - (f.top - f.bottom), f.right, f.top};
    // Each layer is filled only when its bit is set in the mask; FillRow clears the layers by the
    // same bits.
    if (p->mask & (1u << BAND_LAYER)) {
        HandleRecord* band =
            GrBuildColorMaterial(r->shading == 0 ? BAND_FIRST : BAND_OTHER, BAND_MATERIAL_FLAGS, 0);
        if (band) {
            static constexpr float SIZE[2] = {1, 1}, ORIGIN[2] = {0, 0};
            FrameAddQuad(r->frame, &pair, band, SIZE, ORIGIN, BAND_LAYER, nullptr);
            // The material handle is closed once the quad is added, so the row holds nothing
            // between repaints.
            HandleCloseSafe(band);
        }
    }
    if (p->mask & (1u << MARKER_LAYER)) {
        const float size[2] = {static_cast<float>(UI_ART_ATN_PAIR_MARKER_SIZE[0]),
                               static_cast<float>(UI_ART_ATN_PAIR_MARKER_SIZE[1])};
        // The marker covers the last 16 units at the right over the height of both rows; with a
        // right edge of 300 it starts at 284.
        const FrameRect marker = {pair.right - MARKER_WIDTH, pair.bottom, pair.right, pair.top};
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(UI_ART_ATN_PAIR_MARKER, name);
        static constexpr float ORIGIN[2] = {0, 0};
        FrameAddImage(r->frame, &marker, name, size, ORIGIN, size, MARKER_BLEND, MARKER_FLAGS, MARKER_LAYER,
                      nullptr);
    }
}

void SetText(u32 frame, u32 child, const TextWord* text, u32 color) {
    const u32 f = FrameGetChild(frame, child);
    if (!f) return;
    FrameSendMsg(f, CTL_TEXT_SET_TEXT, Addr(text), 0);
    FrameSendMsg(f, CTL_TEXT_SET_COLOR, Addr(&color), 0);
}

// A missing record or party leaves the row unchanged, so a row created without a parameter stays
// blank until ATN_ROW_SET fills it.
void FillRow(PartyRow* r, const AtnPartyRowParam* rec) {
    if (!rec || !rec->party) return;
    // Insets, band and marker depend on the shading alone. When it changes, the layout is redone
    // and what was painted for the old shading is cleared; otherwise only the texts are replaced.
    if (rec->shading != r->shading) {
        r->shading = rec->shading;
        FrameInvalidateLayout(r->frame);
        FrameClearContentLayers(r->frame, (1u << BAND_LAYER) | (1u << MARKER_LAYER));
    }
    const MsCliMatchTeam* p = rec->party;
    const u32 color = AtnRowColor(rec->category, rec->listState);
    SetText(r->frame, COL_NAME, AtnRowName(p, rec->listState), color);
    SetText(r->frame, COL_RANK, AtnRowRank(p), color);
    SetText(r->frame, COL_RECORD, AtnRowRecord(p, rec->category), color);
    SetText(r->frame, COL_RATING, AtnRowRating(p, rec->category), color);
    SetText(r->frame, COL_STATUS, TextMake(AtnRowStatusText(p->last)), color);
    // The loop starts after the name, which stays visible in every state. Before the start the
    // other columns are hidden and LayoutColumns gives their room to the name.
    for (u32 c = COL_RANK; c <= COL_STATUS; ++c)
        if (const u32 f = FrameGetChild(r->frame, c)) FrameShow(f, rec->listState != ATN_LIST_STATE_BEFORE);
}

// The columns inside margins of 4: rank at the left, then status, record and rating from the right;
// the name takes the rest.
void LayoutColumns(u32 frame, float width, float height) {
    // With a width of 500 the margins leave 4 to 496. Rank takes 4 to 44, status 396 to 496,
    // record 314 to 394 and rating 232 to 312, with a gap of 2 after each, so the name gets 46 to
    // 230.
    FrameRect box = {0, 0, width, height};
    MarginsShrinkRect(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP | MARGINS_BOTTOM, &box, MARGIN);
    // Cuts a column of fixed width off one side of the box, then the gap. A hidden or missing
    // column returns early and uses up neither.
    const auto place = [&](u32 child, float w, u32 side) {
        const u32 f = FrameGetChild(frame, child);
        if (!f || !FrameIsShown(f)) return;
        MarginsRequest q = {MARGINS_REQ_FIXED_WIDTH, w, 0, 0, 0, 0, 0};
        MarginsPlaceFrame(f, side | MARGINS_FILL_HEIGHT | MARGINS_CONSUME_X, &box, &q);
        MarginsShrinkRect(side, &box, GAP);
    };
    place(COL_RANK, RANK_WIDTH, MARGINS_LEFT);
    // The order of these calls sets the positions: the first column placed on the right ends up
    // outermost.
    place(COL_STATUS, STATUS_WIDTH, MARGINS_RIGHT);
    place(COL_RECORD, RECORD_WIDTH, MARGINS_RIGHT);
    place(COL_RATING, RATING_WIDTH, MARGINS_RIGHT);
    // The name has to come last, because it fills whatever the other columns have left in the box.
    if (const u32 name = FrameGetChild(frame, COL_NAME))
        MarginsPlaceFrame(name, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
}

}  // namespace

u32 AtnPartyRowProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            PartyRow* r = GmFrameObjectNew<PartyRow>(msg);
            r->frame = msg->frameId;
            // Set before FillRow, which compares the record's shading with this value to decide
            // whether layout and layers need renewing.
            r->shading = ATN_SHADING_PLAIN;
            for (u32 c = COL_NAME; c <= COL_STATUS; ++c)
                FrameCreate(r->frame, c == COL_NAME ? NAME_STYLE : COLUMN_STYLE, c, CtlTextProc, 0, nullptr);
            GmCtlIgnoreMouse(r->frame);
            // At creation the value points to a word that holds the record's address, so it is
            // read through one more step than in ATN_ROW_SET, where the value is the address
            // itself.
            FillRow(r, value
                           ? reinterpret_cast<const AtnPartyRowParam*>(*reinterpret_cast<const uptr*>(value))
                           : nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<PartyRow>(msg);
            return 0;
        default:
            break;
    }
    PartyRow* r = GmFrameObject<PartyRow>(msg);
    if (!r) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_ROW_SET:
            FillRow(r, reinterpret_cast<const AtnPartyRowParam*>(value));
            return 0;
        case FRAME_MSG_INSETS:
            if (out) *reinterpret_cast<FrameInsets*>(out) = RowInsets(r->shading);
            return 0;
        case FRAME_MSG_REPAINTED: {
            const auto* p = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (p) PaintPair(r, p);
            // The message goes on to the default procedure after the pair is painted, for paired
            // and plain rows alike.
            return FrameDefaultProc(msg, value, out);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) LayoutColumns(r->frame, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            // Every row is 32 high whatever its insets.
            const FrameInsets in = RowInsets(r->shading);
            m->result[0] = m->width;
            // The result is the content height without insets: a paired row answers 32 - 4 = 28, a
            // plain one 32. PaintPair counts on equal full heights when it extends the band
            // downward.
            m->result[1] = ROW_HEIGHT - in.bottom - in.top;
            return 1;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

namespace {

constexpr u32 TEXT_RANK = 59851, TEXT_NAME_KIND1 = 59849, TEXT_NAME = 59850, TEXT_RECORD = 59853;
constexpr u32 TEXT_RATING = 59852, TEXT_STATUS = 61754;
constexpr u32 TIP_RANK = 61752, TIP_NAME_KIND1 = 61749, TIP_NAME = 61750, TIP_RECORD = 61751, TIP_RATING = 61753,
              TIP_STATUS = 61755;
constexpr u32 TIP_STYLE = 1024, TIP_ANCHOR = 10, TIP_PLACEMENT = 3;
// The first child id after the columns 0 to 4, so the loops over columns never touch the divider.
constexpr u32 HEADER_DIVIDER = 5;
constexpr float HEADER_EXTRA = 6;

struct Header {
    u32 frame;
    TextWordArray tips[COL_STATUS + 1];  // the columns' tooltip texts, kept while the header lives
};

// The text is put into the header's own buffer for this column, so it outlives the local
// parameter; a later call for the same column uses that buffer again.
void SetTip(Header* h, u32 column, u32 text) {
    const u32 f = FrameGetChild(h->frame, column);
    if (!f) return;
    const UiTipParam p{TextBufferSet(&h->tips[column], text)};
    FrameSetTooltip(f, TIP_STYLE, UiTipProc, Addr(&p), sizeof p);
    FrameSetTooltipAnchor(f, TIP_ANCHOR, TIP_PLACEMENT, nullptr);
}

// Only the name column depends on the kind: 1 has its own title and tooltip, every other value, 0
// included, takes the general pair.
void SetKind(Header* h, u32 kind) {
    if (const u32 name = FrameGetChild(h->frame, COL_NAME))
        FrameSendMsg(name, CTL_TEXT_SET_TEXT, Addr(TextMake(kind == 1 ? TEXT_NAME_KIND1 : TEXT_NAME)), 0);
    SetTip(h, COL_NAME, kind == 1 ? TIP_NAME_KIND1 : TIP_NAME);
}

}  // namespace

u32 AtnPartyHeaderProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Header* h = GmFrameObjectNew<Header>(msg);
            h->frame = msg->frameId;
            // Both arrays are indexed by column number, so their entries must keep the order name,
            // rank, record, rating, status.
            const u32 titles[COL_STATUS + 1] = {TEXT_NAME, TEXT_RANK, TEXT_RECORD, TEXT_RATING, TEXT_STATUS};
            const u32 tips[COL_STATUS + 1] = {TIP_NAME, TIP_RANK, TIP_RECORD, TIP_RATING, TIP_STATUS};
            for (u32 c = COL_NAME; c <= COL_STATUS; ++c) {
                const u32 f = FrameCreate(h->frame, c == COL_NAME ? NAME_STYLE : COLUMN_STYLE, c, CtlTextProc,
                                          Addr(TextMake(titles[c])), nullptr);
                if (!f) continue;
                // The titles take the mouse only to show their tooltips.
                FrameSetMouseFlags(f, FRAME_MOUSE_HOVER, 0);
                SetTip(h, c, tips[c]);
            }
            FrameCreate(h->frame, 0, HEADER_DIVIDER, UiCtlDividerProc, 0, nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Header>(msg);
            return 0;
        default:
            break;
    }
    Header* h = GmFrameObject<Header>(msg);
    if (!h) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_HEADER_SET_KIND:
            SetKind(h, static_cast<u32>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            LayoutColumns(h->frame, l->contentWidth, l->contentHeight);
            if (const u32 divider = FrameGetChild(h->frame, HEADER_DIVIDER)) {
                // The divider gets a fresh box of the full size, so it runs along the bottom edge
                // across the whole width, outside the column margins.
                FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
                MarginsPlaceFrame(divider, MARGINS_FILL_WIDTH | MARGINS_BOTTOM, &box, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            // The height follows the font: one letter is measured in a box large enough not to
            // limit it, and 6 is added, so a text height of 14 gives 20.
            float size[2] = {0, 0};
            const FrameRect wide = {0, 0, 1000, 1000};
            FrameMeasureText(size, h->frame, u"X", 1, &wide, 0, -1, 0, nullptr);
            m->result[0] = m->width;
            m->result[1] = size[1] + HEADER_EXTRA;
            return 1;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
