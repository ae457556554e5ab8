/*
 * Checks how facts about the machine become a 92-byte record, and how processor registers, locale
 * names and code pages are turned into small numbers. Facts are first gathered into a structure
 * and then encoded at fixed offsets, so the encoder can be tested with made-up facts while the
 * full gathering runs on the real machine. The sound texts and the system snapshot are kept for
 * the whole process: the sound fields are cleared after use, and the snapshot has to be looked at
 * before its start-up call. Locale tests change environment variables and restore them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Os/OsSystem.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

TEST(OsSystem, GatherFillsTheRecordLayout) {
    OsSystemInfo info;
    // Filled with a value other than zero, so that a byte the gathering leaves out does not pass
    // for a zero it was meant to write.
    std::memset(info.bytes, 0xCC, sizeof(info.bytes));
    OsSystemInfoGather(&info);
    static_assert(sizeof(info.bytes) == 92);
    EXPECT_EQ(info.bytes[0], 3);
    EXPECT_EQ(info.bytes[1], 0);
    // The record carries its own size in bytes 2 and 3.
    EXPECT_EQ(LeRead16(info.bytes + 2), 92);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // The count has one byte and stops at 255 instead of wrapping around.
    EXPECT_EQ(info.bytes[4], cpus > 255 ? 255 : cpus);
    EXPECT_EQ(info.bytes[5], 0);
    char vendor[12];
    u32 signature = 0;
    OsCpuGetVendorAndSignature(vendor, &signature);
    EXPECT_EQ(std::memcmp(info.bytes + 12, vendor, 12), 0);
    // The low 12 bits of the signature are stored, so the rest of it cannot be recovered from the
    // record.
    EXPECT_EQ(LeRead16(info.bytes + 10), signature & 0xFFF);
    // Version 6.1 is expected whatever system the test runs on.
    EXPECT_EQ(info.bytes[24], 6);
    EXPECT_EQ(info.bytes[25], 1);
    EXPECT_GT(LeRead16(info.bytes + 26), 0);
    EXPECT_EQ(LeRead32(info.bytes + 28), OS_SI_BIT_CONNECTION_UNKNOWN | OS_SI_BIT_DRIVE_UNKNOWN);
    EXPECT_EQ(LeRead16(info.bytes + 46), 0);  // no graphics device reported
    u16 features = LeRead16(info.bytes + 6);
    // The clock speed is filled in just when the processor has a time stamp counter; otherwise it
    // must be zero.
    if (features & OS_CPU_TSC)
        EXPECT_GT(LeRead16(info.bytes + 8), 0);
    else
        EXPECT_EQ(LeRead16(info.bytes + 8), 0);
#if defined(__x86_64__)
    EXPECT_NE(features & OS_CPU_SSE2, 0);  // every x86-64 processor has it
    EXPECT_NE(vendor[0], 0);
#endif
}

// The values are chosen so that a field that saturates, rounds or drops bits gives a different
// number from its input.
TEST(OsSystem, EncodeWritesEveryFieldAndSaturates) {
    OsSystemFacts f{};
    f.processors = 300;
    f.cpuFeatures = 0x0302;
    // Larger than 16 bits can hold, so 65535 is stored.
    f.cpuMhz = 70000;
    // The low 12 bits, 6EA, are what the record keeps.
    f.cpuSignature = 0x000906EA;
    std::memcpy(f.cpuVendor, "GenuineIntel", 12);
    f.osMajor = 6;
    f.osMinor = 1;
    // 3 GiB is 3072 MiB, and the extra 524,288 bytes are exactly half a MiB, so a half rounds up.
    f.memoryBytes = (3ull << 30) + 524288;  // rounds up to 3073 MiB
    f.deviceBits = OS_SI_BIT_MODEM | OS_SI_BIT_DVD;
    f.gxDeviceId = 0x1234;
    // The low 16 bits, 5678, are kept even though the field in the record is four bytes wide.
    f.gxDriverBuild = 0xABCD5678;
    f.gxVendorId = 0x10DE;
    // This is 102,400 MiB, which is stored as 65535.
    f.videoMemoryBytes = 100ull << 30;  // beyond 65535 MiB
    f.directXLevel = 0x9020;
    std::strcpy(f.soundText, "Sound Device Name");
    std::strcpy(f.soundText2, "Vendor");
    f.soundWord = 0x00203045;
    OsSystemInfo info;
    OsSystemInfoEncode(&f, &info);
    const u8* b = info.bytes;
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(LeRead16(b + 2), 92);
    EXPECT_EQ(b[4], 255);
    EXPECT_EQ(LeRead16(b + 6), 0x0302);
    EXPECT_EQ(LeRead16(b + 8), 0xFFFF);
    EXPECT_EQ(LeRead16(b + 10), 0x6EA);
    EXPECT_EQ(std::memcmp(b + 12, "GenuineIntel", 12), 0);
    EXPECT_EQ(b[24], 6);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(LeRead16(b + 26), 3073);
    EXPECT_EQ(LeRead32(b + 28), 5u);
    EXPECT_EQ(LeRead32(b + 32), 0x1234u);
    EXPECT_EQ(LeRead32(b + 36), 0x5678u);
    EXPECT_EQ(LeRead32(b + 40), 0x10DEu);
    EXPECT_EQ(LeRead16(b + 44), 0xFFFF);
    EXPECT_EQ(LeRead16(b + 46), 0x9020);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 48), "Sound Device Name");
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 72), "Vendor");
    EXPECT_EQ(LeRead32(b + 88), 0x00203045u);
}

TEST(OsSystem, SoundFieldsArePackedAndTerminated) {
    // The texts and numbers are held for the process and reach a record through the next gathering
    // of facts, so this call must come first.
    OsSystemInfoSetSound("A very long sound device name indeed", "An equally long vendor", 0x30, 0x20, 5);
    OsSystemFacts f;
    OsSystemFactsGather(&f);
    OsSystemInfo info;
    OsSystemInfoEncode(&f, &info);
    // The field has 24 bytes, from 48 to 71: 23 characters and a terminator. The second text has
    // 16 bytes, from 72 to 87, and keeps 15 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 48)), "A very long sound devic");
    EXPECT_EQ(info.bytes[48 + 23], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 72)), "An equally long");
    EXPECT_EQ(info.bytes[72 + 15], 0);
    // The three numbers share one word: 5 in the low bits, 30 hex shifted by 4 and 20 hex shifted
    // by 16, together 200305 hex.
    EXPECT_EQ(LeRead32(info.bytes + 88), 5u + 16u * 0x30 + 65536u * 0x20);
    // Clears the stored values, which later gatherings in this process would otherwise pick up.
    OsSystemInfoSetSound("", "", 0, 0, 0);
}

TEST(OsSystem, FeatureWordFromRegisters) {
    struct Case {
        const char* vendor;
        u32 ecx, edx, ext;
        u16 want;
    };
    // All rows but the last set a single register bit, so a wrong bit position shows up by itself.
    // The last row sets each bit except the listed ones and must still give zero.
    const Case cases[] = {
        {"GenuineIntel", 0, 1u << 15, 0, OS_CPU_CMOV},
        {"GenuineIntel", 1u << 7, 0, 0, OS_CPU_EST},
        {"GenuineIntel", 0, 1u << 28, 0, OS_CPU_HTT},
        {"GenuineIntel", 0, 1u << 23, 0, OS_CPU_MMX},
        {"GenuineIntel", 0, 1u << 18, 0, OS_CPU_PSN},
        {"GenuineIntel", 0, 1u << 25, 0, OS_CPU_SSE},
        {"GenuineIntel", 0, 1u << 26, 0, OS_CPU_SSE2},
        {"GenuineIntel", 1u, 0, 0, OS_CPU_SSE3},
        {"GenuineIntel", 0, 1u << 4, 0, OS_CPU_TSC},
        {"GenuineIntel", 0, 0, 1u << 31, 0},  // the extended bit counts only for one vendor
        {"AuthenticAMD", 0, 0, 1u << 31, OS_CPU_AMD_EXT},
        {"AuthenticAMD", 0xFFFFFF7Eu, 0xE97B7FEFu, 0x7FFFFFFFu, 0},  // no listed bit set
    };
    for (const Case& c : cases) {
        OsCpuIdRegs r{};
        // Without this flag the result is zero whatever the registers hold, as the end of the test
        // shows.
        r.present = true;
        // The vendor is exactly 12 characters with no terminator, so it is copied by length.
        std::memcpy(r.vendor, c.vendor, 12);
        r.leaf1Ecx = c.ecx;
        r.leaf1Edx = c.edx;
        r.ext1Edx = c.ext;
        EXPECT_EQ(OsCpuFeatureWord(&r), c.want) << c.vendor << " " << c.ecx << " " << c.edx;
    }
    // Without the identification instruction everything is zero.
    OsCpuIdRegs none{};
    none.leaf1Edx = 0xFFFFFFFF;
    EXPECT_EQ(OsCpuFeatureWord(&none), 0);
}

TEST(OsSystem, LanguageFromLocale) {
    struct Case {
        const char* locale;
        i32 want;
    };
    // For Chinese the region decides: TW and HK give 6, CN and SG give 7, and the bare language
    // gives 0. A region alone is not enough, as the long name ending in TW shows. Letter case is
    // ignored. Zero is both English and the answer for null, empty or unlisted names.
    const Case cases[] = {
        {"fr_FR.UTF-8", 2},
        {"de_DE", 3},
        {"it_IT.UTF-8@euro", 4},
        {"es_ES", 5},
        {"ca_ES.UTF-8", 5},
        {"eu_ES", 5},
        {"gl_ES", 5},
        {"zh_TW.UTF-8", 6},
        {"zh_HK", 6},
        {"zh_CN.UTF-8", 7},
        {"zh_SG", 7},
        {"zh", 0},
        {"ja_JP.UTF-8", 8},
        {"ko_KR.UTF-8", 1},
        {"pl_PL", 9},
        {"ru_RU.UTF-8", 10},
        {"en_US.UTF-8", 0},
        {"pt_BR", 0},
        {"C", 0},
        {"POSIX", 0},
        {"", 0},
        {nullptr, 0},
        {"FR_fr", 2},
        {"xxxxxxxxxxxxxxxxxxxxxx_TW", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsLanguageFromLocale(c.locale), c.want) << (c.locale ? c.locale : "null");
}

TEST(OsSystem, UserLanguageReadsTheEnvironmentInOrder) {
    std::string saved[3];
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        const char* v = getenv(names[i]);
        saved[i] = v ? v : "";
    }
    // An empty variable is passed over like one that is not set, so LANG decides at first. Each
    // later step sets a variable that ranks higher and must win over those already set.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(OsGetUserLanguage(), 3);
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    EXPECT_EQ(OsGetUserLanguage(), 8);
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(OsGetUserLanguage(), 10);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(OsGetUserLanguage(), 0);
    for (int i = 0; i < 3; ++i) {
        if (saved[i].empty())
            unsetenv(names[i]);
        else
            setenv(names[i], saved[i].c_str(), 1);
    }
}

TEST(OsSystem, CodePageClass) {
    // Paired by index with the row below. The last three pages have no class, and UTF-8 is one of
    // them, which is why the language has to decide in the second half.
    const u32 pages[] = {1252, 949, 950, 936, 932, 1250, 1251, 65001, 437, 0};
    const i32 want[] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(OsCodePageClass(pages[i]), want[i]) << pages[i];

    // A UTF-8 locale takes the class of its language.
    const char* saved = std::getenv("LC_ALL");
    // A copy, because setenv may invalidate the pointer; the pointer is later compared with null
    // and no longer read.
    const std::string keep = saved ? saved : "";
    const struct {
        const char* locale;
        i32 cls;
    } cases[] = {{"ko_KR.UTF-8", 2}, {"de_DE.UTF-8", 1}, {"en_US.UTF-8", 1}, {"zh_TW.UTF-8", 3},
                 {"zh_CN.UTF-8", 4}, {"ja_JP.UTF-8", 5}, {"pl_PL.UTF-8", 6}, {"ru_RU.UTF-8", 7}};
    for (const auto& c : cases) {
        // LC_ALL ranks above the other locale variables, so it is enough to change and restore
        // this one.
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(OsGetCodePageClass(), c.cls) << c.locale;
    }
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The region counts, not the language: French in Canada gives 0, but English in Great Britain
// gives -1, the answer for regions that are not listed.
TEST(OsSystem, HomeRegionFromLocale) {
    EXPECT_EQ(OsHomeRegionFromLocale("en_US.UTF-8"), 0);
    EXPECT_EQ(OsHomeRegionFromLocale("fr_CA"), 0);
    EXPECT_EQ(OsHomeRegionFromLocale("ko_KR.UTF-8"), 1);
    EXPECT_EQ(OsHomeRegionFromLocale("en_GB.UTF-8"), -1);
    EXPECT_EQ(OsHomeRegionFromLocale("C"), -1);
    EXPECT_EQ(OsHomeRegionFromLocale(""), -1);
}

TEST(OsSystem, DiskFreeBytes) {
    OsTestFolder dir("osdisk");
    std::u16string prog;
    for (char c : dir.path) prog.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    // Zero is also the answer on failure, so more than zero shows that the folder was found. The
    // next line adds a closing backslash, which must make no difference.
    EXPECT_GT(OsGetDiskFreeBytes(prog.c_str()), 0u);
    EXPECT_GT(OsGetDiskFreeBytes((prog + u"\\").c_str()), 0u);
    EXPECT_EQ(OsGetDiskFreeBytes((prog + u"\\missing\\deeper").c_str()), 0u);
    EXPECT_EQ(OsGetDiskFreeBytes(u""), 0u);
    std::u16string huge(5000, u'a');
    EXPECT_EQ(OsGetDiskFreeBytes(huge.c_str()), 0u);
}

TEST(OsSystem, SnapshotBeforeAndAfterStartUp) {
    // This has to run before anything else in the process calls the start-up function, or the
    // gathered flag would already be set. The computer name is there early, while the address list
    // is still empty.
    const OsSystemSnapshot* early = OsSystemSnapshotGet();
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(early->gathered);
    EXPECT_NE(early->computerName[0], 0);
    EXPECT_EQ(early->ipAddrs[0], 0);
    EXPECT_EQ(early->osBits, 64u);
    OsSystemSnapshotInit();
    const OsSystemSnapshot* s = OsSystemSnapshotGet();
    EXPECT_TRUE(s->gathered);
    // The last byte is kept out of the call and stays zero, because gethostname need not terminate
    // a name it cuts.
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    // The snapshot keeps at most 128 characters of the host name.
    EXPECT_EQ(std::string(s->computerName), std::string(host).substr(0, 128));
    EXPECT_EQ(s->processors, static_cast<u32>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(s->osMajor, 6u);
    EXPECT_EQ(s->osMinor, 1u);
    // The family is bits 8 to 11 of the signature: 906EA hex gives 6.
    EXPECT_EQ(s->cpuFamily, (s->cpuSignature >> 8) & 0xF);
    EXPECT_LT(std::strlen(s->ipAddrs), sizeof(s->ipAddrs));
    // The loopback address must not be listed among the machine's addresses.
    EXPECT_EQ(std::strstr(s->ipAddrs, "127.0.0.1"), nullptr);
}

}  // namespace
