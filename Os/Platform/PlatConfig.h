// Platform choices from the QZ_* environment variables, read once in one place.
#pragma once
#include "Base/rtl/Types.h"

enum PlatVideo : u32 { PLAT_VIDEO_X11, PLAT_VIDEO_HEADLESS };
enum PlatGx : u32 { PLAT_GX_GL, PLAT_GX_RECORD, PLAT_GX_NONE };
enum PlatAudio : u32 { PLAT_AUDIO_ALSA, PLAT_AUDIO_WAV, PLAT_AUDIO_NULL };
enum PlatCrash : u32 { PLAT_CRASH_DIALOG, PLAT_CRASH_QUIET, PLAT_CRASH_CORE };

inline constexpr u32 PLAT_PATH_SIZE = 1024;
inline constexpr u32 PLAT_HOST_PATTERN_SIZE = 128;
inline constexpr u32 PLAT_HOSTS_MAX = 32;

struct PlatHostEntry {
    char pattern[PLAT_HOST_PATTERN_SIZE];  // host name, "*" matches any run of characters
    u8 addr[4];                            // IPv4 address, a.b.c.d in order
};

struct PlatConfig {
    // QZ_VIDEO: x11 | headless; default x11 when DISPLAY is set (the window layer falls back to
    // headless when it cannot open it), else headless.
    PlatVideo video;
    bool videoExplicit;
    // QZ_GX: gl | record | none; default gl.
    PlatGx gx;
    // QZ_GX_LOSE_AT: the frame from which Present answers lost until a reset (manual runs of the
    // lost-device path); 0 when unset or not a number.
    u32 gxLoseAt;
    // QZ_AUDIO: alsa[:pcm] | wav:<path> | null; default alsa. audioArg holds the pcm or path.
    PlatAudio audio;
    bool audioExplicit;
    char audioArg[PLAT_PATH_SIZE];
    // QZ_HOSTS: pattern=ipv4;... (entries that do not parse are skipped).
    PlatHostEntry hosts[PLAT_HOSTS_MAX];
    u32 hostCount;
    // QZ_HOME: folder of the registry files and the user data; empty for the XDG folders.
    char home[PLAT_PATH_SIZE];
    // QZ_OPEN_LINKS=1 lets web links open a browser.
    bool openLinks;
    // QZ_CRASH: dialog | quiet | core; default dialog when DISPLAY is set, else quiet.
    PlatCrash crash;
    // QZ_FRAME_DUMP: <dir>[:every-n]; empty dir when off; every-n defaults to 1.
    char frameDumpDir[PLAT_PATH_SIZE];
    u32 frameDumpEvery;
    // QZ_INPUT_SCRIPT: file of timed input messages; empty when off.
    char inputScript[PLAT_PATH_SIZE];
    // ArtRoot: the folder the model effects table names its files under; empty when unset.
    char artRoot[PLAT_PATH_SIZE];
    // QZ_DESKTOP: WxH reported when headless; default 1024x768.
    u32 desktopWidth, desktopHeight;
};

// The process-wide settings: read from the environment on first use (thread-safe), then kept.
const PlatConfig* PlatConfigGet();

// Parse settings through a lookup of variable names (null result: unset). Pure: no logging.
void PlatConfigParse(PlatConfig* out, const char* (*lookup)(const char* name, void* ctx), void* ctx);

// One line on stderr for each variable of a fixed set of values (QZ_VIDEO, QZ_GX, QZ_AUDIO,
// QZ_CRASH) whose value is none of them: the value, the known ones and what `config` uses instead.
// The process-wide settings say so once, when first read.
void PlatConfigTellUnknown(const PlatConfig* config, const char* (*lookup)(const char* name, void* ctx), void* ctx);

// A relative QZ_HOME is taken against `cwd` (an absolute folder), so that a later change of folder
// does not move the data; a result that does not fit counts as unset. The process-wide settings do
// this once, with the folder current when they are first read.
void PlatConfigResolveHome(PlatConfig* config, const char* cwd);

// Tests: replace the process-wide settings, or read the environment again.
void PlatConfigSet(const PlatConfig* config);
void PlatConfigReload();
