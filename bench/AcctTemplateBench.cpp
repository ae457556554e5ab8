// Template codes and the template store: 100,000 codes encoded and decoded (whole templates, and the
// six-bit text alone against OpenSSL's Base64 block coder on the same bytes as a sanity bound), and
// a scan of 10,000 template files against nftw over the same tree. CI's smoke run codes 1,000 and
// scans 200.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Acct/AcctCliApi.h"
#include "Os/InInstall.h"
#include "Os/Platform/PlatConfig.h"
#include "bench/BenchSmoke.h"

namespace {

// Builds one fixed list of templates by arithmetic on an index and feeds it to six coding
// benchmarks, so that their rates are for the same data. The two whole-template ones go between
// structs and text. The other four take the packed bytes from BitStrings, two through the template
// coder and two through OpenSSL. The scan part makes a folder tree once per process, which the
// store's loader and an nftw walk then read, and both report an error unless their last round
// found FILES files.
const u32 CODES = bench::SmokeOr<u32>(1'000, 100'000);

// Valid templates of every size the professions 2 and 3 allow (their skills are on the bar).
std::vector<AcctSkillTemplate> Templates() {
    // The values come from the index and no random source, so two runs code the same templates.
    // Attribute ids are 1, 11 and 21, and their values stay within 0 to 12.
    std::vector<AcctSkillTemplate> out(CODES);
    for (u32 i = 0; i < CODES; ++i) {
        AcctSkillTemplate& t = out[i];
        t.primary = 2;
        t.secondary = i % 2 ? 3 : 0;
        t.attributeCount = i % 4;
        for (u32 k = 0; k < t.attributeCount; ++k) {
            t.attributeIds[k] = 1 + 10 * k;  // profession 2's attributes
            t.attributeValues[k] = (i + k) % 13;
        }
        // Every third slot is empty, and the ids run from 201 to 3191 in steps of 10. With i = 1
        // the first three slots are 201 + 10 * 7 = 271, then 281, then 0. The eight slots take
        // consecutive steps modulo 300, so one template does not hold the same skill twice.
        for (u32 k = 0; k < 8; ++k) t.skills[k] = (i + k) % 3 ? 201 + 10 * ((i * 7 + k) % 300) : 0;
    }
    return out;
}

std::vector<std::vector<u8>> BitStrings(const std::vector<AcctSkillTemplate>& templates) {
    std::vector<std::vector<u8>> out;
    for (const AcctSkillTemplate& t : templates) {
        // The array and its writer are new for each template, so every string starts at bit 0. The
        // bytes are copied out after the flush, when the writer has finished with them.
        Array<u8> bits;
        BitWriter w;
        BitWriterInit(&w, &bits);
        AcctTemplateWriteSkills(&w, &t);
        BitWriterFlush(&w);
        out.emplace_back(bits.begin(), bits.end());
    }
    return out;
}

void BM_AcctTemplateSkillsToText(benchmark::State& state) {
    const std::vector<AcctSkillTemplate> templates = Templates();
    Array<char16_t> text;
    // The templates are built before this loop and stay out of the measured time, while the text
    // array is kept from one code to the next.
    for (auto _ : state)
        for (const AcctSkillTemplate& t : templates) {
            AcctTemplateSkillsToText(&t, &text);
            benchmark::DoNotOptimize(text.Data());
        }
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_AcctTemplateSkillsToText)->Unit(benchmark::kMillisecond);

void BM_AcctTemplateTextToSkills(benchmark::State& state) {
    std::vector<std::u16string> codes;
    Array<char16_t> text;
    for (const AcctSkillTemplate& t : Templates()) {
        AcctTemplateSkillsToText(&t, &text);
        // Copies up to the terminating zero, so the codes outlive the shared text array.
        codes.emplace_back(text.Data());
    }
    for (auto _ : state)
        for (const std::u16string& code : codes) {
            AcctSkillTemplate t;
            u32 result;
            // The decoder is given text that the encoder has just made, so a refusal means the two
            // disagree, and the run is marked as failed instead of giving a rate.
            if (!AcctTemplateTextToSkills(code.c_str(), &t, &result)) state.SkipWithError("invalid");
        }
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_AcctTemplateTextToSkills)->Unit(benchmark::kMillisecond);

void BM_AcctTemplateBitsToText(benchmark::State& state) {
    std::vector<Array<u8>> strings;
    for (const std::vector<u8>& b : BitStrings(Templates())) {
        Array<u8>& a = strings.emplace_back();
        a.Append(b.data(), u32(b.size()));
    }
    Array<char> text(256);
    for (auto _ : state)
        for (const Array<u8>& bits : strings) {
            // Clearing is part of the measured work, and no text is carried from one code to the
            // next.
            text.Clear();
            AcctTemplateBitsToText(bits, &text);
            benchmark::DoNotOptimize(text.Data());
        }
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_AcctTemplateBitsToText)->Unit(benchmark::kMillisecond);

void BM_OpenSslEncodeBlock(benchmark::State& state) {
    const std::vector<std::vector<u8>> strings = BitStrings(Templates());
    // EVP_EncodeBlock writes four characters for each three bytes begun, then a zero. 256
    // therefore takes inputs of up to 189 bytes: 63 groups make 252 characters, and the zero makes
    // 253.
    unsigned char out[256];
    for (auto _ : state)
        for (const std::vector<u8>& bits : strings) benchmark::DoNotOptimize(EVP_EncodeBlock(out, bits.data(), int(bits.size())));
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_OpenSslEncodeBlock)->Unit(benchmark::kMillisecond);

void BM_AcctTemplateTextToBits(benchmark::State& state) {
    std::vector<std::string> texts;
    for (const std::vector<u8>& b : BitStrings(Templates())) {
        Array<u8> bits;
        bits.Append(b.data(), u32(b.size()));
        Array<char> text;
        AcctTemplateBitsToText(bits, &text);
        // The characters are copied by range into a std::string, which supplies the terminating
        // zero that c_str() needs below.
        texts.emplace_back(text.begin(), text.end());
    }
    Array<u8> bits(256);
    for (auto _ : state)
        for (const std::string& text : texts) {
            bits.Clear();
            AcctTemplateTextToBits(text.c_str(), &bits);
            benchmark::DoNotOptimize(bits.Data());
        }
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_AcctTemplateTextToBits)->Unit(benchmark::kMillisecond);

void BM_OpenSslDecodeBlock(benchmark::State& state) {
    // Standard Base64 of the same bytes (padded, as the block coder wants it).
    std::vector<std::string> texts;
    for (const std::vector<u8>& b : BitStrings(Templates())) {
        unsigned char out[256];
        // The returned length leaves out the terminating zero and is a multiple of four, as
        // EVP_DecodeBlock requires. 16 bytes become 24 characters, which decode to 18 bytes,
        // because the block decoder counts the padding as zero bytes.
        const int n = EVP_EncodeBlock(out, b.data(), int(b.size()));
        texts.emplace_back(reinterpret_cast<char*>(out), size_t(n));
    }
    unsigned char bytes[256];
    for (auto _ : state)
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(
                EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char*>(text.data()), int(text.size())));
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_OpenSslDecodeBlock)->Unit(benchmark::kMillisecond);

