// Profiles: parsing rules, typed reads, deferred loading, saving and enumerations.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Writes the low byte of each unit first, so U+4E2D becomes 2D 4E. Passing false for the mark
// leaves out FF FE, which gives a file the loader must refuse.
std::vector<u8> Utf16Le(const std::u16string& text, bool mark = true) {
    std::vector<u8> out;
    if (mark) out = {0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(u8(c));
        out.push_back(u8(c >> 8));
    }
    return out;
}

void WriteDisk(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<u8> ReadDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// Polls once per millisecond, up to 5000 times, until no file is open, so a test can read what was
// saved or check that nothing was left open. The assert returns from this helper alone; the
// calling test goes on after a failure.
void WaitForWrites() {
    for (int i = 0; i < 5000 && ExeFileGetOpenCount() != 0; ++i) usleep(1000);
    ASSERT_EQ(0u, ExeFileGetOpenCount());
}

// Puts the mark in front, because ProfileParseText rejects text without it. The length counts
// 16-bit units and includes the mark.
void Parse(HProfile p, const std::u16string& body) {
    const std::u16string text = u"\uFEFF" + body;
    ProfileParseText(p, text.data(), u32(text.size()));
}

// The profile as ProfileSave writes it, without the mark and with "\n" for each line end.
std::u16string Saved(HProfile p) {
    OsTestFolder dir("profsave");
    const std::string path = dir.path + "/s.ini";
    EXPECT_EQ(1, ProfileSave(p, OsTestProgPath(path).c_str()));
    // The bytes are read back only after the open count drops to zero; a return of 1 from
    // ProfileSave is not taken as proof that the file is complete.
    WaitForWrites();
    const std::vector<u8> bytes = ReadDisk(path);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0xFE, bytes[1]);
    std::u16string out;
    // Starts behind the two mark bytes and takes two bytes per step, low byte first.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
        // Drops a carriage return only when the next unit is a line feed, so a lone one stays
        // visible in the comparison.
        if (c == u'\r' && i + 3 < bytes.size() && bytes[i + 2] == '\n' && bytes[i + 3] == 0) continue;
        out.push_back(c);
    }
    return out;
}

// Turns a null result into visible text, since building a string from a null pointer is undefined.
std::u16string Str(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string(u"<null>");
}

