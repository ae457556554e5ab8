// Every writer's output read back by the client's own readers: forms, string files, font ranges,
// textures, models, composite data, sounds and the message file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrFontInternal.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Frame/tests/FrBoxTestSupport.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlAmet.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/SndMp3.h"
#include "Text/ConstItem.h"
#include "Text/ConstText.h"
#include "Text/TextApi.h"
#include "Tools/ContentKit/KitArt.h"
#include "Tools/ContentKit/KitFonts.h"
#include "Tools/ContentKit/KitForms.h"
#include "Tools/ContentKit/KitModels.h"
#include "Tools/ContentKit/KitSounds.h"
#include "Tools/ContentKit/KitTexts.h"
#include "Tools/ContentKit/tests/ContentKitTestSupport.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiPregame.h"

namespace {

// Level-2 lines logged while it lives.
class CkLogLines {
public:
    // The lines sit in a static list because the listener is a plain function that gets no context
    // argument. Each new scope therefore starts by emptying the list, and two scopes alive
    // together would share it, the second wiping what the first had gathered.
    CkLogLines() {
        s_lines.clear();
        LogAddListener(Record);
    }
    // Without this the listener would stay registered after the scope and go on adding lines to
    // the static list.
    ~CkLogLines() { LogRemoveListener(Record); }
    static std::vector<std::u16string>& Lines() { return s_lines; }
    // Flattens the UTF-16 lines for a failure message. Code units from 0x80 up become a question
    // mark, so a surrogate pair shows as two of them.
    static std::string Joined() {
        std::string out;
        for (const std::u16string& l : s_lines) {
            for (char16_t c : l) out.push_back(c < 0x80 ? char(c) : '?');
            out.push_back('\n');
        }
        return out;
    }

private:
    static void Record(int level, const char16_t* text) {
        // Levels 0 and 1 are dropped. The text is copied into the list, so the lines do not depend
        // on how long the logger keeps its buffer.
        if (level >= 2) s_lines.emplace_back(text);
    }
    static inline std::vector<std::u16string> s_lines;
};

// Returns the name by value. Callers pass c_str() of the temporary, which lives until the end of
// the full expression, so the pointer is good for that one call and must not be kept.
std::u16string CkIdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(id, name);
    return name;
}

TEST(ContentKitForms, EveryFormTheScreensApplyLoadsWithoutALevelTwoLine) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    // The loaded forms outlive a single test, so they are cleared before the load and again at the
    // end. Forms left by another test would otherwise count towards the total compared below.
    FrFormResetForTest();
    {
        CkLogLines log;
        FrameLoadForms(CkIdName(UI_FORM_FILE).c_str());
        EXPECT_TRUE(log.Lines().empty()) << log.Joined();
    }
    EXPECT_EQ(std::size(UI_FORMS), FrFormCountForTest());
    FrFormResetForTest();
}

// The kit writes a form for exactly the forms the screens apply.
TEST(ContentKitForms, TheKitPlacesTheFormsTheScreensApply) {
    // Equal counts together with every screen name being found leave no room for an extra kit
    // form, as long as the names in UI_FORMS differ from each other. The lookup loop alone would
    // miss a form that no screen applies.
    ASSERT_EQ(KitFormTable().size(), std::size(UI_FORMS));
    for (const char16_t* name : UI_FORMS) {
        bool found = false;
        for (const KitForm& f : KitFormTable()) found |= StrCmpI(f.name, name) == 0;
        EXPECT_TRUE(found) << std::string(name, name + StrLen(name));
    }
    const KitFormControl* button = KitFindFormControl(UI_FORM_LOGIN_DIALOG, "BtnLogin");
    ASSERT_NE(button, nullptr);
    EXPECT_GT(button->width, 0u);
    // An unknown control gives null rather than a default entry, so a caller has to check the
    // pointer before using the place or size.
    EXPECT_EQ(KitFindFormControl(UI_FORM_LOGIN_DIALOG, "NoSuchControl"), nullptr);
}

