// Screenshots. The request state lives here for the one interface task.
#include "Ui/UiScreen.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Client/Chat/CtApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/ModelApi.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"
#include "Os/Param.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {

constexpr char16_t SCREEN_FOLDER[] = u"Screens";
constexpr char16_t SCREEN_PATTERN[] = u"qz???.???";
// "qz", three digits, ".", three characters.
constexpr u32 SCREEN_NAME_CHARS = 9;
constexpr u32 SCREEN_DIGITS_AT = 2;
constexpr u32 SCREEN_DOT_AT = 5;
constexpr u32 MAP_DETAIL_REFLECTIONS = 1;
constexpr u32 MAP_DETAIL_TERRAIN = 2;

// What UiScreenRequest changed and UiScreenWrite has to put back. The saved values mean something
// only while `pending` is true.
struct ScreenRequest {
    bool pending;
    bool interfaceHidden;
    u32 reflections;
    u32 terrain;
    i32 shadow;
    u32 textureDetail;
};
ScreenRequest s_request = {};
void (*s_restoreObserver)(const char* step) = nullptr;

void ScreenRestored(const char* step) {
    if (s_restoreObserver) s_restoreObserver(step);
}

// Settings 13 of both profiles the shot changes.
void ScreenSetTextureDetail(u32 value) {
    // Without a device there is nothing to set; UiScreenRequest saves 0 in that case, and
    // restoring it ends here too.
    if (!GrDeviceExists()) return;
    GrDeviceSetSetting(nullptr, GR_PROFILE_FULL_SCREEN, GR_SETTING_DETAIL_REDUCTION, value);
    GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION, value);
}

// Filled by ScreenNoteName during the folder search. `used` is indexed by the file number itself,
// so it needs 1000 entries for 0 to 999; entry 0 can be marked by a file "qz000" but is not handed
// out.
struct ScreenNumbers {
    bool used[UI_SCREEN_NUMBER_MAX + 1];
    u32 largest;
};

// Names come from the folder: only "qz" + three decimal digits + "." + three characters count.
void ScreenNoteName(const PathFoundFile& file, void* ctx) {
    auto* numbers = static_cast<ScreenNumbers*>(ctx);
    const char16_t* name = PathGetFileName(file.path);
    // The limit is one above the wanted length, so a longer name measures ten and fails instead of
    // passing as nine. The letters "qz" are not compared here, as the search pattern already asks
    // for them.
    if (StrLenMax(name, SCREEN_NAME_CHARS + 1) != SCREEN_NAME_CHARS || name[SCREEN_DOT_AT] != u'.') return;
    // Builds the number digit by digit: "qz042.bmp" gives 0, 4, then 42. Three digits cannot
    // exceed 999, which keeps the index inside `used`.
    u32 n = 0;
    for (u32 i = SCREEN_DIGITS_AT; i < SCREEN_DOT_AT; ++i) {
        if (name[i] < u'0' || name[i] > u'9') return;
        n = n * 10 + u32(name[i] - u'0');
    }
    numbers->used[n] = true;
    if (n > numbers->largest) numbers->largest = n;
}

// "qz%03u.jpg"
void ScreenFileName(char16_t* out, u32 number) {
    // The number must be at most 999, or the first digit would run past '9'. For 42 the digits are
    // 42 / 100 = 0, 42 / 10 % 10 = 4 and 42 % 10 = 2, giving "qz042.jpg".
    const char16_t name[] = {u'q',
                             u'z',
                             char16_t(u'0' + number / 100),
                             char16_t(u'0' + number / 10 % 10),
                             char16_t(u'0' + number % 10),
                             u'.',
                             u'j',
                             u'p',
                             u'g',
                             0};
    StrCopy(out, name, SCREEN_NAME_CHARS + 1);
}

void ScreenPost(const TextWord* text) {
    CommCliPostText(UI_SCREEN_CHAT_CHANNEL, text);
}

}  // namespace

