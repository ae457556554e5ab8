// QzContentKit --out <folder> [--seed n] [--omit id,...]
//   writes the served set Content.dat and the local peer's peer.ini into the folder.
// QzContentKit client-archive --port <n> <path>
//   writes a client's starting archive holding only the profile that names the file server's port.
// QzContentKit shared <root>
//   makes (once per build of this program) the default seed's output in a folder under <root>
//   that every test of the build shares, and prints the folder.
// Wrong arguments: a message and exit code 2; a failed write: a message and exit code 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Tools/ContentKit/ContentKit.h"

namespace {

// Maps a command line onto one call into the kit's library, and the outcome onto an exit code.
// main picks the mode from the first argument: the two subcommands have handlers of their own, and
// anything else is read as option and value pairs for the served set. Arguments are checked in
// full before the library is called, so exit code 2 means that nothing was written, while exit
// code 1 comes with the reason the library filled in. Errors go to stderr and only the shared
// folder's path or requested help goes to stdout, so a script can capture the path.
int Usage(bool asked) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: QzContentKit --out <folder> [--seed <n>] [--omit <id>,...]\n"
                 "       QzContentKit client-archive --port <n> <path>\n"
                 "       QzContentKit shared <root>\n");
    return asked ? 0 : 2;
}

int Bad(const std::string& why) {
    std::fprintf(stderr, "QzContentKit: %s\n", why.c_str());
    return 2;
}

bool ParseU32(const char* s, u32 low, u32 high, u32* out) {
    // strtoull would skip blanks and accept a sign, so the first character must be a digit; this
    // also turns away null and empty text.
    if (!s || *s < '0' || *s > '9') return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    // Trailing characters fail here. Text too large for 64 bits comes back as the largest value,
    // which is above each limit used in this program. A failure leaves *out as it was.
    if (*end || v < low || v > high) return false;
    *out = u32(v);
    return true;
}

bool ParseList(const char* s, std::vector<u32>* out) {
    std::string text = s;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        u32 id = 0;
        // An empty item fails, so "5,,7" and "5," are refused. For "12,7" the first pass takes
        // "12" and moves start to 3; the second finds no comma, takes "7" and ends.
        if (!ParseU32(item.c_str(), 1, 0xFFFFFFFFu, &id)) return false;
        out->push_back(id);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

int ClientArchive(int argc, char** argv) {
    u32 port = 0;
    const char* path = nullptr;
    bool havePort = false;
    // The scan begins after the subcommand's own name; the option and the path may come in either
    // order.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0) {
            if (i + 1 >= argc || !ParseU32(argv[i + 1], 1, 65535, &port))
                return Bad(std::string("--port takes a number from 1 to 65535") +
                           (i + 1 < argc ? std::string(", not ") + argv[i + 1] : ""));
            havePort = true;
            ++i;
        } else if (argv[i][0] == '-' || path) {
            // A second bare argument ends up here as well as an unknown option, and a path cannot
            // begin with a dash.
            return Bad(std::string("unexpected argument ") + argv[i]);
        } else {
            path = argv[i];
        }
    }
    if (!havePort) return Bad("client-archive needs --port <n>");
    if (!path || !*path) return Bad("client-archive needs the archive's path");
    std::string error;
    if (!ContentKitWriteClientArchive(path, port, &error)) {
        std::fprintf(stderr, "QzContentKit: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Shared(int argc, char** argv) {
    if (argc != 3 || !*argv[2] || argv[2][0] == '-') return Bad("shared needs the root folder, and nothing else");
    std::string error;
    // On Linux this link leads to the running executable, so the entry follows this very binary
    // whatever name or folder it was started from.
    const std::string folder = ContentKitShared(argv[2], "/proc/self/exe", &error);
    if (folder.empty()) {
        std::fprintf(stderr, "QzContentKit: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) return Usage(true);
    if (argc < 2) return Usage(false);
    if (std::strcmp(argv[1], "client-archive") == 0) return ClientArchive(argc, argv);
    if (std::strcmp(argv[1], "shared") == 0) return Shared(argc, argv);
    const char* out = nullptr;
    u32 seed = KIT_DEFAULT_SEED;
    std::vector<u32> omit;
    // Options sit at odd positions with their values after them. A missing value is null, which
    // each option refuses. A repeated --out or --seed replaces the earlier one, while a repeated
    // --omit adds to the list.
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--out") {
            if (!value || !*value) return Bad("--out takes a folder");
            out = value;
        } else if (a == "--seed") {
            if (!ParseU32(value, 0, 0xFFFFFFFFu, &seed))
                return Bad(std::string("--seed takes a number from 0 to 4294967295") + (value ? std::string(", not ") + value : ""));
        } else if (a == "--omit") {
            if (!value || !ParseList(value, &omit))
                return Bad(std::string("--omit takes file ids (1 to 4294967295) separated by commas") +
                           (value ? std::string(", not ") + value : ""));
        } else {
            return Bad("unexpected argument " + a);
        }
    }
    if (!out) return Bad("--out <folder> is required");
    std::error_code ec;
    // The error_code forms do not throw. A folder that does not exist yet passes, since the write
    // creates it.
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_directory(out, ec))
        return Bad(std::string("--out ") + out + " is a file, not a folder");
    std::string error;
    if (!ContentKitWrite(out, seed, omit, &error)) {
        std::fprintf(stderr, "QzContentKit: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
