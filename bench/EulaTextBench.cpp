// The agreement dialog's read: a 200 KB agreement file in big-endian UTF-16 read as 16-bit text
// through the file layer (which swaps its bytes), against reading the same file and turning it into
// little-endian UTF-16 with glibc's iconv. And the dialog's line breaking of that text at width 580
// with the interface's fonts: the goal is one 16 ms frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "bench/FrameBenchFonts.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 TEXT_BYTES = 200 * 1024;

std::string TempPath() {
    const char* dir = getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/qz-eulabench-XXXXXX";
    int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    return t;
}

std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (char c : s) w.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return w;
}

// FE FF, then words and line breaks of an agreement, big-endian.
std::vector<u8> Agreement() {
    static const char words[] = "the player agrees to these terms of use and to the rules of conduct ";
    std::vector<u8> bytes = {0xFE, 0xFF};
    for (u32 i = 0; bytes.size() < TEXT_BYTES; ++i) {
        const char c = (i % 400 == 399) ? '\n' : words[i % (sizeof words - 1)];
        bytes.push_back(0);
        bytes.push_back(u8(c));
    }
    return bytes;
}

struct File {
    std::string path;
    explicit File(const std::vector<u8>& bytes) : path(TempPath()) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd >= 0) {
            if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) path.clear();
            close(fd);
        }
    }
    ~File() {
        if (!path.empty()) unlink(path.c_str());
    }
};

void BM_FileReadTextBigEndian(benchmark::State& state) {
    const File file(Agreement());
    const std::u16string name = Wide(file.path);
    for (auto _ : state) {
        HFile f = FileOpen(name.c_str(), FILE_READ | FILE_READ_ONLY, nullptr);
        if (!f) {
            state.SkipWithError("file not opened");
            return;
        }
        u32 size = 0;
        const void* text = FileReadText(f, &size);
        benchmark::DoNotOptimize(text);
        if (text) FileFreeData(f, text);
        HandleClose(f);
    }
    state.SetBytesProcessed(i64(state.iterations()) * TEXT_BYTES);
}
BENCHMARK(BM_FileReadTextBigEndian);

void BM_IconvBigEndian(benchmark::State& state) {
    const File file(Agreement());
    std::vector<char> in(TEXT_BYTES + 16), out(TEXT_BYTES + 16);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-16BE");
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv has no UTF-16BE");
        return;
    }
    for (auto _ : state) {
        const int fd = open(file.path.c_str(), O_RDONLY);
        const ssize_t n = fd >= 0 ? read(fd, in.data(), in.size()) : -1;
        if (fd >= 0) close(fd);
        if (n <= 0) {
            state.SkipWithError("file not read");
            break;
        }
        char* src = in.data();
        char* dst = out.data();
        size_t left = size_t(n), room = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &left, &dst, &room);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(i64(state.iterations()) * TEXT_BYTES);
}
BENCHMARK(BM_IconvBigEndian);

// The text as the dialog breaks it: the mark skipped, lines at width 580 with no height limit.
void BM_EulaLinesAtWidth580(benchmark::State& state) {
    const std::vector<u8> bytes = Agreement();
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] << 8 | bytes[i + 1]));
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    const FrameRect rect = {0, 0, 580, 100000};
    u32 count = 0;
    for (auto _ : state) {
        Array<FrameTextLine> lines;
        FrameTextOutput output = {};
        output.flags = FRAME_TEXT_OUT_LINES;
        output.lines = &lines;
        FrameLayoutText(frame, text.c_str(), i32(text.size()), &rect, 0, -1, 0, 0, &output, nullptr);
        count = lines.Count();
        benchmark::DoNotOptimize(count);
    }
    state.counters["lines"] = count;
    state.counters["limit_ms"] = 16;
}
BENCHMARK(BM_EulaLinesAtWidth580)->Unit(benchmark::kMillisecond);

}  // namespace