// Every control of every form, read by the frame system's loader from the served set and applied
// to a window of the form's design size, lands where the kit put it with the kit's size.
class CkFormPlaces : public FrBoxTest {
protected:
    void SetUp() override {
        FrFormResetForTest();
        FrBoxTest::SetUp();
        m_served = std::make_unique<CkArchiveScope>(CkOutput() + "/" + KIT_ARCHIVE_NAME);
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, which
        // must therefore cope with a set-up that stopped half way. Resetting an empty m_served
        // does nothing.
        ASSERT_NE(m_served->archive, nullptr);
        CkLogLines log;
        FrameLoadForms(CkIdName(UI_FORM_FILE).c_str());
        ASSERT_TRUE(log.Lines().empty()) << log.Joined();
    }
    void TearDown() override {
        // The frame fixture goes first, while the archive is still served and the forms are still
        // loaded. Both are dropped once it has finished.
        FrBoxTest::TearDown();
        m_served.reset();
        FrFormResetForTest();
    }
    std::unique_ptr<CkArchiveScope> m_served;
};

TEST_F(CkFormPlaces, EveryControlReadsBackAtItsPlaceAndSize) {
    u32 checked = 0;
    for (const KitForm& form : KitFormTable()) {
        const std::string formName(form.name, form.name + StrLen(form.name));
        const u32 window = Fixed(0, 10, 20, float(form.width), float(form.height));
        std::vector<std::pair<u32, const KitFormControl*>> children;
        for (const KitFormControl& c : form.controls) {
            // Control names are narrow strings in the kit's table. Widening them character by
            // character is right for ASCII names.
            const std::u16string name(c.name, c.name + std::strlen(c.name));
            // The children are made with the controls' names before the form is applied, so that
            // the form has frames to place. Each is kept with a pointer to its table entry, which
            // gives the expected numbers after layout.
            children.push_back({FrameCreate(window, 0, 0, FrBoxSizedProc, 0, name.c_str()), &c});
        }
        FrameApplyForm(window, form.name);
        // A frame's layout waits for its parent's: a pass per level.
        for (int pass = 0; pass < 3; ++pass) Run(20);
        for (const auto& [child, c] : children) {
            SCOPED_TRACE(formName + " " + c->name);
            const FrameRect r = Local(child);
            // Form rows count downwards from the top; frames upwards from the bottom.
            EXPECT_FLOAT_EQ(r.left, float(c->x));
            // In a form 300 high, a control at y 40 with height 20 has its top at 260 and its
            // bottom at 240. The cast keeps the subtraction signed, since an unsigned height minus
            // a larger y would wrap to a huge number.
            EXPECT_FLOAT_EQ(r.top, float(i32(form.height) - c->y));
            EXPECT_FLOAT_EQ(r.right - r.left, float(c->width));
            EXPECT_FLOAT_EQ(r.top - r.bottom, float(c->height));
            ++checked;
        }
        // Each form gets a window of its own. Running the frames after the destroy lets the
        // removal settle before the next form's window is made.
        FrameDestroy(window);
        Run(20);
    }
    u32 listed = 0;
    for (const KitForm& form : KitFormTable()) listed += u32(form.controls.size());
    EXPECT_EQ(checked, listed);
}

// Every control fits inside its form's design area, so a click at its place reaches it.
TEST(ContentKitForms, EveryControlLiesInsideItsForm) {
    for (const KitForm& form : KitFormTable())
        for (const KitFormControl& c : form.controls) {
            SCOPED_TRACE(c.name);
            // The sign checks are needed besides the upper bounds, because those cast to unsigned.
            // An x of -1 becomes 4294967295, and adding a width of 10 wraps to 9, which would pass
            // as inside the form.
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            EXPECT_LE(u32(c.x) + c.width, form.width);
            EXPECT_LE(u32(c.y) + c.height, form.height);
            EXPECT_GT(c.width, 0u);
            EXPECT_GT(c.height, 0u);
        }
}

// ---- Strings -------------------------------------------------------------------------------------------

struct CkDecoded {
    static inline std::u16string text;
    static inline bool done = false;
    // Ignores the context value and writes to the static members, so one decode can be waited for
    // at a time. The text is copied, as the pointer is not relied on after the callback returns.
    static void Proc(uptr, const char16_t* t) {
        text = t;
        done = true;
    }
};

