// The form file: one section per form the screens apply, with its design size. Controls keep the
// places their code gives them: the forms only need to exist and parse cleanly.
#include "Tools/ContentKit/KitParts.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out.push_back(char(*s));
    return out;
}

}  // namespace

bool KitAddForms(KitContext& kit) {
    KitProfileText t;
    for (const char16_t* name : UI_FORMS) {
        t.Section(Narrow(name));
        t.Key("DefSize", "1024,768");
    }
    kit.Add(UI_FORM_FILE, t.Bytes());
    return true;
}
