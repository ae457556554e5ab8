/*
 * Turns environment variables into one PlatConfig and keeps it for the process. PlatConfigParse
 * reads variables through a lookup the caller supplies, so it does not depend on the real
 * environment. The first PlatConfigGet parses the environment, makes a relative home absolute,
 * logs the result and then reports values that were not understood. PlatConfigSet and
 * PlatConfigReload go through that first read before they overwrite the shared copy, and pointers
 * handed out earlier show the new settings.
 */
#include "Os/Platform/PlatConfig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Base/rtl/Log.h"
#include "Os/Platform/PlatTell.h"

namespace {

bool Eq(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// A cut path would name another file: a value that does not fit counts as unset.
void CopyWhole(char* dst, const char* src, u32 size) {
    size_t n = std::strlen(src);
    // The terminator needs a byte too: with a size of 1024, 1023 characters are kept whole and
    // 1024 give an empty string.
    if (n >= size) n = 0;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Decimal number of 1..9 digits ending at *end; false on anything else.
bool ParseU32(const char* s, const char* end, u32* out) {
    // Nine digits reach at most 999999999, which fits a u32, so the sum below cannot wrap. Leading
    // zeros count towards the nine.
    if (s == end || end - s > 9) return false;
    u32 v = 0;
    for (; s < end; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + static_cast<u32>(*s - '0');
    }
    *out = v;
    return true;
}

bool ParseIpv4(const char* s, const char* end, u8 out[4]) {
    for (int k = 0; k < 4; ++k) {
        const char* dot = s;
        while (dot < end && *dot != '.') ++dot;
        // The first three parts must end at a dot and the last at the end of the text: "1.2.3"
        // fails at k = 2, "1.2.3.4.5" at k = 3.
        if ((k < 3) != (dot < end)) return false;
        u32 v;
        if (dot - s > 3 || !ParseU32(s, dot, &v) || v > 255) return false;
        out[k] = static_cast<u8>(v);
        s = dot + 1;
    }
    return true;
}

// Takes the "pattern=a.b.c.d" entries between ";"; answers how many non-empty entries were left
// out (not of that form, or past the table's end), the first of them copied to `firstBad`.
u32 ParseHosts(PlatConfig* c, const char* text, char* firstBad = nullptr, size_t badSize = 0) {
    u32 bad = 0;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, ';');
        if (!end) end = p + std::strlen(p);
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
        bool taken = false;
        // The pattern must be non-empty and leave room for its terminator, so 127 characters is
        // the longest. A full table also fails here, which counts the entry as left out.
        if (eq && eq > p && static_cast<u32>(eq - p) < PLAT_HOST_PATTERN_SIZE &&
            c->hostCount < PLAT_HOSTS_MAX) {
            PlatHostEntry* e = &c->hosts[c->hostCount];
            // The address goes straight into the next free slot, which joins the table only when
            // hostCount rises; after a failed parse the next good entry overwrites it.
            if (ParseIpv4(eq + 1, end, e->addr)) {
                std::memcpy(e->pattern, p, static_cast<size_t>(eq - p));
                e->pattern[eq - p] = 0;
                ++c->hostCount;
                taken = true;
            }
        }
        if (!taken && end > p) {
            if (!bad++ && firstBad && badSize) {
                const size_t n = std::min(static_cast<size_t>(end - p), badSize - 1);
                std::memcpy(firstBad, p, n);
                firstBad[n] = 0;
            }
        }
        // Steps over the separator but stays on the terminator, which ends the loop.
        p = *end ? end + 1 : end;
    }
    return bad;
}

// "<width>x<height>", each 1..16384; false leaves the outputs alone.
bool ParseDesktop(const char* v, u32* width, u32* height) {
    // Splits at the first 'x', and both halves must be plain digits: "1280x720x2" fails on its
    // second half.
    const char* x = std::strchr(v, 'x');
    u32 w, h;
    if (!x || !ParseU32(v, x, &w) || !ParseU32(x + 1, v + std::strlen(v), &h) || w == 0 || h == 0 ||
        w > 16384 || h > 16384)
        return false;
    *width = w;
    *height = h;
    return true;
}

const char* EnvLookup(const char* name, void*) {
    return std::getenv(name);
}

struct State {
    std::once_flag once;
    std::mutex lock;  // only tests replace the settings
    PlatConfig config;
};

// Built on the first call, so code running during static initialisation elsewhere can already ask
// for the settings.
State& TheState() {
    static State s;
    return s;
}

// This and the three functions below supply the words for both the log line and the messages about
// unknown values. A value not tested for gets the last name.
const char* VideoName(PlatVideo v) {
    return v == PLAT_VIDEO_X11 ? "x11" : "headless";
}
const char* GxName(PlatGx g) {
    return g == PLAT_GX_GL ? "gl" : g == PLAT_GX_RECORD ? "record" : "none";
}
const char* AudioName(PlatAudio a) {
    return a == PLAT_AUDIO_ALSA ? "alsa" : a == PLAT_AUDIO_WAV ? "wav" : "null";
}
const char* CrashName(PlatCrash c) {
    return c == PLAT_CRASH_DIALOG ? "dialog" : c == PLAT_CRASH_QUIET ? "quiet" : "core";
}

void LogConfig(const PlatConfig* c) {
    LogPrintA(0,
              "Platform: video %s, gx %s (lost at %u), audio %s%s%s, hosts %u, home \"%s\", open links %u, crash %s, "
              "frame dump \"%s\" every %u, input script \"%s\", desktop %ux%u",
              VideoName(c->video), GxName(c->gx), c->gxLoseAt, AudioName(c->audio), c->audioArg[0] ? ":" : "", c->audioArg,
              c->hostCount, c->home, c->openLinks ? 1u : 0u, CrashName(c->crash), c->frameDumpDir,
              c->frameDumpEvery, c->inputScript, c->desktopWidth, c->desktopHeight);
}

// The values each variable takes, and the one in use.
struct Choice {
    const char* name;
    const char* known;
    bool (*isKnown)(const char* value);
    const char* (*inUse)(const PlatConfig* c);
};

// A value added to PlatConfigParse needs adding here twice, in the text and in the test, or it is
// reported as unknown while in use.
const Choice CHOICES[] = {
    {"QZ_VIDEO", "x11, headless", [](const char* v) { return Eq(v, "x11") || Eq(v, "headless"); },
     [](const PlatConfig* c) { return VideoName(c->video); }},
    {"QZ_GX", "gl, record, none", [](const char* v) { return Eq(v, "gl") || Eq(v, "record") || Eq(v, "none"); },
     [](const PlatConfig* c) { return GxName(c->gx); }},
    {"QZ_AUDIO", "alsa, alsa:<pcm>, wav:<path>, null",
     [](const char* v) {
         // As in PlatConfigParse, "alsa:" may stand without a device, but "wav:" needs a path.
         return Eq(v, "null") || Eq(v, "alsa") || std::strncmp(v, "alsa:", 5) == 0 ||
                (std::strncmp(v, "wav:", 4) == 0 && v[4]);
     },
     [](const PlatConfig* c) { return AudioName(c->audio); }},
    {"QZ_CRASH", "dialog, quiet, core",
     [](const char* v) { return Eq(v, "dialog") || Eq(v, "quiet") || Eq(v, "core"); },
     [](const PlatConfig* c) { return CrashName(c->crash); }},
};

}  // namespace