// Each text is parsed into a new profile and compared with its saved form, which shows the stored
// slots without reading them one by one. Saving writes a section header, its keys and then an
// empty line; keys ahead of the first header belong to the section with the empty name, written as
// [].
TEST(Profile, ExampleLines) {
    struct Case {
        std::u16string text;
        std::u16string saved;
    };
    // A comma ends a value and a final comma opens no further slot, so "a," holds one value while
    // "a, ," holds two, the second empty. Saving therefore adds a comma after an empty last value.
    // A semicolon starts a comment at the start of a line or after a blank, but "a;b" is a plain
    // value. Section and key names match without regard to case and keep their first spelling and
    // place. A repeated key replaces slot by slot: "x" over "a,b,c" gives "x,b,c", while ",,z"
    // also empties the first two.
    const Case cases[] = {
        {u"key = value\r\n", u"[]\nkey=value\n\n"},
        {u"  key word  =  two words  \r\n", u"[]\nkey word=two words\n\n"},
        {u"key=a,b,c", u"[]\nkey=a,b,c\n\n"},
        {u"key=a,,b", u"[]\nkey=a,,b\n\n"},
        {u"key=a,", u"[]\nkey=a\n\n"},
        {u"key=a, ,", u"[]\nkey=a,,\n\n"},  // the blank slot is an empty value
        {u"key=\r\nbare\r\n", u"[]\nkey=\nbare=\n\n"},
        {u"key=\"x, y\"\r\n", u"[]\nkey=\"x, y\"\n\n"},
        {u"key=\" x \"  \r\n", u"[]\nkey=\" x \"\n\n"},
        {u"key=a;b\r\n", u"[]\nkey=a;b\n\n"},
        {u"key=a ;b\r\n", u"[]\nkey=a\n\n"},
        {u"; comment=1\r\nk=1\r\n", u"[]\nk=1\n\n"},
        {u";first=1\r\n", u""},  // a comment right after the mark
        {u"k=1\r\n[Sec]\r\nx=2\r\n", u"[]\nk=1\n\n[Sec]\nx=2\n\n"},
        {u"[]\r\nk=1\r\n", u"[]\nk=1\n\n"},
        {u"[Sec]x=1\r\n", u"[Sec]\nx=1\n\n"},
        {u"[Sec;x\r\nk=1", u"[Sec;x]\nk=1\n\n"},
        {u"[Empty]\r\n", u"[Empty]\n\n"},
        {u"[main]\r\na=1\r\n[Main]\r\nb=2\r\nA=3\r\n", u"[main]\na=3\nb=2\n\n"},
        {u"k=a,b,c\r\nk=x\r\n", u"[]\nk=x,b,c\n\n"},
        {u"k=a,b,c\r\nk=,,z\r\n", u"[]\nk=,,z\n\n"},  // empty values are given too
        {u"k=\"one\r\ntwo\r\nj=3\r\n", u"[]\nk=\"one\ntwo\nj=3\n\"\n\n"},  // quote left open
        {u"=v\r\n", u"[]\n=v=\n\n"},  // '=' starts a key name
        {u"k\t=\tv\t;c\r\n", u"[]\nk=v\n\n"},
    };
    for (const Case& c : cases) {
        // A new profile for each case, since parsing merges into what is already there.
        HProfile p = ProfileCreate();
        Parse(p, c.text);
        EXPECT_EQ(c.saved, Saved(p)) << std::string(c.text.begin(), c.text.end());
        HandleClose(p);
    }
}

// The default comes back for a missing section, a missing slot and an empty value alike, so a
// caller cannot tell these apart by ProfileGetString. The last argument picks the slot, counted
// from 0; without it slot 0 is read.
TEST(Profile, ValuesReadBack) {
    HProfile p = ProfileCreate();
    Parse(p, u"key = value\r\nq=\"x, y\"\r\nlist=a,,b\r\nsemi=a;b\r\nempty=\r\n[S]\r\nline=\"1\n2\r\n3\"\r\n");
    EXPECT_EQ(u"value", Str(ProfileGetString(p, u"", u"KEY", u"d")));
    EXPECT_EQ(u"x, y", Str(ProfileGetString(p, u"", u"q", u"d")));
    EXPECT_EQ(u"a", Str(ProfileGetString(p, u"", u"list", u"d", 0)));
    EXPECT_EQ(u"d", Str(ProfileGetString(p, u"", u"list", u"d", 1)));  // empty value
    EXPECT_EQ(u"b", Str(ProfileGetString(p, u"", u"list", u"d", 2)));
    EXPECT_EQ(u"d", Str(ProfileGetString(p, u"", u"list", u"d", 3)));  // no slot
    EXPECT_EQ(u"a;b", Str(ProfileGetString(p, u"", u"semi", u"d")));
    EXPECT_EQ(u"d", Str(ProfileGetString(p, u"", u"empty", u"d")));
    EXPECT_EQ(u"d", Str(ProfileGetString(p, u"None", u"key", u"d")));
    // A carriage return inside quotes is dropped, a line feed kept.
    EXPECT_EQ(u"1\n2\n3", Str(ProfileGetString(p, u"s", u"line", u"d")));
    // Only ASCII letters fold.
    ProfileSetString(p, u"\u00C9t\u00E9", u"k", u"1");
    // This name differs from the stored one only in t against T and is found. The next one differs
    // in U+00C9 against U+00E9, which do not fold, so it gives the default.
    EXPECT_EQ(u"1", Str(ProfileGetString(p, u"\u00C9T\u00E9", u"K", u"d")));
    EXPECT_EQ(u"d", Str(ProfileGetString(p, u"\u00E9t\u00E9", u"k", u"d")));
    HandleClose(p);
}