class ContentKitStrings : public testing::Test {
protected:
    void SetUp() override {
        m_set = PropSetCreate(0);
        // The tests work in a property set of their own. The set that was current is remembered
        // here so that TearDown can put it back for tests that follow in the same process.
        m_previous = PropGetCurrent();
        PropSetCurrent(m_set);
        m_served = std::make_unique<CkArchiveScope>(CkOutput() + "/" + KIT_ARCHIVE_NAME);
        ASSERT_NE(m_served->archive, nullptr);
        // The source callback does nothing, because the string files are already in the served
        // archive and there is nothing to fetch.
        TextSetFileSource([](u32) {}, 1024);
        for (u32 language : KIT_LANGUAGES)
            TextSetLanguageFiles(language, CONST_TEXT_LANGUAGE_FILES, ConstTextGetLanguageFiles(language));
    }
    void TearDown() override {
        PropSetDestroy(m_set);
        PropSetCurrent(m_previous);
        m_served.reset();
    }
    // Turns the callback interface into a plain call: it selects the language, asks for the text,
    // then pumps until the callback has set the flag. The language is a global setting, so it must
    // be chosen before the request is made.
    std::u16string Decode(u32 language, u32 id) {
        TextSetLanguage(language);
        // Cleared before the request, not after it, so that a callback arriving during the request
        // itself is not lost.
        CkDecoded::done = false;
        TextRequestDecode(TextMake(id), CkDecoded::Proc, 0);
        // The string file arrives from the archive's reader thread.
        for (u32 i = 0; i < 5000 && !CkDecoded::done; ++i) {
            TextPump(10);
            if (!CkDecoded::done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The marker makes a timeout show as itself in the failure message. Returning the static
        // text instead could hand back the previous decode's result and let a check pass wrongly.
        return CkDecoded::done ? CkDecoded::text : u"<not decoded>";
    }
    PropSet* m_set = nullptr;
    PropSet* m_previous = nullptr;
    std::unique_ptr<CkArchiveScope> m_served;
};

TEST_F(ContentKitStrings, TextsDecodeInBothLanguagesWithTheKitsEnglish) {
    CkLogLines log;
    EXPECT_EQ(u"Log In", Decode(0, 173));
    EXPECT_EQ(u"Log In", Decode(2, 173));
    EXPECT_EQ(u"Password", Decode(0, 172));
    EXPECT_EQ(u"#1000", Decode(0, 1000));
    // Id 173 reads the same in both languages, so it cannot tell which file was used. Id 1000
    // carries a suffix in language 2, which proves that the switch reaches that language's own
    // file.
    EXPECT_EQ(u"#1000/2", Decode(2, 1000));
    // The last id of the constant tables.
    const std::u16string last = u"#" + std::u16string(u"100266");
    // Following the pattern of id 1000, the text names its own id, so an id count or a string file
    // that is off by one at the end shows up here.
    EXPECT_EQ(last, Decode(0, CONST_TEXT_ID_COUNT - 1));
    EXPECT_TRUE(log.Lines().empty()) << log.Joined();
}

// ---- Fonts ---------------------------------------------------------------------------------------------

class ContentKitFonts : public GrDeviceFixture {};

TEST_F(ContentKitFonts, EveryRangeFileLoadsAndMeasuresItsGlyphs) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    CkLogLines log;
    const std::vector<KitFontFile> files = KitFontFiles();
    EXPECT_EQ(24u * 5 + 1, files.size());  // the font set's ranges and the score chart's labels
    for (const KitFontFile& f : files) {
        SCOPED_TRACE(f.id);
        HandleRecord* font = GrFontCreate(0, {f.cellWidth, f.cellHeight});
        GrFontAddRange(font, f.first, f.end, CkIdName(f.id).c_str());
        // A code of the range with ink: the first letter for Latin, else the range's first code.
        const char16_t probe[3] = {char16_t(f.first == 33 ? u'A' : f.first), char16_t(f.first == 33 ? u'g' : f.first), 0};
        u32 count = 0;
        float width = 0;
        // The width limit of 1e9 is far beyond what two glyphs need, so it cannot cut the count
        // short.
        GrFontMeasureText(font, probe, -1, 1e9f, float(f.cellHeight), 0, &count, &width);
        EXPECT_EQ(2u, count);
        EXPECT_GT(width, 0.0f);
        // No load is asked for between adding the range and measuring, so this state shows that
        // the range file was in by the time the text was measured.
        EXPECT_EQ(u32(FNT_RANGE_LOADED), GrFontGetForTest(font).ranges[0].state);
        HandleClose(font);
    }
    EXPECT_TRUE(log.Lines().empty()) << log.Joined();
}

// ---- Art -----------------------------------------------------------------------------------------------

TEST(ContentKitArt, EveryPictureLoadsWithItsListedSize) {
    // The sizes the screens' code draws the pictures at.
    const struct {
        u32 id, width, height;
    } listed[] = {
        {UI_ART_RECONNECT_ICONS, 256, 64},  {8957, 32, 32},       {134682, 32, 32},
        {134688, 32, 32},                   {134690, 32, 32},     {134692, 32, 32},
        {134694, 32, 32},                   {106033, 256, 128},   {143762, 128, 32},
        {151338, 64, 32},                   {164437, 128, 128},   {192402, 16, 16},
        {164426, 256, 64},                  {134737, 512, 128},   {164309, 512, 256},
        {199311, 512, 256},                 {192406, 128, 128},   {296984, 128, 128},
        {157942, 64, 64},
    };
    // These sizes are written out here instead of being taken from the kit. The loop further down
    // compares each picture with the kit's own list, so a size changed in that list would pass
    // there and fail here.
    for (const auto& l : listed) {
        SCOPED_TRACE(l.id);
        const std::vector<u8>& file = CkFiles().at(l.id);
        void* image = nullptr;
        u32 format = 0, levels = 0;
        ImgSize size{};
        ASSERT_EQ(1u, GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, &format, &size, &levels));
        EXPECT_EQ(l.width, size.width);
        EXPECT_EQ(l.height, size.height);
        // The loader hands the image over to the caller, so each round frees its own.
        GrImageFree(image);
    }
    // And every other picture the kit writes.
    for (const KitArtSpec& spec : KitArtList()) {
        SCOPED_TRACE(spec.id);
        const std::vector<u8>& file = CkFiles().at(spec.id);
        ImgSize size{};
        u32 format = 0, levels = 0;
        void* image = nullptr;
        ASSERT_EQ(1u, GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, &format, &size, &levels));
        EXPECT_EQ(spec.width, size.width);
        EXPECT_EQ(spec.height, size.height);
        GrImageFree(image);
    }
}