// ---- The store's scan ------------------------------------------------------------------------------

const u32 FILES = bench::SmokeOr<u32>(200, 10'000);

// 10,000 template files in 100 folders below a private data home, made once.
// Kept for the process, so that the removal at exit still finds the name.
const std::string& Tree() {
    static const std::string* home = [] {
        const char* tmp = getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz-acctbench-XXXXXX";
        // mkdtemp writes the unique name over the X's in place, hence the writable string. On
        // failure the empty path is returned before anything is registered for removal.
        if (!mkdtemp(t.data())) return new std::string();
        // The top folder has the same name as the first entry of kInstallTexts, and
        // BM_NftwSameTree spells the path once more: change the three together.
        const std::filesystem::path root = std::filesystem::path(t) / "Vantreth" / "Templates" / "Skills";
        for (u32 i = 0; i < FILES; ++i) {
            // File 9,999 lands in folder 99. A full run puts 100 files in each folder, a smoke run
            // two. Creating a folder that already exists does nothing.
            const std::filesystem::path dir = root / ("Folder " + std::to_string(i % 100));
            std::filesystem::create_directories(dir);
            std::ofstream(dir / ("Build " + std::to_string(i) + ".txt")) << "OQAAAAAAAAAAAAAA";
        }
        // Registered once the tree is complete. The handler's own call to Tree() finds the pointer
        // already set, and the error code keeps a failed removal from throwing during exit.
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Tree(), ec);
        });
        return new std::string(t);
    }();
    return *home;
}