// Looks the raw texts up again, because the parsed settings no longer show what was refused. `c`
// should come from the same lookup, as it supplies the values named as in use.
void PlatConfigTellUnknown(const PlatConfig* c, const char* (*lookup)(const char* name, void* ctx), void* ctx) {
    for (const Choice& k : CHOICES) {
        const char* v = lookup(k.name, ctx);
        // Unset and empty both mean the default, so neither is reported.
        if (!v || !v[0] || k.isKnown(v)) continue;
        PlatTell("%s=\"%s\" is none of %s: the client uses %s", k.name, v, k.known, k.inUse(c));
    }
    // The two that take values of a form rather than a name: one line each, as above.
    const char* desktop = lookup("QZ_DESKTOP", ctx);
    u32 w, h;
    if (desktop && desktop[0] && !ParseDesktop(desktop, &w, &h))
        PlatTell("QZ_DESKTOP=\"%s\" is not <width>x<height> (1 to 16384 each): the client uses %ux%u",
                 desktop, c->desktopWidth, c->desktopHeight);
    const char* hosts = lookup("QZ_HOSTS", ctx);
    if (hosts && hosts[0]) {
        PlatConfig scratch;
        // ParseHosts appends at hostCount, so the scratch table must start at zero.
        std::memset(&scratch, 0, sizeof scratch);
        char first[64];
        // `first` is filled only when an entry was left out, which is also the only case that
        // prints it.
        if (const u32 bad = ParseHosts(&scratch, hosts, first, sizeof first))
            PlatTell(
                "QZ_HOSTS has %u entr%s that %s not <name>=<IPv4 address> (or past the first %u), left out: "
                "the first is \"%s\"",
                bad, bad == 1 ? "y" : "ies", bad == 1 ? "is" : "are", PLAT_HOSTS_MAX, first);
    }
}