// Numbers are converted from the stored text at the time of the read. Text with no number at its
// start gives the default and a message; a number followed by other characters gives the number
// and a different message; blanks around it are accepted. A missing or empty value gives the
// default silently.
TEST(Profile, TypedReads) {
    const std::u16string notValid = u"The profile string [S]:k:'%v' is not a valid ";
    const std::u16string trailing = u"1 The profile string [S]:k:'%v' contains trailing non-whitespace characters.\n";
    enum Kind { INT, UNSIGNED, FLOAT };
    struct Case {
        Kind kind;
        std::u16string value;  // the value line after "k="; empty: no key at all
        // A double holds each 32-bit signed and unsigned value exactly, so one field serves the
        // three kinds and can be compared with plain equality.
        double expected;
        char message;  // 0 none, 'v' not valid, 't' trailing
    };
    // Integers take the C prefixes, so "010" is 8 and "0x10" is 16. Signed values beyond the range
    // stop at its ends without a message, and "-1" read as unsigned gives 4294967295. "0x" yields
    // 0 and leaves the x as trailing text. Floats have no hexadecimal form, so "0x10" also stops
    // after the 0, and the words inf and nan are refused.
    const Case cases[] = {
        {INT, u"0x10", 16, 0},
        {INT, u"010", 8, 0},
        {INT, u"12abc", 12, 't'},
        {INT, u"abc", -7, 'v'},
        {INT, u"", -7, 0},
        {INT, u"\"\"", -7, 0},  // quotes alone store nothing: no slot
        {INT, u"\"  \"", -7, 'v'},
        {INT, u"\" -42 \t\"", -42, 0},
        {INT, u"99999999999", 2147483647, 0},
        {INT, u"-99999999999", -2147483648.0, 0},
        {INT, u"0x", 0, 't'},
        {UNSIGNED, u"4294967295", 4294967295.0, 0},
        {UNSIGNED, u"0x1FFFFFFFF", 4294967295.0, 0},
        {UNSIGNED, u"-1", 4294967295.0, 0},
        {UNSIGNED, u"x", 7, 'v'},
        {FLOAT, u"1.5", 1.5, 0},
        {FLOAT, u"-.25e1", -2.5, 0},
        {FLOAT, u"2e", 2, 't'},
        {FLOAT, u"0x10", 0, 't'},
        {FLOAT, u"inf", 7, 'v'},
        {FLOAT, u"nan", 7, 'v'},
    };
    for (const Case& c : cases) {
        HProfile p = ProfileCreate();
        // An empty value parses nothing at all, so the read meets a missing key rather than an
        // empty one.
        if (!c.value.empty()) Parse(p, u"[S]\r\nk=" + c.value + u"\r\n");
        // Created after the parse, so that the comparison below covers the messages of the typed
        // read.
        LogCapture log;
        std::u16string word;
        double got = 0;
        switch (c.kind) {
        case INT:
            got = ProfileGetInt(p, u"S", u"k", -7);
            word = u"integer";
            break;
        case UNSIGNED:
            got = ProfileGetUnsigned(p, u"S", u"k", 7);
            word = u"unsigned integer";
            break;
        case FLOAT:
            got = ProfileGetFloat(p, u"S", u"k", 7.0f);
            word = u"float";
            break;
        }
        const std::string name(c.value.begin(), c.value.end());
        EXPECT_EQ(c.expected, got) << name;
        std::u16string stored = c.value;
        // Messages quote the stored value, which no longer has its quotes: a quoted pair of blanks
        // appears as two blanks.
        std::erase(stored, u'"');
        std::u16string expected;
        if (c.message == 'v') {
            expected = u"2 " + notValid + word + u".\n";
        } else if (c.message == 't') {
            expected = trailing;
        }
        // Cases without a message leave the expected text empty, and then the log must be empty
        // too.
        if (const size_t at = expected.find(u"%v"); at != std::u16string::npos) expected.replace(at, 2, stored);
        EXPECT_EQ(expected, log.All()) << name;
        HandleClose(p);
    }
}