// Each distinct block is encoded once, and the file is byte for byte the whole-image blit's: over
// one picture of every shape the kit draws up to 128 x 128 (cells that end short of the edge,
// levels down to 1 x 1).
TEST(ContentKitArt, EncodingEachDistinctBlockOnceGivesTheBlitsBytes) {
    std::set<std::array<u32, 4>> shapes;
    u32 compared = 0;
    for (const KitArtSpec& spec : KitArtList()) {
        // The plain blit of the largest pictures alone took seconds under the sanitizers.
        if (spec.width * spec.height > 128 * 128) continue;
        // The insert reports false for a shape already seen, so only the first picture of each
        // combination of picture and cell size is encoded twice.
        if (!shapes.insert({spec.width, spec.height, spec.cellWidth, spec.cellHeight}).second) continue;
        SCOPED_TRACE(spec.id);
        const std::vector<u8> cached = KitArtTexture(spec, KIT_DEFAULT_SEED);
        ASSERT_FALSE(cached.empty());
        // The last argument selects the plain whole-image blit. The buffers are compared inside
        // EXPECT_TRUE so that a mismatch does not print thousands of bytes.
        EXPECT_TRUE(cached == KitArtTexture(spec, KIT_DEFAULT_SEED, false, true));
        ++compared;
    }
    // Guards against the two skips above leaving next to nothing to compare, which would let the
    // test pass without testing.
    EXPECT_GE(compared, 10u);
    // Four cells of 7 cover 28 of the 32 columns, and three cells of 5 cover 15 of the 16 rows.
    // That leaves a strip 4 wide and 1 high.
    const KitArtSpec odd{1, 32, 16, 7, 5};  // cells across no block's edge, a blank strip past the last
    EXPECT_TRUE(KitArtTexture(odd, 3) == KitArtTexture(odd, 3, false, true));
}

