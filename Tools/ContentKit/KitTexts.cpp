// The kit's English: the words of the login screen, its buttons and the error boxes. Content, not
// code: the client holds no display text of its own.
#include "Tools/ContentKit/KitTexts.h"

#include <map>

#include "Text/ConstText.h"
#include "Ui/UiFileIds.h"

namespace {

const std::map<u32, const char*>& English() {
    static const std::map<u32, const char*> texts = {
        {8, "%str1%"},
        {23, "OK"},
        {24, "Cancel"},
        {25, "Yes"},
        {26, "No"},
        {171, "Account"},
        {172, "Password"},
        {173, "Log In"},
        {174, "Create Account"},
        {177, "Forgot Password?"},
        {338, "Your account is validated."},
        {315, "Your character was renamed."},
        {342, "Cancel"},
        {1145, "Leave"},
        {1272, "Something went wrong. Please try again."},
        {1276, "The account name or password is not right."},
        {1345, "Options"},
        {33250, "Announcements"},
        {58772, "Log Out"},
        {UI_WORLD_MAP_NAME_TEXT, "Loopback Outpost"},
        {UI_WORLD_MAP_DESCRIPTION_TEXT, "A small outpost by a hill, for test runs."},
        {82770, "Network Check"},
        {89049, "Security"},
        {89050, "Keep your password to yourself."},
        {89051, "Remember account name"},
        {89218, "Log In"},
    };
    return texts;
}

}  // namespace

u32 KitTextIdEnd() {
    return CONST_TEXT_ID_COUNT;
}

const char* KitEnglish(u32 id) {
    const auto it = English().find(id);
    if (it != English().end()) return it->second;
    // The message of the day's dated and weekly announcements: header (odd id), then body.
    if ((id >= 99835 && id <= 99860) || (id >= 100057 && id <= 100086))
        return id % 2 ? "Test realm news" : "Something new happens in the test realm this week.";
    return nullptr;
}
