// Music and interface sounds: short tones of the project's own, encoded by lame (MPEG audio
// Layer III, no tag frame).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Tools/ContentKit/KitLame.h"
#include "Tools/ContentKit/KitParts.h"
#include "Tools/ContentKit/KitSounds.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiPregame.h"

namespace {

// Computes a sine tone for each entry of a fixed list, has the lame program encode it and adds the
// result to the kit under the sound's id. KitAddSounds looks for lame along PATH before it starts,
// then uses one scratch folder for all the encodes and removes it whether they succeed or not. It
// stops at the first sound that fails.
bool LameOnPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && access((dir + "/lame").c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

}  // namespace

const std::vector<KitSoundSpec>& KitSoundList() {
    static const std::vector<KitSoundSpec> list = {
        {UI_PREGAME_FILE_MUSIC, 2, 4000, 220},
        {UI_PREGAME_FILE_OPENING_SOUND, 2, 1500, 110},
        {CARD_SELECT_SOUND_HIGHLIGHT, 1, 250, 660},
        {CARD_SELECT_SOUND_FLIP, 1, 250, 550},
        {UI_SOUND_CLICK, 1, 120, 880},
        {UI_SOUND_MOTD_TOGGLE, 1, 150, 990},
        {UI_SOUND_GAME_LEAVE, 1, 200, 440},  // also the card carousel's "chosen"
        {UI_SOUND_DIALOGUE_SHOWN, 1, 180, 770},
        {UI_SOUND_COMPASS_FLAG, 1, 150, 620},
    };
    return list;
}

// A mono sound of 120 ms has 44100 * 120 / 1000 = 5292 frames; a stereo one holds two equal
// samples for each frame.
std::vector<i16> KitSoundTone(const KitSoundSpec& s, u32 seed) {
    const u32 frames = KIT_SOUND_RATE * s.milliseconds / 1000;
    std::vector<i16> pcm;
    pcm.reserve(size_t(frames) * s.channels);
    const double pi = 3.14159265358979323846;
    // The seed raises the pitch by 0 to 6 percent: seed 9 leaves 2, so 440 Hz becomes 448.8.
    const double hz = s.hertz * (1.0 + double(seed % 7) / 100.0);
    for (u32 i = 0; i < frames; ++i) {
        // A soft start and end keep clicks out.
        const double edge = std::min(1.0, std::min(double(i), double(frames - i)) / (KIT_SOUND_RATE / 100.0));
        // The ramp takes 441 frames (10 ms) at each end. The peak is 0.4 * 32767, about 13107, so
        // the cast to 16 bits cannot overflow.
        const double v = std::sin(2 * pi * hz * i / KIT_SOUND_RATE) * 0.4 * edge;
        for (u32 c = 0; c < s.channels; ++c) pcm.push_back(i16(std::lround(v * 32767)));
    }
    return pcm;
}

bool KitAddSounds(KitContext& kit) {
    if (!LameOnPath()) return kit.Fail("lame is missing: the sounds cannot be encoded (see scripts/setup.sh)");
    // mkdtemp replaces the six X in place, so dir names the real folder afterwards.
    std::string dir = (std::filesystem::temp_directory_path() / "qz-kit-lame-XXXXXX").string();
    if (!mkdtemp(dir.data())) return kit.Fail("cannot make a scratch folder for lame");
    bool ok = true;
    for (const KitSoundSpec& s : KitSoundList()) {
        std::vector<u8> mp3;
        if (!SndLameEncode(KitSoundTone(s, kit.seed), KIT_SOUND_RATE, s.channels, {"-b", "96", "--resample", "44.1"}, dir, &mp3)) {
            ok = kit.Fail("lame failed to encode sound " + std::to_string(s.id));
            break;
        }
        kit.Add(s.id, std::move(mp3));
    }
    // With an error code the removal does not throw, and a failed one leaves the result as it is.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ok;
}
