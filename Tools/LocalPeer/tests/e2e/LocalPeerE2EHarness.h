// The test side of the client's end-to-end cases against the local peer, shared by every case file
// of this folder (they link into one program, whose copies run as the client: see the child in
// LocalPeerE2ETest.cpp). The fixture serves the content kit's set on 127.0.0.1, writes the client's
// starting archive, starts the child and reads what it wrote.
//
// Making the kit and downloading the start-up set were most of each case's time under the
// sanitizers, so both are made once per build and shared: the kit's output by the content kit's
// cache (made by a set-up entry before the cases, or by the first case that asks), and the archive
// of a client that has stored the start-up set and the lists the login screen fetches (made by a
// set-up entry too, or by the first case that starts from it). A case that checks the first
// download itself calls StartFirstRun.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Os/Platform/File/PathConv.h"
#include "Text/ConstManifest.h"
#include "Text/TextApi.h"
#include "Tools/LocalPeer/LocalFileServer.h"
#include "Tools/LocalPeer/LocalPeer.h"
#include "Tools/LocalPeer/LocalPeerConfig.h"
#include "Tools/LocalPeer/main/LocalPeerSummary.h"
#include "Ui/UiPregame.h"
#if QZ_E2E_CONTENT_KIT
#include "Tools/ContentKit/ContentKit.h"
#endif

extern char** environ;

// A fresh client downloads the whole start-up set first; a loaded sanitizer run takes minutes for
// what takes seconds alone.
inline constexpr int kE2eStartMs = 150000;

inline std::string E2eUtf8(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) {
        const u32 c = *s;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 63)));
        } else {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | ((c >> 6) & 63)));
            out.push_back(char(0x80 | (c & 63)));
        }
    }
    return out;
}

inline std::u16string E2eProgramPath(const std::string& sys) {
    char16_t out[PATHCONV_SYS_SIZE];
    return PathConvFromSys(out, PATHCONV_SYS_SIZE, sys.c_str()) ? out : u"";
}

inline std::string E2eRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool E2eContains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Coded text as the probe writes it: four hex digits a word.
inline std::string E2eHexWords(const char16_t* coded, u32 count) {
    std::string out;
    char word[8];
    for (u32 i = 0; i < count; ++i) {
        std::snprintf(word, sizeof word, "%04x", unsigned(coded[i]));
        out += word;
    }
    return out;
}

#if QZ_E2E_CONTENT_KIT
// Where the build keeps what its tests share ("" in a program built without it).
inline std::string E2eCacheRoot() {
#if defined(QZ_KIT_CACHE_DIR) && defined(QZ_CONTENT_KIT_TOOL)
    return QZ_KIT_CACHE_DIR;
#else
    return "";
#endif
}

// The kit's output (Content.dat and peer.ini): the build's shared folder, or, when that cannot be
// had, one written by this program once.
inline const std::string& E2eKit() {
    static const std::string folder = [] {
        std::string error;
#if defined(QZ_KIT_CACHE_DIR) && defined(QZ_CONTENT_KIT_TOOL)
        const std::string shared = ContentKitShared(QZ_KIT_CACHE_DIR, QZ_CONTENT_KIT_TOOL, &error);
        if (!shared.empty()) return shared;
        std::fprintf(stderr, "the shared content kit: %s (writing one here)\n", error.c_str());
#endif
        std::string t = (std::filesystem::temp_directory_path() / "qz-e2e-kit-XXXXXX").string();
        if (!mkdtemp(t.data())) return std::string();
        if (!ContentKitWrite(t.c_str(), KIT_DEFAULT_SEED, {}, &error)) {
            std::fprintf(stderr, "content kit: %s\n", error.c_str());
            return std::string();
        }
        return t;
    }();
    return folder;
}
#endif

class LocalPeerE2E : public testing::Test {
protected:
    // Hands a file to the child whole (written aside, then renamed).
    void Hand(const std::string& name, const std::string& text) {
        std::ofstream(m_dir + "/" + name + ".new") << text;
        std::filesystem::rename(m_dir + "/" + name + ".new", m_dir + "/" + name);
    }

    std::string m_dir;
    std::map<std::string, std::string> m_env;
    LocalFileServer m_files;
    LocalAuthServer m_auth;
    LocalPeerConfig m_config;
    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_start;

