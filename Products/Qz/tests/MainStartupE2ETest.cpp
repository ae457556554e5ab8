// The whole start-up against a file server on 127.0.0.1: each case copies this test program into a
// fresh folder as "Qz.exe" and runs that copy as the client (its module folder is the folder, so
// the archive "Qz.dat" lies beside it), with the "File" names mapped to the test's file server,
// a home of its own, and a recording launcher in place of starting programs. The child writes what
// its windows showed and what it launched into files the test reads afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/compress/CptApi.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/SndApi.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/DnSplash.h"
#include "Net/FileClient/FcInternal.h"
#include "Os/ExeFile.h"
#include "Os/InInstall.h"
#include "Os/OsIdentity.h"
#include "Os/OsPatch.h"
#include "Os/OsReg.h"
#include "Os/Platform/File/PathConv.h"
#include "Products/Qz/MainCli.h"
#include "Text/ConstManifest.h"
#include "Tools/ContentKit/ContentKit.h"
#include "Tools/LocalPeer/LocalFileServer.h"
#include "Ui/UiApi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using FcTestFile = LocalFile;
using FcTestRequest = LocalFileRequest;
LocalFile FcTestMakeFile(u32 dataId, const void* content, u32 size) {
    return LocalFileMake(dataId, content, size);
}

constexpr u32 TABLE = 0x0FFF0001;
constexpr u32 BUILD_PROGRAM = 379384;
constexpr u32 OTHER_PROGRAM = 379385;
const char PROGRAM_BYTES[] = "#!/bin/false\nthe next program\n";
// SHA-1 of PROGRAM_BYTES without its terminator.
std::string ProgramDigest();
// The archive of a copy that has stored the start-up set ("" when it cannot be had).
std::string StartedStartupArchive();

// ---- The child: the client itself ------------------------------------------------------------------------

std::string g_dir;  // the child's folder

void Append(const std::string& name, const std::string& line) {
    std::ofstream(g_dir + "/" + name, std::ios::app) << line << "\n";
}

std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

std::string SysPath(const char16_t* path) {
    char out[PATHCONV_SYS_SIZE];
    return PathConvToSys(out, sizeof out, path) ? out : "";
}

std::u16string ProgramPath(const std::string& sys) {
    char16_t out[PATHCONV_SYS_SIZE];
    return PathConvFromSys(out, PATHCONV_SYS_SIZE, sys.c_str()) ? out : u"";
}

