// Forms: named layouts read from profile files or defined in code. Forms and their controls are
// known only by name hashes, so no name is ever stored.
#include <algorithm>
#include <unordered_set>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"

namespace {

// Keeps two shared tables: forms sorted by name hash, and controls in one flat array where a form
// owns a run given by a first index and a count. A form enters from a profile section or from rows
// in code, and the first definition of a hash wins. Applying a form stores its hash in the frame
// and a control index in each child found. The position and size queries turn that index back into
// a rectangle, using the form's design size and the current parent or screen size. A form must
// therefore be loaded or defined before it is applied.
struct FrameForm {
    u32 nameHash;
    u16 designWidth;
    u16 designHeight;
    u16 firstControl;
    u16 controlCount;
};

// The key is a child id when FRAME_FORM_CHILD_ID is set in flags, otherwise a name hash. The form
// is remembered by hash because its index changes when another form is inserted before it.
struct FrameFormControl {
    u32 key;
    u32 formHash;
    u32 flags;
    i16 x;
    i16 y;
    u16 width;
    u16 height;
    u16 defaultWidth;
    u16 defaultHeight;
};

// Indexes of the control array are 16-bit in the form records.
constexpr u32 CONTROL_LIMIT = 0x10000;
// So is a form's control count: one index fewer than the array holds.
constexpr u32 FORM_CONTROL_LIMIT = 0xFFFF;

// Kept in ascending hash order without duplicates, as LowerBound needs. An insert moves the later
// forms, so a pointer from FindForm must not be used after one.
Array<FrameForm>& Forms() {
    static Array<FrameForm> forms{21};
    return forms;
}
// Outside the test reset this array only grows at its end. Frames and forms hold indexes into it,
// so removing or reordering entries would point them at other controls.
Array<FrameFormControl>& Controls() {
    static Array<FrameFormControl> controls{10};
    return controls;
}

// The index at which a form of this hash is or would be inserted.
u32 LowerBound(u32 hash) {
    // With hashes 10, 20 and 30, a search for 20 gives 1, for 25 gives 2 and for 40 gives 3, which
    // is the count. Callers must check the bound before reading that slot.
    const Array<FrameForm>& forms = Forms();
    u32 lo = 0, hi = forms.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (forms.Data()[mid].nameHash < hash) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

const FrameForm* FindForm(u32 hash) {
    const u32 i = LowerBound(hash);
    const Array<FrameForm>& forms = Forms();
    return i < forms.Count() && forms.Data()[i].nameHash == hash ? &forms.Data()[i] : nullptr;
}

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
u16 ClampUnsigned(u32 v) {
    return static_cast<u16>(std::min<u32>(v, 0xFFFF));
}
i16 ClampSigned(i32 v) {
    return static_cast<i16>(std::clamp<i32>(v, -32768, 32767));
}

// Letters may come in any order and either case, and unknown ones are skipped. A null or empty
// string gives 0, which Place treats as centred on both axes.
u32 AnchorLetters(const char16_t* s) {
    u32 flags = 0;
    for (; s && *s; ++s) {
        switch (*s) {
        case 'B': case 'b': flags |= FRAME_FORM_BOTTOM; break;
        case 'L': case 'l': flags |= FRAME_FORM_LEFT; break;
        case 'R': case 'r': flags |= FRAME_FORM_RIGHT; break;
        case 'T': case 't': flags |= FRAME_FORM_TOP; break;
        case 'S': case 's': flags |= FRAME_FORM_SCREEN; break;
        default: break;
        }
    }
    return flags;
}

void LoadSection(HProfile profile, const char16_t* section) {
    const u32 hash = StrHashI(section);
    // The first form with a hash stays, whether it came from a file or from code. Later sections
    // never replace or extend it.
    if (FindForm(hash)) {
        LogPrint(2, u"Frame: Form '%s' hashes to same value as an existing form.", section);
        return;
    }
    const u32 designWidth = ClampUnsigned(ProfileGetUnsigned(profile, section, u"DefSize", 0, 0));
    const u32 designHeight = ClampUnsigned(ProfileGetUnsigned(profile, section, u"DefSize", 0, 1));
    // The keys are collected first: a section that does not fit the control array is refused whole.
    struct Key {
        const char16_t* name;
        u32 hash;
    };
    Array<Key> keys{16};
    std::unordered_set<u32> seen;
    HProfKeyEnum e = ProfileEnumKeys(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(e)) {
        if (StrCmpI(key, u"DefSize") == 0) continue;
        const u32 keyHash = StrHashI(key);
        // Two keys with one hash could not be told apart when children are looked up, so the first
        // is kept and the later one dropped.
        if (!seen.insert(keyHash).second) {
            LogPrint(2, u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same section.",
                     key, section);
            continue;
        }
        keys.Push({key, keyHash});
    }
    Array<FrameFormControl>& controls = Controls();
    // The count is taken as at least 1 because even an empty form stores a 16-bit first index.
    // With 65536 controls present, that index would wrap to 0, so 65536 + 1 is over the limit and
    // the form is refused.
    if (controls.Count() + std::max<u32>(keys.Count(), 1) > CONTROL_LIMIT ||
        keys.Count() > FORM_CONTROL_LIMIT) {
        LogPrint(2, u"Frame: Form '%s' has more controls than the form tables hold; it is skipped.", section);
        HandleClose(e);
        return;
    }
    const FrameForm form{hash, static_cast<u16>(designWidth), static_cast<u16>(designHeight),
                         static_cast<u16>(controls.Count()), static_cast<u16>(keys.Count())};
    // The first index was taken from the control count just above, so this form's controls must be
    // pushed next, with nothing else added in between.
    Forms().Insert(LowerBound(hash), form);
    for (const Key& k : keys) {
        FrameFormControl c{};
        c.key = k.hash;
        c.formHash = hash;
        // A key's value holds x, y, width, height, anchor letters, default width and default
        // height, in that order. Missing numbers read as 0 and missing letters as an empty string.
        c.x = ClampSigned(ProfileGetInt(profile, section, k.name, 0, 0));
        c.y = ClampSigned(ProfileGetInt(profile, section, k.name, 0, 1));
        c.width = ClampUnsigned(ProfileGetUnsigned(profile, section, k.name, 0, 2));
        c.height = ClampUnsigned(ProfileGetUnsigned(profile, section, k.name, 0, 3));
        c.flags = AnchorLetters(ProfileGetString(profile, section, k.name, u"", 4));
        c.defaultWidth = ClampUnsigned(ProfileGetUnsigned(profile, section, k.name, 0, 5));
        c.defaultHeight = ClampUnsigned(ProfileGetUnsigned(profile, section, k.name, 0, 6));
        // Anything but a plain left or top anchor measures against the design size, so a zero
        // there gives odd results. This only warns: the control is still added, which keeps the
        // form's count right.
        if (!(c.flags & FRAME_FORM_SCREEN)) {
            if ((c.flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) != FRAME_FORM_LEFT && designWidth == 0)
                LogPrint(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", k.name, section);
            if ((c.flags & (FRAME_FORM_TOP | FRAME_FORM_BOTTOM)) != FRAME_FORM_TOP && designHeight == 0)
                LogPrint(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", k.name, section);
        }
        controls.Push(c);
    }
    // Closed last, because the names used in the loop above are pointers obtained from this
    // enumeration.
    HandleClose(e);
}

// A negative entry means that no form control was applied to the frame, and null tells the callers
// so.
const FrameFormControl* EntryOf(CFrame* frame) {
    if (frame->form.entry < 0) return nullptr;
    const Array<FrameFormControl>& controls = Controls();
    ASSERT_MSG(static_cast<u32>(frame->form.entry) < controls.Count(), "Frame: a form entry beyond the control array");
    return &controls.Data()[frame->form.entry];
}

// Halves are whole-number divisions.
i32 Place(u32 flags, u32 nearBit, u32 farBit, i32 pos, i32 size, i32 parent, i32 design, i32 own) {
    if (flags & nearBit) return pos;
    if (flags & farBit) return parent + pos + size - design - own;
    return size / 2 + pos + parent / 2 - design / 2 - own / 2;
}

// Grows or shrinks by the parent's difference from the design, only when anchored to both sides:
// 600 in a design of 800 becomes 800 in a parent of 1000. The result is at least 1, because 0
// means that no size was given and is passed through.
i32 Stretch(u32 flags, u32 both, i32 size, i32 parent, i32 design) {
    if (size == 0 || (flags & both) != both) return size;
    return std::max(size + parent - design, 1);
}

void ScreenSize(i32* w, i32* h) {
    float sw = 0, sh = 0;
    FrGetScreenSize(&sw, &sh);
    *w = static_cast<i32>(MathRound(sw));
    *h = static_cast<i32>(MathRound(sh));
}

const FrameForm* DesignOf(const FrameFormControl* c) {
    const FrameForm* form = FindForm(c->formHash);
    ASSERT_MSG(form, "Frame: an applied form that is not in the table");
    return form;
}

}  // namespace

void FrFormInit(CFrame* frame) {
    frame->form = FrFormPart{};
}

// A file that fails to load is logged and leaves the tables as they were. The profile can be
// closed at the end because the tables keep numbers and hashes, not pointers into it.
void FrameLoadForms(const char16_t* path) {
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, path)) {
        if (const u32 id = FileNameToId(path)) LogPrint(2, u"Frame: Failed to load form file %#08x", id);
        else LogPrint(2, u"Frame: Failed to load form file %s", path);
        HandleClose(profile);
        return;
    }
    HProfSectionEnum e = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileSectionEnumNext(e)) LoadSection(profile, section);
    HandleClose(e);
    HandleClose(profile);
}

