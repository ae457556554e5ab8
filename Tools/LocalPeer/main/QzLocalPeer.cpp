// QzLocalPeer --config <peer.ini>: the local test peer as a program. It runs the file, the
// authentication and the game server on 127.0.0.1, prints one line naming their ports, and stops on SIGTERM,
// SIGINT or the end of its standard input. A test aid for runs by hand and scripts; the client
// never contains it.
//
// Exit codes: 0 stopped as asked; 1 a server could not start; 2 a bad command line or peer.ini
// (the message names the key).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Tools/LocalPeer/LocalFileServer.h"
#include "Tools/LocalPeer/LocalGameRole.h"
#include "Tools/LocalPeer/LocalPeer.h"
#include "Tools/LocalPeer/LocalPeerConfig.h"
#include "Tools/LocalPeer/main/LocalPeerSummary.h"

namespace {

int Usage(bool asked) {
    std::fprintf(asked ? stdout : stderr, "usage: QzLocalPeer [--config <peer.ini>]\n");
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return Usage(true);
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc && configPath.empty()) {
            configPath = argv[++i];
            continue;
        }
        return Usage(false);
    }
    LocalPeerConfig config;
    std::string error;
    if (!configPath.empty() && !LocalPeerConfigRead(configPath, &config, &error)) {
        std::fprintf(stderr, "QzLocalPeer: %s\n", error.c_str());
        return 2;
    }

    // Signals arrive through a descriptor, beside standard input.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    LocalFileServer files(config.filePort);
    if (files.Port() == 0) {
        std::fprintf(stderr, "QzLocalPeer: cannot listen on 127.0.0.1:%u for files\n", config.filePort);
        return 1;
    }
    files.SetRecordLimit(config.recordLimit);
    if (!config.archive.empty()) {
        if (!files.ServeArchive(config.archive, &error)) {
            std::fprintf(stderr, "QzLocalPeer: %s: [Files] Archive: %s\n", configPath.c_str(), error.c_str());
            return 2;
        }
        if (config.fileCountSet && files.ArchiveFileCount() != config.fileCount + 1) {
            std::fprintf(
                stderr,
                "QzLocalPeer: %s: [Files] FileCount: %u, but the archive holds %u files and the table\n",
                configPath.c_str(), config.fileCount, files.ArchiveFileCount() - 1);
            return 2;
        }
        if (config.depTableDataIdSet && files.DepTableId() != config.depTableDataId) {
            std::fprintf(stderr,
                         "QzLocalPeer: %s: [Files] DepTableDataId: %u, but the archive's table is %u\n",
                         configPath.c_str(), config.depTableDataId, files.DepTableId());
            return 2;
        }
    }

    LocalAuthServer auth;
    LocalPeerConfigApply(config, &auth, LocalPeerWriteSummary);
    LocalPeerMirrorClientTables();
    LocalGameRole game;
    LocalPeerConfigApplyGame(config, &auth, &game);
    game.appearanceOf = LocalPeerSummaryAppearance;
    game.SetNoteSink(
        [](const std::string& line) { std::fprintf(stderr, "QzLocalPeer: game: %s\n", line.c_str()); });
    if (!game.Start()) {
        std::fprintf(stderr, "QzLocalPeer: cannot listen on 127.0.0.1:%u for the game\n", config.gamePort);
        return 1;
    }
    // The client replaces the port of the game server's address with the one it knows its servers
    // by, the file server's: the game connection arrives there and is passed on.
    files.SetGameHandOver([&game](int fd, const std::vector<u8>& received) { return game.Adopt(fd, received); });
    auth.gamePort = files.Port();
    auth.SetPort(config.authPort);
    auth.SetNoteSink(
        [](const std::string& line) { std::fprintf(stderr, "QzLocalPeer: auth: %s\n", line.c_str()); });
    if (!auth.Start()) {
        std::fprintf(stderr, "QzLocalPeer: cannot listen on 127.0.0.1:%u for authentication\n",
                     config.authPort);
        return 1;
    }
    std::printf("QzLocalPeer auth=127.0.0.1:%u file=127.0.0.1:%u game=127.0.0.1:%u\n", auth.Port(), files.Port(),
                game.Port());
    std::fflush(stdout);

    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents) break;
        if (waits[0].revents) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) break;  // end of input: whoever started the peer is gone
        }
    }
    auth.Stop();
    files.SetGameHandOver(nullptr);
    game.Stop();
    std::fprintf(stderr,
                 "QzLocalPeer: stopped; %u files sent (%u distinct), %u authentication connections, %u game entries\n",
                 files.FilesSent(), files.DistinctFilesSent(), auth.ConnectionCount(), game.Entries());
    return 0;
}
