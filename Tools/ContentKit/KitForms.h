// The forms the kit writes into the form file: for every form the screens apply, its design size
// and every named control with its place. The e2e cases click the login screen where these put it.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

struct KitFormControl {
    const char* name;
    i32 x;  // from the form's left edge
    i32 y;  // from the form's top edge, downwards
    u32 width;
    u32 height;
    const char* anchors;  // letters of B, L, R, T ("" keeps the centre's offset)
};

struct KitForm {
    const char16_t* name;
    u32 width;  // design size
    u32 height;
    std::vector<KitFormControl> controls;
};

const std::vector<KitForm>& KitFormTable();
// The control of that name in that form; null when the kit places no such control.
const KitFormControl* KitFindFormControl(const char16_t* form, const char* control);