void FrameLoadFormFile(const char16_t* path) {
    ASSERT(path);
    FrameLoadForms(path);
}

void FrameFormDefine(const char16_t* name, const u32 designSize[2], u32 rowCount, const FrameFormRow* rows) {
    const u32 hash = StrHashI(name);
    // Defining a known form again does nothing, so callers may repeat it; changed rows under the
    // same name are ignored.
    if (FindForm(hash)) return;
    Array<FrameFormControl>& controls = Controls();
    ASSERT_MSG(controls.Count() + rowCount <= CONTROL_LIMIT && rowCount <= FORM_CONTROL_LIMIT,
               "Frame: more form controls than the tables hold");
    const FrameForm form{hash, ClampUnsigned(designSize ? designSize[0] : 0),
                         ClampUnsigned(designSize ? designSize[1] : 0), static_cast<u16>(controls.Count()),
                         static_cast<u16>(rowCount)};
    Forms().Insert(LowerBound(hash), form);
    for (u32 i = 0; i < rowCount; ++i) {
        const FrameFormRow& r = rows[i];
        // The child id bit makes FrameFormApply look the key up as an id and not as a name hash.
        controls.Push({r.childId, hash, r.anchors | FRAME_FORM_CHILD_ID, ClampSigned(static_cast<i32>(r.x)),
                       ClampSigned(static_cast<i32>(r.y)), ClampUnsigned(r.width), ClampUnsigned(r.height),
                       ClampUnsigned(r.defaultWidth), ClampUnsigned(r.defaultHeight)});
    }
}

