/*
 * Keeps six stacks of 3x4 matrix records in global arrays. Pushes write above the entry the
 * current save level recorded, so recorded entries keep their contents and a restore only moves
 * indexes back. A factor multiplied onto stack 0 from the right has its inverse multiplied onto
 * stack 5 from the left, which keeps 5 the inverse of 0 without inverting a projection; the two
 * must be saved, restored and edited together. Pushes, edits, saves and restores on stack 0 or 1,
 * the plain record load apart, end by dropping the view snapshot.
 */
#include "Engine/Gr/GrTrans.h"

#include "Base/rtl/EdError.h"

namespace {

GrTransStack s_stacks[GR_TRANS_STACKS];
bool s_ready = false;

// Entry 0 is the identity and the record of save level 0. Loads and multiplies write at index 1 or
// higher, so it stays the identity.
void ResetStack(GrTransStack* s) {
    s->depth = 0;
    s->saved[0] = 0;
    s->top = 0;
    GrMatrixIdentity(&s->entries[0]);
}

// Stacks are plain globals set on first use, so no start-up order matters.
GrTransStack& Stack(u32 index) {
    ASSERT(index < GR_TRANS_STACKS);
    if (!s_ready) {
        for (GrTransStack& s : s_stacks) ResetStack(&s);
        s_ready = true;
    }
    return s_stacks[index];
}

GrTransStack& PublicStack(u32 index) {
    ASSERT(index < GR_TRANS_INVERSE_PROJECTION);
    return Stack(index);
}

GrMatrixRecord& Current(GrTransStack& s) { return s.entries[s.top]; }

// Index of the entry a load writes: just above the current save level's entry.
u32 LoadSlot(GrTransStack& s) {
    const u32 slot = s.saved[s.depth] + 1;
    ASSERT(slot < GR_TRANS_ENTRIES);
    return slot;
}

// Index of the entry a multiply writes: just above the current entry.
u32 MultiplySlot(GrTransStack& s) {
    const u32 slot = s.top + 1;
    ASSERT(slot < GR_TRANS_ENTRIES);
    return slot;
}

void Load(GrTransStack& s, const GrMatrixRecord& record) {
    const u32 slot = LoadSlot(s);
    s.entries[slot] = record;
    s.top = slot;
}

// Current x factor above the current entry.
void MultiplyRight(GrTransStack& s, const GrMatrixRecord& factor) {
    const u32 slot = MultiplySlot(s);
    GrMatrixMultiply(&s.entries[slot], s.entries[s.top], factor);
    s.top = slot;
}

// factor x current above the current entry.
void MultiplyLeft(GrTransStack& s, const GrMatrixRecord& factor) {
    const u32 slot = MultiplySlot(s);
    GrMatrixMultiply(&s.entries[slot], factor, s.entries[s.top]);
    s.top = slot;
}

// Edits in place must never touch the entry a save level recorded.
void CopyIfSaved(GrTransStack& s) {
    // The top is never below the recorded entry, so equality is the only case that needs a copy.
    if (s.top != s.saved[s.depth]) return;
    const u32 slot = MultiplySlot(s);
    s.entries[slot] = s.entries[s.top];
    s.top = slot;
}

void Save(GrTransStack& s) {
    ASSERT(s.depth + 1 < GR_TRANS_SAVE_LEVELS);
    s.depth += 1;
    s.saved[s.depth] = s.top;
}

// Goes back to the top as it was at the oldest save being closed. With saves made at tops 3 and 5,
// restoring 2 levels gives depth 0 and top saved[1] = 3.
void Restore(GrTransStack& s, u32 levels) {
    ASSERT(levels != 0);
    ASSERT(s.depth >= levels);
    s.depth -= levels;
    s.top = s.saved[s.depth + 1];
}

// Goes back to a recorded entry but keeps its level open. At depth 1 with saved[1] = 3 and top 5,
// levels 1 leaves depth 1 and top 3. Levels 0 is a plain save; depth + 1 levels lead back to entry
// 0.
void SaveRestore(GrTransStack& s, u32 levels) {
    ASSERT(s.depth + 1 < GR_TRANS_SAVE_LEVELS);
    ASSERT(levels <= s.depth + 1);
    s.saved[s.depth + 1] = s.top;
    s.depth = s.depth + 1 - levels;
    s.top = s.saved[s.depth];
}

void RowsToRecord(GrMatrixRecord* out, const float row0[4], const float row1[4], const float row2[4], u32 flags) {
    const float* rows[3] = {row0, row1, row2};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) out->m[4 * i + k] = rows[i][k];
    out->flags = flags;
}

