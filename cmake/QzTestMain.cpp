// The test programs' entry. A program stands its QZ_HOME for its own folder, so that what a test
// leaves "beside the program" (a crash report made before any data folder was set, in a death
// test) lands in the test's home and never in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Weak: a program that links no crash report has nothing to point.
__attribute__((weak)) void ExeSetProgramDirForTest(const char16_t* dir);
__attribute__((weak)) void EdErrorSetProgramDirForTest(const char16_t* dir);

namespace {

// The home in program form ("\" between names), decoded from UTF-8; empty when it is not valid.
std::u16string ProgramForm(const char* path) {
    std::u16string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p;) {
        char32_t c = *p;
        int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (more < 0) return {};
        if (more) c &= 0x3F >> more;
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return {};
            c = (c << 6) | (*p & 0x3F);
        }
        if (c == u'/') c = u'\\';
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* home = std::getenv("QZ_HOME");
    const std::u16string dir = home ? ProgramForm(home) : std::u16string();
    if (!dir.empty()) {
        if (ExeSetProgramDirForTest) ExeSetProgramDirForTest(dir.c_str());
        if (EdErrorSetProgramDirForTest) EdErrorSetProgramDirForTest(dir.c_str());
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
