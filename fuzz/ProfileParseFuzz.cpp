// Profiles and INI files: parsing any 16-bit text never fails a check, and every section and key it
// kept reads back through the typed getters.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Profile.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 15) return 0;
    std::u16string text = u"\uFEFF" + FuzzText16(data, size);
    HProfile p = ProfileCreate();
    ProfileParseText(p, text.data(), static_cast<u32>(text.size()));
    HProfSectionEnum sections = ProfileEnumSections(p);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        HProfKeyEnum keys = ProfileEnumKeys(p, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            FuzzCheck(ProfileGetString(p, section, key, u"") != nullptr);
            ProfileGetInt(p, section, key, 0);
            ProfileGetUnsigned(p, section, key, 0, 1);
            ProfileGetFloat(p, section, key, 0);
        }
        HandleClose(keys);
    }
    HandleClose(sections);
    HandleClose(p);
    return 0;
}