// Chooses a name but does not create the file. The number after the largest one found is
// preferred, so new pictures sort after old ones and gaps stay open: with 001, 002 and 005 present
// the result is 006. `path` is emptied first and stays empty on failure.
u32 UiScreenSave(u32 size, char16_t* path) {
    ASSERT(path && size);
    path[0] = 0;
    char16_t folder[PATH_MAX_CHARS];
    InGetUserDataDir(folder, PATH_MAX_CHARS);
    if (!folder[0]) {
        LogPrintA(1, "UiScreenSave: there is no user data folder");
        return 0;
    }
    PathJoin(folder, folder, SCREEN_FOLDER, PATH_MAX_CHARS);
    // The folder, a separator and the name must fit both buffers whole: a cut path would name
    // another file.
    const u32 room = size < PATH_MAX_CHARS ? size : PATH_MAX_CHARS;
    // The comparison is >= because the terminator needs a place too. A folder of 20 characters
    // makes a path of 20 + 1 + 9 = 30, so a room of 30 is refused and 31 is enough.
    if (StrLen(folder) + 1 + SCREEN_NAME_CHARS >= room) {
        LogPrint(1, u"UiScreenSave: the folder '%s' leaves no room for a file name", folder);
        return 0;
    }
    if (const u32 failure = PathCreateDirectory(folder, PATH_CREATE_PARENTS)) {
        LogPrint(1, u"UiScreenSave: cannot create the folder '%s' (%u)", folder, failure);
        return 0;
    }
    char16_t pattern[PATH_MAX_CHARS];
    PathJoin(pattern, folder, SCREEN_PATTERN, PATH_MAX_CHARS);
    ScreenNumbers numbers = {};
    // Directories, hidden and system entries are included because they occupy a name as well. The
    // pattern leaves the extension open, so "qz007.bmp" also uses up 7 and a later picture that
    // falls back from JPEG to BMP does not meet it.
    PathFindFilesEach(pattern, PATH_FIND_FILES | PATH_FIND_DIRS | PATH_FIND_HIDDEN | PATH_FIND_SYSTEM, ScreenNoteName, &numbers);

    // An empty folder leaves `largest` at 0, so numbering starts at 1.
    u32 number = numbers.largest + 1;
    if (number > UI_SCREEN_NUMBER_MAX) {
        number = 0;
        // Reached once 999 is in use: the lowest gap is taken, and the `!number` condition stops
        // the loop at the first one found.
        for (u32 n = 1; n <= UI_SCREEN_NUMBER_MAX && !number; ++n)
            if (!numbers.used[n]) number = n;
        if (!number) {
            LogPrint(1, u"UiScreenSave: every name from qz001 to qz999 is taken in '%s'", folder);
            return 0;
        }
    }
    char16_t name[SCREEN_NAME_CHARS + 1];
    ScreenFileName(name, number);
    PathJoin(path, folder, name, room);
    return 1;
}

// Tries JPEG first unless the "bmp" switch is set, then BMP. The captured image belongs to this
// function, so a new early return after the allocation has to free it.
u32 UiScreenCapture(u32 size, char16_t* path) {
    ASSERT(path && size);
    if (!GrDeviceExists()) return 0;
    const u32 width = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH);
    const u32 height = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
    if (!width || !height) return 0;
    const u32 frameSize[2] = {width, height};
    const ImgSize imageSize = {width, height};
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, imageSize, 1);
    if (!GrDeviceCaptureFrame(nullptr, IMG_FMT_ARGB_8888, frameSize, ImgLevels(argb)[0])) {
        LogPrintA(1, "UiScreenCapture: the device did not capture the frame");
        GrImageFree(argb);
        return 0;
    }
    u32 written = 0;
    if (!ParamGetFlag(PARAM_BMP)) {
        // Checked again here although UiScreenSave picked a free number, because a file may have
        // appeared since then and this function accepts a path from other callers too.
        if (PathFileExists(path)) {
            LogPrint(1, u"UiScreenCapture: '%s' exists and is kept", path);
            GrImageFree(argb);
            return 0;
        }
        // The captured pixels are passed as XRGB, so their alpha byte does not count as opacity in
        // the picture.
        written = GrImageSaveFile(path, ImgLevels(argb), nullptr, IMG_FMT_XRGB_8888, imageSize, 1);
        if (written) {
            GrImageFree(argb);
            return 1;
        }
        LogPrint(1, u"UiScreenCapture: the JPEG file '%s' could not be written; trying BMP", path);
        PathDeleteFile(path);  // a part written before the failure
    }
    // The extension changes in the caller's buffer, so the chat line posted by UiScreenWrite names
    // the file that was really written.
    PathSetExtension(path, path, u"bmp", size);
    if (PathFileExists(path)) {
        LogPrint(1, u"UiScreenCapture: '%s' exists and is kept", path);
        GrImageFree(argb);
        return 0;
    }
    // The BMP is saved from a 24-bit copy without alpha. Once the copy is made the 32-bit capture
    // is no longer needed and goes before the save.
    void* rgb = GrImageAlloc(IMG_FMT_RGB_888, imageSize, 1);
    GrImageBlt(ImgLevels(rgb), nullptr, IMG_FMT_RGB_888, ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, imageSize, 1,
               0);
    GrImageFree(argb);
    written = GrImageSaveFile(path, ImgLevels(rgb), nullptr, IMG_FMT_RGB_888, imageSize, 1);
    GrImageFree(rgb);
    if (!written) LogPrint(1, u"UiScreenCapture: the BMP file '%s' could not be written", path);
    return written ? 1 : 0;
}