// Setting slot 2 of a new key makes slots 0 and 1 as well, both empty. The later call names the
// same key in other case and fills slot 0, so the saved line is "k=a,,c" with the first spelling,
// and slot 1 still reads as the default.
TEST(Profile, SetValues) {
    HProfile p = ProfileCreate();
    ProfileSetString(p, u"S", u"k", u"c", 2);
    ProfileSetUnsigned(p, u"S", u"n", 4294967295u);
    ProfileSetString(p, u"s", u"K", u"a");
    EXPECT_EQ(u"[S]\nk=a,,c\nn=4294967295\n\n", Saved(p));
    EXPECT_EQ(4294967295u, ProfileGetUnsigned(p, u"S", u"n", 0));
    EXPECT_EQ(u"d", Str(ProfileGetString(p, u"S", u"k", u"d", 1)));  // a slot never set
    HandleClose(p);
}

// googletest builds a new fixture for each test, so each gets its own folder. Write returns the
// path in the form ProfileLoad and ProfileSave take; ReadDisk needs the plain path built from
// m_dir.path.
class ProfileFiles : public testing::Test {
protected:
    OsTestFolder m_dir{"profile"};
    std::u16string Write(const char* name, const std::vector<u8>& bytes) {
        const std::string path = m_dir.path + "/" + name;
        WriteDisk(path, bytes);
        return OsTestProgPath(path);
    }
};

// ProfileLoad only queues a file; reading, setting or saving parses the pending ones in load
// order. The first two files give k=a,b,c and then K=x, which replaces slot 0 alone.
TEST_F(ProfileFiles, DeferredLoadsMergeSlotBySlot) {
    const std::u16string a = Write("a.ini", Utf16Le(u"[S]\r\nk=a,b,c\r\nonly=a\r\n"));
    const std::u16string b = Write("b.ini", Utf16Le(u"[s]\r\nK=x\r\n"));
    const std::u16string c = Write("c.ini", Utf16Le(u"[S]\r\nonly=file\r\nnew=1\r\n"));
    HProfile p = ProfileCreate();
    EXPECT_EQ(1, ProfileLoad(p, a.c_str()));
    EXPECT_EQ(1, ProfileLoad(p, b.c_str()));
    // A value set now comes after the pending files: setting parses them first.
    ProfileSetString(p, u"S", u"only", u"set");
    EXPECT_EQ(u"[S]\nk=x,b,c\nonly=set\n\n", Saved(p));
    EXPECT_EQ(1, ProfileLoad(p, c.c_str()));
    // The file loaded last wins over the value set before it: "only" turns from "set" into "file",
    // and the slots of k that it does not mention stay.
    EXPECT_EQ(u"[S]\nk=x,b,c\nonly=file\nnew=1\n\n", Saved(p));
    HandleClose(p);

    // Closing a profile with files still pending closes them.
    p = ProfileCreate();
    EXPECT_EQ(1, ProfileLoad(p, a.c_str()));
    HandleClose(p);
    // Fails if closing the profile left the pending file open.
    WaitForWrites();
}