TEST(ContentKitArt, CellsShowAsFramedBlocksOfTheirOwn) {
    // Decoded back to pixels, the window buttons' second cell starts with its light frame at 21.
    const std::vector<u8>& file = CkFiles().at(UI_ART_WINDOW_BUTTONS);
    void* image = nullptr;
    u32 format = 0, levels = 0;
    ImgSize size{};
    ASSERT_EQ(1u, GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, &format, &size, &levels));
    std::vector<u32> pixels(size_t(size.width) * size.height);
    void* const dest[1] = {pixels.data()};
    const void* const src[1] = {ImgLevels(image)[0]};
    // One level is converted, the first, into a buffer with one 32-bit value per pixel. The source
    // pointer reaches into the image, so the image may be freed only after this call.
    GrImageBlt(dest, nullptr, IMG_FMT_ARGB_8888, src, nullptr, format, size, 1, 0);
    GrImageFree(image);
    // Tests the two low bytes, blue and green in ARGB. 0xFFE0E0E0 counts as light, while
    // 0xFF8080FF does not, because its green is 0x80.
    const auto light = [](u32 p) { return (p & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0; };
    EXPECT_TRUE(light(pixels[10 * size.width + 21]));
    EXPECT_FALSE(light(pixels[10 * size.width + 10]));
}

// ---- Models and composite data --------------------------------------------------------------------------

bool CkHasLink(const CModelAnim& anim, u32 id) {
    for (size_t at = 0; at + MDL_LINK_LOCATION_BYTES <= anim.linkLocations.size(); at += MDL_LINK_LOCATION_BYTES)
        if (LeRead32(anim.linkLocations.data() + at) == id) return true;
    return false;
}

// The served models as the client opens them: each stored file expanded into its own archive entry
// on first use, then parsed from the expanded stream.
TEST(ContentKitModels, StageAndFigureModelsExpandAndParseWithTheirLinksAndSequences) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME, true);
    ASSERT_NE(served.archive, nullptr);
    CkLogLines log;
    // An ASSERT inside a lambda leaves just the lambda, not the test. The callers therefore test
    // anim themselves before using it and go on with the next model if it is null.
    const auto open = [](u32 id, CModelData** data, CModelAnim** anim) {
        ModelFileOpen(CkIdName(id).c_str(), data, anim, nullptr);
        ASSERT_NE(*data, nullptr);
        ASSERT_NE(*anim, nullptr);
        // One box each, with something to play.
        EXPECT_EQ(1u, (*data)->meshes.count);
        EXPECT_FALSE((*anim)->sequences.empty());
    };
    for (u32 id : KitStageModels()) {
        SCOPED_TRACE(id);
        CModelData* data = nullptr;
        CModelAnim* anim = nullptr;
        open(id, &data, &anim);
        if (!anim) continue;
        // Comparing two booleans checks both directions: the pregame stage must have the stand
        // link, and the other stage models must not.
        EXPECT_EQ(id == UI_PREGAME_FILE_STAGE, CkHasLink(*anim, UI_PREGAME_LINK_STAND));
    }
    for (u32 profession = 0; profession < KIT_PROFESSIONS; ++profession)
        for (u32 sex = 0; sex < 2; ++sex) {
            SCOPED_TRACE(testing::Message() << "profession " << profession << " sex " << sex);
            CModelData* data = nullptr;
            CModelAnim* anim = nullptr;
            open(KitFigureFile(profession, sex), &data, &anim);
            if (!anim) continue;
            EXPECT_TRUE(CkHasLink(*anim, UI_PREGAME_LINK_HIGHLIGHT));
            // A skeleton the figure's parts combine onto.
            EXPECT_NE(0u, anim->flags & MODEL_ANIM_FLAG_HEADER_1);
            bool idle = false;
            // The idle sequence may stand anywhere in the list, so the whole list is searched.
            for (const ModelSequence& s : anim->sequences) idle |= s.id == UI_CH_MODEL_IDLE_ID;
            EXPECT_TRUE(idle);
        }
    EXPECT_TRUE(log.Lines().empty()) << log.Joined();
    // The test does not release the opened models one by one. Their records are dropped together
    // here, while the archive is still being served.
    ModelRecordReleaseAll();
}

