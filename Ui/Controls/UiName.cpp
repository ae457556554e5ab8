// Name entry: the scripts the account may use, the name's check while it is typed, and one row per
// rule in force with a pass or fail icon.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcApi.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Builds a name entry panel that checks the text on each change and shows the outcome per rule.
// NameCreator owns the script list, the edit box, the counter and one NameRule child per rule in
// force. Choosing a script rebuilds the set of rows, and then, as after each edit, the check
// colours the text, updates the counter and sends pass or fail to each row. The parent is notified
// afterwards and can ask for the verdict by message. Rows must exist before a check runs, so the
// script step comes first.
constexpr u32 CHILD_SCRIPTS = 0;
constexpr u32 CHILD_EDIT = 1;
constexpr u32 CHILD_HINT = 2;
constexpr u32 CHILD_EXPLAIN = 3;
constexpr u32 CHILD_COUNTER = 4;
// Rule rows take ids 5 to 10, this value plus the row number; the layout recognises rows by that
// range.
constexpr u32 CHILD_FIRST_ROW = 5;
constexpr u32 ROW_COUNT = 6;

constexpr u32 PLAIN_STYLE = 0x300;
constexpr u32 EDIT_STYLE_TAG = 0x248B00;
constexpr u32 EDIT_STYLE_NAME = 0x24BB00;
constexpr u32 ROW_TEXT_STYLE = 0x8300;
constexpr float EDIT_WIDTH = 250;

constexpr u32 TEXT_EXPLAIN = 1165;
constexpr u32 TEXT_SCRIPT_FIRST = 1166;  // + script
constexpr u32 TEXT_LEFT = 1171;
constexpr u32 TEXT_NONE_LEFT = 1172;
constexpr u32 TEXT_TOO_LONG = 1173;
constexpr u32 TEXT_HINTS[GM_NAME_TYPE_COUNT] = {0, 1175, 1176, 1177, 1178};  // 0: no hint

// The check reads 32 characters and a terminator, whatever the edit box holds.
constexpr u32 CHECK_BUFFER = 33;
// The checker writes this character in its copy of the name at each place it refuses.
constexpr char16_t MARK = u'#';

// Rows by the fault bits they report, searched in this order.
struct RuleRow {
    u32 mask;
    u32 row;
};
// Row numbers are identities, not positions: the walk meets them as 0, 1, 3, 4, 5, 2. The last
// entry folds two fault bits into one row.
constexpr RuleRow RULE_ROWS[] = {
    {GM_NAME_FAULT_LONG, 0},  {GM_NAME_FAULT_SHORT, 1}, {GM_NAME_FAULT_SCRIPT, 3},
    {GM_NAME_FAULT_WORDS, 4}, {GM_NAME_FAULT_SPACE, 5}, {GM_NAME_FAULT_CHARS | GM_NAME_FAULT_DIGITS, 2},
};

// Rule rows.
constexpr u32 ROW_ICON = 0;
constexpr u32 ROW_TEXT = 1;
constexpr u32 SCRIPT_NONE = 5;
constexpr u32 CELL_PASS = 1;
constexpr u32 CELL_FAIL = 3;
constexpr u32 ROW_PLACE = MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_X;
constexpr UiSkinListSpec RULE_ICONS = {157942, {32, 32}, {64, 64}, 4, {0, 7, 26}};
constexpr u32 TEXT_NO_SCRIPT = 3;
// Handed to the text call for rows whose message has no number in it.
constexpr u32 NO_NUMBER = 0xFFFFFFFFu;
// Row texts come in pairs: the id here is the failing wording and the next one the passing
// wording, so 1179 fails and 1180 passes. The ids below follow the same scheme.
constexpr u32 TEXT_ROW_LENGTH_MAX = 1179;
constexpr u32 TEXT_ROW_LENGTH_MIN = 1181;
constexpr u32 TEXT_ROW_CHARS[GM_NAME_TYPE_COUNT] = {1193, 1195, 1197, 1199, 1201};
constexpr u32 TEXT_ROW_CHARS_TAG_4 = 1203;
constexpr u32 TEXT_ROW_SCRIPT[GM_NAME_TYPE_COUNT] = {18430, 1185, 0, 1187, 1189};  // script 2 has no such rule
constexpr u32 TEXT_ROW_WORDS = 1191;
constexpr u32 TEXT_ROW_SPACE = 1205;

