/*
 * Checks how settings given as environment variables become a PlatConfig. Most tests hand a map of
 * names and values to Parse, which runs PlatConfigParse with Lookup as its reader, so a case sees
 * just the variables it lists and not those of the process. Bad values are expected to leave the
 * default in place, and PlatConfigTellUnknown is checked apart from parsing, by the line it prints
 * on stderr. One test works on the process-wide settings and a real environment variable instead,
 * and puts the saved settings back at its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Os/Platform/PlatConfig.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

using Env = std::map<std::string, std::string>;

// The reader handed to the parser; ctx must point at an Env. A null answer means unset, which
// differs from a variable set to an empty text. The pointer leads into the map's own string, so it
// holds only while the map lives and is not changed.
const char* Lookup(const char* name, void* ctx) {
    const Env* env = static_cast<const Env*>(ctx);
    auto it = env->find(name);
    return it == env->end() ? nullptr : it->second.c_str();
}

// The map dies when this returns, while the tests go on reading paths and host names from the
// result, so the config has to hold its texts itself and not point into the environment.
PlatConfig Parse(Env env) {
    PlatConfig c;
    // Filling the struct with a non-zero pattern first exposes a field the parser forgets to set:
    // a 32-bit field would read 0x5A5A5A5A, where zeroed memory could pass for a default.
    std::memset(&c, 0x5A, sizeof(c));
    PlatConfigParse(&c, Lookup, &env);
    return c;
}

TEST(PlatConfig, Defaults) {
    PlatConfig c = Parse({});
    EXPECT_EQ(c.video, PLAT_VIDEO_HEADLESS);
    EXPECT_FALSE(c.videoExplicit);
    EXPECT_EQ(c.gx, PLAT_GX_GL);
    EXPECT_EQ(c.audio, PLAT_AUDIO_ALSA);
    EXPECT_FALSE(c.audioExplicit);
    EXPECT_STREQ(c.audioArg, "");
    EXPECT_EQ(c.hostCount, 0u);
    EXPECT_STREQ(c.home, "");
    EXPECT_FALSE(c.openLinks);
    EXPECT_EQ(c.crash, PLAT_CRASH_QUIET);
    EXPECT_STREQ(c.frameDumpDir, "");
    EXPECT_STREQ(c.inputScript, "");
    EXPECT_EQ(c.desktopWidth, 1024u);
    EXPECT_EQ(c.desktopHeight, 768u);
    // With a display the window and crash defaults change.
    PlatConfig d = Parse({{"DISPLAY", ":0"}});
    EXPECT_EQ(d.video, PLAT_VIDEO_X11);
    EXPECT_EQ(d.crash, PLAT_CRASH_DIALOG);
}

TEST(PlatConfig, Choices) {
    // DISPLAY alone would select X11 and the crash dialog, so headless and core in the results
    // show that a named choice wins over what the display suggests.
    PlatConfig c = Parse({{"DISPLAY", ":0"},
                          {"QZ_VIDEO", "headless"},
                          {"QZ_GX", "record"},
                          {"QZ_GX_LOSE_AT", "120"},
                          {"QZ_AUDIO", "wav:/tmp/out.wav"},
                          {"QZ_HOME", "/tmp/home"},
                          {"QZ_OPEN_LINKS", "1"},
                          {"QZ_CRASH", "core"},
                          {"QZ_FRAME_DUMP", "/tmp/frames:5"},
                          {"QZ_INPUT_SCRIPT", "/tmp/in.txt"},
                          {"QZ_DESKTOP", "1920x1080"}});
    EXPECT_EQ(c.video, PLAT_VIDEO_HEADLESS);
    EXPECT_TRUE(c.videoExplicit);
    EXPECT_EQ(c.gx, PLAT_GX_RECORD);
    EXPECT_EQ(c.gxLoseAt, 120u);
    EXPECT_EQ(c.audio, PLAT_AUDIO_WAV);
    EXPECT_STREQ(c.audioArg, "/tmp/out.wav");
    EXPECT_STREQ(c.home, "/tmp/home");
    EXPECT_TRUE(c.openLinks);
    EXPECT_EQ(c.crash, PLAT_CRASH_CORE);
    // The text after the last part of the path is taken off as the interval: "/tmp/frames:5" gives
    // the folder "/tmp/frames" and the number 5.
    EXPECT_STREQ(c.frameDumpDir, "/tmp/frames");
    EXPECT_EQ(c.frameDumpEvery, 5u);
    EXPECT_STREQ(c.inputScript, "/tmp/in.txt");
    EXPECT_EQ(c.desktopWidth, 1920u);
    EXPECT_EQ(c.desktopHeight, 1080u);

    EXPECT_EQ(Parse({{"QZ_AUDIO", "alsa:hw:1,0"}}).audio, PLAT_AUDIO_ALSA);
    // Only the first colon ends the kind. The PCM name has a colon of its own and must arrive
    // whole, as "hw:1,0".
    EXPECT_STREQ(Parse({{"QZ_AUDIO", "alsa:hw:1,0"}}).audioArg, "hw:1,0");
    EXPECT_EQ(Parse({{"QZ_AUDIO", "null"}}).audio, PLAT_AUDIO_NULL);
    EXPECT_EQ(Parse({{"QZ_GX", "none"}}).gx, PLAT_GX_NONE);
    // X11 can be asked for without a DISPLAY; the parser takes the choice as given.
    EXPECT_EQ(Parse({{"QZ_VIDEO", "x11"}}).video, PLAT_VIDEO_X11);
    EXPECT_EQ(Parse({{"DISPLAY", ":1"}, {"QZ_CRASH", "quiet"}}).crash, PLAT_CRASH_QUIET);
}

TEST(PlatConfig, BadValuesFallBackToDefaults) {
    struct Case {
        const char* name;
        const char* value;
    };
    // Each entry spoils one variable. "wav:" has a known kind but no path. "0x768" reads as a
    // width of 0 and not as a hexadecimal number, 99999999999 does not fit in 32 bits, and a third
    // number or a minus sign spoils the whole size, so the valid half is not kept either.
    const Case cases[] = {
        {"QZ_VIDEO", "wayland"},     {"QZ_GX", "vulkan"},        {"QZ_AUDIO", "wav:"},
        {"QZ_AUDIO", "pulse"},       {"QZ_CRASH", "loud"},       {"QZ_OPEN_LINKS", "yes"},
        {"QZ_DESKTOP", "x"},         {"QZ_DESKTOP", "0x768"},    {"QZ_DESKTOP", "99999999999x1"},
        {"QZ_DESKTOP", "800x600x2"}, {"QZ_DESKTOP", "-800x600"},
    };
    // The baseline comes from an empty environment, so the loop follows a changed default for
    // these fields; just the desktop size is compared with fixed numbers.
    PlatConfig def = Parse({});
    for (const Case& k : cases) {
        // All cases run through the same checks, so without this trace a failure would not tell
        // which value caused it.
        SCOPED_TRACE(std::string(k.name) + "=" + k.value);
        PlatConfig c = Parse({{k.name, k.value}});
        EXPECT_EQ(c.video, def.video);
        EXPECT_EQ(c.gx, def.gx);
        EXPECT_EQ(c.audio, def.audio);
        EXPECT_EQ(c.crash, def.crash);
        EXPECT_EQ(c.openLinks, def.openLinks);
        EXPECT_EQ(c.desktopWidth, 1024u);
        EXPECT_EQ(c.desktopHeight, 768u);
    }
    // A path that does not fit counts as unset, never as a cut path.
    std::string longPath(PLAT_PATH_SIZE + 10, 'a');
    EXPECT_STREQ(Parse({{"QZ_HOME", longPath}}).home, "");
    // The path is too long even with ":3" taken off, so the whole setting is dropped.
    EXPECT_STREQ(Parse({{"QZ_FRAME_DUMP", longPath + ":3"}}).frameDumpDir, "");
    // A frame dump without a count takes every frame; a colon without a number belongs to the path.
    EXPECT_EQ(Parse({{"QZ_FRAME_DUMP", "/tmp/f"}}).frameDumpEvery, 1u);
    EXPECT_STREQ(Parse({{"QZ_FRAME_DUMP", "/tmp/a:b"}}).frameDumpDir, "/tmp/a:b");
    // A count of 0 is no usable interval and ends as 1, the same as no count.
    EXPECT_EQ(Parse({{"QZ_FRAME_DUMP", "/tmp/f:0"}}).frameDumpEvery, 1u);
    // A loss frame that is no plain decimal number means no simulated loss.
    for (const char* v : {"", "-3", "12a", "99999999999"}) EXPECT_EQ(Parse({{"QZ_GX_LOSE_AT", v}}).gxLoseAt, 0u) << v;
}

// Resolving is a second step after Parse, because parsing alone does not know the start folder. An
// absolute or empty home passes through it unchanged.
TEST(PlatConfig, RelativeHomeIsTakenAgainstTheStartFolder) {
    // Joining this folder with "/x" gives PLAT_PATH_SIZE - 2 + 2 characters, which fills the
    // buffer and leaves no room for the closing zero: the shortest result that must be refused.
    const std::string longCwd(PLAT_PATH_SIZE - 2, 'c');
    // With "/" as the folder no second slash is added, and the "." in "./a/b" stays: the paths are
    // joined, not normalised.
    const struct {
        const char* home;
        const char* cwd;
        std::string resolved;
    } cases[] = {
        {"data", "/work/run", "/work/run/data"},
        {"./a/b", "/", "/./a/b"},
        {"/abs/home", "/work/run", "/abs/home"},
        {"", "/work/run", ""},
        {"x", longCwd.c_str(), ""},  // too long: unset, never cut
    };
    for (const auto& c : cases) {
        PlatConfig config = Parse({{"QZ_HOME", c.home}});
        PlatConfigResolveHome(&config, c.cwd);
        EXPECT_EQ(c.resolved, config.home) << c.home;
    }
}

TEST(PlatConfig, HostTable) {
    PlatConfig c = Parse({{"QZ_HOSTS",
                           "auth.invalid=127.0.0.1;*.files.invalid=127.0.0.2;;bad;=1.2.3.4;x=1.2.3;"
                           "y=1.2.3.256;z=1.2.3.4.5;w=01.2.3.4x;last=10.0.0.9"}});
    // Ten entries go in and three come out. Refused are the empty one, the one without "=", the
    // one without a name, the addresses with three or five numbers, the number 256 and the
    // trailing "x". Kept entries close up, so "last" stands at index 2 although it was written
    // tenth.
    ASSERT_EQ(c.hostCount, 3u);
    EXPECT_STREQ(c.hosts[0].pattern, "auth.invalid");
    EXPECT_EQ(c.hosts[0].addr[0], 127);
    EXPECT_EQ(c.hosts[0].addr[3], 1);
    EXPECT_STREQ(c.hosts[1].pattern, "*.files.invalid");
    EXPECT_EQ(c.hosts[1].addr[3], 2);
    EXPECT_STREQ(c.hosts[2].pattern, "last");
    EXPECT_EQ(c.hosts[2].addr[0], 10);
    EXPECT_EQ(c.hosts[2].addr[3], 9);
    // The table holds at most PLAT_HOSTS_MAX entries.
    std::string many;
    // Five entries more than fit, all well formed and with different names, so that only the bound
    // can stop the table from growing.
    for (u32 i = 0; i < PLAT_HOSTS_MAX + 5; ++i) many += "h" + std::to_string(i) + "=127.0.0.1;";
    EXPECT_EQ(Parse({{"QZ_HOSTS", many}}).hostCount, PLAT_HOSTS_MAX);
}

TEST(PlatConfig, ProcessWideSettingsCanBeReplaced) {
    const PlatConfig* c = PlatConfigGet();
    EXPECT_EQ(c, PlatConfigGet());
    // A copy and not the pointer, because the shared settings are replaced below and the old
    // values are needed at the end.
    PlatConfig saved = *c;
    PlatConfig mine = saved;
    mine.desktopWidth = 640;
    PlatConfigSet(&mine);
    EXPECT_EQ(PlatConfigGet()->desktopWidth, 640u);
    setenv("QZ_DESKTOP", "800x600", 1);
    // Reloading reads the real environment again and drops what PlatConfigSet put there: 640 gives
    // way to 800.
    PlatConfigReload();
    EXPECT_EQ(PlatConfigGet()->desktopWidth, 800u);
    // The variable goes before the settings are put back, so that a later reload in this process
    // does not pick up 800x600 again.
    unsetenv("QZ_DESKTOP");
    PlatConfigSet(&saved);
}

// A value the client does not know is no longer dropped in silence: one line names it, the values
// it knows and what the client does instead; known and empty values say nothing.
TEST(PlatConfig, UnknownValuesAreNamedOnStderrWithWhatIsUsedInstead) {
    // An empty err means that nothing may be printed. Names compare with their case, so "X11" is
    // unknown, and the value used instead is the default for that environment: x11 with a display,
    // headless without. "none" is known to QZ_GX but not to QZ_VIDEO, so that pair gives one line.
    // Of the three host entries two are bad, and the line gives their number and quotes the first.
    const struct {
        Env env;
        const char* err;
    } cases[] = {
        {{{"QZ_VIDEO", "wayland"}},
         "Qz: QZ_VIDEO=\"wayland\" is none of x11, headless: the client uses headless\n"},
        {{{"QZ_VIDEO", "X11"}, {"DISPLAY", ":5"}},
         "Qz: QZ_VIDEO=\"X11\" is none of x11, headless: the client uses x11\n"},
        {{{"QZ_GX", "vulkan"}}, "Qz: QZ_GX=\"vulkan\" is none of gl, record, none: the client uses gl\n"},
        {{{"QZ_AUDIO", "wav:"}},
         "Qz: QZ_AUDIO=\"wav:\" is none of alsa, alsa:<pcm>, wav:<path>, null: the client uses alsa\n"},
        {{{"QZ_CRASH", "loud"}, {"DISPLAY", ":5"}},
         "Qz: QZ_CRASH=\"loud\" is none of dialog, quiet, core: the client uses dialog\n"},
        {{{"QZ_VIDEO", "x11"}, {"QZ_GX", "record"}, {"QZ_AUDIO", "alsa:hw:0"}, {"QZ_CRASH", "core"}}, ""},
        {{{"QZ_VIDEO", ""}, {"QZ_AUDIO", "wav:/tmp/a.wav"}}, ""},
        {{{"QZ_VIDEO", "none"}, {"QZ_GX", "none"}},
         "Qz: QZ_VIDEO=\"none\" is none of x11, headless: the client uses headless\n"},
        // Values of a form: the desktop's size and the host table.
        {{{"QZ_DESKTOP", "wide"}},
         "Qz: QZ_DESKTOP=\"wide\" is not <width>x<height> (1 to 16384 each): the client uses 1024x768\n"},
        {{{"QZ_DESKTOP", "800x0"}},
         "Qz: QZ_DESKTOP=\"800x0\" is not <width>x<height> (1 to 16384 each): the client uses 1024x768\n"},
        {{{"QZ_DESKTOP", "800x600"}}, ""},
        {{{"QZ_HOSTS", "a.invalid=127.0.0.1;b.invalid=localhost;c.invalid"}},
         "Qz: QZ_HOSTS has 2 entries that are not <name>=<IPv4 address> (or past the first 32), left out: "
         "the first "
         "is \"b.invalid=localhost\"\n"},
        {{{"QZ_HOSTS", "a.invalid=127.0.0.1;;b.invalid=127.0.0.2;"}}, ""},
    };
    for (const auto& c : cases) {
        // Lookup's context is a plain void pointer, so the const map of the case has to be copied
        // first.
        Env env = c.env;
        const PlatConfig config = Parse(env);
        // Capturing starts after Parse, so the comparison covers the output of
        // PlatConfigTellUnknown alone.
        testing::internal::CaptureStderr();
        PlatConfigTellUnknown(&config, Lookup, &env);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
}

}  // namespace
