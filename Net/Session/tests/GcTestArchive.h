// The session tests' default archive: a fresh one in a temporary folder, with this machine's names
// fixed, so that what the session stores stays with the test.
#pragma once
#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Os/OsIdentity.h"
#include "Os/OsSock.h"
#include "Os/tests/OsTestDir.h"

class GcTestArchive {
public:
    explicit GcTestArchive(const char* tag) : m_dir(tag) {}

    // Registers the sockets, opens the archive as the default one and fixes the names.
    void Open() {
        W9xSocketRegister();
        u32 err = 0;
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE, &err,
                                    nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
        OsIdentitySetNamesForTest("tester", "box");
    }
    void Close() {
        FileSetDefaultArchive(nullptr);
        HandleClose(m_archive);
        m_archive = nullptr;
    }

private:
    OsTestFolder m_dir;
    HArchive m_archive = nullptr;
};