TEST_F(ProfileFiles, ByteOrderMarks) {
    // Big-endian text is built by hand, high byte first, as Utf16Le writes only the other order.
    std::vector<u8> bigEndian = {0xFE, 0xFF};
    for (char16_t ch : std::u16string(u"big=\u00E9\u4E2D")) {
        bigEndian.push_back(u8(ch >> 8));
        bigEndian.push_back(u8(ch));
    }
    std::vector<u8> odd = Utf16Le(u"odd=1");
    // One byte too many: the 13 bytes hold the mark, five whole units and a half one. The half is
    // dropped without a message and the key is still read.
    odd.push_back('x');
    const std::u16string files[] = {
        Write("1.ini", Utf16Le(u"le=1\r\n")),
        Write("2.ini", {'n', 'o', '=', '1', '\r', '\n', 0}),  // 8-bit text
        Write("3.ini", bigEndian),
        Write("4.ini", {}),
        Write("5.ini", odd),
        Write("6.ini", {'x'}),
        Write("7.ini", Utf16Le(u"no=2", false)),
    };
    HProfile p = ProfileCreate();
    // Loading succeeds for the malformed files too, because their content is not looked at until
    // they are parsed.
    for (const std::u16string& f : files) EXPECT_EQ(1, ProfileLoad(p, f.c_str()));
    // Must exist before Saved, since saving is what parses the files and logs the messages.
    LogCapture log;
    EXPECT_EQ(u"[]\nle=1\nbig=\u00E9\u4E2D\nodd=1\n\n", Saved(p));
    const std::u16string bad = u"2 Profile: Invalid unicode file\n";
    // One message each for the 8-bit text, the single byte and the unmarked UTF-16. The empty file
    // is accepted silently, and a bad file does not stop the ones after it.
    EXPECT_EQ(bad + bad + bad, log.All());
    HandleClose(p);
}

TEST_F(ProfileFiles, MissingFiles) {
    HProfile p = ProfileCreate();
    // Unlike bad content, a file that cannot be opened is reported at once by the return value.
    EXPECT_EQ(0, ProfileLoad(p, OsTestProgPath(m_dir.path + "/none.ini").c_str()));
    EXPECT_EQ(0, ProfileSave(p, OsTestProgPath(m_dir.path + "/no/such/dir.ini").c_str()));
    const char16_t idName[] = {256, 256, 0};  // no default archive
    EXPECT_EQ(0, ProfileLoad(p, idName));
    EXPECT_EQ(0, ProfileSave(p, idName));
    // Failed loads leave the profile usable and empty, so the enumeration ends on its first call.
    HProfSectionEnum e = ProfileEnumSections(p);
    EXPECT_EQ(nullptr, ProfileSectionEnumNext(e));
    HandleClose(e);
    HandleClose(p);
}

// Saves values that contain the format's own special characters, loads them into a second profile
// and compares both the values and a second save. Quoting has to protect commas, outer blanks,
// semicolons and line feeds.
TEST_F(ProfileFiles, SaveAndReloadKeepEveryValue) {
    const std::u16string longValue(10000, u'v');  // longer than one formatting buffer
    struct Value {
        std::u16string written;
        std::u16string readBack;
    };
    const Value values[] = {
        {u"plain", u"plain"},
        {u"a, b", u"a, b"},
        {u" lead", u" lead"},
        {u"trail\t", u"trail\t"},
        {u"x ;y", u"x ;y"},
        {u"x;y", u"x;y"},
        {u"line\nfeed", u"line\nfeed"},
        {u"=[;]", u"=[;]"},
        {longValue, longValue},
        // Cannot be written: a double quote is left out, a carriage return is lost on reading.
        {u"say \"hi", u"say hi"},
        {u"cr\r\nlf", u"cr\nlf"},
    };
    HProfile p = ProfileCreate();
    ProfileSetString(p, u"", u"top", u"1");
    for (size_t i = 0; i < std::size(values); ++i) {
        const std::u16string key = u"k" + std::u16string(1, char16_t(u'a' + i));
        ProfileSetString(p, u"Sec", key.c_str(), values[i].written.c_str());
    }
    // Three slots, empty, "b" and empty, are saved as "slots=,b,,": the last comma is there
    // because a final comma opens no slot, and without it the third slot would be lost on reading.
    ProfileSetString(p, u"Sec", u"slots", u"", 0);
    ProfileSetString(p, u"Sec", u"slots", u"b", 1);
    ProfileSetString(p, u"Sec", u"slots", u"", 2);
    // One empty slot is written as "lastEmpty=,", whereas the key without any slot is written as
    // "noValue=". The reload must keep that difference.
    ProfileSetString(p, u"Sec", u"lastEmpty", u"");
    Parse(p, u"[Sec]\r\nnoValue\r\n[Empty]\r\n");
    const std::u16string path = OsTestProgPath(m_dir.path + "/round.ini");
    ASSERT_EQ(1, ProfileSave(p, path.c_str()));
    // Besides taking the reference text, this waits until no file is open, so round.ini is
    // complete before it is loaded below.
    const std::u16string first = Saved(p);
    HandleClose(p);

    p = ProfileCreate();
    ASSERT_EQ(1, ProfileLoad(p, path.c_str()));
    for (size_t i = 0; i < std::size(values); ++i) {
        const std::u16string key = u"k" + std::u16string(1, char16_t(u'a' + i));
        // The default is a text that none of the values has, so a lost value is easy to recognise.
        EXPECT_EQ(values[i].readBack, Str(ProfileGetString(p, u"Sec", key.c_str(), u"<d>"))) << i;
    }
    EXPECT_EQ(u"1", Str(ProfileGetString(p, u"", u"top", u"<d>")));
    EXPECT_EQ(u"b", Str(ProfileGetString(p, u"Sec", u"slots", u"<d>", 1)));
    // The next save is the same text: empty slots and keys without values survived.
    EXPECT_EQ(first, Saved(p));
    EXPECT_NE(std::u16string::npos, first.find(u"slots=,b,,\n"));
    EXPECT_NE(std::u16string::npos, first.find(u"lastEmpty=,\nnoValue=\n"));
    HandleClose(p);
}

