// Least forms of the decode thread, the music state and the music plug-in: no thread runs yet, so
// nothing is decoded and no task is ever alive;
// the music state keeps only its three words.
#include "Engine/Sound/SndInternal.h"

bool SndThreadStart() {
    return true;
}
void SndThreadStop() {}
void SndThreadReap() {}
u32 SndThreadGetTaskCount() {
    return 0;
}
namespace {

u32 s_music[3] = {};  // mode, id, parameter

u32* MusicWord(u32 id) {
    switch (id) {
        case SND_VALUE_MUSIC_MODE: return &s_music[0];
        case SND_VALUE_MUSIC_ID: return &s_music[1];
        case SND_VALUE_MUSIC_PARAM: return &s_music[2];
        default: return nullptr;
    }
}

}  // namespace

void SndMusicStateSet(u32 id, u32 value) {
    if (u32* word = MusicWord(id)) *word = value;
}
u32 SndMusicStateGet(u32 id) {
    const u32* word = MusicWord(id);
    return word ? *word : 0;
}
u32 SndMusicPluginGetState() {
    return 0;
}
