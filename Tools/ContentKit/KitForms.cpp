// The form file: one section per form the screens apply, with its design size and a line per named
// control ("name=x,y,width,height,anchors"). Screens are laid out for 1024 x 768 and keep their
// edges or centres at other sizes; dialogs are laid out for their content area.
#include "Tools/ContentKit/KitForms.h"

#include <string>

#include "Base/rtl/Str.h"
#include "Tools/ContentKit/KitParts.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

std::string KitFormNarrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out.push_back(char(*s));
    return out;
}

}  // namespace

const std::vector<KitForm>& KitFormTable() {
    static const std::vector<KitForm> forms = {
        {UI_FORM_SCREEN, 1024, 768, {{"Root", 0, 0, 1024, 768, "LTRB"}}},
        {UI_FORM_ROOT,
         1024,
         768,
         {{"Game", 0, 0, 1024, 768, "LTRB"},
          {"BtnMin", 953, 4, 21, 21, "RT"},
          {"BtnRestore", 976, 4, 21, 21, "RT"},
          {"BtnExit", 999, 4, 21, 21, "RT"},
          {"RatingKorea", 384, 320, 256, 128, ""}}},
        {UI_FORM_OPTIONS, 1024, 768, {{"Options", 212, 84, 600, 600, ""}}},
        {UI_FORM_RECONNECT,
         420,
         190,
         {{"ImgIcon", 12, 12, 64, 64, "LT"},
          {"TxtMessage", 88, 12, 320, 96, "LT"},
          {"TxtTimer", 88, 112, 320, 20, "LT"},
          {"BtnYes", 110, 146, 90, 28, "LT"},
          {"BtnNo", 220, 146, 90, 28, "LT"}}},
        {UI_FORM_PREGAME, 1024, 768, {{"DnStat", 824, 732, 190, 28, "RB"}}},
        {UI_FORM_GROUP_HEADER, 240, 20, {{"CheckOpen", 0, 2, 16, 16, "LT"}, {"TxtName", 20, 0, 220, 20, "LTR"}}},
        {UI_FORM_MOTD, 360, 440, {{"Announce", 8, 4, 344, 20, "LTR"}, {"List", 8, 28, 344, 404, "LTRB"}}},
        {UI_FORM_LOGIN_FRAME,
         1024,
         768,
         {{"BottomBar", 0, 728, 1024, 40, "LRB"},
          {"HideUi", 12, 738, 24, 20, "LB"},
          {"OptionsBtn", 900, 734, 112, 28, "RB"},
          {"Motd", 24, 140, 360, 440, "LT"},
          {"Login", 580, 190, 420, 330, "RT"},
          {"Eula", 262, 124, 500, 520, ""},
          {"MatrixCard", 312, 184, 400, 400, ""},
          {"Rename", 312, 234, 400, 300, ""},
          {"ValidationError", 312, 259, 400, 250, ""},
          {"RatingKorea", 24, 612, 85, 128, "LB"},
          {"RatingKoreaReason", 112, 612, 167, 128, "LB"},
          {"RatingKoreaTxt", 24, 588, 255, 20, "LB"}}},
        // The login dialog's content area: the slot above less the dialog's borders and title.
        {UI_FORM_LOGIN_DIALOG,
         392,
         284,
         {{"Login", 0, 0, 392, 176, "LTR"},
          {"BtnLogin", 136, 182, 120, 30, "LT"},
          {"TxtTerritory", 0, 220, 120, 18, "LT"},
          {"DrpTerritory", 124, 218, 140, 22, "LT"},
          {"BtnCreate", 0, 244, 130, 18, "LT"},
          {"BtnForgot", 136, 244, 130, 18, "LT"},
          {"BtnNetDiag", 272, 244, 120, 18, "LT"},
          {"UrlSupport", 0, 264, 200, 16, "LT"}}},
        // The page of the credential host.
        {UI_FORM_LOGIN_CONTROL,
         380,
         150,
         {{"TxtAccount", 4, 0, 200, 16, "LT"},
          {"BtnRemember", 210, 0, 166, 16, "LT"},
          {"EditAccount", 4, 18, 372, 22, "LTR"},
          {"TxtPassword", 4, 44, 200, 16, "LT"},
          {"EditPassword", 4, 62, 372, 22, "LTR"},
          {"TxtSecurityTitle", 4, 88, 372, 16, "LT"},
          {"TxtSecurityDesc", 4, 104, 372, 20, "LT"},
          {"EditSecurity", 4, 126, 372, 22, "LTR"}}},
        {UI_FORM_CHAR_SELECT,
         1024,
         768,
         {{"Title", 312, 8, 400, 32, "T"},
          {"Sort", 12, 8, 200, 60, "LT"},
          {"StatusOverride", 852, 8, 160, 22, "RT"},
          {"Info", 724, 60, 290, 400, "RT"},
          {"SlotCount", 12, 530, 200, 20, "LB"},
          {"Selector", 0, 556, 1024, 156, "LRB"},
          {"CharDelete", 12, 722, 110, 32, "LB"},
          {"CharRename", 128, 722, 110, 32, "LB"},
          {"EditAcct", 244, 722, 120, 32, "LB"},
          {"Play", 452, 722, 120, 32, "B"},
          {"PlayNoChar", 452, 722, 120, 32, "B"},
          {"CharCreate", 582, 722, 120, 32, "B"},
          {"CharCreateNoChar", 582, 722, 120, 32, "B"},
          {"Logout", 902, 722, 110, 32, "RB"}}},
        // The game view's forms size the view; its windows keep the places the HUD table gives them.
        {UI_FORM_GAME_VIEW, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_FULL_SCREEN, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_WINDOWED, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_PARTY, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_DIALOG, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_TRADE, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_TRADE_PROMPT, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_POPUP, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_VENDOR, 1024, 768, {}},
        {UI_FORM_GAME_VIEW_VENDOR_BIG, 1024, 768, {}},
        // The world map's info panel: title, picture with the holder's emblem, description, district
        // choice, buttons; the port form lists the ports between description and district.
        {UI_FORM_MAP_INFO,
         300,
         380,
         {{"TxtTitle", 12, 10, 276, 20, "LTR"},
          {"BorderThumb", 12, 36, 276, 140, "LTR"},
          {"ImgThumb", 16, 40, 268, 132, "LTR"},
          {"TabardAlliance", 236, 40, 48, 64, "RT"},
          {"TxtDesc", 12, 182, 276, 120, "LTRB"},
          {"District", 12, 308, 276, 28, "LRB"},
          {"BtnTravel", 12, 344, 130, 28, "LB"},
          {"BtnCancel", 158, 344, 130, 28, "RB"}}},
        {UI_FORM_MAP_INFO_GUILD_HALL,
         300,
         350,
         {{"TxtTitle", 12, 10, 276, 20, "LTR"},
          {"BorderThumb", 12, 36, 276, 140, "LTR"},
          {"ImgThumb", 16, 40, 268, 132, "LTR"},
          {"TabardAlliance", 236, 40, 48, 64, "RT"},
          {"TxtDesc", 12, 182, 276, 124, "LTRB"},
          {"BtnTravel", 12, 314, 130, 28, "LB"},
          {"BtnCancel", 158, 314, 130, 28, "RB"}}},
        {UI_FORM_MAP_INFO_PORTS,
         300,
         484,
         {{"TxtTitle", 12, 10, 276, 20, "LTR"},
          {"BorderThumb", 12, 36, 276, 140, "LTR"},
          {"ImgThumb", 16, 40, 268, 132, "LTR"},
          {"TabardAlliance", 236, 40, 48, 64, "RT"},
          {"TxtDesc", 12, 182, 276, 100, "LTRB"},
          {"GapPorts", 12, 288, 276, 8, "LRB"},
          {"TxtPorts", 12, 300, 276, 20, "LRB"},
          {"ListPorts", 12, 324, 276, 84, "LRB"},
          {"District", 12, 414, 276, 28, "LRB"},
          {"BtnTravel", 12, 448, 130, 28, "LB"},
          {"BtnCancel", 158, 448, 130, 28, "RB"}}},
        // A quest log row: the highlight over the whole row, the name beside a small margin.
        {UI_FORM_QUEST_ENTRY, 200, 20, {{"Selection", 0, 0, 200, 20, "LTRB"}, {"TxtName", 4, 2, 192, 16, "LTR"}}},
        // The loading screen places only the map's name and the server's address: its picture, banner,
        // strip, bar and status lines place themselves.
        {UI_FORM_LOADING, 1024, 768, {{"Mission", 212, 48, 600, 40, "T"}, {"ServerIp", 804, 8, 212, 20, "RT"}}},
        // The chat window: filters on top, the log, the tab strip and the mode button at the foot;
        // the open modes put the input (and the whisper name) in the bottom row.
        {UI_FORM_CHAT,
         400,
         300,
         {{"Filters", 44, 0, 356, 24, "LTR"},
          {"Log", 0, 28, 400, 208, "LTRB"},
          {"Tabs", 44, 240, 356, 24, "LRB"},
          {"BtnStateSwitch", 0, 268, 40, 32, "LB"}}},
        {UI_FORM_CHAT_MESSAGE, 400, 300, {{"EditMessage", 44, 272, 356, 24, "LRB"}}},
        {UI_FORM_CHAT_WHISPER,
         400,
         300,
         {{"EditName", 44, 272, 100, 24, "LB"}, {"EditMessage", 148, 272, 252, 24, "LRB"}}},
    };
    return forms;
}

const KitFormControl* KitFindFormControl(const char16_t* form, const char* control) {
    for (const KitForm& f : KitFormTable()) {
        if (StrCmpI(f.name, form) != 0) continue;
        for (const KitFormControl& c : f.controls)
            if (std::string(c.name) == control) return &c;
    }
    return nullptr;
}

bool KitAddForms(KitContext& kit) {
    KitProfileText t;
    for (const KitForm& form : KitFormTable()) {
        t.Section(KitFormNarrow(form.name));
        t.Key("DefSize", std::to_string(form.width) + "," + std::to_string(form.height));
        for (const KitFormControl& c : form.controls) {
            std::string value = std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.width) +
                                "," + std::to_string(c.height);
            if (c.anchors[0]) value += std::string(",") + c.anchors;
            t.Key(c.name, value);
        }
    }
    kit.Add(UI_FORM_FILE, t.Bytes());
    return true;
}
