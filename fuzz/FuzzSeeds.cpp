// Writes the seed corpus of each fuzz target: valid inputs made by the project's own writers, so
// that every run starts inside the decoders' main paths. fuzz/make_corpus.py runs it with its own
// seeds when a writer or a target's input form changes:
//   fuzz/make_corpus.py --seeds build-san/fuzz/qz_fuzz_seeds
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Riff.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliCodec.h"
#include "Client/Cinematic/tests/CiScriptWriter.h"
#include "Text/TextApi.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Dx/tests/support/Dx9ChunkTestWriter.h"
#include "Tools/ContentKit/AmetTestWriter.h"
#include "Engine/Model/tests/support/MdlCollisionWriter.h"
#include "Tools/ContentKit/TrnDataWriter.h"
#include "Tools/ContentKit/TrnTestStream.h"
#include "Tools/ContentKit/EnvTestChunk.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Engine/Map/MapVisData.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/PropsFakeServices.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Engine/Map/tests/support/ShrTestChunk.h"
#include "Engine/Map/tests/support/StTestChunk.h"
#include "Engine/Map/tests/support/ZnTestChunk.h"
#include "Tools/ContentKit/PathTestWriter.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Net/FileClient/FcInternal.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcAuthLayouts.h"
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
    // Many keys and values, each named twice in different case: a read that walks every key per
    // line is quadratic here. Under 4 KB, so that the fuzzer's inputs keep their default size limit.
    std::string many = "K :Deep\\Key\n";
    for (u32 i = 0; i < 100; ++i) many += "S :v" + std::to_string(i) + " :x\nD :V" + std::to_string(i) + " 1\n";
    for (u32 i = 0; i < 100; ++i) many += "K :k" + std::to_string(i) + "\\a\nK :K" + std::to_string(i) + "\n";
    Write("fuzz_reg_hive", "many", Text(many));
}

Bytes g_wire;
void Tap(void*, const void* bytes, u32 length) {
    const u8* p = static_cast<const u8*>(bytes);
    g_wire.insert(g_wire.end(), p, p + length);
}