// If IN_TEXT_COUNT grows beyond this list, the added entries are null pointers, not empty strings.
const char* const kInstallTexts[IN_TEXT_COUNT] = {"Vantreth", "", "", "", "", "", "", "", "", "", "", "", "", "", ""};
const u8 kGuid[16] = {};

void BM_AcctCliTemplatesLoad10000(benchmark::State& state) {
    const std::string& home = Tree();
    if (home.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("QZ_HOME", home.c_str(), 1);
    PlatConfigReload();
    // The benchmark library may call this function several times while it looks for an iteration
    // count, so the install data is set up on the first call alone.
    if (!InInstallIsInit()) InInstallInit(kInstallTexts, kGuid);
    AcctCliRegisterSlot();
    PropSet* set = PropSetCreate(PROP_FLAG_NO_SLOTS);
    // The set has to be current before the context is stored, since PropSetValue and PropGetValue
    // name no set.
    CPropScope scope(set);
    PropSetValue(ACCT_SLOT, AcctCliContextCreate());
    u32 count = 0;
    for (auto _ : state) {
        // Unloading first makes each round read the files again. The enumeration below is inside
        // the measured time too.
        AcctCliTemplatesUnload(0);
        AcctCliTemplatesLoad(0);
        count = 0;
        for (u32 cursor = 0; AcctCliTemplateEnum(0, 0, &cursor);) ++count;
    }
    if (count != FILES) state.SkipWithError("not every file found");
    AcctCliContextDestroy(PropGetValue(ACCT_SLOT));
    PropSetValue(ACCT_SLOT, nullptr);
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_AcctCliTemplatesLoad10000)->Unit(benchmark::kMillisecond);

// A global, because nftw has no argument for passing the caller's data to its callback.
u32 g_found = 0;
int CountTxt(const char* path, const struct stat*, int type, struct FTW* ftw) {
    // Skips folders and names that begin with a dot. For "Build 7.txt", 11 characters long, the
    // last four are compared from position 7.
    if (type == FTW_F && path[ftw->base] != '.') {
        const std::string name(path + ftw->base);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) ++g_found;
    }
    // Zero tells nftw to go on; another value would end the walk.
    return 0;
}

void BM_NftwSameTree(benchmark::State& state) {
    const std::string& home = Tree();
    const std::string root = home + "/Vantreth/Templates/Skills";
    for (auto _ : state) {
        g_found = 0;
        // Up to 32 folders may be held open at once, more than this tree's depth needs, and
        // FTW_PHYS keeps the walk from following symbolic links.
        nftw(root.c_str(), CountTxt, 32, FTW_PHYS);
        benchmark::DoNotOptimize(g_found);
    }
    if (g_found != FILES) state.SkipWithError("not every file found");
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_NftwSameTree)->Unit(benchmark::kMillisecond);

}  // namespace