// One icon list shared by all rule rows, made when the rule class is registered and closed when it
// is unregistered.
UiSkinList g_ruleIcons = {};

// The create value points at a word that holds the real parameter; without a value the parameter
// reads as 0. The rule row takes that word as a record's address, the creator as a name kind.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

using NameCheck = bool (*)(char16_t*, const char16_t*, u32, u32, u32*, u32*);
// Indexed by name kind; all three share one signature, so Check can call whichever applies.
constexpr NameCheck CHECKS[GM_NAME_KIND_COUNT] = {GmNameValidate, GmNameValidateLong, GmNameValidateTag};

// Calls visit(row, mask) for each rule in force, in the table's order of search.
template <class Visit>
void WalkRules(u32 kind, u32 script, Visit visit) {
    u32 bits = GmNameGetRuleFlags(kind, script);
    while (bits) {
        const RuleRow* entry = std::find_if(std::begin(RULE_ROWS), std::end(RULE_ROWS),
                                            [bits](const RuleRow& r) { return (r.mask & bits) != 0; });
        ASSERT_MSG(entry != std::end(RULE_ROWS), "UiName: a rule without a row");
        visit(entry->row, bits & entry->mask);
        // Clears the whole mask, so a row is visited at most once even if both of its bits are
        // set. Each pass removes at least one bit, which ends the loop.
        bits &= ~entry->mask;
    }
}

// One rule as an icon and a line of text. It judges nothing itself: the creator tells it the
// script and whether the rule passes, and it rewrites its text when either changes.
class NameRule final : public CUiCtl {
public:
    static void OnRegistered() { UiSkinListCreate(&g_ruleIcons, RULE_ICONS, "UiName", __LINE__); }
    static void OnUnregistered() { UiSkinListClose(&g_ruleIcons); }

    void OnCreate(uptr value) override {
        const auto* p = reinterpret_cast<const UiNameRuleParam*>(CreateParam(value));
        ASSERT_MSG(p, "UiName: a rule row without its record");
        ASSERT_MSG(p->row < ROW_COUNT && p->kind < GM_NAME_KIND_COUNT, "UiName: a rule row out of range");
        // Row and kind are copied because the record is a local of the creator and ends with the
        // creation.
        row = p->row;
        kind = p->kind;
        // Starts on the failing cell to agree with the initial value of pass.
        const CtlImageListCell icon = {g_ruleIcons.list, CELL_FAIL};
        FrameCreate(frameId, PLAIN_STYLE, ROW_ICON, CtlImageListProc, reinterpret_cast<uptr>(&icon), nullptr);
        FrameCreate(frameId, ROW_TEXT_STYLE, ROW_TEXT, CtlTextProc, 0, nullptr);
        // Both children must exist by now, since the text goes into one of them. No script is set
        // yet, so this writes the no-script text.
        Rewrite();
    }
    void SetScript(u32 next) {
        ASSERT_MSG(next <= SCRIPT_NONE, "UiName: a script out of range");
        // The initial SCRIPT_NONE differs from each real script, so the first real one always gets
        // past this test.
        if (next == script) return;
        script = next;
        Rewrite();
    }
    void SetPass(bool next) {
        if (next == pass) return;
        pass = next;
        CtlImageListSetImage(FrameGetChild(frameId, ROW_ICON), g_ruleIcons.list, pass ? CELL_PASS : CELL_FAIL);
        // The text changes with the icon, as a passing rule uses the other wording of its pair.
        Rewrite();
    }
    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        // The icon takes its width from the left of the box and the text gets what remains, so
        // this order sets their places. OnMeasure must keep the same order and flags.
        MarginsPlaceFrame(FrameGetChild(frameId, ROW_ICON), ROW_PLACE, &box, nullptr);
        MarginsPlaceFrame(FrameGetChild(frameId, ROW_TEXT), ROW_PLACE, &box, nullptr);
    }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        MarginsMeasureFrame(FrameGetChild(frameId, ROW_ICON), ROW_PLACE, &box, total, nullptr);
        MarginsMeasureFrame(FrameGetChild(frameId, ROW_TEXT), ROW_PLACE, &box, total, nullptr);
        m->result[0] = total[0];
        m->result[1] = total[1];
    }