TEST(ContentKitModels, CompositeDataNamesAFigureForEveryProfessionAndTheStarterItems) {
    const std::vector<u8>& file = CkFiles().at(CPS_DATA_FILE);
    ASSERT_TRUE(CompositeDataParse(file.data(), u32(file.size())));
    for (u32 profession = 0; profession < KIT_PROFESSIONS; ++profession) {
        SCOPED_TRACE(profession);
        for (u32 list : {1u, 2u, 3u, 4u, 5u, 6u, 10u, 11u, 12u, 13u}) {
            u32 count = 0;
            const u16* ids = CompositeDataGetList(list, 0, profession, &count);
            // Fatal, because the next line reads ids[0] and needs the list to have an entry.
            ASSERT_EQ(1u, count) << list;
            const u32* record = CompositeDataGetRecord(ids[0]);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(KitFigureFile(profession, 0), record[CPS_WORD_MALE_GEOMETRY]);
            EXPECT_EQ(KitFigureFile(profession, 1), record[CPS_WORD_FEMALE_GEOMETRY]);
        }
    }
    for (u32 campaign = 1; campaign <= 5; ++campaign)
        for (u32 profession = 0; profession < KIT_PROFESSIONS; ++profession)
            for (u32 part = 0; part < UI_CH_MODEL_ITEM_PARTS; ++part)
                if (const u32 item = ConstItemGetValue(campaign, profession, part, nullptr)) {
                    // A zero from the item table means there is nothing to look up for that
                    // campaign, profession and part, so the condition above skips it.
                    EXPECT_TRUE(CompositeDataIsItem(item)) << item;
                }
    // The parsed composite data is global, so it is cleared for the tests that follow.
    CompositeDataClear();
}

TEST(ContentKitModels, TheEffectsTableLoadsFromTheServedSet) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    std::vector<u8> bytes;
    AmetTable table{};
    ASSERT_EQ(1u, AmetLoad(CkIdName(MODEL_EFFECTS_ARCHIVE_FILE_ID).c_str(), &bytes, &table));
    EXPECT_EQ(1u, AmetKeyCount(&table));
    EXPECT_EQ(0, AmetFindKey(&table, 7));
}

// ---- Sounds --------------------------------------------------------------------------------------------

TEST(ContentKitSounds, EverySoundDecodesToTheLengthOfItsTone) {
    Mp3Initialize();
    for (const KitSoundSpec& s : KitSoundList()) {
        SCOPED_TRACE(s.id);
        const std::vector<u8>& mp3 = CkFiles().at(s.id);
        // A new decoder for each sound keeps one stream's state out of the next.
        auto decoder = std::make_unique<Mp3Decoder>();
        SndWaveFormat format{};
        ASSERT_EQ(1, Mp3Open(decoder.get(), mp3.data(), u32(mp3.size()), &format));
        EXPECT_EQ(KIT_SOUND_RATE, format.samplesPerSec);
        EXPECT_EQ(s.channels, format.channels);
        std::vector<u8> frame(MP3_MAX_FRAME_OUTPUT);
        u64 samples = 0;
        // The loop normally ends when no further frame is found. The bound keeps a decoder that
        // stops making progress from hanging the test.
        for (u32 guard = 0; guard < 100000; ++guard) {
            // The pointer and the free count are set back to the whole buffer in each round.
            // Earlier output may be overwritten, since only its length is counted.
            u8* at = frame.data();
            u32 free = u32(frame.size());
            const int r = Mp3DecodeFrame(decoder.get(), &at, &free);
            // The bytes written are halved for 16-bit samples and divided by the channels: 4608
            // bytes of stereo make 1152 samples. A round without output ends the loop only if no
            // frame was found either.
            if (r == 1) samples += (frame.size() - free) / 2 / s.channels;
            else if (!Mp3FoundFrame(decoder.get())) break;
        }
        // Within one frame (1,152 samples) of the tone, besides the encoder's delay and padding.
        const u64 tone = u64(KIT_SOUND_RATE) * s.milliseconds / 1000;
        // The slack is added to the decoded count instead of being taken from the tone, because an
        // unsigned tone shorter than 1152 samples would wrap below zero.
        EXPECT_GE(samples + 1152, tone);
        EXPECT_LE(samples, tone + 3 * 1152);
    }
}