// Prepares the scene for the picture but captures nothing; UiScreenWrite does that after a frame
// has been drawn with these settings. A second request while one is pending is ignored, since it
// would save the raised details as the ones to restore.
void UiScreenRequest(u32 withInterface) {
    if (s_request.pending) return;
    s_request.interfaceHidden = !withInterface;
    if (s_request.interfaceHidden) {
        FrameShowInterface(false);
        AvOverlaysHide();
    }
    FrameShowCursor(0);
    ModelSetImmediateOpacity(1);
    // The four values are read before any of them is changed below, as UiScreenWrite has no other
    // source for them.
    s_request.reflections = MapGetDetailPref(MAP_DETAIL_REFLECTIONS);
    s_request.terrain = MapGetDetailPref(MAP_DETAIL_TERRAIN);
    s_request.shadow = AvPrefGet(AV_PREF_SHADOW_LEVEL);
    s_request.textureDetail = GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SETTING_DETAIL_REDUCTION) : 0;
    MapSetDetailPref(MAP_DETAIL_REFLECTIONS, UI_SCREEN_BEST_DETAIL);
    MapSetDetailPref(MAP_DETAIL_TERRAIN, UI_SCREEN_BEST_DETAIL);
    AvPrefSet(AV_PREF_SHADOW_LEVEL, i32(UI_SCREEN_BEST_DETAIL));
    ScreenSetTextureDetail(0);
    // One call applies both map preferences, so it follows the two sets above.
    MapApplyDetailPrefs();
    s_request.pending = true;
}

// Finishes a request: names and captures the picture, posts the outcome to the chat, then restores
// the scene whether or not a file was written. The capture stands before the restoring steps so
// that it takes the frame drawn for the shot.
void UiScreenWrite() {
    ASSERT_MSG(s_request.pending, "UiScreenWrite without a screenshot request");
    char16_t path[PATH_MAX_CHARS];
    // The capture runs only when a name was found. It may change the extension in `path`, which is
    // why the text is made afterwards.
    if (UiScreenSave(PATH_MAX_CHARS, path) && UiScreenCapture(PATH_MAX_CHARS, path))
        ScreenPost(TextMakeArgs(UI_TEXT_SCREEN_WRITTEN, TEXT_ARG_STR1, path, TEXT_ARG_END));
    else
        ScreenPost(TextMake(UI_TEXT_SCREEN_NOT_WRITTEN));
    if (s_request.interfaceHidden) {
        FrameShowInterface(true);
        AvOverlaysShow();
    }
    FrameShowCursor(1);
    ModelSetImmediateOpacity(0);
    MapSetDetailPref(MAP_DETAIL_TERRAIN, s_request.terrain);
    ScreenRestored("detail 2");
    MapSetDetailPref(MAP_DETAIL_REFLECTIONS, s_request.reflections);
    ScreenRestored("detail 1");
    AvPrefSet(AV_PREF_SHADOW_LEVEL, s_request.shadow);
    ScreenRestored("shadow");
    ScreenSetTextureDetail(s_request.textureDetail);
    ScreenRestored("setting 13");
    MapApplyDetailPrefs();
    ScreenRestored("applied");
    // Cleared last, because the steps above still read the saved values. This also resets
    // `pending` and lets the next request in.
    s_request = {};
}

void UiScreenSetRestoreObserverForTest(void (*observe)(const char* step)) {
    s_restoreObserver = observe;
}

bool UiScreenIsPending() {
    return s_request.pending;
}