std::string OneLine(const char* text) {
    std::string s(text ? text : "");
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

void PageHook(DnDialog*, u32 page, const char* caption) {
    Append("pages.txt", std::to_string(page) + " " + OneLine(caption));
    const char* folder = getenv("QZ_E2E_INSTALL");
    if (page == DN_PAGE_FOLDER && folder && *folder) DnSplashSetInstallFolder(ProgramPath(folder).c_str());
}

void ErrorHook(DnDialog* dialog) {
    for (DnControl* c : dialog->controls)
        if (dynamic_cast<DnText*>(c)) Append("errors.txt", OneLine(c->Text()));
}

bool RecordLaunch(const char16_t* program, const char16_t* commandLine, u32*) {
    Append("launched.txt", SysPath(program) + " | " + Narrow(commandLine));
    return true;
}

// Not run by itself: the test programs' copies run it as the client.
TEST(MainStartupE2EChild, DISABLED_Run) {
    const char* dir = getenv("QZ_E2E_DIR");
    if (!dir) GTEST_SKIP();
    g_dir = dir;
    const std::u16string line = ProgramPath(getenv("QZ_E2E_ARGS") ? getenv("QZ_E2E_ARGS") : "Qz.exe");
    OsCmdSetLineForTest(line.c_str());
    OsPatchSetLauncherForTest(RecordLaunch);
    OsPatchSetLockFolderForTest(dir);
    if (const char* port = getenv("QZ_E2E_PORT")) FcSrvSetPortsForTest(static_cast<u32>(atoi(port)), 0);
    if (getenv("QZ_E2E_FAST")) DnSetSleepForTest([](u32) {});
    DnSplashSetPageHookForTest(PageHook);
    DnSetShowHookForTest(ErrorHook);
    if (const char* registered = getenv("QZ_E2E_REGISTER")) {
        OsRegKey key = OsRegCreateKey(OsRegHiveKey(OS_REG_CURRENT_USER), u"Software\\Halberin\\Vantreth",
                                      OS_REG_KEY_ALL_ACCESS);
        OsRegWriteString(key, u"Path", ProgramPath(registered).c_str());
        OsRegCloseKey(key);
    }
    // What sound was asked to load, and its error lines.
    SndSetCallHookForTest([](const SndCallNote& n) {
        if (std::strncmp(n.name, "SndLoad", 7) != 0) return;
        char units[32];
        std::snprintf(units, sizeof units, " %04x %04x", n.file[0], n.file[0] ? n.file[1] : 0);
        Append("sound.txt", n.name + std::string(units));
    });
    LogAddListener([](int level, const char16_t* text) {
        if (level == 2 && Narrow(text).find("ound") != std::string::npos) Append("sound.txt", Narrow(text));
    });
    // What the loaders could not find: the form file, font ranges and art.
    LogAddListener([](int level, const char16_t* text) {
        if (level != 2) return;
        const std::string line = Narrow(text);
        for (const char* part : {"form file", "font range", "texture", "Texture", "image"})
            if (line.find(part) != std::string::npos) Append("loaders.txt", line);
    });
    // The interface is up: tell the test, which then ends the program with a termination signal.
    std::thread([] {
        // The test bounds the whole run; this only watches.
        while (!UiIsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Append("ui.txt", "started");
        // Sound starts right after the interface.
        for (int i = 0; i < 200 && SndGetDevice() != SndMuteDevice(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Append("sound.txt", SndGetDevice() == SndMuteDevice() ? "mute" : "not mute");
    }).detach();
    const int rc = WinMain();
    char16_t installed[IN_PATH_CHARS] = {};
    if (InInstallIsInit()) InGetInstallPath(IN_PATH_CHARS, installed);
    // Every file, the archive among them, is closed once the download service has stopped.
    Append("result.txt", "rc=" + std::to_string(rc) + " open=" + std::to_string(ExeFileGetOpenCount()) +
                             " registered=" + SysPath(installed) + " soundoff=" + std::to_string(SndIsOff()));
    _exit(rc);
}

// ---- The test side ------------------------------------------------------------------------------------

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Child {
    int exitCode = -1;
    bool timedOut = false;
};

class MainStartupE2E : public testing::Test {
protected:
    std::string m_dir;
    std::vector<std::string> m_dirs;  // every folder made (cases that loop make one per case)
    std::map<std::string, std::string> m_env;

    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "qz-e2e-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(t.data()));
        m_dir = t;
        m_dirs.push_back(t);
        fs::copy_file("/proc/self/exe", m_dir + "/Qz.exe");
        fs::permissions(m_dir + "/Qz.exe", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        m_env = {{"QZ_E2E_DIR", m_dir},
                 {"QZ_HOME", m_dir + "/home"},
                 {"QZ_VIDEO", "headless"},
                 {"QZ_AUDIO", "null"},
                 {"QZ_E2E_ARGS", "Qz.exe"}};
    }
    void TearDown() override {
        std::error_code ec;
        if (HasFailure()) return;  // kept for a look
        for (const std::string& d : m_dirs) fs::remove_all(d, ec);
        m_dirs.clear();
    }

    LocalFileServer* m_server = nullptr;  // what the server saw goes with a child that timed out

    void PointAt(LocalFileServer& server) {
        m_server = &server;
        m_env["QZ_HOSTS"] = "File*=127.0.0.1";
        m_env["QZ_E2E_PORT"] = std::to_string(server.Port());
    }
    void RegisterHere() { m_env["QZ_E2E_REGISTER"] = m_dir + "/Qz.exe"; }
    // The copy starts with the archive a first run left (made once per build): a case that does
    // not check the download skips it. Without one the case downloads the set itself.
    void StartFromTheStoredSet() {
        const std::string started = StartedStartupArchive();
        std::error_code ec;
        if (!started.empty()) fs::copy_file(started, m_dir + "/Qz.dat", fs::copy_options::overwrite_existing, ec);
    }
    void Trust() { m_env["QZ_SETTINGS"] = "update.sha1=" + ProgramDigest(); }

    // Runs the copy; `whenUi` runs once the child reports its interface up.
    // `poll` is asked every few milliseconds while the child runs; true stops asking.
    Child Run(u32 timeoutMs = 60000, void (*whenUi)(pid_t) = nullptr,
              bool (*poll)(const std::string& dir, pid_t pid) = nullptr) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            const std::string name = v.substr(0, v.find('='));
            if (!m_env.count(name) && name.rfind("GTEST_", 0) != 0) env.push_back(v);
        }
        for (auto& [k, v] : m_env) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = m_dir + "/Qz.exe";
        std::string filter = "--gtest_filter=MainStartupE2EChild.DISABLED_Run";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
        pid_t pid = 0;
        Child c;
        // What the person at the terminal would read.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return c;
        bool uiSeen = false;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                c.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return c;
            }
            if (whenUi && !uiSeen && fs::exists(m_dir + "/ui.txt")) {
                uiSeen = true;
                whenUi(pid);
            }
            if (poll && poll(m_dir, pid)) poll = nullptr;
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
                // Where the child stood, for a hang seen only on a loaded machine.
                std::string err = File("stderr.txt");
                if (err.size() > 4000) err = err.substr(err.size() - 4000);
                std::fprintf(stderr, "child timed out: ui %s, pages:\n%s\nstderr (end):\n%s\n",
                             fs::exists(m_dir + "/ui.txt") ? "up" : "not up", File("pages.txt").c_str(), err.c_str());
                if (m_server)
                    std::fprintf(stderr,
                                 "server: %u connections (%u open), %zu files asked, %u sent, %zu queued, "
                                 "%u cancels, %u acknowledgements, %u windows\n",
                                 m_server->Connections(), m_server->OpenConnections(), m_server->Requests().size(),
                                 m_server->FilesSent(), m_server->Queued(), m_server->CountOfType(15),
                                 m_server->CountOfType(7), m_server->CountOfType(16));
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                c.timedOut = true;
                return c;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string File(const std::string& name) { return Read(m_dir + "/" + name); }
};

// The content kit's served set with its dependency table (served under data id TABLE): every id
// of the manifest lists, the start-up set (list 0) among them. Read from the build's shared output
// of the kit (made once for every test of the build), or built here when there is none. Packed
// once per program: packing the files is the slow part under the sanitizers.
const KitFiles& StartupContent() {
    static const KitFiles files = [] {
        KitFiles f;
        std::string error;
        const std::string shared = ContentKitShared(QZ_KIT_CACHE_DIR, QZ_CONTENT_KIT_TOOL, &error);
        if (!shared.empty() && ContentKitReadArchive((shared + "/" + KIT_ARCHIVE_NAME).c_str(), &f, &error))
            return f;
        std::fprintf(stderr, "the shared content kit: %s (building it here)\n", error.c_str());
        if (!ContentKitBuild(KIT_DEFAULT_SEED, {}, &f, &error)) ADD_FAILURE() << error;
        return f;
    }();
    return files;
}

void ServeStartupSet(LocalFileServer& server) {
    static const std::vector<FcTestFile> files = [] {
        const std::map<u32, u32> dataIds = ContentKitDataIds(StartupContent());
        std::vector<FcTestFile> made;
        for (const auto& [name, bytes] : StartupContent())
            made.push_back(FcTestMakeFile(dataIds.at(name), bytes.data(), static_cast<u32>(bytes.size())));
        const std::vector<u8> table = ContentKitDepTable(dataIds);
        made.push_back(FcTestMakeFile(TABLE, table.data(), static_cast<u32>(table.size())));
        return made;
    }();
    for (const FcTestFile& f : files) server.AddFile(f);
}

// The first run that StartedStartupArchive keeps: the set downloaded and stored, the interface up,
// then a termination signal and a clean end.
class MainStartupE2EFirstRun : public MainStartupE2E {
public:
    void TestBody() override {}
    bool Make(const std::string& path, std::string* error);
};

std::string StartedStartupArchive() {
    static const std::string path = [] {
        std::string error;
        const std::string kit = ContentKitShared(QZ_KIT_CACHE_DIR, QZ_CONTENT_KIT_TOOL, &error);
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (kit.empty() || n <= 0) return std::string();
        self[n] = 0;
        const std::string stamp = ContentKitFileStamp(self);
        if (stamp.empty()) return std::string();
        // This program (its client code) and the kit's output name it.
        const std::string prefix = "started-" + fs::path(self).filename().string() + "-";
        const std::string made = ContentKitCached(
            QZ_KIT_CACHE_DIR, prefix + stamp + "-" + fs::path(kit).filename().string() + ".dat", prefix,
            [](const std::string& scratch, std::string* why) { return MainStartupE2EFirstRun().Make(scratch, why); },
            &error);
        if (made.empty()) std::fprintf(stderr, "no started archive: %s (the cases download the set)\n", error.c_str());
        return made;
    }();
    return path;
}

// Downloads of the whole start-up set take a while under the sanitizers: a generous hang guard.
// Under ctest's own limit of 300 s, so that a hang is reported with where the child stood.
const u32 SET_TIMEOUT_MS = getenv("QZ_E2E_SET_TIMEOUT_MS") ? static_cast<u32>(atoi(getenv("QZ_E2E_SET_TIMEOUT_MS"))) : 270000;

bool MainStartupE2EFirstRun::Make(const std::string& path, std::string* error) {
    SetUp();
    LocalFileServer server;
    server.SetHello(BUILD_PROGRAM, TABLE);
    ServeStartupSet(server);
    PointAt(server);
    RegisterHere();
    const Child c = Run(SET_TIMEOUT_MS, [](pid_t pid) { kill(pid, SIGTERM); });
    m_server = nullptr;
    const std::string result = File("result.txt");
    std::error_code ec;
    bool made = !c.timedOut && c.exitCode == 0 && Contains(result, "rc=0 open=0") && File("ui.txt") == "started\n";
    if (!made)
        *error = "the first run ended with " + std::to_string(c.exitCode) + (c.timedOut ? " (timed out) " : " ") + result +
                 " in " + m_dir;
    if (made && !fs::copy_file(m_dir + "/Qz.dat", path, ec)) {
        *error = "cannot keep the first run's archive: " + ec.message();
        made = false;
    }
    if (made) TearDown();
    return made;
}

// Data ids that the archive tool lists with a stream 0.
std::set<u32> ArchiveStreams0(const std::string& archive) {
    std::set<u32> ids;
    std::string command = std::string(QZ_ARC_TOOL) + " list " + archive;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return ids;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        char idText[64];
        unsigned stream = 0;
        if (sscanf(line, "%63s %u", idText, &stream) != 2 || stream != 0) continue;
        const char* high = strstr(idText, "..");
        ids.insert(static_cast<u32>(strtoul(high ? high + 2 : idText, nullptr, 10)));
    }
    pclose(p);
    return ids;
}

TEST_F(MainStartupE2E, InstalledCurrentCopyDownloadsTheStartupSetAndWithImageExitsZero) {
    LocalFileServer server;
    server.SetHello(BUILD_PROGRAM, TABLE);
    ServeStartupSet(server);
    PointAt(server);
    RegisterHere();
    m_env["QZ_E2E_ARGS"] = "Qz.exe -image";
    const Child c = Run(SET_TIMEOUT_MS);
    ASSERT_FALSE(c.timedOut);
    EXPECT_EQ(0, c.exitCode);
    EXPECT_TRUE(Contains(File("result.txt"), "rc=0 open=0")) << File("result.txt");
    // The simple splash, never the install splash; no program was fetched or started.
    EXPECT_TRUE(Contains(File("pages.txt"), std::to_string(DN_PAGE_CONNECTING) + " Connecting to Halberin"));
    EXPECT_FALSE(Contains(File("pages.txt"), std::to_string(DN_PAGE_FAILURE) + " "));
    EXPECT_EQ("", File("launched.txt"));
    for (const FcTestRequest& r : server.Requests()) EXPECT_NE(BUILD_PROGRAM, r.dataId);
    u32 count = 0;
    const u32* names = ConstManifestGetList(0, &count);
    const std::map<u32, u32> dataIds = ContentKitDataIds(StartupContent());
    const std::set<u32> stored = ArchiveStreams0(m_dir + "/Qz.dat");
    u32 missing = 0;
    for (u32 i = 0; i < count; ++i) missing += stored.count(dataIds.at(names[i])) ? 0 : 1;
    EXPECT_EQ(0u, missing) << stored.size() << " streams listed";
}

TEST_F(MainStartupE2E, AnotherProgramIdFetchesTheProgramHandsItToTheSelfUpdateAndEnds) {
    LocalFileServer server;
    server.SetHello(OTHER_PROGRAM, TABLE);
    ServeStartupSet(server);
    server.AddContent(OTHER_PROGRAM, PROGRAM_BYTES, sizeof PROGRAM_BYTES - 1);
    PointAt(server);
    RegisterHere();
    Trust();
    const Child c = Run();
    ASSERT_FALSE(c.timedOut);
    EXPECT_EQ(0, c.exitCode);
    const std::string launched = File("launched.txt");
    EXPECT_TRUE(Contains(launched, m_dir + "/Qz.tmp | ")) << launched;
    EXPECT_EQ(std::string(PROGRAM_BYTES), Read(m_dir + "/Qz.tmp"));
    // Only the program file was asked for, not the start-up set.
    std::vector<FcTestRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    for (const FcTestRequest& r : requests) EXPECT_TRUE(r.dataId == OTHER_PROGRAM || r.dataId == TABLE) << r.dataId;
}

TEST_F(MainStartupE2E, CopyNotInstalledFetchesTheProgramFirstAndInstallsItIntoTheChosenFolder) {
    LocalFileServer server;
    // Even this build's own program id: a copy that is not installed always installs first.
    server.SetHello(BUILD_PROGRAM, TABLE);
    ServeStartupSet(server);
    server.AddContent(BUILD_PROGRAM, PROGRAM_BYTES, sizeof PROGRAM_BYTES - 1);
    PointAt(server);
    Trust();
    m_env["QZ_E2E_INSTALL"] = m_dir + "/games";
    const Child c = Run();
    ASSERT_FALSE(c.timedOut);
    EXPECT_EQ(0, c.exitCode);
    const std::string pages = File("pages.txt");
    EXPECT_TRUE(Contains(pages, std::to_string(DN_PAGE_INSTALL_CONNECTING) + " Connecting to Halberin..."));
    EXPECT_TRUE(Contains(pages, std::to_string(DN_PAGE_FOLDER) + " "));
    EXPECT_TRUE(Contains(pages, std::to_string(DN_PAGE_DOWNLOADING) + " Downloading..."));
    EXPECT_EQ(std::string(PROGRAM_BYTES), Read(m_dir + "/games/Qz.exe"));
    EXPECT_TRUE(Contains(File("result.txt"), "registered=" + m_dir + "/games/Qz.exe")) << File("result.txt");
    EXPECT_TRUE(Contains(File("launched.txt"), m_dir + "/games/")) << File("launched.txt");
    for (const FcTestRequest& r : server.Requests()) EXPECT_LT(r.dataId, KIT_DATA_BASE);  // no start-up set
}

TEST_F(MainStartupE2E, ProgramThatCannotBeInstalledEndsStartUpWithoutStartingAnything) {
    // An untrusted program file cannot be installed: "Unable To Install". A folder that cannot be
    // made is refused by the folder check before that; headless nobody can pick another, so
    // start-up ends there.
    struct Case {
        bool trusted;
        const char* folder;
        bool unableToInstallPage;
    };
    for (const Case& k : {Case{false, "games", true}, Case{true, "plain/games", false}}) {
        SetUp();
        LocalFileServer server;
        server.SetHello(BUILD_PROGRAM, TABLE);
        server.AddContent(BUILD_PROGRAM, PROGRAM_BYTES, sizeof PROGRAM_BYTES - 1);
        PointAt(server);
        if (k.trusted) Trust();
        std::ofstream(m_dir + "/plain") << "x";
        m_env["QZ_E2E_INSTALL"] = m_dir + "/" + k.folder;
        const Child c = Run();
        ASSERT_FALSE(c.timedOut);
        EXPECT_EQ(0, c.exitCode);
        EXPECT_EQ(k.unableToInstallPage,
                  Contains(File("pages.txt"), std::to_string(DN_PAGE_UNABLE_TO_INSTALL) + " Unable To Install"))
            << File("pages.txt");
        EXPECT_EQ("", File("launched.txt"));
        EXPECT_FALSE(fs::exists(m_dir + "/" + k.folder + "/Qz.exe"));
    }
}

TEST_F(MainStartupE2E, NoReachableServerShowsTheFailurePageAndEndsWithZero) {
    struct Case {
        bool installed;
        u32 connectingPage;
    };
    for (const Case& k : {Case{true, DN_PAGE_CONNECTING}, Case{false, DN_PAGE_INSTALL_CONNECTING}}) {
        SetUp();
        // The file servers' names stay under ".invalid": nothing is ever looked up.
        if (k.installed) RegisterHere();
        const Child c = Run();
        ASSERT_FALSE(c.timedOut);
        EXPECT_EQ(0, c.exitCode);
        const std::string pages = File("pages.txt");
        EXPECT_TRUE(Contains(pages, std::to_string(k.connectingPage) + " Connecting")) << pages;
        EXPECT_TRUE(Contains(pages, std::to_string(DN_PAGE_FAILURE) + " Unable To Connect")) << pages;
        EXPECT_TRUE(Contains(File("result.txt"), "rc=0 open=0"));
    }
}

// Headless, text 10 with the archive's path reaches stderr as one line, and the failure ends the
// process with a non-zero code: a directory in its place, or a read-only archive (when this user
// is not one whom file modes do not bind).
TEST_F(MainStartupE2E, ArchiveThatCannotBeOpenedShowsTextTenWithItsPathAndEndsNonZero) {
    enum Kind { DIRECTORY, READ_ONLY_FILE, LINK_TO_NOTHING };
    for (const Kind kind : {DIRECTORY, READ_ONLY_FILE, LINK_TO_NOTHING}) {
        const bool readOnlyFile = kind == READ_ONLY_FILE;
        SCOPED_TRACE(kind == DIRECTORY ? "directory" : readOnlyFile ? "read-only file" : "link to nothing");
        if (kind != DIRECTORY) {
            TearDown();
            SetUp();
        }
        if (readOnlyFile) {
            std::ofstream(m_dir + "/Qz.dat") << "";
            fs::permissions(m_dir + "/Qz.dat", fs::perms::owner_read);
            if (access((m_dir + "/Qz.dat").c_str(), W_OK) == 0) continue;  // modes do not bind this user
        } else if (kind == LINK_TO_NOTHING) {
            fs::create_symlink(m_dir + "/nowhere/Qz.dat", m_dir + "/Qz.dat");
        } else {
            fs::create_directory(m_dir + "/Qz.dat");  // no archive can be opened there
        }
        RegisterHere();
        m_env["QZ_E2E_FAST"] = "1";
        const Child c = Run();
        ASSERT_FALSE(c.timedOut);
        EXPECT_EQ(1, c.exitCode);
        const std::string errors = File("errors.txt");
        EXPECT_TRUE(Contains(errors, "Unable To Open Archive File")) << errors;
        EXPECT_TRUE(Contains(errors, "Qz.dat")) << errors;
        EXPECT_EQ("", File("pages.txt"));  // start-up ended before the start task
        const std::string err = File("stderr.txt");
        const std::string line = "[Vantreth] Unable To Open Archive File: Vantreth is unable to access its archive file ";
        ASSERT_TRUE(Contains(err, line)) << err;
        const std::string rest = err.substr(err.find(line));
        EXPECT_TRUE(Contains(rest.substr(0, rest.find('\n')), "Qz.dat. Please verify")) << err;
        // Beside the text, the system's reason with the path.
        const char* reason = kind == DIRECTORY        ? "Is a directory"
                             : kind == READ_ONLY_FILE ? "Permission denied"
                                                      : "No such file or directory";
        EXPECT_TRUE(
            Contains(err, "Qz: the archive file " + m_dir + "/Qz.dat cannot be opened: " + reason + "\n"))
            << err;
    }
}

TEST_F(MainStartupE2E, FullRunReachesTheInterfaceAndATerminationSignalEndsItWithZero) {
    LocalFileServer server;
    server.SetHello(BUILD_PROGRAM, TABLE);
    ServeStartupSet(server);
    PointAt(server);
    RegisterHere();
    StartFromTheStoredSet();
    // Running past the deadlock watchdog's first wake (5 s) does no harm either.
    const Child c = Run(SET_TIMEOUT_MS, [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5500));
        kill(pid, SIGTERM);
    });
    ASSERT_FALSE(c.timedOut);
    EXPECT_EQ("started\n", File("ui.txt"));
    EXPECT_EQ(0, c.exitCode);
    // The served set held the form file, the fonts and the art the interface opened.
    EXPECT_EQ("", File("loaders.txt"));
    // The download service stopped after the main wait: the archive is closed.
    EXPECT_TRUE(Contains(File("result.txt"), "rc=0 open=0")) << File("result.txt");
}