// Inverse of a rigid transform: transposed rotation, translation -R^T t.
void RigidInverse(GrMatrixRecord* out, const GrMatrixRecord& in) {
    const float* m = in.m;
    for (int i = 0; i < 3; ++i) {
        float* o = out->m + 4 * i;
        o[0] = m[i];
        o[1] = m[4 + i];
        o[2] = m[8 + i];
        o[3] = -(m[i] * m[3] + m[4 + i] * m[7] + m[8 + i] * m[11]);
    }
    out->flags = in.flags;
}

void Changed(u32 stack) {
    if (stack == GR_TRANS_PROJECTION || stack == GR_TRANS_VIEW) GrViewSnapshotInvalidate();
}

}  // namespace

// The reference points into the stack, so later pushes or edits can change the record behind it.
// Copy it to keep it.
const GrMatrixRecord& GrTransTop(u32 stack) {
    GrTransStack& s = PublicStack(stack);
    return Current(s);
}

const GrTransStack& GrTransGetStack(u32 stack) { return Stack(stack); }

void GrTransResetForTests() {
    for (GrTransStack& s : s_stacks) ResetStack(&s);
    s_ready = true;
}

void GrTransPushIdentity(u32 stack) {
    GrTransStack& s = PublicStack(stack);
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    Load(s, identity);
    if (stack == GR_TRANS_PROJECTION) Load(Stack(GR_TRANS_INVERSE_PROJECTION), identity);
    Changed(stack);
}

// On stack 0 this would leave stack 5 inverse to the replaced matrix, and on stack 1 the snapshot
// would keep the old view.
void GrTransPushMatrixRecord(u32 stack, const GrMatrixRecord& record) {
    Load(PublicStack(stack), record);
}

// The rows must hold no scale, because the inverse for stack 5 is made by transposing the
// rotation. (C F)^-1 is F^-1 C^-1, hence the multiply from the left.
void GrTransPushMatrix(u32 stack, const float row0[4], const float row1[4], const float row2[4]) {
    GrTransStack& s = PublicStack(stack);
    GrMatrixRecord factor;
    RowsToRecord(&factor, row0, row1, row2, GR_MATRIX_ROTATION);
    MultiplyRight(s, factor);
    if (stack == GR_TRANS_PROJECTION) {
        GrMatrixRecord inverse;
        RigidInverse(&inverse, factor);
        MultiplyLeft(Stack(GR_TRANS_INVERSE_PROJECTION), inverse);
    }
    Changed(stack);
}

// The move passes through the matrix's own 3x3 part: under a scale of 2, v.x = 1 adds 2 to m[3].
// The inverse applies -v last, so stack 5 just subtracts v.
void GrTransTranslate(u32 stack, const Vec3& v) {
    GrTransStack& s = PublicStack(stack);
    CopyIfSaved(s);
    GrMatrixRecord& c = Current(s);
    c.m[3] += c.m[0] * v.x + c.m[1] * v.y + c.m[2] * v.z;
    c.m[7] += c.m[4] * v.x + c.m[5] * v.y + c.m[6] * v.z;
    c.m[11] += c.m[8] * v.x + c.m[9] * v.y + c.m[10] * v.z;
    if (stack == GR_TRANS_PROJECTION) {
        GrTransStack& inv = Stack(GR_TRANS_INVERSE_PROJECTION);
        CopyIfSaved(inv);
        GrMatrixRecord& ci = Current(inv);
        ci.m[3] -= v.x;
        ci.m[7] -= v.y;
        ci.m[11] -= v.z;
    }
    Changed(stack);
}