TEST_F(ProfileFiles, SavesAShorterFileOverALongerOne) {
    const std::u16string path = Write("short.ini", std::vector<u8>(5000, 'z'));
    HProfile p = ProfileCreate();
    ProfileSetString(p, u"S", u"k", u"v");
    ASSERT_EQ(1, ProfileSave(p, path.c_str()));
    HandleClose(p);
    WaitForWrites();
    // The whole file is compared, so any of the 5000 old bytes left behind the new end would fail
    // here.
    EXPECT_EQ(Utf16Le(u"[S]\r\nk=v\r\n\r\n"), ReadDisk(m_dir.path + "/short.ini"));
}

// A name made by FileIdToName stands for an entry in the default archive instead of a file on
// disk. Loading it fails until a save has created the entry, and a second profile then reads the
// value back through it.
TEST_F(ProfileFiles, ArchiveIdNames) {
    u32 err = 0;
    HArchive arc = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(arc);
    FileSetDefaultArchive(arc);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(3, name);
    HProfile p = ProfileCreate();
    EXPECT_EQ(0, ProfileLoad(p, name));  // not in the archive yet
    ProfileSetString(p, u"Prefs", u"v", u"1");
    EXPECT_EQ(1, ProfileSave(p, name));
    HandleClose(p);
    p = ProfileCreate();
    EXPECT_EQ(1, ProfileLoad(p, name));
    EXPECT_EQ(1, ProfileGetInt(p, u"prefs", u"V", 0));
    HandleClose(p);
    // The default archive is shared by the whole process, so it is unset before its handle is
    // closed. MissingFiles also counts on there being none.
    FileSetDefaultArchive(nullptr);
    HandleClose(arc);
}