void FrameFormApply(CFrame* frame, const char16_t* name) {
    const u32 hash = StrHashI(name);
    const FrameForm* form = FindForm(hash);
    // An unknown form leaves the frame and its children untouched.
    if (!form) return;
    frame->form.formHash = hash;
    const u32 first = form->firstControl, count = form->controlCount;
    for (u32 i = first; i < first + count; ++i) {
        const FrameFormControl& c = Controls().Data()[i];
        CFrame* child = (c.flags & FRAME_FORM_CHILD_ID) ? FrameFindChild(&frame->relation, c.key)
                                                        : FrameFindChildByName(&frame->relation, c.key);
        // Controls without a matching child are skipped. A child created afterwards gets no entry
        // from this call, so the form has to be applied again for it.
        if (!child) continue;
        child->form.entry = static_cast<i32>(i);
        FrameInvalidateLayout(FrIdOf(child));
    }
}

// Defines and then applies. If the name is already known, the earlier definition is the one
// applied and these rows are not used.
void FrameDefineForm(u32 frame, const char16_t* name, const u32 designSize[2], u32 rowCount, const FrameFormRow* rows) {
    FrCheckThread();
    ASSERT(name);
    ASSERT(rowCount);
    ASSERT(rows);
    CFrame* f = FrameFromIdOrRoot(frame);
    FrameFormDefine(name, designSize, rowCount, rows);
    FrameFormApply(f, name);
}