// Flushes and ends a sending connection; what it sent, deciphered with a fresh key stream, behind a
// 0 byte (the receiving targets' mode or split byte).
Bytes SentAndDeciphered(MsgConn* conn, const u8 (&key)[20]) {
    MsgConnFlush(conn);
    MsgConnDestroy(conn, false, 0);
    Bytes out(g_wire.size() + 1, 0);
    MsgRc4 rc4;
    MsgRc4Init(&rc4, sizeof key, key);
    MsgRc4Crypt(&rc4, static_cast<u32>(g_wire.size()), g_wire.data(), out.data() + 1);
    g_wire.clear();
    return out;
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
    const Bytes whole = SentAndDeciphered(conn, KEY);
    const Bytes plain(whole.begin() + 1, whole.end());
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

// A texture file of `levels` levels of a block format: pseudo-random blocks, and on the top level
// blocks that the run sections code (one alpha, one solid colour or transparent): every third one,
// or with `sparse` all but every 37th.
Bytes AtexFile(u32 format, ImgSize size, u32 levels, u32 magic, bool sparse = false) {
    void* image = ImgMemAlloc(format, size, levels);
    const u32 words = ImgFmtGetBitsPerPixel(format) / 2;
    u32 seed = format * 7919 + size.width;
    for (u32 i = 0; i < levels; ++i) {
        auto* level = static_cast<u8*>(ImgLevels(image)[i]);
        for (u64 k = 0; k < ImgCalcLevelBytes(format, size, i); ++k) {
            seed = seed * 1103515245 + 12345;
            level[k] = static_cast<u8>(seed >> 16);
        }
    }
    u32 solid[2];
    ImgDxtMakeSolidBlock(solid, 0xFF4080C0, format == IMG_FMT_DXT1);
    const bool explicitAlpha = format == IMG_FMT_DXT2 || format == IMG_FMT_DXT3;
    auto* top = static_cast<u8*>(ImgLevels(image)[0]);
    const u64 blocks = ImgCalcLevelBytes(format, size, 0) / (4 * words);
    for (u64 b = 0; b < blocks; ++b) {
        if (sparse ? b % 37 == 0 : b % 3 != 0) continue;
        u8* block = top + b * words * 4;
        if (words == 2 && format == IMG_FMT_DXT1) {
            LeWrite32(block, b % 2 ? 0xFFFFFFFE : solid[0]);
            LeWrite32(block + 4, b % 2 ? 0xFFFFFFFF : solid[1]);
            continue;
        }
        LeWrite32(block, explicitAlpha ? 0x55555555 : 0x9090);
        LeWrite32(block + 4, explicitAlpha ? 0x55555555 : 0);
        if (words == 4) {
            LeWrite32(block + 8, solid[0]);
            LeWrite32(block + 12, solid[1]);
        }
    }
    Array<u8> out;
    if (!ImgAtexWrite(ImgLevels(image), format, size, levels, magic, &out)) std::abort();
    GrImageFree(image);
    return Bytes(out.begin(), out.end());
}

void ImgSeeds() {
    const char* t = "fuzz_img_atex";
    // One fully transparent DXT1 block: the 24-byte file.
    void* one = ImgMemAlloc(IMG_FMT_DXT1, {4, 4}, 1);
    LeWrite32(ImgLevels(one)[0], 0xFFFF0000);
    LeWrite32(static_cast<u8*>(ImgLevels(one)[0]) + 4, 0xFFFFFFFF);
    Array<u8> out;
    ImgAtexWriteAtex(ImgLevels(one), IMG_FMT_DXT1, {4, 4}, 1, &out);
    GrImageFree(one);
    Write(t, "transparent-dxt1", Bytes(out.begin(), out.end()));
    static const char* const NAMES[] = {"dxt1", "dxt2", "dxt3", "dxt4", "dxt5", "dxta", "dxtl", "dxtn"};
    for (u32 format = IMG_FMT_DXT1; format <= IMG_FMT_DXTN; ++format)
        Write(t, NAMES[format - IMG_FMT_DXT1], AtexFile(format, {32, 16}, 6, ATEX_MAGIC));
    // The mirrored border of a terrain file's top level; a compact file of one level.
    Write(t, "attx-dxt3-border", AtexFile(IMG_FMT_DXT3, {256, 256}, 1, ATTX_MAGIC, true));
    Write(t, "compact-dxt1", AtexFile(IMG_FMT_DXT1, {64, 64}, 1, ATEX_MAGIC));
}

// Authentication server messages as the server's own send table packs them: the greeting, a login
// reply and a file-10 transfer in chunks, deciphered again as the target expects (mode 0).
void GcSeeds() {
    const u8 key[20] = {3, 1, 4, 1, 5};
    MsgChannelRegister(GC_PROTOCOL_AUTH, 1, gcauth::kServer, u32(std::size(gcauth::kServer)), nullptr, 0);
    auto session = [&](const char* name, const std::vector<std::vector<uptr>>& messages) {
        MsgConn* conn = MsgConnAlloc(nullptr, GC_PROTOCOL_AUTH, false);
        MsgConnEstablish(conn, key);
        MsgConnSetOutput(conn, Tap, nullptr);
        for (const auto& m : messages) MsgConnSendArgs(conn, m.data(), u32(m.size()));
        Write("fuzz_gc_recv", name, SentAndDeciphered(conn, key));
    };
    const std::vector<uptr> greeting = {1, 0x1234, 7, 1, 0};
    const u8 block8[8] = {1, 2, 3, 4, 5, 6, 7, 8}, block16[16] = {9, 9, 9};
    const u8 extra[12] = {4, 5, 6};
    session("auth-greeting", {greeting, {0, 77}});
    session("auth-login", {greeting, {17, 1, 0, 2, uptr(block8), uptr(block8), uptr(block16), uptr(block16), 3,
                                      std::size(extra), uptr(extra), 1, 9}});
    // File 10: {unpacked size, CRC-32, packed stream}, sent in two chunks and an empty end chunk.
    Bytes packed = Packed(kPlain, "");
    Bytes transfer(8);
    LeWrite32(transfer.data(), u32(kPlain.size()));
    LeWrite32(transfer.data() + 4, CrcCompute(0, kPlain.data(), u32(kPlain.size())));
    transfer.insert(transfer.end(), packed.begin(), packed.end());
    const u32 half = u32(transfer.size() / 2);
    session("auth-file10", {greeting,
                            {23, half, uptr(transfer.data())},
                            {23, transfer.size() - half, uptr(transfer.data() + half)},
                            {23, 0, uptr(transfer.data())}});
}

// Staged records as the archive side writes them: input {data id, base length, base, record}.
void FcArchiveSeeds() {
    const char* t = "fuzz_fc_archive";
    const u32 id = 0x50010;
    auto crcOf = [&](const std::string& text) {
        u8 idBytes[4];
        LeWrite32(idBytes, id);
        return CrcCompute(CrcCompute(0, text.data(), u32(text.size())), idBytes, 4);
    };
    auto input = [&](const std::string& base, const Bytes& record) {
        Bytes in = {0, 0, 0, 0, u8(base.size()), u8(base.size() >> 8)};
        LeWrite32(in.data(), id);
        in.insert(in.end(), base.begin(), base.end());
        in.insert(in.end(), record.begin(), record.end());
        return in;
    };
    auto staged = [&](const Bytes& body, const std::string& plain, u32 transfer) {
        Array<u8> record;
        FcArchiveMakeStaged(body.data(), u32(body.size()), crcOf(plain), u32(plain.size()), transfer, &record);
        return Bytes(record.begin(), record.end());
    };
    const Bytes packed = Packed(kChanged, "");
    Write(t, "packed", input("", staged(packed, kChanged, u32(packed.size()))));
    const Bytes delta = Packed(kChanged, kPlain);
    Write(t, "delta", input(kPlain, staged(delta, kChanged, u32(delta.size()))));
    Write(t, "decoded", input("", staged(Text(kChanged), kChanged, 0)));
    Write(t, "stored", input("", staged(Text(kChanged), kChanged, u32(kChanged.size()))));
}

// Dependency tables: a 0 word, then records {data id, name id, dependency names..., 0}; the names
// are those of the entries that the target's archive holds.
void FcDepFileSeeds() {
    auto table = [](const std::vector<std::vector<u32>>& records) {
        std::vector<u32> words{0};
        for (const auto& r : records) {
            words.insert(words.end(), r.begin(), r.end());
            words.push_back(0);
        }
        Bytes bytes(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) LeWrite32(&bytes[4 * i], words[i]);
        return bytes;
    };
    const char* t = "fuzz_fc_dep_file";
    Write(t, "prunes", table({{0x50010, 0x3000, 0x3001}, {0x50011, 0x3001}, {0x50002, 0x3002, 0x3000, 0x3001},
                              {0x40001, 0x1000}}));
    Write(t, "kept", table({{0x50000, 0x3000}, {0x50002, 0x3002, 0x3000}, {0x40000, 0x1000}}));
    Write(t, "empty", table({}));
}

// The mission codecs: a selector byte (0 list, 1 summary, 2 manifest file), then the bytes.
void MsCodecSeeds() {
    const char* t = "fuzz_ms_codec";
    auto put = [t](const char* name, u8 selector, const Array<u8>& bytes) {
        Bytes b = {selector};
        b.insert(b.end(), bytes.begin(), bytes.end());
        Write(t, name, b);
    };
    const u32 ids[] = {0x3000, 0x3001, 0x30FF, 0x3200, 0x13200, 0x80000000u, 5};
    Array<u8> list;
    MsCliManifestEncodeList(ids, 7, &list);
    put("list", 0, list);
    MsCliSummary s{};
    s.wordA = 0x00700000;
    s.valueB = 3;
    s.guildKey[0] = 0x01020304;
    s.itemCount = 3;
    for (u32 i = 0; i < 3; ++i) s.items[i] = {100 + i, 200 + i, i};
    s.valueC = 17;
    s.mapId = 42;
    s.pvp = 1;
    s.valueD = 5;
    s.flagE = 1;
    Array<u8> summary;
    MsCliSummaryWrite(&s, &summary);
    put("summary", 1, summary);
    // The same as a version-3 record: no packed word, 4-byte items right after the count.
    Array<u8> v3;
    v3.Append(summary.Data(), 33);
    LeWrite16(v3.Data(), 3);
    for (u32 i = 0; i < 3; ++i) v3.Append(summary.Data() + 37 + 5 * i, 4);
    put("summary-v3", 1, v3);
    MsCliManifest m{};
    for (u32 i = 0; i < MS_MANIFEST_MAPS; i += 7) m.values[i] = i * 3;
    m.known[1] = 0x81;
    m.resetTime = 0x01DB000000000000ull;
    Array<u8> file;
    MsCliManifestBuild(m, &file);
    put("manifest", 2, file);
}

// Guild messages in the target's form: the table index, then each field's bytes in layout order (a
// text: a length byte, then its 16-bit units). Every message once, then members, invitations and
// allies added and changed under a few names, so that the lists hold entries to update.
void GuildSeeds() {
    const char* t = "fuzz_guild_msg";
    u32 count = 0;
    const MsgRecvEntry* table = GuildCliRecvTable(&count);
    auto message = [&](Bytes* out, u32 index, u32 value, const char* name) {
        const MsgRecvEntry& e = table[index];
        out->push_back(static_cast<u8>(index));
        if (e.layout[0] == 304) return;  // the target passes over it without fields
        for (u32 f = 1; f < e.wordCount; ++f) {
            const u32 type = e.layout[f] & 0xF, size = e.layout[f] >> 8;
            if (type == 4) {
                for (u32 i = 0; i < size; ++i) out->push_back(i == 0 ? static_cast<u8>(value) : 0);
            } else if (type == 5) {
                for (u32 i = 0; i < size; ++i) out->push_back(static_cast<u8>(value + i));
            } else {
                const u32 length = static_cast<u32>(std::strlen(name)) % size;
                out->push_back(static_cast<u8>(length));
                for (u32 i = 0; i < length; ++i) {
                    out->push_back(static_cast<u8>(name[i]));
                    out->push_back(0);
                }
            }
        }
    };
    Bytes once;
    for (u32 i = 0; i < count; ++i) message(&once, i, 1, "Aldric");
    Write(t, "every-message", once);
    Bytes lists;
    const char* names[] = {"Aldric", "Brenna", "Corvin"};
    for (u32 round = 0; round < 3; ++round)
        for (u32 i = 0; i < count; ++i) message(&lists, i, round + 1, names[round]);
    Write(t, "three-rounds", lists);
}

// Layout head (flags, style, font flags, options, rectangle, pen) and a text of 16-bit units.
void FrameTextSeeds() {
    const char* t = "fuzz_frame_text";
    auto input = [](u8 flags, i8 style, u8 options, const float (&rect)[4], const std::u16string& text) {
        Bytes b = {flags, static_cast<u8>(style), 0, options};
        auto put = [&b](float v) {
            u32 w;
            std::memcpy(&w, &v, 4);
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        };
        for (float v : rect) put(v);
        put(0);
        for (char16_t c : text) {
            b.push_back(static_cast<u8>(c));
            b.push_back(static_cast<u8>(c >> 8));
        }
        return b;
    };
    Write(t, "wrapped", input(0x10, 0, 2, {0, 0, 120, 200}, u"The guild hall opens at dusk.\nBring your banners, all of you."));
    Write(t, "header-pen", input(0x01, 3, 1, {10, 10, 300, 40}, u"Header line with a pen"));
    Write(t, "mixed-scripts", input(0x04, 0, 0, {0, 0, 64, 400}, u"\u0391\u0392\u0393 \u3042\u3044\u3046 text"));
}

// Appearance messages in the target's form: a byte picking the code (25 codes), then the record's
// words. Each code once on a character agent with a view, with small field values.
void CharLookSeeds() {
    for (u8 code = 0; code < 25; ++code) {
        Bytes b = {code};
        const u32 words[] = {1, 2, 3, 0x3F800000u, 5, 6};
        for (u32 w : words)
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
        Write("fuzz_char_look", ("code-" + std::to_string(code)).c_str(), b);
    }
}

// Cinematic scripts as the game server lays them out: every kind of record, with and without
// group bytes, and nested repeats.
void CiSeeds() {
    const char* t = "fuzz_ci_script";
    const std::u16string line(TextMake(100)), second(TextMake(101));
    for (bool grouped : {true, false}) {
        CiScriptWriter w(grouped);
        w.Position(3, 100, 200, 300).Ground(4, -50, 60);
        w.Cmd(23, 1, 0, {400u, 45u, 20u, 0x0Au}).Cmd(24, 1, 500, {0x1Cu}).Cmd(25, 1, 0, {60u, 1u});
        w.Cmd(26, 1, 800, {0u}).Cmd(29, 1, 0, {7u, 1u}).Cmd(30, 1, 200, {3u, 8u}).Cmd(31, 1, 300, {3u, 1u, 7u});
        w.Cmd(32, 1, 400, {2u}).Cmd(33, 1, 500, {7u});
        w.Cmd(10, 0, 0, {500u}).Cmd(11, 0, 0, {500u}).Cmd(12, 0, 0, {500u, 12u}).Cmd(13, 0, 0, {1u, 50u, 100u});
        w.Cmd(14, 0, 0, {900u, 50u}).Cmd(15, 0, 0, {7u, 901u, 100u}).Cmd(16, 0, 0, {902u, 10u});
        w.Cmd(17, 0, 0, {3u, 903u, 20u}).Cmd(18, 0, 0, {904u, 30u}).Cmd(19, 0, 0, {7u, 905u, 40u});
        w.Cmd(20, 0, 0, {1u, 2u, 300u}).Cmd(21, 0, 0, {10u, 1000u}).Cmd(22, 0, 0, {4u, 20u, 1000u});
        w.Cmd(27, 0, 0, {7u}).Cmd(28, 0, 0, {}).Cmd(34, 0, 0, {line.c_str(), 2u});
        w.Cmd(37, 0, 0, {7u, 50u, 100u}).Cmd(40, 0, 0, {7u, line.c_str()});
        w.Cmd(41, 0, 0, {7u, line.c_str(), second.c_str()}).Cmd(44, 0, 0, {7u, 1u});
        for (u32 op : {50u, 51u, 55u, 56u, 58u}) w.Cmd(op, 2, 0, {7u, 5u});
        w.Cmd(52, 2, 0, {7u, 5u, 0u}).Cmd(53, 2, 0, {7u, 5u, 3u}).Cmd(54, 2, 0, {7u}).Cmd(57, 2, 0, {7u, 5u, 50u});
        w.Cmd(76, 2, 0, {line.c_str(), second.c_str(), 0u}).Cmd(82, 2, 0, {100u}).Cmd(83, 2, 0, {50u});
        w.Cmd(84, 2, 0, {10u, 90u}).Cmd(85, 2, 0, {100u}).Cmd(86, 2, 0, {20u, 40u, 3u}).Cmd(89, 2, 0, {1u});
        w.Cmd(1, 2, -100, {0u}).Cmd(90, 2, 100, {3u}, 1).Cmd(89, 2, 50, {2u}, 1);
        Write(t, grouped ? "grouped" : "plain", w.Bytes());
    }
    CiScriptWriter nested;
    for (u32 i = 0; i < 16; ++i) nested.Cmd(CI_OP_REPEAT_GROUP, 0, i * 10, {255u}, 5);
    Write(t, "nested-repeats", nested.Bytes());
}

// The terrain decoders: a height chunk, shadow rows, a one-chunk shadow store, a two-bit grid and
// an expanded ground texture, each behind the pick byte that selects it.
// The terrain chunk: an expanded one-chunk map with the optional extra texture, and a stored
// one-chunk map, each behind its pick byte.
void TrnDataSeeds() {
    const char* t = "fuzz_trn_data";
    trntest::ExpandedSource expanded = trntest::MakeExpanded(32, 32, 1);
    expanded.extra = true;
    Bytes bytes = {0};
    const Bytes e = trntest::WriteExpanded(expanded);
    bytes.insert(bytes.end(), e.begin(), e.end());
    Write(t, "expanded", bytes);
    const Bytes s = trntest::WriteStored(trntest::MakeStored(1, 1, 2));
    bytes = {1};
    bytes.insert(bytes.end(), s.begin(), s.end());
    Write(t, "stored", bytes);
}

void TrnSeeds() {
    const char* t = "fuzz_trn_codec";
    std::vector<trntest::Block> blocks(64);
    for (u32 i = 0; i < 64; ++i) {
        blocks[i][0] = i32(100 + i * 3);
        blocks[i][1] = i32(i % 5) - 2;
        blocks[i][4] = i % 7 ? 0 : 700;  // an escape now and then
    }
    trntest::BitSink sink;
    trntest::WriteHeightChunk(&sink, blocks);
    Bytes heights = {0};
    const Bytes stream = sink.Finish();
    heights.insert(heights.end(), stream.begin(), stream.end());
    Write(t, "heights", heights);

    Bytes image(TRN_SHADOW_IMAGE_BYTES, 0);
    for (u32 r = 0; r < TRN_SHADOW_ROWS; ++r)
        for (u32 i = r % 40; i < r % 40 + 30; ++i) image[r * TRN_SHADOW_STRIDE + i / 8] |= u8(0x80 >> (i % 8));
    Bytes coded(65536);
    u32 size = 0;
    TrnShadowEncodeImage(image.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS, u32(coded.size()),
                         coded.data(), &size);
    coded.resize(size);
    // Pick 217: 8 rows of 271 bits, coded from the first 8 rows of the image.
    u32 rowsSize = 0;
    Bytes rows(4096);
    TrnShadowEncode(image.data(), 271, TRN_SHADOW_STRIDE, 8, rows.data(), rows.data() + rows.size(), &rowsSize);
    rows.resize(rowsSize);
    rows.insert(rows.begin(), u8(1 | 54 << 2));
    Write(t, "shadow-rows", rows);

    Bytes store = {2, u8(size), u8(size >> 8), 0, 0};
    store.insert(store.end(), coded.begin(), coded.end());
    for (u32 i = 0; i < TRN_SHADOW_BLOCK_BYTES; ++i) store.push_back(u8(i));
    Write(t, "shadow-store", store);

    Bytes twoBit = {3};
    for (u32 i = 0; i < 256; ++i) twoBit.push_back(u8(i * 37));
    Write(t, "two-bit", twoBit);

    // An expanded ground texture without its images: a type-7 chunk file with the colour chunk, then
    // the trailer pointing at it.
    Bytes texture = {0x13, 'f', 'f', 'b', 'h', 7, 2, 0, 0, 0, 2, 0, 0, 0, 0x0A, 0xA8};
    const Bytes trailer = {0, 0, 0, 0, 0, 0, 0, 0, 'X', 'T', 'T', 'A'};
    texture.insert(texture.end(), trailer.begin(), trailer.end());
    Write(t, "texture-trailer", texture);
}

// Layer III streams of each version, with CRC, the trim header, a reservoir reach and noise between.
void Mp3Seeds() {
    const char* t = "fuzz_mp3_decode";
    SndMp3FrameSpec spec;
    Write(t, "mpeg1-stereo", SndMp3Stream(spec, 3));
    spec.mode = 3;
    spec.crc = true;
    Write(t, "mpeg1-mono-crc", SndMp3Stream(spec, 3));
    SndMp3FrameSpec low;
    low.version = 2;
    low.bitrateIndex = 1;
    Write(t, "mpeg2-low", SndMp3Stream(low, 4));
    low.version = 25;
    low.rateIndex = 2;
    low.mode = 1;
    low.modeExtension = 3;
    Write(t, "mpeg25-joint", SndMp3Stream(low, 4));
    SndMp3FrameSpec reach;
    reach.mainDataBegin = 300;
    Bytes mixed = SndMp3Frame(SndMp3FrameSpec{});
    const Bytes later = SndMp3Stream(reach, 2);
    mixed.insert(mixed.end(), {0xFF, 0xF3, 0x00, 0x11, 0x22});
    mixed.insert(mixed.end(), later.begin(), later.end());
    Write(t, "reservoir-and-noise", mixed);
    Bytes amp = {'A', 'M', 'P', 0x51, 0x04, 0, 0, 0x10, 0, 0, 0};
    const Bytes body = SndMp3Stream(SndMp3FrameSpec{}, 2);
    amp.insert(amp.end(), body.begin(), body.end());
    Write(t, "trim-header", amp);
}

// Effects tables by file id and by name, with every list in use.
void AmetSeeds() {
    AmetTestFile ids;
    ids.flags = AMET_FLAG_FILE_IDS;
    ids.effects = {{3, 0, {{1, AMET_SOURCE_COLOR, 0, 0x1, 0}}},
                   {7, 1, {{2, AMET_SOURCE_TEXTURE, 1, 0x2, -1}, {5, AMET_SOURCE_NONE, 0, 0x4, 2}}}};
    ids.materialIds = {0x100, 0x200};
    AmetTestMaterialEntry e;
    e.replacementId = 0x555;
    e.textureArgs = {{1, 1}, {2, 0}};
    e.constantArgs = {{1, 3, 0}};
    ids.entries = {{e}, {{}, e}};
    ids.textureIds = {0x1000, 0x2000};
    ids.colors = {0xFF112233};
    ids.constantNames = {"Glow", "Tint"};
    ids.constantValues = {{1.0f, 2.0f, 3.0f, 4.0f}};
    Write("fuzz_amet", "ids", AmetTestWrite(ids));
    AmetTestFile names = ids;
    names.flags = 0;
    names.materialNames = {u"chars\\a.amat", u"chars\\b.amat"};
    names.entries[1][1].replacementName = u"fx\\glow.amat";
    names.textureNames = {u"fx\\glow.dds", u"fx\\ring.dds"};
    Write("fuzz_amet", "names", AmetTestWrite(names));
}

// A collision stream with every chunk the readers take, and a cluster model file.
void ModelCollisionSeeds() {
    Write("fuzz_model_collision", "stream",
          MdlTestCollisionStream({{MDL_CHUNK_COLLISION_FLAGS, MdlTestCollisionList(1, 7, MdlTestCollisionItems(0, 0))},
                                  {MDL_CHUNK_COLLISION_SHAPES, MdlTestCollisionList(2, 2, MdlTestCollisionItems(2, 1))},
                                  {MDL_CHUNK_COLLISION_BOUNDS, MdlTestCollisionList(1, 1, MdlTestCollisionItems(1, 2))},
                                  {MDL_CHUNK_COLLISION_RECORDS,
                                   MdlTestCollisionShapes(1, 3, {{0, 1, 1}, {4, 2, 2}, {9, 0, 0}})}}));
    MdlTestData d;
    MdlTestPart part;
    part.renderFlags = 0x1;
    part.stageCount = 1;
    d.parts.push_back(part);
    MdlTestStage stage;
    stage.op = 4;
    d.stages.push_back(stage);
    d.meshes.push_back({});
    // A unit cube hull and a point, a chained pair of segments and a narrow segment for the displays.
    std::vector<u8> hull;
    for (u32 w : {1u, 1u, 0u, 6u}) MdlTestPut32(&hull, w);
    for (float f : {1.f, 0.f, 0.f, -.5f, -1.f, 0.f, 0.f, -.5f, 0.f, 1.f, 0.f, -.5f, 0.f, -1.f, 0.f, -.5f, 0.f, 0.f,
                    1.f, -.5f, 0.f, 0.f, -1.f, -.5f})
        MdlTestPutF32(&hull, f);
    std::vector<u8> shapes;
    const struct {
        u32 head;
        float x, y, z;
    } records[] = {{0x100, 5, 5, 0}, {0, 0, 0, 0}, {0, 10, 0, 0}, {0x200, 20, 0, 0}, {0x10000, 0, 0, 5}, {0x200, 0, 9, 5}};
    for (const auto& r : records) {
        MdlTestPut32(&shapes, r.head);
        for (float f : {r.x, r.y, r.z}) MdlTestPutF32(&shapes, f);
    }
    Write("fuzz_model_collision", "display",
          MdlTestCollisionStream({{MDL_CHUNK_COLLISION_SHAPES, MdlTestCollisionList(2, 6, shapes)},
                                  {MDL_CHUNK_COLLISION_RECORDS, hull}}));
    Write("fuzz_model_collision", "cluster",
          MdlTestCollisionStream({{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"grass.dds"})},
                                  {MDL_CHUNK_DATA, MdlTestWriteData(d)}}));
}