private:
    // Picks the failing text id and the number for the row's current script. Only rows 0 and 1
    // carry a number, the longest and the shortest length allowed.
    void Text(u32* id, u32* number) const {
        *number = NO_NUMBER;
        if (script == SCRIPT_NONE) {
            *id = TEXT_NO_SCRIPT;
            return;
        }
        u32 minimum = 0, maximum = 0;
        GmNameGetLengths(kind, script, &minimum, &maximum);
        switch (row) {
            case 0:
                *id = TEXT_ROW_LENGTH_MAX;
                *number = maximum;
                break;
            case 1:
                *id = TEXT_ROW_LENGTH_MIN;
                *number = minimum;
                break;
            case 2:
                *id = (kind == GM_NAME_KIND_TAG && script == GM_NAME_TYPE_KOREAN) ? TEXT_ROW_CHARS_TAG_4
                                                                                   : TEXT_ROW_CHARS[script];
                break;
            case 3:
                *id = TEXT_ROW_SCRIPT[script];
                break;
            case 4:
                *id = TEXT_ROW_WORDS;
                break;
            default:
                *id = TEXT_ROW_SPACE;
                break;
        }
    }
    void Rewrite() {
        u32 id = 0, number = 0;
        Text(&id, &number);
        // The check never raises this rule for the one script without it.
        ASSERT_MSG(id != 0, "UiName: a rule row without text");
        // Adding 1 for a pass selects the second text of the pair: row 2 with script 0 shows 1193
        // when failing and 1194 when passing, unless the tag exception applies.
        CtlTextSetText(FrameGetChild(frameId, ROW_TEXT),
                       TextMakeArgs(id + (pass ? 1 : 0), TEXT_ARG_NUM1, number, TEXT_ARG_END));
    }

    u32 row = 0;
    u32 kind = 0;
    u32 script = SCRIPT_NONE;
    bool pass = false;
};