// The inverse of the pushed factor is the view itself, so stack 5 takes it as it stands.
void GrTransPushInverseView(u32 stack) {
    GrTransStack& s = PublicStack(stack);
    const GrMatrixRecord view = Current(Stack(GR_TRANS_VIEW));
    GrMatrixRecord inverse = view;
    GrMatrixInvertOrthogonal(&inverse);
    MultiplyRight(s, inverse);
    if (stack == GR_TRANS_PROJECTION) MultiplyLeft(Stack(GR_TRANS_INVERSE_PROJECTION), view);
    Changed(stack);
}

// Closes one save level and leaves current^-1 x saved just above the saved entry. If only
// multiplies by F followed the save, current is saved x F and the result is F^-1: a translation by
// 5 becomes one by -5.
void GrTransPopInverse(u32 stack) {
    GrTransStack& s = PublicStack(stack);
    ASSERT(s.depth >= 1);
    // This has to be a copy: after a single push since the save, the current entry is savedSlot +
    // 1, which is overwritten below while stack 5 still needs the old value.
    const GrMatrixRecord current = Current(s);
    const u32 savedSlot = s.saved[s.depth];
    const GrMatrixRecord saved = s.entries[savedSlot];
    GrMatrixRecord inverse;
    if (stack == GR_TRANS_PROJECTION) {
        inverse = Current(Stack(GR_TRANS_INVERSE_PROJECTION));
    } else {
        inverse = current;
        if (current.flags & (GR_MATRIX_UNEVEN_SCALE | GR_MATRIX_GENERAL))
            GrMatrixInvert(&inverse);
        else
            GrMatrixInvertOrthogonal(&inverse);
    }
    s.depth -= 1;
    ASSERT(savedSlot + 1 < GR_TRANS_ENTRIES);
    GrMatrixMultiply(&s.entries[savedSlot + 1], inverse, saved);
    s.top = savedSlot + 1;
    if (stack == GR_TRANS_PROJECTION) {
        GrTransStack& inv = Stack(GR_TRANS_INVERSE_PROJECTION);
        ASSERT(inv.depth >= 1);
        const u32 invSlot = inv.saved[inv.depth];
        const GrMatrixRecord invSaved = inv.entries[invSlot];
        inv.depth -= 1;
        ASSERT(invSlot + 1 < GR_TRANS_ENTRIES);
        // The inverse of current^-1 x saved is saved^-1 x current, so no inversion is needed here.
        GrMatrixMultiply(&inv.entries[invSlot + 1], invSaved, current);
        inv.top = invSlot + 1;
    }
    Changed(stack);
}

void GrTransStrip(u32 stack, u32 mask) {
    GrTransStack& s = PublicStack(stack);
    CopyIfSaved(s);
    GrMatrixStrip(&Current(s), mask);
    if (stack == GR_TRANS_PROJECTION) {
        GrTransStack& inv = Stack(GR_TRANS_INVERSE_PROJECTION);
        CopyIfSaved(inv);
        GrMatrixStrip(&Current(inv), mask);
    }
    Changed(stack);
}

void GrTransSave(u32 stack) {
    Save(PublicStack(stack));
    if (stack == GR_TRANS_PROJECTION) Save(Stack(GR_TRANS_INVERSE_PROJECTION));
    Changed(stack);
}

void GrTransRestore(u32 stack, u32 levels) {
    Restore(PublicStack(stack), levels);
    if (stack == GR_TRANS_PROJECTION) Restore(Stack(GR_TRANS_INVERSE_PROJECTION), levels);
    Changed(stack);
}

void GrTransSaveRestore(u32 stack, u32 levels) {
    SaveRestore(PublicStack(stack), levels);
    if (stack == GR_TRANS_PROJECTION) SaveRestore(Stack(GR_TRANS_INVERSE_PROJECTION), levels);
    Changed(stack);
}

// The inverse is read for stack 0 only; for other stacks its values do not matter.
void GrTransPushFactor(u32 stack, const GrMatrixRecord& factor, const GrMatrixRecord& inverse) {
    MultiplyRight(PublicStack(stack), factor);
    if (stack == GR_TRANS_PROJECTION) MultiplyLeft(Stack(GR_TRANS_INVERSE_PROJECTION), inverse);
    Changed(stack);
}