// A part file for combining: a skinned mesh, two emitters (one on a bone with two shapes and a
// plane, one on the default transform, the first named by a visibility list), lightning and a
// streak, with a three-bone skeleton of its own to combine onto.
void ModelCombineSeeds() {
    MdlTestData d;
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back(MdlTestStage{});
    MdlTestMesh mesh;
    mesh.format = 0x17;  // position, bone, normal, one texture set
    mesh.groups = 1;
    mesh.bones = {2};
    d.meshes.push_back(mesh);
    MdlTestEmitter onBone;
    onBone.transform = 1;
    onBone.shapes = 2;
    onBone.life = 1.0f;
    onBone.planes = 1;
    MdlTestEmitter onDefault;
    onDefault.life = 1.0f;
    d.emitters = {onBone, onDefault};
    d.typed = 1;
    d.planes = {{0.0f, 0.0f, 1.0f, 0.0f, 0.5f}};
    d.planeKinds = {1};
    d.lightning = {{1, 1}};
    d.streaks = 1;
    d.streakEmitters = 1;
    d.actionLists = {1};
    Bytes data = MdlTestWriteData(d);
    // The list's one action names emitter 0; the shapes sort apart by their keys.
    const size_t emitterBytes = 2 * MDL_EMITTER_BYTES + 3 * MDL_SHAPE_BYTES + MDL_TYPED_BYTES + MDL_TYPED_CODE_BYTES;
    u8* shapes = data.data() + data.size() - emitterBytes + 2 * MDL_EMITTER_BYTES;
    LeWrite32(data.data() + data.size() - emitterBytes - MDL_ACTION_BYTES, MDL_ACTION_EMITTER);
    for (u32 k = 0; k < 3; ++k) shapes[k * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_SORT_KEY] = u8(9 - 3 * k);
    MdlTestAnim a;
    a.bones = {MdlTestBone{}, MdlTestBone{}, MdlTestBone{1}};
    Write("fuzz_model_combine", "emitters",
          MdlTestCollisionStream({{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"spark.dds"})},
                                  {MDL_CHUNK_DATA, data},
                                  {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)}}));
}