// The panel itself. The script is not stored but read from the list each time; the members keep
// only the name kind and the last verdict.
class NameCreator final : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        const uptr param = CreateParam(value);
        // Here the parameter is the name kind itself, not an address.
        ASSERT_MSG(param < GM_NAME_KIND_COUNT, "UiName: a name kind out of range");
        kind = static_cast<u32>(param);
        const u32 scripts = FrameCreate(frameId, PLAIN_STYLE, CHILD_SCRIPTS, UiCtlDropListProc, 0, nullptr);
        FrameCreate(frameId, kind == GM_NAME_KIND_TAG ? EDIT_STYLE_TAG : EDIT_STYLE_NAME, CHILD_EDIT, UiCtlEditProc, 0,
                    nullptr);
        FrameCreate(frameId, PLAIN_STYLE, CHILD_HINT, CtlTextProc, 0, nullptr);
        const u32 explain = FrameCreate(frameId, PLAIN_STYLE, CHILD_EXPLAIN, CtlTextProc, 0, nullptr);
        CtlTextSetText(explain, TextMake(TEXT_EXPLAIN));
        FrameCreate(frameId, PLAIN_STYLE, CHILD_COUNTER, CtlTextMlProc, 0, nullptr);

        u32 count = 0;
        const u32* offered = GmNameTypesOfTerritory(GcGetHomeTerritory(), &count);
        ASSERT_MSG(count > 0, "UiName: no script to offer");
        // The item's value is the script number, since its position in the list depends on the
        // territory. Script 2 is labelled with text 1168.
        for (u32 i = 0; i < count; ++i) CtlDropListAddItem(scripts, TextMake(TEXT_SCRIPT_FIRST + offered[i]), offered[i]);
        // Must come before ScriptChanged and Check, which both assert that a script is selected.
        FrameSendMsg(scripts, CTL_DROPLIST_SELECT, 0, 0);
        // A single script leaves nothing to choose, so the list and its explanation are hidden.
        // The list keeps its selection, which Script still reads.
        if (count == 1) {
            FrameShow(scripts, 0);
            FrameShow(explain, 0);
        }
        ScriptChanged();
        Check();
    }
    void OnEnable(uptr value) override {
        // Rows are created only when a script first needs them, so some of these ids may have no
        // child.
        for (u32 id = 0; id < CHILD_FIRST_ROW + ROW_COUNT; ++id)
            if (const u32 child = FrameGetChild(frameId, id)) FrameEnable(child, value ? 1 : 0);
    }
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId == CHILD_SCRIPTS && n->code == CTL_DROPLIST_NOTIFY_SELECTED) {
            // A new script changes the rules in force, so the rows are rebuilt before the shared
            // check below. An edit change goes straight to that check.
            ScriptChanged();
        } else if (!(n->childId == CHILD_EDIT && n->code == CTL_EDIT_NOTIFY_CHANGED)) {
            return;
        }
        Check();
        // Sent after Check has stored the new verdict, so a parent that asks from its handler gets
        // the current answer.
        FrameNotifyParent(frameId, UI_NAMECREATOR_NOTIFY_CHECKED, 0, 0);
    }
    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        float total[2] = {0, 0};
        Boxes(&box, total, true);
    }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        Boxes(&box, total, false);
        m->result[0] = total[0];
        m->result[1] = total[1];
    }

    u32 Edit() const { return FrameGetChild(frameId, CHILD_EDIT); }
    // Verdict of the last Check, handed out by CTL_NAMECREATOR_IS_VALID.
    bool valid = false;