// The interface hands the sound system the game window: with the null output sound starts.
TEST_F(MainStartupE2E, SoundStartsMuteWithItsSwitchAndOtherwiseOnTheGameWindow) {
    struct Case {
        const char* args;
        bool mute;
    };
    for (const Case& k : {Case{"Qz.exe -mute", true}, Case{"Qz.exe", false}}) {
        SCOPED_TRACE(k.args);
        SetUp();
        LocalFileServer server;
        server.SetHello(BUILD_PROGRAM, TABLE);
        ServeStartupSet(server);
        PointAt(server);
        RegisterHere();
        StartFromTheStoredSet();
        m_env["QZ_E2E_ARGS"] = k.args;
        const Child c = Run(SET_TIMEOUT_MS, [](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            kill(pid, SIGTERM);
        });
        ASSERT_FALSE(c.timedOut);
        EXPECT_EQ(0, c.exitCode);
        const std::string sound = File("sound.txt");
        // Both settings files by their id names, 175192 then 175191; the start-up set holds both, so
        // neither loader has anything to say.
        const size_t categories = sound.find("SndLoadCategories af57 0102\n");
        const size_t reverbs = sound.find("SndLoadReverbs af56 0102\n");
        EXPECT_NE(categories, std::string::npos) << sound;
        EXPECT_NE(reverbs, std::string::npos) << sound;
        EXPECT_LT(categories, reverbs) << sound;
        EXPECT_FALSE(Contains(sound, "Sound: Failed to load category init file")) << sound;
        EXPECT_FALSE(Contains(sound, "Sound: Failed to load eax init file")) << sound;
        EXPECT_EQ(k.mute, Contains(sound, "\nmute\n")) << sound;
        EXPECT_FALSE(Contains(sound, "Sound failed to init")) << sound;
        EXPECT_TRUE(Contains(File("result.txt"), "soundoff=1")) << File("result.txt");
    }
}