void FrameApplyForm(u32 frame, const char16_t* name) {
    FrCheckThread();
    ASSERT(name);
    FrameFormApply(FrameFromIdOrRoot(frame), name);
}

bool FrFormGetDesignSize(CFrame* frame, float size[2]) {
    size[0] = size[1] = 0;
    // This hash value marks a frame to which no form was applied; the size then stays 0 by 0.
    if (frame->form.formHash == 0xFFFFFFFFu) return false;
    const FrameForm* form = FindForm(frame->form.formHash);
    ASSERT_MSG(form, "Frame: an applied form that is not in the table");
    size[0] = form->designWidth;
    size[1] = form->designHeight;
    return true;
}

void FrFormGetDefaultSize(CFrame* frame, float size[2]) {
    const FrameFormControl* c = EntryOf(frame);
    // Without a form control the caller's values are left as they are, so they can serve as
    // defaults. FrFormGetSize does the same, whereas FrFormGetPosition writes zeros first.
    if (!c) return;
    size[0] = c->defaultWidth;
    size[1] = c->defaultHeight;
}

bool FrFormGetPosition(CFrame* frame, const float parentPos[2], i32 parentWidth, i32 parentHeight, i32 ownWidth,
                       i32 ownHeight, float position[2]) {
    position[0] = position[1] = 0;
    const FrameFormControl* c = EntryOf(frame);
    if (!c) return false;
    const FrameForm* form = DesignOf(c);
    i32 pw = parentWidth, ph = parentHeight;
    if (c->flags & FRAME_FORM_SCREEN) ScreenSize(&pw, &ph);
    i32 x = Place(c->flags, FRAME_FORM_LEFT, FRAME_FORM_RIGHT, c->x, c->width, pw, form->designWidth, ownWidth);
    i32 y = Place(c->flags, FRAME_FORM_TOP, FRAME_FORM_BOTTOM, c->y, c->height, ph, form->designHeight, ownHeight);
    // Screen anchoring yields a screen position, but the result must be relative to the parent:
    // 900 on the screen with the parent at 100 gives 800. The casts drop any fraction.
    if (c->flags & FRAME_FORM_SCREEN) {
        x -= static_cast<i32>(parentPos[0]);
        y -= static_cast<i32>(parentPos[1]);
    }
    position[0] = static_cast<float>(x);
    position[1] = static_cast<float>(y);
    return true;
}

void FrFormGetSize(CFrame* frame, i32 parentWidth, i32 parentHeight, float size[2]) {
    const FrameFormControl* c = EntryOf(frame);
    if (!c) return;
    const FrameForm* form = DesignOf(c);
    i32 pw = parentWidth, ph = parentHeight;
    if (c->flags & FRAME_FORM_SCREEN) ScreenSize(&pw, &ph);
    size[0] = static_cast<float>(Stretch(c->flags, FRAME_FORM_LEFT | FRAME_FORM_RIGHT, c->width, pw, form->designWidth));
    size[1] = static_cast<float>(Stretch(c->flags, FRAME_FORM_TOP | FRAME_FORM_BOTTOM, c->height, ph, form->designHeight));
}

u32 FrFormCountForTest() {
    return Forms().Count();
}

// Both tables go together, since forms index into the controls. Frames that still hold an entry or
// a form hash must not be queried afterwards, or the asserts in EntryOf and DesignOf fire.
void FrFormResetForTest() {
    Forms().Clear();
    Controls().Clear();
}