    void SetUp() override {
#if !QZ_E2E_CONTENT_KIT
        GTEST_SKIP() << "the content kit is not part of this build";
#else
        std::string error;
        ASSERT_TRUE(Prepare(&error)) << error;
#endif
    }
    void TearDown() override {
        Stop();
        m_auth.Stop();
        std::error_code ec;
        if (!HasFailure() && !m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    // The case folder with its copy of this program, the peer's configuration and the served set.
    bool Prepare(std::string* error) {
#if QZ_E2E_CONTENT_KIT
        if (E2eKit().empty()) return *error = "no content kit", false;
        std::string t = (std::filesystem::temp_directory_path() / "qz-e2e-peer-XXXXXX").string();
        if (!mkdtemp(t.data())) return *error = "no case folder", false;
        m_dir = t;
        std::filesystem::copy_file("/proc/self/exe", m_dir + "/Qz.exe");
        if (!LocalPeerConfigRead(E2eKit() + "/peer.ini", &m_config, error)) return false;
        m_files.SetRecordLimit(0);
        if (!m_files.ServeArchive(m_config.archive, error)) return false;
        m_env = {{"QZ_E2E_DIR", m_dir},
                 {"QZ_HOME", m_dir + "/home"},
                 {"QZ_VIDEO", "headless"},
                 {"QZ_AUDIO", "null"},
                 {"QZ_HOSTS", "*.invalid=127.0.0.1"}};
        return true;
#else
        *error = "the content kit is not part of this build";
        return false;
#endif
    }

    // Starts the peer (the scenario set on m_config before), writes the client's starting archive
    // with its file port, and starts the child with `switches` after "-authsrv". The archive
    // already holds the start-up set (see E2eStartedArchive) unless the case asked for a first run.
    void Start(const std::string& switches = "") {
        std::string error;
        ASSERT_TRUE(Launch(switches, m_firstRun, &error)) << error;
    }
    // As Start, from an archive that holds only the port: the client downloads the start-up set.
    void StartFirstRun(const std::string& switches = "") {
        m_firstRun = true;
        Start(switches);
    }

    bool Launch(const std::string& switches, bool firstRun, std::string* error) {
#if QZ_E2E_CONTENT_KIT
        LocalPeerConfigApply(m_config, &m_auth, LocalPeerWriteSummary);
        if (!m_auth.Start()) return *error = "the peer did not start", false;
        const std::string archive = m_dir + "/Qz.dat";
        const std::string started = firstRun ? std::string() : StartedArchive();
        std::error_code ec;
        if (!started.empty() && std::filesystem::copy_file(started, archive, ec) && !ec) {
            if (!ContentKitSetClientPort(archive.c_str(), m_files.Port(), error)) return false;
            if (!LeaveOut(archive, error)) return false;
        } else if (!ContentKitWriteClientArchive(archive.c_str(), m_files.Port(), error)) {
            return false;
        }
        m_env["QZ_E2E_ARGS"] = "Qz.exe -authsrv 127.0.0.1:" + std::to_string(m_auth.Port()) + switches;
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
        std::string filter = "--gtest_filter=LocalPeerE2EChild.DISABLED_Run";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir + "/stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir + "/stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        m_start = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return *error = "the child did not start", false;
        return true;
#else
        (void)switches;
        (void)firstRun;
        *error = "the content kit is not part of this build";
        return false;
#endif
    }

    // Files (by name id) that the case's archive lacks although the started one holds them: the
    // client downloads them again.
    std::vector<u32> m_leaveOut;
    bool LeaveOut(const std::string& archive, std::string* error) {
#if QZ_E2E_CONTENT_KIT
        if (m_leaveOut.empty()) return true;
        KitFiles files;
        if (!ContentKitReadArchive((E2eKit() + "/" + KIT_ARCHIVE_NAME).c_str(), &files, error)) return false;
        const std::map<u32, u32> dataIds = ContentKitDataIds(files);
        HArchive arc = FileOpenArchive(E2eProgramPath(archive).c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
        if (!arc) return *error = "cannot open " + archive, false;
        bool ok = true;
        for (u32 name : m_leaveOut) {
            const auto it = dataIds.find(name);
            if (it == dataIds.end() || !FileDeleteId(arc, it->second)) {
                *error = "the started archive lacks file " + std::to_string(name);
                ok = false;
            }
        }
        HandleClose(arc);
        return ok;
#else
        (void)archive;
        *error = "the content kit is not part of this build";
        return false;
#endif
    }

    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // Asks the child to end and waits up to `ms` for it; true when it ended by itself with code 0
    // (its archive then closed whole).
    bool StopCleanly(u32 ms) {
        if (m_pid <= 0) return false;
        kill(m_pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
            if (std::chrono::steady_clock::now() > until) {
                Stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string File(const std::string& name) {
        return E2eRead(m_dir + "/" + name);
    }

    // Waits until `done` holds or the child ends or `ms` pass.
    bool WaitQuietly(const std::function<bool()>& done, u32 ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            int status = 0;
            if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    // As WaitQuietly; says where the child stood when it fails.
    bool WaitFor(const std::function<bool()>& done, u32 ms, const char* what) {
        if (WaitQuietly(done, ms)) return true;
        std::string log = File("log.txt");
        if (log.size() > 3000) log = log.substr(log.size() - 3000);
        ADD_FAILURE() << "waiting for " << what << ": files sent " << m_files.DistinctFilesSent()
                      << ", auth messages " << m_auth.Messages().size() << "\nframes:\n"
                      << File("frames.txt") << "\nlog (end):\n"
                      << log;
        return false;
    }

    // The probe's tree shows the login screen: the login frame's slot "Login" and the panel "Motd"
    // under "Pregame" under "Game" under "Root".
    bool LoginShown() {
        const std::string tree = File("frames.txt");
        return E2eContains(tree, " Root ") && E2eContains(tree, " Game ") && E2eContains(tree, " Pregame ") &&
               E2eContains(tree, " Login shown") && E2eContains(tree, " Motd shown");
    }

    // The child ids of the shown children of "Pregame" in the probe's tree.
    std::vector<u32> PregameChildren() {
        std::istringstream in(File("frames.txt"));
        std::string line;
        size_t depth = std::string::npos;
        std::vector<u32> out;
        while (std::getline(in, line)) {
            const size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) continue;
            if (depth == std::string::npos) {
                if (E2eContains(line, " Pregame shown")) depth = indent;
                continue;
            }
            if (indent <= depth) break;
            if (indent == depth + 2 && E2eContains(line, " shown"))
                out.push_back(u32(std::stoul(line.substr(indent))));
        }
        return out;
    }
    bool PregameShows(u32 child) {
        for (u32 c : PregameChildren())
            if (c == child) return true;
        return false;
    }

    std::vector<std::string> LogLines(int level) {
        std::vector<std::string> out;
        std::istringstream in(File("log.txt"));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(std::to_string(level) + " ", 0) == 0) out.push_back(line);
        return out;
    }

    // File 10 of the child's archive ("" when it cannot be read now).
    std::string ArchiveFile10() {
        HArchive arc = FileOpenArchive(E2eProgramPath(m_dir + "/Qz.dat").c_str(), FILE_READ | FILE_READ_ONLY,
                                       nullptr, nullptr);
        if (!arc) return "";
        std::string out;
        if (HFile f = FileOpenArchiveId(arc, 10, 0, FILE_READ, nullptr)) {
            u32 size = 0;
            const void* data = FileReadData(f, &size);
            if (data) out.assign(static_cast<const char*>(data), size);
            FileFreeData(f, data);
            HandleClose(f);
        }
        HandleClose(arc);
        return out;
    }

    double Seconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

    // The archive of a client of this program that has stored the start-up set and the lists the
    // login screen fetches: made once per build of the program and of the kit, by a first run
    // against the kit's peer that reached the login screen, fetched the lists and ended cleanly. "" when it cannot be had (the case then downloads the set).
    static std::string StartedArchive();

    // Whether the child still runs (reaping it when it ended).
    bool Alive() {
        if (m_pid <= 0) return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
        m_pid = -1;
        return false;
    }

    // The probe's report of the login screen: name -> {left, top, right, bottom} in client pixels.
    std::map<std::string, std::vector<int>> LoginRects(std::string* focus = nullptr) {
        std::map<std::string, std::vector<int>> out;
        std::istringstream in(File("login.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            if (name == "focus") {
                if (focus) words >> *focus;
                continue;
            }
            std::vector<int> r(4);
            if (words >> r[0] >> r[1] >> r[2] >> r[3]) out[name] = r;
        }
        return out;
    }

    // The coded words the login dialog's box should show, as the probe writes them.
    static std::string BoxText(const char16_t* coded) {
        u32 count = TextGetLength(coded);
        while (count && !coded[count - 1]) --count;  // the probe writes no terminator
        return "text " + E2eHexWords(coded, count) + "\n";
    }
    bool BoxShows(u32 style, const std::string& text) {
        const std::string box = File("box.txt");
        return E2eContains(box, "style " + std::to_string(style) + "\n") && E2eContains(box, text);
    }

    std::string AutoLogin(const std::string& character = "Nobody") {
        return " -email " + E2eUtf8(m_config.email.c_str()) + " -password \"" + E2eUtf8(m_config.password.c_str()) +
               "\" -character \"" + character + "\"";
    }

private:
    bool m_firstRun = false;
};

#if QZ_E2E_CONTENT_KIT
// The first run that StartedArchive keeps.
class LocalPeerE2EFirstRun : public LocalPeerE2E {
public:
    void TestBody() override {}
    bool Make(const std::string& path, std::string* error) {
        const bool made = Run(path, error);
        if (m_pid > 0) Stop();
        m_auth.Stop();
        std::error_code ec;
        if (made && !m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
        else if (!m_dir.empty()) *error += " (its folder: " + m_dir + ")";
        return made;
    }

private:
    bool Run(const std::string& path, std::string* error) {
        if (!Prepare(error) || !Launch("", true, error)) return false;
        if (!WaitQuietly([&] { return LoginShown(); }, kE2eStartMs))
            return *error = "the first run showed no login screen", false;
        // The login screen starts the download of the other lists in the background; a case that
        // started without them fetched thousands of files beside its own work. They come down here.
        const u32 listed = ListedFiles();
        if (!WaitQuietly([&] { return m_files.DistinctFilesSent() >= listed && m_files.Queued() == 0; }, kE2eStartMs))
            return *error = "the first run fetched " + std::to_string(m_files.DistinctFilesSent()) + " of the " +
                            std::to_string(listed) + " files its lists name",
                   false;
        if (!StopCleanly(60000)) return *error = "the first run did not end cleanly", false;
        std::error_code ec;
        if (!std::filesystem::copy_file(m_dir + "/Qz.dat", path, ec))
            return *error = "cannot keep the first run's archive: " + ec.message(), false;
        return true;
    }
    // The stored files that the download manifest's lists name.
    static u32 ListedFiles() {
        KitFiles files;
        std::string error;
        if (!ContentKitReadArchive((E2eKit() + "/" + KIT_ARCHIVE_NAME).c_str(), &files, &error)) return 0;
        const std::map<u32, u32> dataIds = ContentKitDataIds(files);
        std::set<u32> listed;
        for (u32 list = 0; list < CONST_MANIFEST_LISTS; ++list) {
            u32 count = 0;
            const u32* names = ConstManifestGetList(list, &count);
            for (u32 i = 0; i < count; ++i)
                if (auto it = dataIds.find(names[i]); it != dataIds.end()) listed.insert(it->second);
        }
        return u32(listed.size());
    }
};
#endif

#if QZ_E2E_CONTENT_KIT
inline std::string LocalPeerE2E::StartedArchive() {
    static const std::string path = [] {
        const std::string root = E2eCacheRoot();
        const std::string kit = E2eKit();
        if (root.empty() || kit.rfind(root + "/", 0) != 0) return std::string();
        // This program (its client code) and the kit's output name it.
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return std::string();
        self[n] = 0;
        const std::string stamp = ContentKitFileStamp(self);
        if (stamp.empty()) return std::string();
        const std::string prefix = "started-" + std::filesystem::path(self).filename().string() + "-";
        std::string error;
        const std::string made = ContentKitCached(
            root, prefix + stamp + "-" + std::filesystem::path(kit).filename().string() + ".dat", prefix,
            [](const std::string& scratch, std::string* why) { return LocalPeerE2EFirstRun().Make(scratch, why); },
            &error);
        if (made.empty()) std::fprintf(stderr, "no started archive: %s (the cases download the set)\n", error.c_str());
        return made;
    }();
    return path;
}
#else
inline std::string LocalPeerE2E::StartedArchive() {
    return "";
}
#endif