// Category settings files as 16-bit text without the byte-order mark, which the target adds.
void SndCategorySeeds() {
    const auto put = [](const char* name, const std::u16string& text) {
        Bytes bytes;
        for (char16_t c : text) bytes.insert(bytes.end(), {static_cast<u8>(c & 0xFF), static_cast<u8>(c >> 8)});
        Write("fuzz_snd_category", name, bytes);
    };
    put("full", u"[music]\r\nVolume=-300\r\nEffects=-2000\r\nMinSounds=2\r\nMaxSounds=6\r\nSoundType=3\r\n"
                u"3DMode=0\r\nSolo=0\r\nMute=0\r\n[steps]\r\nMinSounds=4\r\nMaxSounds=12\r\n3DMode=2\r\n");
    put("checked", u"[longername]\r\nVolume=1\r\n[odd]\r\nMinSounds=300\r\nMaxSounds=-4\r\nSoundType=9\r\n"
                   u"3DMode=-1\r\nVolume=2147483647\r\n[Odd2]\r\nSolo=1\r\n[mute]\r\nMute=1\r\n");
    put("wide-name", u"[a\u00F1\u4E2Dbc]\r\nMaxSounds=256\r\n");
}

// Map images: a stored and an expanded client map with Dependencies lists, mission points and a
// sub-chunked component, as the loader and the converter meet them.
void MapSeeds() {
    const char* t = "fuzz_map_load";
    const u32 words[4] = {1, 2, 3, 4};
    for (u32 code : {MAP_CODE_STRIPPED, MAP_CODE_BLOATED}) {
        MapTestImage image;
        image.Data(MAP_COMPONENT_HEADER, code, MapTestHeader())
            .Data(MAP_COMPONENT_PARAMS, code, MapTestParams(MAP_TEST_RECT, 3u << 24, words))
            .Data(MAP_COMPONENT_PROPS, code,
                  code == MAP_CODE_STRIPPED ? PropsTestSource({.placements = {{}}})
                                            : PropsTestClient({.placements = {{}}}))
            .Deps(MAP_COMPONENT_PROPS, code, MapTestDependencies({u"props.src", u"more.src"}))
            .Deps(MAP_COMPONENT_SIGHT, code, MapTestDependencies({u"sight.src"}, MAP_PATH_SIGNATURE_OLD));
        if (code == MAP_CODE_BLOATED) {
            Bytes mission(MAP_MISSION_HEAD_BYTES, 0);
            LeWrite32(mission.data(), MAP_MISSION_MAGIC);
            mission[4] = MAP_MISSION_VERSION;
            mission.insert(mission.end(), {1, 0, 5, 0, 0, 0, 6, 0, 0, 0, 127, 9, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x3F,
                                           0, 0, 0x80, 0x3F});
            image.Data(MAP_COMPONENT_MISSION, code, mission);
        }
        Write(t, code == MAP_CODE_STRIPPED ? "stored" : "bloated", image.Build());
    }
}

