// Writes the seed corpus of each fuzz target: valid inputs made by the project's own writers, so
// that every run starts inside the decoders' main paths. Run again when a writer or a target's input
// form changes:  qz_fuzz_seeds fuzz/corpus
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/Riff.h"
#include "Net/Msg/MsgApi.h"
#include "Os/ExeArchive.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Os/Platform/Reg/OsPlatReg.h"
#include "Os/tests/ArchiveMemFile.h"
#include "fuzz/MsgUnpackLayouts.h"

namespace {

using Bytes = std::vector<u8>;

std::string g_root;

void Write(const char* target, const char* name, const Bytes& bytes) {
    const std::string dir = g_root + "/" + target;
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A text with repeats and a later version of it, as the compressor meets in game files.
const std::string kPlain =
    "[Window]\r\nWidth=1024\r\nHeight=768\r\n[Sound]\r\nVolume=80\r\nMusic=60\r\n"
    "[Window]\r\nWidth=1024\r\nHeight=768\r\n[Keys]\r\nForward=W\r\nBack=S\r\nLeft=A\r\nRight=D\r\n";
const std::string kChanged =
    "[Window]\r\nWidth=1280\r\nHeight=1024\r\n[Sound]\r\nVolume=75\r\nMusic=60\r\n"
    "[Window]\r\nWidth=1280\r\nHeight=1024\r\n[Keys]\r\nForward=Up\r\nBack=S\r\nLeft=A\r\nRight=D\r\n";

// Input: mode, two bytes of extra output size, dictionary length / 16, dictionary, stream.
Bytes CmpInput(u8 mode, const std::string& dict, const Bytes& stream, u32 extra) {
    Bytes in = {mode, static_cast<u8>(extra), static_cast<u8>(extra >> 8), static_cast<u8>(dict.size() / 16)};
    in.insert(in.end(), dict.begin(), dict.begin() + static_cast<long>(dict.size() / 16 * 16));
    in.insert(in.end(), stream.begin(), stream.end());
    return in;
}

Bytes Packed(const std::string& data, const std::string& dict) {
    Bytes out(data.size());
    u32 size = 0;
    CmpCompress(out.data(), &size, data.data(), static_cast<u32>(data.size()), dict.empty() ? nullptr : dict.data(),
                static_cast<u32>(dict.size()), 0);
    out.resize(size);
    return out;
}

void CmpSeeds() {
    const char* t = "fuzz_cmp_decompress";
    // The decoder expands to exactly the stream size plus `extra`.
    Bytes plain = Packed(kPlain, "");
    Write(t, "plain", CmpInput(0, "", plain, static_cast<u32>(kPlain.size() - plain.size())));
    const std::string dict = kPlain.substr(0, kPlain.size() / 16 * 16);
    Bytes delta = Packed(kChanged, dict);
    Write(t, "dictionary", CmpInput(1, dict, delta, static_cast<u32>(kChanged.size() - delta.size())));
    // Mode 2: the target compresses the body itself and damages it a little.
    Write(t, "damaged", CmpInput(2, "", Text(kPlain), 0));
    Write(t, "damaged-dictionary", CmpInput(3, dict, Text(kChanged), 0));
}

void RegSeeds() {
    char folder[] = "/tmp/qz-seeds-XXXXXX";
    if (!mkdtemp(folder)) return;
    OsPlatRegSetFolder(folder);
    OsPlatRegSetString(1, u"Software\\Halberin\\Vantreth", u"Language", u"English");
    OsPlatRegSetU32(1, u"Software\\Halberin\\Vantreth", u"Width", 1024);
    OsPlatRegSetString(1, u"Software\\Halberin\\Vantreth\\Servers", u"Last", u"name with \"quotes\" and \\");
    OsPlatRegCreateKey(1, u"Software\\Halberin\\Empty");
    OsPlatRegSetString(0, u"Software\\Halberin\\Vantreth", u"Path", u"C:\\Games\\Vantreth\\");
    OsPlatRegSetU32(0, u"Software\\Halberin\\Vantreth", u"Installed", 1);
    const char* files[2] = {"machine.reg", "user.reg"};
    for (const char* f : files) {
        const std::string path = std::string(folder) + "/" + f;
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The target puts the header in front itself.
        const std::string header = "QZREG1\n";
        if (text.compare(0, header.size(), header) == 0) text.erase(0, header.size());
        if (!text.empty()) Write("fuzz_reg_hive", f, Text(text));
        unlink(path.c_str());
    }
    OsPlatRegSetFolder(nullptr);
    rmdir(folder);
}

Bytes g_wire;
void Tap(void*, const void* bytes, u32 length) {
    const u8* p = static_cast<const u8*>(bytes);
    g_wire.insert(g_wire.end(), p, p + length);
}

// The target enciphers its input with a fresh key stream, so a seed is a server's messages as sent,
// deciphered again; the first byte is where the target splits the input into two blocks.
void MsgSeeds() {
    using namespace msgfuzz;
    const MsgSendEntry send[] = {{L1, 7}, {L2, 4}, {L3, 5}, {L4, 7}, {L6, 2}};
    MsgChannelRegister(PROTOCOL, 1, send, 5, nullptr, 0);
    MsgConn* conn = MsgConnAlloc(nullptr, PROTOCOL, false);
    MsgConnEstablish(conn, KEY);
    MsgConnSetOutput(conn, Tap, nullptr);
    const u8 block7[7] = {1, 2, 3, 4, 5, 6, 7}, block20[20] = {9, 8, 7};
    const u32 words[3] = {10, 20, 30};
    const u8 bytes[5] = {'a', 'b', 'c', 'd', 'e'};
    const u16 pairs[3] = {1, 2, 3};
    const uptr m1[] = {1, 0x11223344, 5, 6, 7, 8, 9, 10, 0xABCDEF, 0x7F};
    const uptr m2[] = {2, uptr(block7), uptr(block20), uptr(u"a name")};
    const uptr m3[] = {3, 3, uptr(words), 5, uptr(bytes)};
    const uptr m4[] = {4, 42, 2, 0x1234, uptr(u"first"), 3, uptr(pairs), 0x5678, uptr(u"second"), 0, uptr(pairs)};
    const uptr m6[] = {6, uptr(u"a longer chat line from the server")};
    MsgConnSendArgs(conn, m1, std::size(m1));
    MsgConnSendArgs(conn, m2, std::size(m2));
    MsgConnSendArgs(conn, m3, std::size(m3));
    MsgConnSendArgs(conn, m4, std::size(m4));
    MsgConnSendArgs(conn, m6, std::size(m6));
    MsgConnFlush(conn);
    MsgConnDestroy(conn, false, 0);
    Bytes plain(g_wire.size());
    MsgRc4 rc4;
    MsgRc4Init(&rc4, sizeof KEY, KEY);
    MsgRc4Crypt(&rc4, static_cast<u32>(g_wire.size()), g_wire.data(), plain.data());
    Bytes whole = {0};
    whole.insert(whole.end(), plain.begin(), plain.end());
    Write("fuzz_msg_unpack", "messages", whole);
    Bytes split = whole;
    split[0] = static_cast<u8>(plain.size() / 2);
    Write("fuzz_msg_unpack", "messages-split", split);
}

void ArchiveSeeds() {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    u8 bytes[2000];
    for (u32 i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<u8>(i * 7 + i / 13);
    ExeArchiveWriteStream(a, 1, 0, bytes, 700, 0);
    ExeArchiveWriteStream(a, 1, 1, bytes, 40, 8);
    ExeArchiveWriteStream(a, 2, 0, bytes, 2000, 0);
    ExeArchiveWriteStream(a, 3, 5, bytes, 600, 0);
    ExeArchiveLink(a, 4, 3);
    mem.Pump(a);
    ExeArchiveClose(a);
    // Mode 0: the image as it stands; modes 1 and 2 patch the target's own image (2 fixing CRCs).
    Bytes image = {0};
    image.insert(image.end(), mem.Image().begin(), mem.Image().end());
    Write("fuzz_archive_open", "image", image);
    Write("fuzz_archive_open", "patched", Bytes{1, 0x10, 0x00, 0x05, 0x40, 0x00, 0x00});
    Write("fuzz_archive_open", "patched-crcs", Bytes{2, 0x20, 0x00, 0x01, 0x00, 0x02, 0x09});
}

void RiffSeeds() {
    HRiff riff = RiffCreate(3);
    const u32 ids[3] = {0x52444548u, 0x41544144u, 0x5453494Cu};
    for (u32 n = 0; n < 3; ++n) {
        Array<u8>* buf = RiffBeginChunk(riff, ids[n]);
        for (u32 i = 0; i < 5 + n * 9; ++i) buf->Push(static_cast<u8>(i + n));
        RiffEndChunk(riff, ids[n]);
    }
    Array<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    Write("fuzz_riff_open", "chunks", Bytes(out.Data(), out.Data() + out.Count()));
}

Bytes g_record;
void Keep(u32 size, const void* record) {
    const u8* p = static_cast<const u8*>(record);
    g_record.assign(p, p + size);
}

void PrSeeds() {
    PrServices s{};
    s.gcSetAccountPrefs = [](u32 n, const void* r) {
        Keep(n, r);
        return 1u;
    };
    s.charSendPrefs = Keep;
    PrSetServices(&s);
    PrStartup();
    for (u8 store = 0; store < 2; ++store) {
        g_record.clear();
        PrBuildRecord(store);
        Bytes seed = {store};
        seed.insert(seed.end(), g_record.begin(), g_record.end());
        Write("fuzz_pr_record", store ? "character" : "account", seed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);
    CmpSeeds();
    RegSeeds();
    MsgSeeds();
    ArchiveSeeds();
    RiffSeeds();
    PrSeeds();
    return 0;
}