// Sections and keys come in the order of first appearance, not sorted. The later [b] adds to B and
// K2 changes k2, so neither is listed twice.
TEST(Profile, Enumerations) {
    HProfile p = ProfileCreate();
    Parse(p, u"z=1\r\n[B]\r\nk2=1\r\nk1=1\r\nK2=2\r\n[A]\r\n[b]\r\nk0=1\r\n");
    std::u16string sections;
    HProfSectionEnum se = ProfileEnumSections(p);
    while (const char16_t* s = ProfileSectionEnumNext(se)) sections += u"[" + std::u16string(s) + u"]";
    // Asking again after the end still gives null.
    EXPECT_EQ(nullptr, ProfileSectionEnumNext(se));
    HandleClose(se);
    EXPECT_EQ(u"[][B][A]", sections);

    // A section that does not exist gives a valid, empty enumeration, which has to be closed like
    // any other.
    HProfKeyEnum missing = ProfileEnumKeys(p, u"Missing");
    EXPECT_EQ(nullptr, ProfileKeyEnumNext(missing));
    HandleClose(missing);

    // An open enumeration keeps the profile after its handle is closed.
    HProfKeyEnum ke = ProfileEnumKeys(p, u"b");
    HandleClose(p);
    std::u16string keys;
    while (const char16_t* k = ProfileKeyEnumNext(ke)) keys += std::u16string(k) + u",";
    EXPECT_EQ(u"k2,k1,k0,", keys);
    HandleClose(ke);
}

TEST(Profile, BadInput) {
    HProfile p = ProfileCreate();
    // Many commas: one slot each, up to the index limit; the values past it are dropped.
    LogCapture log;
    // With limit - 1 commas in front, x lands in the last permitted slot. The y and z behind it
    // are dropped with a single message, and parsing goes on with the next line.
    Parse(p, u"k=" + std::u16string(PROFILE_INDEX_LIMIT - 1, u',') + u"x,y,z\r\nj=1\r\n");
    EXPECT_EQ(u"x", Str(ProfileGetString(p, u"", u"k", u"d", PROFILE_INDEX_LIMIT - 1)));
    EXPECT_EQ(u"1", Str(ProfileGetString(p, u"", u"j", u"d")));
    // Take empties the capture, so the final check sees only what is logged from here on.
    EXPECT_EQ(u"2 Profile: value index out of range for []:k\n", log.Take());
    // An enormous line and a quote that never closes.
    const std::u16string big(1 << 20, u'q');
    // The header has no closing bracket, so the name runs to the end of its line; the open quote
    // runs to the end of the text. Both must survive at 1048576 characters.
    Parse(p, u"[" + big + u"\r\nlong=" + big + u"\r\nopen=\"" + big);
    EXPECT_EQ(big.size(), Str(ProfileGetString(p, big.c_str(), u"long", u"d")).size());
    EXPECT_EQ(big.size(), Str(ProfileGetString(p, big.c_str(), u"open", u"d")).size());
    // Stray characters: no mark, nothing at all, only the mark, a lone NUL.
    ProfileParseText(p, u"k=1", 3);
    ProfileParseText(p, u"", 0);
    ProfileParseText(p, u"\uFEFF", 1);
    const char16_t nul[] = {0xFEFF, u'n', 0, u'=', u'1'};
    // The length is passed explicitly, so the NUL does not end the text. It is treated like a
    // blank between the key and the equals sign, and the key is found as "n".
    ProfileParseText(p, nul, 5);
    EXPECT_EQ(u"1", Str(ProfileGetString(p, u"", u"n", u"d")));
    // Of the calls above, only the text without a mark is reported; empty text and a mark alone
    // are valid.
    EXPECT_EQ(u"2 Profile: Invalid unicode file\n", log.All());
    HandleClose(p);
}

// A null profile, name or value, an index equal to the limit and a handle of the wrong type each
// end the process with code 1 instead of returning an error.
TEST(Profile, MisuseIsAFailedCheck) {
    ExeTestDataDir();
    // In this style googletest starts the test program anew for each death test instead of only
    // forking, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ProfileGetString(nullptr, u"s", u"k", u"d"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            HProfile p = ProfileCreate();
            ProfileSetString(p, u"s", u"k", nullptr);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            HProfile p = ProfileCreate();
            ProfileGetInt(p, nullptr, u"k", 0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            HProfile p = ProfileCreate();
            ProfileSetString(p, u"s", u"k", u"v", PROFILE_INDEX_LIMIT);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            HProfile p = ProfileCreate();
            HProfSectionEnum e = ProfileEnumSections(p);
            ProfileEnumKeys(e, u"s");  // an enumeration is no profile
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