private:
    u32 Script() const {
        const u32 scripts = FrameGetChild(frameId, CHILD_SCRIPTS);
        const i32 selected = CtlDropListGetSelection(scripts);
        ASSERT_MSG(selected >= 0, "UiName: no script selected");
        const u32 script = CtlDropListGetItemValue(scripts, static_cast<u32>(selected));
        ASSERT_MSG(script < GM_NAME_TYPE_COUNT, "UiName: a script out of range");
        return script;
    }
    // Brings the rows in line with the chosen script. All existing rows are hidden first, then
    // those in force are shown or created; unused rows stay as hidden children for reuse.
    void ScriptChanged() {
        const u32 script = Script();
        for (u32 r = 0; r < ROW_COUNT; ++r)
            if (const u32 child = FrameGetChild(frameId, CHILD_FIRST_ROW + r)) FrameShow(child, 0);
        WalkRules(kind, script, [&](u32 row, u32) {
            u32 child = FrameGetChild(frameId, CHILD_FIRST_ROW + row);
            if (child) {
                FrameShow(child, 1);
                FrameSetSiblingOrder(child, 1, 0);  // the walk's order is the rows' order
            } else {
                // May live on the stack, because the new row copies both fields while it is
                // created.
                const UiNameRuleParam param = {row, kind};
                child = FrameCreate(frameId, PLAIN_STYLE, CHILD_FIRST_ROW + row, UiNameRuleProc,
                                    reinterpret_cast<uptr>(&param), nullptr);
            }
            // Sent to new and reused rows alike: a new one still has no script, and a reused one
            // may show the lengths of the former script.
            FrameSendMsg(child, CTL_NAMERULE_SET_SCRIPT, script, 0);
        });
        FrameInvalidateLayout(frameId);
        FrameRelayout(frameId);
        UpdateHint(script);
    }
    void UpdateHint(u32 script) {
        const u32 hint = FrameGetChild(frameId, CHILD_HINT);
        // Tags have no hint, and neither does script 0, whose table entry is 0.
        const u32 text = kind == GM_NAME_KIND_TAG ? 0 : TEXT_HINTS[script];
        if (text) CtlTextSetText(hint, TextMake(text));
        const bool show = text != 0;
        // A new layout is requested only when the hint appears or disappears, not when just its
        // text changes.
        if (FrameIsVisible(hint) == show) return;
        FrameShow(hint, show ? 1 : 0);
        FrameInvalidateLayout(frameId);
    }
    // Reads the edit box, runs the checker for this kind, then passes the result to the character
    // colours, the counter, the rule rows and valid.
    void Check() {
        const u32 script = Script();
        const u32 edit = Edit();
        char16_t name[CHECK_BUFFER] = {};
        CtlEditGetText(edit, CHECK_BUFFER, name);
        char16_t marked[CHECK_BUFFER] = {};
        u32 faults = 0, left = 0;
        CHECKS[kind](marked, name, CHECK_BUFFER, script, &faults, &left);

        // The edit box may hold more than the check read: what lies past the marked copy is refused.
        const u32 length = CtlEditGetLength(edit);
        u32 markedLength = 0;
        while (markedLength < CHECK_BUFFER && marked[markedLength]) ++markedLength;
        Array<u32> codes;
        codes.SetCount(length);
        // One code per character in the box, 1 for refused. With 40 characters typed and a marked
        // copy of 32, codes 0 to 31 follow the marks and 32 to 39 are all 1.
        for (u32 i = 0; i < length; ++i) codes[i] = i < markedLength ? (marked[i] == MARK ? 1 : 0) : 1;
        const CtlEditCharAttrs attrs = {length, length ? codes.Data() : nullptr};
        FrameSendMsg(edit, CTL_EDIT_SET_CHAR_ATTRS, reinterpret_cast<uptr>(&attrs), 0);

        const u32 counter = FrameGetChild(frameId, CHILD_COUNTER);
        // Too long is tested first, so that message wins whatever the checker reports in left.
        if (faults & GM_NAME_FAULT_LONG) CtlTextMlSetText(counter, TextMake(TEXT_TOO_LONG));
        else if (left > 0) CtlTextMlSetText(counter, TextMakeArgs(TEXT_LEFT, TEXT_ARG_NUM1, left, TEXT_ARG_END));
        else CtlTextMlSetText(counter, TextMake(TEXT_NONE_LEFT));

        // Walks the same kind and script as ScriptChanged did, so each row visited here was
        // created there. A row fails if at least one of its bits is among the faults.
        WalkRules(kind, script, [&](u32 row, u32 mask) {
            const u32 child = FrameGetChild(frameId, CHILD_FIRST_ROW + row);
            ASSERT_MSG(child, "UiName: a rule row is missing");
            FrameSendMsg(child, CTL_NAMERULE_SET_PASS, (faults & mask) ? 0 : 1, 0);
        });
        valid = faults == 0;
    }
    // One switch for both passes: placing moves the child, measuring only adds its size to total.
    // Either way the child takes its height from the top of box.
    void Place(u32 child, FrameRect* box, float total[2], bool apply, MarginsRequest* request = nullptr) const {
        constexpr u32 STACK = MARGINS_LEFT | MARGINS_TOP | MARGINS_CONSUME_Y;
        if (apply) MarginsPlaceFrame(child, STACK, box, request);
        else MarginsMeasureFrame(child, STACK, box, total, request);
    }
    // Stacks the visible children from top to bottom for both OnLayout and OnMeasure, so the
    // measured size cannot drift from the placement. Gaps are fractions of the text height: at 20
    // they are 5, 10 and 20.
    void Boxes(FrameRect* box, float total[2], bool apply) const {
        const float line = FrameGetTextHeight(frameId);
        const u32 explain = FrameGetChild(frameId, CHILD_EXPLAIN);
        // The script list is shown and hidden together with the explanation, so one test covers
        // both.
        if (FrameIsVisible(explain)) {
            Place(explain, box, total, apply);
            Place(FrameGetChild(frameId, CHILD_SCRIPTS), box, total, apply);
            MarginsInsetRect(MARGINS_TOP, box, line / 4, total);
        }
        MarginsRequest width = {MARGINS_REQ_FIXED_WIDTH, EDIT_WIDTH, 0, 0, 0, 0, 0};
        Place(Edit(), box, total, apply, &width);
        MarginsInsetRect(MARGINS_TOP, box, line / 2, total);
        Place(FrameGetChild(frameId, CHILD_COUNTER), box, total, apply);
        const u32 hint = FrameGetChild(frameId, CHILD_HINT);
        if (FrameIsVisible(hint)) {
            MarginsInsetRect(MARGINS_TOP, box, line, total);
            Place(hint, box, total, apply);
        }
        for (u32 child = FrameGetRelative(frameId, FRAME_REL_FIRST_CREATED, 0); child;
             child = FrameGetRelative(frameId, FRAME_REL_NEXT_CREATED, child)) {
            const u32 id = FrameGetChildId(child);
            // Hidden rows take up no space, and the fixed children were already placed above.
            if (id < CHILD_FIRST_ROW || id >= CHILD_FIRST_ROW + ROW_COUNT || !FrameIsVisible(child)) continue;
            MarginsInsetRect(MARGINS_TOP, box, line / 2, total);
            Place(child, box, total, apply);
        }
    }

    u32 kind = 0;
};

}  // namespace