void PlatConfigParse(PlatConfig* c, const char* (*lookup)(const char* name, void* ctx), void* ctx) {
    // Fields not assigned below rely on this for their defaults, such as empty paths, no hosts and
    // audioExplicit false.
    std::memset(c, 0, sizeof(*c));
    auto get = [&](const char* name) -> const char* {
        const char* v = lookup(name, ctx);
        return v ? v : "";
    };
    // An empty DISPLAY counts as unset. The flag picks the default for both the video and the
    // crash choice.
    bool display = get("DISPLAY")[0] != 0;

    const char* v = get("QZ_VIDEO");
    // A misspelt value is not explicit and falls back to the DISPLAY rule, just like an unset one.
    c->videoExplicit = Eq(v, "x11") || Eq(v, "headless");
    c->video = c->videoExplicit ? (Eq(v, "x11") ? PLAT_VIDEO_X11 : PLAT_VIDEO_HEADLESS)
                                : (display ? PLAT_VIDEO_X11 : PLAT_VIDEO_HEADLESS);

    v = get("QZ_GX");
    c->gx = Eq(v, "record") ? PLAT_GX_RECORD : Eq(v, "none") ? PLAT_GX_NONE : PLAT_GX_GL;
    v = get("QZ_GX_LOSE_AT");
    if (!ParseU32(v, v + std::strlen(v), &c->gxLoseAt)) c->gxLoseAt = 0;

    v = get("QZ_AUDIO");
    // The fallback comes first; a value that no branch recognises keeps ALSA with audioExplicit
    // still false.
    c->audio = PLAT_AUDIO_ALSA;
    if (Eq(v, "null")) {
        c->audio = PLAT_AUDIO_NULL;
        c->audioExplicit = true;
    } else if (std::strncmp(v, "wav:", 4) == 0 && v[4]) {
        c->audio = PLAT_AUDIO_WAV;
        c->audioExplicit = true;
        CopyWhole(c->audioArg, v + 4, PLAT_PATH_SIZE);
    } else if (Eq(v, "alsa")) {
        c->audioExplicit = true;
    } else if (std::strncmp(v, "alsa:", 5) == 0) {
        c->audioExplicit = true;
        CopyWhole(c->audioArg, v + 5, PLAT_PATH_SIZE);
    }

    ParseHosts(c, get("QZ_HOSTS"));
    CopyWhole(c->home, get("QZ_HOME"), PLAT_PATH_SIZE);
    c->openLinks = Eq(get("QZ_OPEN_LINKS"), "1");

    v = get("QZ_CRASH");
    c->crash = Eq(v, "dialog")  ? PLAT_CRASH_DIALOG
               : Eq(v, "quiet") ? PLAT_CRASH_QUIET
               : Eq(v, "core")  ? PLAT_CRASH_CORE
               : display        ? PLAT_CRASH_DIALOG
                                : PLAT_CRASH_QUIET;

    v = get("QZ_FRAME_DUMP");
    c->frameDumpEvery = 1;
    if (v[0]) {
        // The last colon separates a count only if a positive number follows. "/tmp/a:5" gives
        // folder "/tmp/a" and 5, while "/tmp/a:b" and "/tmp/a:0" are folder names as a whole, with
        // a count of 1.
        const char* colon = std::strrchr(v, ':');
        u32 every;
        const char* end = v + std::strlen(v);
        if (colon && colon > v && ParseU32(colon + 1, end, &every) && every > 0) {
            c->frameDumpEvery = every;
            end = colon;
        }
        u32 n = static_cast<u32>(end - v);
        // A folder that does not fit leaves frameDumpDir empty, which means off.
        if (n < PLAT_PATH_SIZE) {
            std::memcpy(c->frameDumpDir, v, n);
            c->frameDumpDir[n] = 0;
        }
    }

    CopyWhole(c->inputScript, get("QZ_INPUT_SCRIPT"), PLAT_PATH_SIZE);
    CopyWhole(c->artRoot, get("ArtRoot"), PLAT_PATH_SIZE);

    c->desktopWidth = 1024;
    c->desktopHeight = 768;
    // A failed parse leaves both outputs alone, so the defaults must be set before this call.
    ParseDesktop(get("QZ_DESKTOP"), &c->desktopWidth, &c->desktopHeight);
}

