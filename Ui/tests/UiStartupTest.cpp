// The interface's start-up loads the model effects table from the archive, or says why not and
// goes on with an empty table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/tests/support/AmetTestWriter.h"
#include "Os/tests/OsTestDir.h"
#include "Ui/UiApi.h"

namespace {

constexpr char16_t FAILED[] = u"2 ModelEffectsInitialize() failed on file '0x0325af'";

bool Has(const std::u16string& log, const char16_t* line) {
    return log.find(line) != std::u16string::npos;
}

TEST(UiStartupTest, LoadsTheModelEffectsTableOrSaysWhyNot) {
    OsTestFolder dir("uistartfx");
    u32 err = 0;
    HArchive arc =
        FileOpenArchive(OsTestProgPath(dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(arc) << err;
    FileSetDefaultArchive(arc);
    {
        LogCapture log;
        EXPECT_TRUE(UiStartup(0, nullptr));
        EXPECT_TRUE(Has(log.Take(), FAILED)) << "the archive lacks the table";

        AmetTestFile table;
        table.effects = {{7, 0, {{0, AMET_SOURCE_NONE, 0}}}};
        const std::vector<u8> bytes = AmetTestWrite(table);
        HFile w = FileOpenArchiveId(arc, MODEL_EFFECTS_ARCHIVE_FILE_ID, 0, FILE_WRITE, nullptr);
        ASSERT_TRUE(w);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
        EXPECT_TRUE(UiStartup(0, nullptr));
        EXPECT_FALSE(Has(log.Take(), u"ModelEffectsInitialize"));

        // Empties the table again for the tests after this one.
        EXPECT_EQ(ModelEffectsInitialize(MODEL_EFFECTS_ARCHIVE, u""), 0u);
    }
    UiShutdown();
    FileSetDefaultArchive(nullptr);
    HandleClose(arc);
}

}  // namespace