// The settings files the start-up hands the sound system, read by its own loaders from the served set.
TEST(ContentKitSounds, CategoryAndRoomSettingsLoadFromTheServedSet) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    // Categories and room presets are global to the sound system. They are emptied before loading,
    // so that the values checked come from these files, and again at the end.
    SndCategoriesResetForTest();
    SndFreeRoomPresets();
    {
        CkLogLines log;
        SndLoadCategoryFile(CkIdName(UI_FILE_SOUND_CATEGORIES).c_str());
        EXPECT_TRUE(SndLoadRoomFile(CkIdName(UI_FILE_SOUND_ROOMS).c_str()));
        EXPECT_TRUE(log.Lines().empty()) << log.Joined();
    }
    SndCategory* music = SndGetCategory(SndGetMusicCategoryId());
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_id, SndGetMusicCategoryId());
    EXPECT_EQ(music->m_maxSounds, 2);
    EXPECT_EQ(music->m_minSounds, 1);
    SndCategory* effects = SndGetCategory(SndCategoryIdOfName(u"effects"));
    EXPECT_EQ(effects->m_maxSounds, 12);
    EXPECT_EQ(effects->Get3dMode(), 2);
    // Fatal, because the next lines read the preset at index 1, the second of the two.
    ASSERT_EQ(SndRoomPresetCount(), 2u);
    EXPECT_FLOAT_EQ(SndRoomPreset(1)->decayTime, 3.5f);
    EXPECT_FLOAT_EQ(SndRoomPreset(1)->reverbPan[0], 0.5f);
    SndCategoriesResetForTest();
    SndFreeRoomPresets();
}

// ---- The message file ------------------------------------------------------------------------------------

TEST(ContentKitMessages, EverySectionsFlagsParseAndLanguageZeroRegionZeroSeesAnEntry) {
    const std::vector<u8> bytes = CkFiles().at(UI_FILE_MOTD);
    std::u16string text;
    // Joins the bytes in pairs, low byte first, so 0x41 0x00 becomes A. The bound of i + 1 ignores
    // an odd byte at the end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
    HProfile p = ProfileCreate();
    ProfileParseText(p, text.data(), u32(text.size()));
    CkLogLines log;
    u32 shown = 0, sections = 0;
    bool filter = false;
    HProfSectionEnum e = ProfileEnumSections(p);
    while (const char16_t* section = ProfileSectionEnumNext(e)) {
        // The chat filter shares the file with the messages but is not one of them, so it is noted
        // and left out of the flag checks and the section count.
        if (std::u16string(section) == u"ChatFilter") {
            filter = true;
            continue;
        }
        ++sections;
        u32 exact = 0, partial = 0;
        EXPECT_TRUE(ActMotdParseFlags(ProfileGetString(p, section, u"exact", u""), &exact));
        EXPECT_TRUE(ActMotdParseFlags(ProfileGetString(p, section, u"partial", u""), &partial));
        EXPECT_NE(u"", std::u16string(ProfileGetString(p, section, u"header", u"")));
        if (ActMotdShows(exact, partial, ActMotdViewerMask(0, 0))) ++shown;
    }
    // The enumeration walks the profile, so it is closed before the profile is.
    HandleClose(e);
    HandleClose(p);
    EXPECT_TRUE(filter);
    EXPECT_GE(sections, 2u);
    EXPECT_GE(shown, 1u);
    EXPECT_TRUE(log.Lines().empty()) << log.Joined();
}

}  // namespace