// The small components' chunks, each behind the byte that picks its reader.
void MapComponentSeeds() {
    const char* t = "fuzz_map_components";
    const auto put = [&](const char* name, u8 reader, const Bytes& chunk) {
        Bytes b{reader};
        b.insert(b.end(), chunk.begin(), chunk.end());
        Write(t, name, b);
    };
    put("light", 0, MapTestLights({{1, 2, 3, 400, 900, 255, 128, 0, 200}, {-5, 6, -7, 1, 2, 3, 4, 5, 0}}));
    put("collision", 1, MapTestCollision({{{0, 0, 0}, {10, 0, 2}}, {}, {{20, 5, 1}, {30, 5, 0}}}));
    put("cube-map", 2, MapTestCubeMap({{0, 0, 0, 1, MapTestDdsCube()}, {5, 5, 5, 0, Bytes(12, 7)}}));
    put("locations", 3, MapTestLocationsLoaded({{0, {{1, 2, 3, 4}}}, {1, {{5, 6, 7, 8}, {9, 10, 11, 12}}}}));
    put("locations-stored", 4, MapTestLocationsStored({{1, {{1.5f, -2.5f, 255, 65535}}}, {0, {{0, 0, 1, 2}}}}));
    put("occluders", 5, MapTestOccluders({MapTestSquare(0, 0), MapTestSquare(100, 0), MapTestSquare(10, 0)}));
    put("sound", 6, MapTestSound(0, 1, {{0, 2, 0, 0, 10, 40, 20}, {1, 0xFFFF, 30, 0, 5, 50, 6}}));
}