u32 UiNameCreatorProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_NAMECREATOR_GET_NAME:
            // Here value is the size of the caller's buffer in characters.
            ASSERT_MSG(out, "UiName: no buffer");
            CtlEditGetText(UiCtlInstanceGet<NameCreator>(msg)->Edit(), static_cast<u32>(value),
                           reinterpret_cast<char16_t*>(out));
            return 0;
        case CTL_NAMECREATOR_GET_LENGTH:
            ASSERT_MSG(out, "UiName: no answer");
            *reinterpret_cast<u32*>(out) = CtlEditGetLength(UiCtlInstanceGet<NameCreator>(msg)->Edit());
            return 0;
        case CTL_NAMECREATOR_IS_VALID:
            ASSERT_MSG(out, "UiName: no answer");
            *reinterpret_cast<u32*>(out) = UiCtlInstanceGet<NameCreator>(msg)->valid ? 1 : 0;
            return 0;
        case FRAME_MSG_FOCUS:
            // Passes focus on to the edit box; the message then still reaches the class's common
            // handling below.
            if (value) FrameSetFocus(UiCtlInstanceGet<NameCreator>(msg)->Edit());
            break;
        default:
            break;
    }
    return UiCtlInstance<NameCreator>(msg, value, out);
}

// The two messages the creator sends are answered here; everything else goes to the common control
// handling.
u32 UiNameRuleProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_NAMERULE_SET_SCRIPT:
            UiCtlInstanceGet<NameRule>(msg)->SetScript(static_cast<u32>(value));
            return 0;
        case CTL_NAMERULE_SET_PASS:
            UiCtlInstanceGet<NameRule>(msg)->SetPass(value != 0);
            return 0;
        default:
            break;
    }
    return UiCtlInstance<NameRule>(msg, value, out);
}

// The list stays owned by the rule class: the caller must not close it.
HandleRecord* UiNameRuleIconsForTest() {
    return g_ruleIcons.list;
}