void PlatConfigResolveHome(PlatConfig* c, const char* cwd) {
    if (!c->home[0] || c->home[0] == '/' || !cwd || !cwd[0]) return;
    const size_t base = std::strlen(cwd);
    // The root folder already ends in a slash: "/" and "data" give "/data".
    const bool slash = cwd[base - 1] == '/';
    const size_t rel = std::strlen(c->home);
    // The sum leaves out the terminator, hence >=. For "/srv" and "qz" it is 4 + 1 + 2 = 7.
    if (base + (slash ? 0 : 1) + rel >= PLAT_PATH_SIZE) {
        c->home[0] = 0;
        return;
    }
    // The relative part must move before the folder is written over its old place. The ranges may
    // overlap, and rel + 1 takes the terminator along.
    std::memmove(c->home + base + (slash ? 0 : 1), c->home, rel + 1);
    std::memcpy(c->home, cwd, base);
    if (!slash) c->home[base] = '/';
}

namespace {

void ParseEnvironment(PlatConfig* c) {
    PlatConfigParse(c, EnvLookup, nullptr);
    char cwd[PLAT_PATH_SIZE];
    // If the current folder cannot be had, home stays as it was read.
    if (getcwd(cwd, sizeof cwd)) PlatConfigResolveHome(c, cwd);
}

}  // namespace

const PlatConfig* PlatConfigGet() {
    State& s = TheState();
    // Other threads wait here until all three steps are done. Nothing called inside may call
    // PlatConfigGet, which would wait on this same flag.
    std::call_once(s.once, [&] {
        ParseEnvironment(&s.config);
        LogConfig(&s.config);
        PlatConfigTellUnknown(&s.config, EnvLookup, nullptr);
    });
    return &s.config;
}

void PlatConfigSet(const PlatConfig* config) {
    State& s = TheState();
    // Forces the first read now; otherwise a later PlatConfigGet would parse the environment over
    // the settings given here.
    PlatConfigGet();
    std::lock_guard<std::mutex> hold(s.lock);
    s.config = *config;
}

void PlatConfigReload() {
    State& s = TheState();
    PlatConfigGet();
    PlatConfig fresh;
    // Parsed into a local, so the lock covers just the copy and the log line. Unknown values are
    // not reported again here.
    ParseEnvironment(&fresh);
    std::lock_guard<std::mutex> hold(s.lock);
    s.config = fresh;
    LogConfig(&s.config);
}
