/*
 * Runs the path functions over tables of UTF-16 paths with drive, share, rooted and relative forms
 * and both kinds of separator. Results land in fixed buffers, which S turns into strings for
 * comparison, while Narrow makes the paths printable in failure messages. Undersized buffers show
 * where output is cut, and shared buffers show which arguments may alias the output. The last test
 * expects misuse to end a child process with code 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Base/rtl/Path.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Comparing the raw pointers would compare addresses. The conversion stops at the first zero, so
// leftovers further along a buffer don't matter.
std::u16string S(const char16_t* s) {
    return s;
}

// Gives one char per UTF-16 unit, with '?' for anything outside ASCII, which is enough to identify
// a table row.
std::string Narrow(const std::u16string& s) {
    std::string r;
    for (char16_t c : s) r.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return r;
}

// The directory keeps its closing separator and the extension its dot, so the four parts joined in
// order spell the path again.
struct SplitCase {
    const char16_t* path;
    const char16_t* root;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* ext;
};

TEST(PathSplit, Table) {
    // Only the last dot of the last component starts an extension: "file.tar.gz" gives ".gz",
    // "dir.d\noext" gives none, and ".hidden" is all extension with an empty name.
    const SplitCase cases[] = {
        {u"\\\\srv\\share\\dir\\file.tar.gz", u"\\\\srv\\share", u"\\dir\\", u"file.tar", u".gz"},
        {u"C:file", u"C:", u"", u"file", u""},
        {u"C:\\a\\b.txt", u"C:", u"\\a\\", u"b", u".txt"},
        {u"\\home\\u\\x.cfg", u"", u"\\home\\u\\", u"x", u".cfg"},
        {u"//srv/share/d/f", u"//srv/share", u"/d/", u"f", u""},
        {u"dir.d\\noext", u"", u"dir.d\\", u"noext", u""},
        {u"a\\.hidden", u"", u"a\\", u"", u".hidden"},
        {u"", u"", u"", u"", u""},
        // The separator before an empty share, or a lone "\\", never ends a root.
        {u"\\\\srv\\", u"\\\\srv", u"\\", u"", u""},
        {u"\\\\", u"", u"\\\\", u"", u""},
        {u"\\\\srv", u"\\\\srv", u"", u"", u""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        char16_t root[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS], ext[PATH_PART_CHARS];
        PathSplit(c.path, root, dir, name, ext);
        EXPECT_EQ(S(root), S(c.root));
        EXPECT_EQ(S(dir), S(c.dir));
        EXPECT_EQ(S(name), S(c.name));
        EXPECT_EQ(S(ext), S(c.ext));
        // Null outputs are allowed.
        PathSplit(c.path, nullptr, nullptr, name, nullptr);
        EXPECT_EQ(S(name), S(c.name));
        // Rebuilding what was split gives the path back, separators made "\".
        char16_t back[PATH_MAX_CHARS];
        // Empty parts must add nothing: "C:", "" and "file" have to give "C:file", not "C:\file".
        PathMakeFromParts(back, PATH_MAX_CHARS, root, dir, name, ext);
        std::u16string want = c.path;
        for (char16_t& ch : want)
            if (ch == u'/') ch = u'\\';
        EXPECT_EQ(S(back), want);
    }
}

TEST(PathSplit, LongPartsAreCutAndRootsKeepNoSeparator) {
    // A directory of 300 characters is cut at 255.
    std::u16string longDir = u"\\" + std::u16string(298, u'd') + u"\\";
    char16_t dir[PATH_PART_CHARS], name[PATH_PART_CHARS];
    PathSplit((longDir + u"f.txt").c_str(), nullptr, dir, name, nullptr);
    // The 255 characters kept are the leading separator and 254 of the letters, so the closing
    // separator is lost. The name is still found, because the cut affects only the copied part.
    EXPECT_EQ(S(dir), longDir.substr(0, 255));
    EXPECT_EQ(S(name), S(u"f"));

    // A server name that puts the share's separator exactly at the cut: the root is trimmed, so it
    // can be rebuilt without tripping the separator check.
    std::u16string unc = u"\\\\" + std::u16string(252, u's') + u"\\share\\x";
    char16_t root[PATH_PART_CHARS];
    PathSplit(unc.c_str(), root, nullptr, nullptr, nullptr);
    // Two separators and 252 letters make 254 characters, so the separator before "share" is the
    // 255th and would be the last one kept. PathMakeFromParts refuses a root that ends in a
    // separator, as PathDeath checks.
    EXPECT_EQ(S(root), u"\\\\" + std::u16string(252, u's'));
    char16_t out[PATH_MAX_CHARS];
    PathGetDir(out, unc.c_str(), PATH_MAX_CHARS);
    // Getting here at all is the main result; the rest of the long directory is not compared.
    EXPECT_EQ(out[0], u'\\');
}

TEST(PathMakeFromParts, Rules) {
    // A missing separator is added after the directory and a missing dot before the extension,
    // while "a\" with "\c" keeps just one separator. Nothing is put between root and directory, so
    // "C:" and "a/b" begin "C:a\b".
    struct Case {
        const char16_t *root, *dir, *name, *ext, *want;
    } cases[] = {
        {u"C:", u"a/b", u"c", u"txt", u"C:a\\b\\c.txt"}, {nullptr, u"a\\", u"\\c", u".txt", u"a\\c.txt"},
        {nullptr, nullptr, u"\\c", nullptr, u"\\c"},  // no directory: the name stays rooted
        {u"C:", u"", u"\\c", nullptr, u"C:\\c"},         {nullptr, u"dir", nullptr, nullptr, u"dir\\"},
        {nullptr, nullptr, nullptr, u"gz", u".gz"},      {nullptr, nullptr, nullptr, nullptr, u""},
    };
    for (const Case& c : cases) {
        char16_t out[PATH_MAX_CHARS];
        PathMakeFromParts(out, PATH_MAX_CHARS, c.root, c.dir, c.name, c.ext);
        EXPECT_EQ(S(out), S(c.want)) << Narrow(c.want);
    }
}

TEST(PathMakeFromParts, CutsAtSizeAndTerminates) {
    char16_t out[8];
    for (char16_t& c : out) c = u'#';
    // The size counts the terminator: 6 leaves room for the five characters "C:\ab" and a zero at
    // index 5, so index 6 must stay untouched.
    PathMakeFromParts(out, 6, u"C:", u"\\abc\\", u"name", u"ext");
    EXPECT_EQ(S(out), S(u"C:\\ab"));
    EXPECT_EQ(out[6], u'#');
    // With size 1 only the terminator fits.
    PathMakeFromParts(out, 1, u"C:", nullptr, nullptr, nullptr);
    EXPECT_EQ(out[0], 0);
    out[0] = u'#';
    // Size 0 has no room even for the terminator, so nothing may be written. PathJoin treats the
    // same size as a failed check.
    PathMakeFromParts(out, 0, u"C:", nullptr, nullptr, nullptr);
    EXPECT_EQ(out[0], u'#');
}

TEST(PathJoin, JoinsWithOneSeparatorAndAllowsAliasing) {
    // A bare drive does get a separator here, "C:" and "f" giving "C:\f", unlike in
    // PathMakeFromParts. An empty directory adds none, so the name stays relative.
    struct Case {
        const char16_t *dir, *name, *want;
    } cases[] = {
        {u"C:\\a", u"b.txt", u"C:\\a\\b.txt"},
        {u"C:\\a\\", u"b.txt", u"C:\\a\\b.txt"},
        {u"C:\\a\\", u"\\b.txt", u"C:\\a\\b.txt"},
        {u"\\home/u", u"sub/f", u"\\home\\u\\sub\\f"},
        {u"", u"f", u"f"},
        {u"C:", u"f", u"C:\\f"},
    };
    for (const Case& c : cases) {
        char16_t out[PATH_MAX_CHARS];
        PathJoin(out, c.dir, c.name, PATH_MAX_CHARS);
        EXPECT_EQ(S(out), S(c.want)) << Narrow(c.want);
    }
    char16_t buf[PATH_MAX_CHARS] = u"C:\\data";
    PathJoin(buf, buf, u"x.bin", PATH_MAX_CHARS);
    EXPECT_EQ(S(buf), S(u"C:\\data\\x.bin"));
    char16_t name[PATH_MAX_CHARS] = u"x.bin";
    // The name sits where the directory has to go, so writing the directory first would destroy
    // "x.bin" before it was read.
    PathJoin(name, u"C:\\data", name, PATH_MAX_CHARS);
    EXPECT_EQ(S(name), S(u"C:\\data\\x.bin"));

    char16_t small[6];
    PathJoin(small, u"\\abc", u"defgh", 6);
    // The directory and its separator fill the five usable characters exactly, so none of the name
    // fits.
    EXPECT_EQ(S(small), S(u"\\abc\\"));
}

TEST(PathDirAndExtension, Table) {
    // Setting replaces only the last extension, "f.tar.gz" becoming "f.tar.bak", while the default
    // applies only where there is none. The dot in "d.x/f" belongs to the directory, so that file
    // gets the default.
    struct Case {
        const char16_t* path;
        const char16_t* dir;
        const char16_t* stripped;
        const char16_t* setBak;      // PathSetExtension with "bak"
        const char16_t* defaultBak;  // PathSetDefaultExtension with ".bak"
    } cases[] = {
        {u"C:\\a\\b.txt", u"C:\\a\\", u"C:\\a\\b", u"C:\\a\\b.bak", u"C:\\a\\b.txt"},
        {u"\\home\\u\\file", u"\\home\\u\\", u"\\home\\u\\file", u"\\home\\u\\file.bak",
         u"\\home\\u\\file.bak"},
        {u"f.tar.gz", u"", u"f.tar", u"f.tar.bak", u"f.tar.gz"},
        {u"d.x/f", u"d.x\\", u"d.x\\f", u"d.x\\f.bak", u"d.x\\f.bak"},
        {u"\\\\srv\\share\\f.c", u"\\\\srv\\share\\", u"\\\\srv\\share\\f", u"\\\\srv\\share\\f.bak",
         u"\\\\srv\\share\\f.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        char16_t out[PATH_MAX_CHARS];
        PathGetDir(out, c.path, PATH_MAX_CHARS);
        EXPECT_EQ(S(out), S(c.dir));
        PathStripExtension(out, c.path, PATH_MAX_CHARS);
        EXPECT_EQ(S(out), S(c.stripped));
        PathSetExtension(out, c.path, u"bak", PATH_MAX_CHARS);
        EXPECT_EQ(S(out), S(c.setBak));
        PathSetDefaultExtension(out, c.path, u".bak", PATH_MAX_CHARS);
        EXPECT_EQ(S(out), S(c.defaultBak));
    }
    // The buffer may be the path itself.
    char16_t buf[PATH_MAX_CHARS] = u"C:\\a\\b.txt";
    PathSetExtension(buf, buf, u"ini", PATH_MAX_CHARS);
    EXPECT_EQ(S(buf), S(u"C:\\a\\b.ini"));
}

TEST(PathNames, RelativeFileNameAndExtension) {
    // A drive alone makes a path non-relative, as "C:x.txt" shows. In "\\srv\share" the share
    // belongs to the root, so there is no file name.
    struct Case {
        const char16_t* path;
        bool relative;
        const char16_t* fileName;
        const char16_t* ext;
    } cases[] = {
        {u"", true, u"", u""},
        {u"a\\b.c", true, u"b.c", u".c"},
        {u"\\home\\x", false, u"x", u""},
        {u"/home/x.y.z", false, u"x.y.z", u".z"},
        {u"C:x.txt", false, u"x.txt", u".txt"},
        {u"\\\\srv\\share", false, u"", u""},
        {u"\\\\srv\\share\\f.e", false, u"f.e", u".e"},
        {u"dir.e\\", true, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(PathIsRelative(c.path), c.relative);
        // Starts as null so that the call has to set it; it must then point at the terminator of
        // the path.
        const char16_t* end = nullptr;
        EXPECT_EQ(S(PathGetFileName(c.path, &end)), S(c.fileName));
        EXPECT_EQ(*end, 0);
        EXPECT_EQ(S(PathGetExtension(c.path)), S(c.ext));
    }
}

TEST(PathCommonPrefix, Table) {
    // The result is a length in characters. It leaves out the separator after the last shared
    // component, "C:\a" giving 4, but counts the one that belongs to a root, "C:\" giving 3. Case
    // and the kind of separator are ignored.
    struct Case {
        const char16_t *a, *b;
        u32 want;
    } cases[] = {
        {u"C:\\a\\b\\", u"C:\\a\\c\\y.txt", 4},
        {u"C:\\a\\b\\", u"c:/A/B/c.txt", 6},
        {u"C:\\x", u"C:\\y", 3},     // the drive root
        {u"C:\\ab", u"C:\\abc", 3},  // components compare whole
        {u"C:\\a", u"D:\\a", 0},
        {u"\\home\\a", u"\\tmp\\b", 1},  // the shared root of two absolute paths
        {u"\\home\\a\\f", u"\\home\\a\\g", 7},
        {u"\\\\s1\\x", u"\\\\s2\\x", 0},
        {u"a\\b", u"a\\b", 3},
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathCommonPrefix(c.a, c.b), c.want) << Narrow(c.a) << " / " << Narrow(c.b);
        // Swapping the arguments must not change the length.
        EXPECT_EQ(PathCommonPrefix(c.b, c.a), c.want) << Narrow(c.b) << " / " << Narrow(c.a);
    }
}

TEST(PathMakeRelative, Table) {
    // Without PATH_REL_DIRECTORY the text after the last separator of the start path counts as a
    // file and is dropped. "C:\a\b\c\" has nothing there, so a, b and c each cost one "..\" on the
    // way to "C:\x\y.txt". Different drives or a relative start path give false.
    struct Case {
        u32 fromFlags;
        const char16_t *from, *to, *want;
        bool ok;
    } cases[] = {
        {PATH_REL_DIRECTORY, u"C:\\a\\b\\", u"C:\\a\\c\\y.txt", u"..\\c\\y.txt", true},
        {PATH_REL_DIRECTORY, u"C:\\a\\b\\", u"C:\\a\\b\\c.txt", u".\\c.txt", true},
        {0, u"C:\\a\\b\\model.mdl", u"C:\\a\\b\\c.txt", u".\\c.txt", true},
        {0, u"C:\\a\\b\\c\\", u"C:\\x\\y.txt", u"..\\..\\..\\x\\y.txt", true},
        {PATH_REL_DIRECTORY, u"C:\\a\\b", u"C:\\a\\b", u".", true},
        {PATH_REL_DIRECTORY, u"C:\\a\\b\\", u"D:\\a\\b\\c.txt", u"", false},
        {PATH_REL_DIRECTORY, u"\\home\\u\\art\\", u"\\home\\u\\art\\tex\\t.dds", u".\\tex\\t.dds", true},
        {PATH_REL_DIRECTORY, u"\\home\\u\\", u"\\tmp\\f", u"..\\..\\tmp\\f", true},
        {0, u"f.txt", u"C:\\f.txt", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.from) + " -> " + Narrow(c.to));
        // The old text shows that a failed call empties the buffer rather than leaving it as it
        // was.
        char16_t out[PATH_MAX_CHARS] = u"junk";
        EXPECT_EQ(PathMakeRelative(out, c.fromFlags, c.from, 0, c.to, PATH_MAX_CHARS), c.ok);
        EXPECT_EQ(S(out), S(c.want));
    }
    char16_t small[5];
    // Cutting is not a failure: four characters and the terminator fit, and the call still returns
    // true.
    EXPECT_TRUE(PathMakeRelative(small, PATH_REL_DIRECTORY, u"C:\\a\\b\\", 0, u"C:\\a\\c\\y.txt", 5));
    EXPECT_EQ(S(small), S(u"..\\c"));
}

TEST(PathDeath, MisuseIsAFailedCheck) {
    // This style starts the test binary afresh for each child instead of continuing from a fork of
    // the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char16_t buf[PATH_MAX_CHARS];
    EXPECT_EXIT(PathJoin(nullptr, u"a", u"b", 10), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PathJoin(buf, u"a", u"b", 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PathGetDir(buf, nullptr, PATH_MAX_CHARS), testing::ExitedWithCode(1), "");
    // Only the path may share the output buffer; an extension that does so is refused.
    EXPECT_EXIT(PathSetExtension(buf, u"a.b", buf, PATH_MAX_CHARS), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PathMakeFromParts(buf, PATH_MAX_CHARS, u"C:\\", nullptr, u"x", nullptr),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PathSplit(buf, buf, nullptr, nullptr, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