// Path chunks: two planes joined by a portal with a prop plane and obstacles, and a grid plane of
// point and line nodes.
void PathSeeds() {
    const char* t = "fuzz_path_import";
    PathTestPlane ground = PathTestGridPlane(3, 2, 0, 0, 100);
    ground.traps[2].rightPortal = 0;
    ground.portalList = {2};
    ground.portals = {{1, 0, 1, 5, PATH_PORTAL_FROM_LEFT}};
    PathTestPlane deck = PathTestOneTrap(PathTestBox(300, 0, 400, 100));
    deck.traps[0].leftPortal = 0;
    deck.portalList = {0};
    deck.portals = {{1, 0, 0, 5, PATH_PORTAL_FROM_RIGHT}};
    PathTestSet s;
    s.planes = {ground, deck};
    s.propTable = {0, 4};
    const MathCircle circles[] = {{150, 50, 10}, {1020, 900, 30}};
    PathObstacleGrid grid;
    PathObstacleBuild(PartitionRect{0, 0, 2048, 1024}, circles, 2, &grid);
    Array<u8> obstacles;
    PathObstacleWrite(&grid, &obstacles);
    s.obstacles.assign(obstacles.begin(), obstacles.end());
    Write(t, "two-planes", PathTestWrite(s));
    Write(t, "grid", PathTestWrite(PathTestSetOf({PathTestGridPlane(8, 8, -400, -400, 100)})));
}

