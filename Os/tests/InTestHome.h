// What the installer tests share: the installer's texts and product, and a private home folder whose
// registry lives below it.
#pragma once
#include <stdlib.h>

#include <string>

#include "Os/InInstall.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Reg/OsPlatReg.h"
#include "Os/tests/OsTestDir.h"

inline const char* const IN_TEST_TEXTS[IN_TEXT_COUNT] = {
    "Vantreth", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "C:\\Program Files", "Vantreth Web Site",
    "Vantreth Support Web Site", "https://www.example.invalid/", "https://support.example.invalid/",
    "%u MB needed, %u MB free", "Uninstall Successful",
};
inline const u8 IN_TEST_GUID[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline const char16_t IN_TEST_PRODUCT_KEY[] = u"Software\\Halberin\\Vantreth";

// The installer is set up once per program.
inline void InTestInit() {
    if (!InInstallIsInit()) InInstallInit(IN_TEST_TEXTS, IN_TEST_GUID);
}

// A temporary folder that is the home folder (and holds the registry) while it lives.
struct InTestHome : OsTestFolder {
    explicit InTestHome(const char* tag) : OsTestFolder(tag) {
        if (const char* old = getenv("QZ_HOME")) {
            hadHome = true;
            oldHome = old;
        }
        setenv("QZ_HOME", path.c_str(), 1);
        PlatConfigReload();
        OsPlatRegSetFolder((path + "/registry/").c_str());
    }
    ~InTestHome() {
        OsPlatRegSetFolder(nullptr);
        // The run's own home comes back: unset, later tests would resolve the real one.
        if (hadHome)
            setenv("QZ_HOME", oldHome.c_str(), 1);
        else
            unsetenv("QZ_HOME");
        PlatConfigReload();
    }
    bool hadHome = false;
    std::string oldHome;
};