TEST_F(MainStartupE2E, TerminationSignalWhileTheSplashWaitsEndsTheProgramWithZero) {
    LocalFileServer server;
    server.SetHelloDelay(0, false);  // the server never answers: the splash would wait for ever
    PointAt(server);
    RegisterHere();
    // Well before the file client would give up on the silent server by itself.
    const Child c = Run(8000, nullptr, [](const std::string& dir, pid_t pid) {
        if (Read(dir + "/pages.txt").empty()) return false;
        kill(pid, SIGTERM);
        return true;
    });
    ASSERT_FALSE(c.timedOut);
    EXPECT_EQ(0, c.exitCode);
    EXPECT_TRUE(Contains(File("result.txt"), "rc=0 open=0")) << File("result.txt");
}

TEST_F(MainStartupE2E, CopyAwayFromItsRegisteredPlaceOffersTheLocationDialog) {
    // Registered elsewhere, no archive beside this copy: headless takes "run it there", which starts
    // the registered copy through the self-update; with "-uninstall" nothing is taken unasked.
    struct Case {
        const char* args;
        bool launched;
    };
    for (const Case& k : {Case{"Qz.exe", true}, Case{"Qz.exe -uninstall", false}}) {
        SetUp();
        fs::create_directory(m_dir + "/old");
        std::ofstream(m_dir + "/old/Qz.exe") << "old";
        m_env["QZ_E2E_REGISTER"] = m_dir + "/old/Qz.exe";
        m_env["QZ_E2E_ARGS"] = k.args;
        const Child c = Run();
        ASSERT_FALSE(c.timedOut);
        EXPECT_EQ(0, c.exitCode);
        EXPECT_TRUE(Contains(File("pages.txt"), std::to_string(DN_PAGE_LOCATION) + " ")) << k.args;
        EXPECT_EQ(k.launched, Contains(File("launched.txt"), m_dir + "/old/Qz.exe | ")) << k.args;
        EXPECT_FALSE(fs::exists(m_dir + "/Qz.dat")) << k.args;  // start-up ended before the archive
    }
}

std::string ProgramDigest() {
    // The chaining words in order, each printed most significant first, are the standard digest.
    u32 words[5];
    CptHash(CPT_HASH_SHA1, words, sizeof PROGRAM_BYTES - 1, PROGRAM_BYTES);
    char hex[41];
    for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", words[i]);
    return hex;
}

}  // namespace