// VisData chunks behind the pick byte of their tile counts: one map of 2 x 2 tiles with two tile
// records (a long run, and single cells and short runs) and a tile without one.
void VisDataSeeds() {
    const char* t = "fuzz_map_vis_data";
    const std::vector<Bytes> tiles = {{5, 5, 254}, {0, 0, 1, 7, 7, 0, 9, 9, 248}};
    Bytes block(16);
    LeWrite32(block.data() + 4, MAP_VIS_DATA_NO_TILE);
    LeWrite32(block.data() + 12, MAP_VIS_DATA_NO_TILE);
    for (u32 k = 0; k < tiles.size(); ++k) {
        LeWrite32(block.data() + (k ? 8 : 0), u32(block.size()));
        Bytes head(8);
        LeWriteF32(head.data(), -100.0f);
        LeWriteF32(head.data() + 4, -12.5f);
        block.insert(block.end(), head.begin(), head.end());
        block.insert(block.end(), tiles[k].begin(), tiles[k].end());
    }
    Bytes chunk = {1 | 1 << 2};
    chunk.resize(1 + MAP_VIS_DATA_HEAD_BYTES);
    LeWrite32(chunk.data() + 1, MAP_VIS_DATA_MAGIC);
    LeWriteF32(chunk.data() + 9, 180.0f);
    LeWrite32(chunk.data() + 13, u32(block.size()));
    chunk.insert(chunk.end(), block.begin(), block.end());
    Write(t, "two-by-two", chunk);
}

void ShaderChunkSeeds() {
    using namespace Dx9ChunkTest;
    const char* t = "fuzz_shader_chunk";
    ChunkDesc one;
    one.techs = {{"medium", 0x0101, 0x0101}};
    Write(t, "one-pass", Build(one));
    ChunkDesc full;
    full.samplers = {{0, {0xE6, 3, 3, 2, 2, 2}}, {1, {}}};
    PassDesc p;
    p.samplers = {0, 1};
    p.descriptors = {0x100, 1};
    p.transforms = {0x101, NONE};
    p.render = {0x8000000, 0, 1};
    p.vertex = 2;
    PassDesc q;
    q.pixel = 1;
    full.techs = {{"high", 0x0200, 0x0101, {q}}, {"medium", 0x0101, 0x0101, {p, p}}};
    Write(t, "two-techniques", Build(full));
}

