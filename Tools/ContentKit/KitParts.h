// The kit's writers of each kind of content, called in order by ContentKitBuild.
#pragma once
#include <string>

#include "Tools/ContentKit/ContentKit.h"
#include "Tools/ContentKit/KitBytes.h"

struct KitContext {
    u32 seed = KIT_DEFAULT_SEED;
    KitFiles* files = nullptr;
    std::string* error = nullptr;

    void Add(u32 id, KitBytes bytes) { (*files)[id] = std::move(bytes); }
    bool Fail(const std::string& why) {
        if (error) *error = why;
        return false;
    }
};

// A small deterministic generator for procedural content.
struct KitRandom {
    u64 state;
    explicit KitRandom(u64 seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    u32 Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return u32(state >> 33);
    }
    u32 Below(u32 n) { return Next() % n; }
};

bool KitAddStrings(KitContext& kit);     // string files of languages 0 and 2
bool KitAddForms(KitContext& kit);       // the form file
bool KitAddArt(KitContext& kit);         // textures of the shell and the controls
bool KitAddFonts(KitContext& kit);       // font range files
bool KitAddModels(KitContext& kit);      // stage models and composite data
bool KitAddSounds(KitContext& kit);      // music and sounds
bool KitAddProfiles(KitContext& kit);    // the message file and other profile data
KitBytes KitMessageFile();                // archive file 10
bool KitAddWorld(KitContext& kit);       // the test map and what the game view opens in it
KitBytes KitSoundCategoryFile();          // the sound categories' settings
KitBytes KitSoundRoomFile();              // the sound room presets
bool KitAddFillers(KitContext& kit);     // every other id of the download manifest
KitBytes KitClientPortProfile(u32 port);  // archive file 1: "[File]" "ClientPort=<port>"
