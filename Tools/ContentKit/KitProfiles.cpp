// The message file (archive file 10): announcements filtered by language and region, and the chat
// filter's words; the sound system's category and room settings.
#include "Tools/ContentKit/KitParts.h"
#include "Ui/UiFileIds.h"

// Writes three sets of settings as profile text, made of sections with keys below them, and stores
// them under their archive ids. Each builder fills a KitProfileText of its own and returns its
// bytes, so it can be called without a KitContext; only KitAddProfiles touches the kit. A key
// belongs to the section opened last, so the order of the calls is the layout of the file.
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

KitBytes KitSoundCategoryFile() {
    KitProfileText t;
    // Music plays one piece at a time and a second while the next fades in.
    t.Section("music");
    t.Key("Volume", "0");
    t.Key("MinSounds", "1");
    t.Key("MaxSounds", "2");
    t.Section("ui");
    t.Key("Volume", "0");
    t.Key("MinSounds", "4");
    t.Key("MaxSounds", "8");
    t.Section("ambient");
    // Music and ui leave out Effects and 3DMode, so a reader meets missing keys there, not zeros.
    t.Key("Volume", "-300");
    t.Key("Effects", "-1000");
    t.Key("MinSounds", "2");
    t.Key("MaxSounds", "6");
    t.Key("3DMode", "1");
    t.Section("effects");
    t.Key("Volume", "0");
    t.Key("Effects", "-600");
    t.Key("MinSounds", "4");
    t.Key("MaxSounds", "12");
    t.Key("3DMode", "2");
    return t.Bytes();
}

KitBytes KitSoundRoomFile() {
    KitProfileText t;
    t.Section("Outdoors");
    t.Key("RoomEffect", "-1000");
    t.Key("DecayTime", "1.49");
    t.Key("Reverb", "-400");
    t.Section("Hall");
    t.Key("RoomEffect", "-600");
    t.Key("DecayTime", "3.5");
    t.Key("Reflections", "-1200");
    t.Key("ReverbPan", "0.5,0,0");
    return t.Bytes();
}

// Add assigns by id, so a second run replaces the three files. No step here reports a failure, so
// the result is true.
bool KitAddProfiles(KitContext& kit) {
    kit.Add(UI_FILE_MOTD, KitMessageFile());
    kit.Add(UI_FILE_SOUND_CATEGORIES, KitSoundCategoryFile());
    kit.Add(UI_FILE_SOUND_ROOMS, KitSoundRoomFile());
    return true;
}
