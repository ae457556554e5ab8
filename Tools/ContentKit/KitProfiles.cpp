// The message file (archive file 10): announcements filtered by language and region, and the chat
// filter's words.
#include "Tools/ContentKit/KitParts.h"
#include "Ui/UiFileIds.h"

KitBytes KitMessageFile() {
    KitProfileText t;
    t.Section("Welcome");
    t.Key("exact", "LangEnglish");
    t.Key("partial", "");
    t.Key("header", "Welcome to the test realm");
    t.Key("text", "This realm runs on your own machine. Everything here was made for the tests.");
    t.Section("Regions");
    t.Key("exact", "");
    t.Key("partial", "LocAmerica LocEurope\tLocKorea");
    t.Key("header", "Maintenance");
    t.Key("text", "The test realm never closes for maintenance.");
    t.Section("Elsewhere");
    t.Key("exact", "LangGerman LocEurope");
    t.Key("partial", "");
    t.Key("header", "Nur hier");
    t.Key("text", "Shown only to language 3 in region 2.");
    t.Section("ChatFilter");
    t.Key("badword", "");
    t.Key("worseword", "");
    return t.Bytes();
}

bool KitAddProfiles(KitContext& kit) {
    kit.Add(UI_FILE_MOTD, KitMessageFile());
    return true;
}
