// The lame encoder run as a program, for the content kit and the sound tests and benchmarks that need
// real MPEG audio files; never part of the client.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

extern char** environ;

namespace sndlame {

inline bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The encoder's chatter on stderr would only clutter the test output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sndlame

// Encodes 16-bit PCM (interleaved when stereo) with the lame program, its scratch files in `dir`;
// false when lame is absent or fails. Options choose the mode, the bitrate and the rest.
inline bool SndLameEncode(const std::vector<i16>& pcm, u32 rate, u32 channels, const std::vector<std::string>& options,
                   const std::string& dir, std::vector<u8>* mp3) {
    const std::string raw = dir + "/lame-in.raw";
    const std::string out = dir + "/lame-out.mp3";
    {
        std::ofstream f(raw, std::ios::binary);
        for (i16 s : pcm) {
            const u16 u = static_cast<u16>(s);
            const char le[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
            f.write(le, 2);
        }
        if (!f) return false;
    }
    // Raw input: the rate in kHz and the channel count from the mode; -t leaves out the tag frame.
    std::vector<std::string> args = {"lame", "--quiet", "-t", "-r", "--signed", "--little-endian", "--bitwidth", "16",
                                     "-s", std::to_string(rate / 1000.0)};
    if (channels == 1) args.insert(args.end(), {"-m", "m"});
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(raw);
    args.push_back(out);
    if (!sndlame::Run(args)) return false;
    std::ifstream in(out, std::ios::binary);
    mp3->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !mp3->empty();
}
