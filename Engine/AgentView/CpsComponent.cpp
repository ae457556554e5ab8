// Composite components: a record's geometry and textures for one sex, their colours, and how
// their textures are laid into the composite model's textures.
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/ConstColor.h"

CompositeColor::CompositeColor(const float* values5) {
    for (u32 i = 0; i < 5; ++i) values[i] = values5[i];
}

// The values are stored in the order in which Apply passes them on. The caller owns the new object
// until SetColour takes it over.
CompositeColor* CompositeColor::FromPalette(const u8* bytes5) {
    ConstColorTransform t{};
    ConstColorDecode5(bytes5, &t);
    const float v[5] = {t.lightness, t.scale1, t.hueAngle, t.saturation, t.scale4};
    return new CompositeColor(v);
}

void CompositeColor::Apply(HGrTexture texture) const {
    GrTextureAdjustColor(texture, values[0], values[1], values[2], values[3], values[4]);
}

CompositeComponent::~CompositeComponent() {
    Clear();
}

// On an id without a record the component stays empty and the result is false. A texture that
// cannot be made does not fail the call, since the cache then supplies white.
bool CompositeComponent::Set(u32 id, bool female, bool low) {
    Clear();
    const u32* record = CompositeDataGetRecord(id);
    if (!record) return false;
    compositeId = id;
    // The offset of 5 moves every word from the male to the female half: geometry from word 1 to
    // 6, textures from 2..5 to 7..10.
    sexOffset = female ? CPS_SEX_OFFSET_FEMALE : 0;
    geometry = record[CPS_WORD_MALE_GEOMETRY + sexOffset];
    const u32 header = record[0];
    if (header & CPS_HDR_KEEP_BASE) flags |= CPS_COMP_KEEP_BASE;
    if (low) flags |= CPS_COMP_LOW;
    if (CpsRecordType(header) >= CPS_TYPE_FIRST_ITEM) {
        // Words 3 and 5 (8 and 10 for a female) are textures 1 and 3, the masks of textures 0 and
        // 2. An item layer without a mask takes no colour, except texture 2 when the header bit
        // allows it.
        if (record[3 + sexOffset]) flags |= CPS_COMP_COLOUR_TEX0;
        if (record[5 + sexOffset] || (header & CPS_HDR_DYE_TEXTURE2)) flags |= CPS_COMP_COLOUR_TEX2;
    } else {
        flags |= CPS_COMP_COLOUR_TEX0 | CPS_COMP_COLOUR_TEX2;
    }
    for (u32 i = 0; i < 4; ++i) {
        const u32 file = record[CPS_WORD_MALE_TEXTURE0 + sexOffset + i];
        // A file id with bit 31 names no file: the word is left empty.
        if (!file || (file & CPS_KEY_LOW)) continue;
        bool substitute = false;
        textures[i] = CompositeTextureGet(file, low ? CPS_TEX_LOW : CPS_TEX_FROM_FULL, &substitute);
        if (substitute) flags |= CPS_COMP_SUBSTITUTE0 << i;
    }
    return true;
}

bool CompositeComponent::Refresh() {
    const u32* record = nullptr;
    bool waiting = false;
    for (u32 i = 0; i < 4; ++i) {
        if (!(flags & (CPS_COMP_SUBSTITUTE0 << i))) continue;
        if (!record) record = CompositeDataGetRecord(compositeId);
        if (!record) break;
        bool substitute = false;
        HGrTexture fresh = CompositeTextureGet(record[CPS_WORD_MALE_TEXTURE0 + sexOffset + i],
                                               CPS_TEX_FROM_FULL, &substitute);
        if (substitute) {
            HandleClose(fresh);
            waiting = true;
            continue;
        }
        if (textures[i]) HandleClose(textures[i]);
        textures[i] = fresh;
        flags &= ~(CPS_COMP_SUBSTITUTE0 << i);
    }
    return waiting;
}

u32 CompositeComponent::GetGeometry(bool* keepBase) const {
    ASSERT(compositeId);
    ASSERT(keepBase);
    *keepBase = (flags & CPS_COMP_KEEP_BASE) != 0;
    return geometry;
}

void CompositeComponent::Clear() {
    flags = 0;
    sexOffset = 0;
    compositeId = 0;
    geometry = 0;
    for (HGrTexture& t : textures) {
        if (t) HandleClose(t);
        // Nulling the slot lets Clear run again, as Set and the destructor do, without closing a
        // handle twice.
        t = nullptr;
    }
    SetColour(0, nullptr);
    SetColour(2, nullptr);
}

// Takes ownership of the colour and deletes the one it replaces; null just removes it.
void CompositeComponent::SetColour(u32 which, CompositeColor* colour) {
    ASSERT(which == 0 || which == 2);
    CompositeColor*& slot = which == 0 ? colour0 : colour2;
    delete slot;
    slot = colour;
}

void CompositeComponent::Blit(HModel model, u32 componentIndex, u32 profession, u32 low, u32 sex) const {
    ASSERT(model);
    // Texture 2 is the skin layer (blit id 0), texture 0 the cloth layer (blit id 1).
    struct Layer {
        // The first two are indexes into textures, so each layer finds its mask in the slot after
        // its own.
        u32 texture, mask, blitId, mode, flag;
        const CompositeColor* colour;
    };
    const Layer layers[2] = {{2, 3, 0, 1, CPS_COMP_COLOUR_TEX2, colour2},
                             {0, 1, 1, 0, CPS_COMP_COLOUR_TEX0, colour0}};
    for (const Layer& l : layers) {
        HGrTexture source = textures[l.texture];
        if (!source) continue;
        // Both are needed: the flag says the record allows colour on this layer, the pointer that
        // one was chosen. Otherwise the texture is copied as it is.
        if ((flags & l.flag) && l.colour)
            Composite::ITextureBlit(model, source, sex, profession, l.blitId, componentIndex, low, l.mode,
                                    l.colour, textures[l.mask]);
        else
            CompositeTextureCopyRegions(model, source, sex, profession, l.blitId, componentIndex, low,
                                        l.mode);
    }
}
