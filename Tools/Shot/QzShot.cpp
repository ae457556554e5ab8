// QzShot <title> <out.png> [wait-seconds]: waits for a top-level window of $DISPLAY whose title is
// <title>, then writes its client area as an 8-bit RGB PNG.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Finds a viewable X11 window by its exact title, polling until one turns up or the wait runs out,
// and saves its pixels as a PNG. The file is built whole in memory: rows are compressed by zlib
// into a single IDAT chunk, and the output is opened only after the display is closed. PNG numbers
// are big-endian, which is why sizes and checksums go through the byte-pushing helper here.
void Be32(std::vector<unsigned char>& out, unsigned long v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The length counts the data alone, but the CRC covers type and data, so start is taken after the
// length is written. Empty data, as for IEND, gives length 0 and a CRC over the four type bytes.
void Chunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data) {
    Be32(png, data.size());
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Be32(png, crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
}

// Depth-first search that tests the window itself before its children and returns 0 when nothing
// matches. A window with the right title that is not viewable is passed over, but its children are
// still searched.
Window FindByTitle(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        // XQueryTree lists children bottom to top, so counting down tries the topmost first: 2, 1,
        // 0 for n = 3.
        for (unsigned i = n; i-- > 0 && !found;) found = FindByTitle(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: QzShot <title> <out.png> [wait-seconds]\n"
        "  Waits (default 10 s) for a top-level window of $DISPLAY titled <title> and writes its\n"
        "  client area as an RGB PNG.\n";
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 3 || argc > 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "QzShot: no display\n");
        return 1;
    }
    const int wait = argc > 3 ? std::atoi(argv[3]) : 10;
    Window w = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    // The search runs before the clock is read, so a wait of 0 still looks once.
    while (!(w = FindByTitle(d, DefaultRootWindow(d), argv[1])) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!w) {
        std::fprintf(stderr, "QzShot: no window \"%s\"\n", argv[1]);
        return 1;
    }
    // Let the first paint land.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "QzShot: the window \"%s\" could not be read\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> raw;
    for (int y = 0; y < a.height; ++y) {
        // Each PNG row starts with its filter type, 0 for none. A 2 by 2 picture thus takes 2 * (1
        // + 2 * 3) = 14 bytes.
        raw.push_back(0);
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    XDestroyImage(image);
    // Starts as the worst-case capacity; compress2 replaces it with the real length, to which the
    // buffer is then cut.
    uLongf packedSize = compressBound(raw.size());
    std::vector<unsigned char> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9);
    packed.resize(packedSize);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    Be32(header, a.width);
    Be32(header, a.height);
    // Eight bits per channel, colour type 2 (RGB), then default compression and filtering and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    XCloseDisplay(d);
    FILE* f = std::fopen(argv[2], "wb");
    const bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Saved before fclose can change errno; the later value is used only when the write succeeded
    // and the close failed.
    const int error = errno;
    if (!f || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "QzShot: cannot write %s: %s\n", argv[2],
                     std::strerror(written ? errno : error));
        return 1;
    }
    return 0;
}