// The input of the targets that take a name list: u16 count of name units, the names, the chunk.
Bytes WithNameUnits(const std::u16string& list, const Bytes& chunk) {
    Bytes out{u8(list.size()), u8(list.size() >> 8)};
    for (char16_t c : list) {
        out.push_back(u8(c));
        out.push_back(u8(c >> 8));
    }
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// Environment chunks.
void EnvSeeds() {
    envtest::Chunk c;
    c.clouds.push_back({128, 64, 1600, 64, 128, 0});
    c.skies.push_back({});
    c.skies[1].tex[0] = 1;
    c.regions = {{{1, 0, 0, 0, 0, 1, 0, 0}, 100, -200, 50, 400}, {}};
    c.tags = {{7, 0xFFFF, 1}, {9, 1, 0}};
    c.withPolygons = true;
    c.polygons = {{1, {{0, 0}, {40, 0}, {40, 30}}}};
    const std::u16string names = envtest::NameList({u"Sky1.dds", u"SKY1.DDS"});
    Write("fuzz_env_import", "regions-tags-polygon", WithNameUnits(names, c.Write()));
    envtest::Chunk shortSky;
    shortSky.variant = 0;
    Write("fuzz_env_import", "short-sky", WithNameUnits(u"", shortSky.Write()));
}

// Shore chunks: chains open and closed, one that leaves its cell and returns, one cut short.
void ShrSeeds() {
    const std::u16string names = MapTestNames({u"surf.dds", u"foam.dds"});
    shrtest::Chunk c;
    c.chains.push_back(shrtest::Square(100, 200, 300));
    shrtest::Chain open;
    open.points = {{-3000, 0}, {-2000, 100}, {-500, 50}, {200, -300}, {3100, 0}, {2900, 800}, {-100, 900}};
    open.slope = 3;
    open.opacity = 0.5f;
    open.rate = -0.5f;
    open.texture = 1;
    c.chains.push_back(open);
    shrtest::Chain still = shrtest::Square(-4000, 4000, 50);
    still.rate = 0;
    c.chains.push_back(still);
    Write("fuzz_shr_import", "chains", WithNameUnits(names, c.Write()));
    shrtest::Chunk empty;
    Write("fuzz_shr_import", "empty", WithNameUnits(names, empty.Write()));
    shrtest::Chunk cut = c;
    cut.cutAt = 40;
    Write("fuzz_shr_import", "cut", WithNameUnits(names, cut.Write()));
}

// Sight chunks: a split root whose children share an object, states and categories, and the
// same chunk cut short.
void StSeeds() {
    sttest::Chunk c;
    c.volumes = {sttest::Box({10, 0, 0}, {20, 10, 10}), sttest::Box({600, 600, 0}, {700, 700, 50}, 0xD)};
    sttest::Volume empty;
    empty.flags = 0x4;
    c.volumes.push_back(empty);
    c.objects.resize(3);
    c.objects[0].volumes = {0};
    c.objects[1].volumes = {1, 2};
    c.objects[1].id = 7;
    c.objects[2].volumes = {0, 1};
    c.objects[2].rows[0][3] = 300;
    c.nodes = {{2, 1, 512, {2}}, {-1, -1, 512, {0, 1}}, {-1, 3, 512, {0}}, {-1, -1, 700, {1}}};
    Write("fuzz_st_import", "tree", c.Write());
    Write("fuzz_st_import", "empty", sttest::Chunk{}.Write());
    sttest::Chunk cut = c;
    cut.cutAt = 60;
    Write("fuzz_st_import", "cut", cut.Write());
}

// Zones chunks in both forms: definitions of two layers with cluster names, zones of a square, a
// many-sided polygon and one of 101 vertices, a chunk cut short.
void ZnSeeds() {
    const std::u16string names = MapTestNames({u"grass.mdl", u"rock.mdl", u"bush.mdl"});
    zntest::Def def;
    def.layers[0].weights = {0.5f, 1.0f};
    def.layers[0].flags = {0, 4};
    zntest::Layer big;
    big.radiusSelf = 120;
    big.noise = 3;
    big.scale = 0.25f;
    def.layers.push_back(big);
    zntest::Zone square;
    square.points = zntest::Square(100, 200, 900);
    square.rect[0] = -5;
    square.rect[1] = -4;
    square.rect[2] = 7;
    square.rect[3] = 7;
    zntest::Zone round = square;
    round.points = zntest::Polygon(40, -2000, 1500, 700);
    round.defId = 0;
    zntest::Zone many = square;
    many.points = zntest::Polygon(101, 0, 0, 300);
    zntest::Expanded e;
    e.defs = {def};
    e.clusters = zntest::Clusters({0, 1}, {2, 3});
    e.zones = {square, round, many};
    e.coverage.assign(3 * 11, 0xF5);
    Write("fuzz_zn_import", "zones", WithNameUnits(names, e.Write()));
    zntest::Expanded cut = e;
    cut.cutAt = 60;
    Write("fuzz_zn_import", "cut", WithNameUnits(names, cut.Write()));
    Write("fuzz_zn_import", "empty", WithNameUnits(u"", zntest::Expanded{}.Write()));
    zntest::Stored s;
    s.defs = {def};
    s.clusters = e.clusters;
    s.zones = {square, round, many};
    s.zones[1].waterCode = 0;
    Write("fuzz_zn_bloat", "zones", WithNameUnits(names, s.Write()));
    zntest::Stored scut = s;
    scut.cutAt = 90;
    Write("fuzz_zn_bloat", "cut", WithNameUnits(names, scut.Write()));
}

// Composite data files: lists in two races with the chapter fallback, base and item records, and a
// file whose last record has trailing bytes.
void CpsDataSeeds() {
    CpsDataWriter w(2);
    w.List(0, 1, 1, {1});
    w.List(1, 7, 12, {2, 3});
    w.Record(1, 1, {{1, 100}, {6, 101}});
    w.Record(14, 1, {{1, 200}, {2, 201}, {11, 202}}, CPS_HDR_KEEP_BASE);
    w.Record(17, 7, {{7, 300}, {8, 302}, {10, 304}}, CPS_HDR_DYE_TEXTURE2);
    Write("fuzz_cps_data", "lists-records", w.Bytes());
    Bytes tail = w.Bytes();
    tail.insert(tail.end(), {1, 2, 3});
    Write("fuzz_cps_data", "trailing", tail);
}

// Props chunks: a client chunk with path data, ids and textures, and a stored chunk whose models
// share an outline with a walkable plane and a portal.
void PropsSeeds() {
    const std::u16string names = MapTestNames({u"tree.mdl", u"bridge.mdl", u"bark.dds"});
    PropsTestPlacement a;
    a.position = {100, 200, -5};
    a.points = {{1, 2}, {3, 4}};
    a.radius = 40;
    PropsTestPlacement b;
    b.name = 1;
    b.flags = 0x2A;
    b.scale = 2.5f;
    const PropsTestClientSpec client{.placements = {a, b},
                                     .segments = {{1, 2, 0, 0, 0, 0, 0}, {3, 4, 0, 0, 2, 0, 0}},
                                     .planes = {0, 1},
                                     .portals = {{1, 2}},
                                     .ids = {{7, 1}},
                                     .textures = true,
                                     .textureEntries = {{0, 2}}};
    Bytes keep = WithNameUnits(names, PropsTestClient(client));
    keep[2] |= 1;  // the first name unit's low bit keeps the path data
    Write("fuzz_props_import", "client", WithNameUnits(names, PropsTestClient(client)));
    Write("fuzz_props_import", "client-keep", keep);
    Write("fuzz_props_import", "empty", WithNameUnits(names, PropsTestClient({})));

    PropsTestSourcePlacement s;
    s.position = {100.5f, 200, 0};
    s.a = 10;
    s.c = 64;
    s.points = {{-3, 7}, {5, 5}};
    PropsTestSourcePlacement t;
    t.name = 1;
    t.scale = 200;
    const Bytes source = PropsTestSource({.placements = {s, t}, .ids = {{3, 0}}, .textures = true});
    const std::vector<ModelCollisionRecord> outline = {
        PropsOutlineEntry(0, 8, 1, 1, 0, 0), PropsOutlineEntry(0, 0, 0, 0, 10, 0.5f), PropsOutlineEntry(0, 2, 0, 0, 20, 0),
        PropsOutlineEntry(1, 0, 0, 0, 0, 0), PropsOutlineEntry(1, 2, 0, 0, 0, 30), PropsBoundEntry(0, 25.0f)};
    Bytes withOutline = WithNameUnits(names, {});
    withOutline.push_back(u8(outline.size()));
    for (const auto& r : outline) {
        const u8* raw = reinterpret_cast<const u8*>(r.words);
        withOutline.insert(withOutline.end(), raw, raw + 16);
    }
    withOutline.insert(withOutline.end(), source.begin(), source.end());
    Write("fuzz_props_bloat", "outline", withOutline);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);
    CmpSeeds();
    CpsDataSeeds();
    RegSeeds();
    MsgSeeds();
    ArchiveSeeds();
    RiffSeeds();
    PrSeeds();
    ImgSeeds();
    GcSeeds();
    FcArchiveSeeds();
    FcDepFileSeeds();
    MsCodecSeeds();
    GuildSeeds();
    FrameTextSeeds();
    CharLookSeeds();
    CiSeeds();
    TrnSeeds();
    TrnDataSeeds();
    Mp3Seeds();
    SndCategorySeeds();
    MapSeeds();
    MapComponentSeeds();
    PathSeeds();
    VisDataSeeds();
    EnvSeeds();
    ShrSeeds();
    StSeeds();
    ZnSeeds();
    PropsSeeds();
    AmetSeeds();
    ModelCollisionSeeds();
    ModelCombineSeeds();
    ShaderChunkSeeds();
    return 0;
}
