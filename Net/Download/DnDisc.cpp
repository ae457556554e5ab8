// Installation from discs, and the wiring of the install-folder operations into the splash.
#include "Net/Download/DnDisc.h"

#include <cstdio>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/DnSplash.h"
#include "Os/AppIdentity.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"
#include "Os/OsWindow.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Time/OsTime.h"
#include "Text/ConstTxtEmb.h"

namespace {

// Embedded texts.
enum : u32 {
    TEXT_OK = 13,
    TEXT_INSTALLING = 24,
    // Used as a format string with the disc number as its one argument.
    TEXT_INSERT_DISC = 25,
    TEXT_VIRUS_NOTE = 26,
    TEXT_PRODUCT = 52,
};

constexpr char16_t SECTION[] = u"CDROM";
constexpr u32 PATH_CHARS = PATH_MAX_CHARS;

// Colours (blue, green, red, alpha).
constexpr DnColor BLACK{0, 0, 0, 255};
constexpr DnColor WHITE{255, 255, 255, 255};
constexpr DnColor FACE{200, 208, 212, 255};
// Blue comes first, so this is red 48, green 64, blue 96.
constexpr DnColor BACK{96, 64, 48, 255};
// Not quite opaque: by DnBlendChannel, alpha 240 over the blue 96 of BACK gives (96 x 15 + 64 x
// 240 + 128) / 255 = 66.
constexpr DnColor PANEL{64, 64, 128, 240};
constexpr DnColor BAR{40, 180, 230, 255};

const DnRect PANEL_RECT{32, 150, 480, 300};

u32 RealNow() {
    return OsTimeGetTickMs();
}
void RealSleep(u32 ms) {
    ExeIoSleep(ms);
}

// These two are called without a null test, so the setters below put the real function back when
// given null. The two hooks after them may be null and are tested before each call.
u32 (*s_now)() = RealNow;
void (*s_sleep)(u32) = RealSleep;
DnDiscPageHook s_pageHook = nullptr;
void (*s_progressHook)(u32) = nullptr;

// The state shared by the waiting loops and the handlers that run inside the message pump: Command
// records the answer, and the loops look at it between messages.
class DiscWindow : public DnDialog {
public:
    void Command(u32 id) override {
        // An OK counts only while a prompt is up; one that arrives on the installation page is
        // dropped.
        if (id == DN_DISC_CMD_OK && prompting) {
            answered = true;
            // Tells ServeWaiting to stop, so messages queued behind this OK are not spent on a
            // prompt already answered.
            ++generation;
        }
    }
    bool Alive() { return slot != OS_WINDOW_NO_SLOT && OsWindowGetHandle(this) != nullptr; }

    bool prompting = false;
    bool answered = false;
    u32 generation = 0;
    // The bar on the installation page holds a pointer to this field, so a new value and the dirty
    // flag are enough to move it.
    u32 percent = 0;
    u32 lastRedraw = 0;
    // The merge's range: bytes of the previous discs, of this disc and of all discs.
    u64 previous = 0, disc = 0, all = 0;
};

// Swaps the whole page. The background goes in first because later controls are drawn over earlier
// ones. The old controls are deleted, so no caller may hold on to one.
void Page(DiscWindow* w, u32 page, u32 disc, std::initializer_list<DnControl*> own) {
    DnDialogClearControls(w);
    DnDialogAddControls(w, {new DnPanel(0, DnRect{0, 0, DN_DISC_WIDTH, DN_DISC_HEIGHT}, BACK),
                            new DnPanel(0, PANEL_RECT, PANEL), new DnFrame(0, PANEL_RECT, BLACK)});
    for (DnControl* c : own) w->controls.Push(c);
    // Needed again: when DnDialogAddControls set the focus, the page's own controls were not yet
    // in the list.
    DnDialogMoveFocus(w, false, false);
    w->dirty = true;
    if (s_pageHook) s_pageHook(w, page, disc);
}

void BuildInstallPage(DiscWindow* w) {
    w->prompting = false;
    const char* caption = ConstTxtEmbGet(TEXT_INSTALLING);
    const char* note = ConstTxtEmbGet(TEXT_VIRUS_NOTE);
    LogPrintA(1, "Discs: %s | %s", caption, note);
    Page(w, DN_DISC_PAGE_INSTALL, 0,
         {new DnText(0, DnRect{40, 160, 472, 184}, WHITE, DN_TEXT_CENTER | DN_TEXT_BOLD, caption),
          new DnPercentBar(0, DnRect{40, 196, 472, 222}, BAR, WHITE, &w->percent),
          new DnText(0, DnRect{40, 236, 472, 290}, WHITE, DN_TEXT_LINES | DN_TEXT_CENTER, note)});
}

// Serves the input that waits (bounded, so a message the pump cannot take never keeps us here).
void ServeWaiting(DiscWindow* w) {
    // The loop ends at whichever comes first: an accepted OK changes the generation, the window
    // goes away, no message waits, or the round limit is reached.
    const u32 before = w->generation;
    PlatMsg waiting;
    for (u32 n = 0; n < 100000 && w->generation == before && w->Alive() && PlatPeekMessage(&waiting, false); ++n)
        OsWindowPumpMessage(false);
}

// Asks for disc n until "OK" (true) or the window is closed (false); then the installation page again.
bool Prompt(DiscWindow* w, u32 n) {
    // True means "look again", not that the right disc is in; Install reads the description file
    // anew after it.
    char text[256];
    StrPrintfA(text, sizeof text, ConstTxtEmbGet(TEXT_INSERT_DISC), n);
    LogPrintA(1, "Discs: %s", text);
    std::fprintf(stderr, "[%s] %s\n", ConstTxtEmbGet(TEXT_PRODUCT), text);
    // An earlier answer is dropped and the prompt opened before Page runs, so an OK given from the
    // page hook already counts.
    w->answered = false;
    w->prompting = true;
    Page(w, DN_DISC_PAGE_PROMPT, n,
         {new DnText(0, DnRect{40, 170, 472, 250}, WHITE, DN_TEXT_LINES | DN_TEXT_CENTER | DN_TEXT_BOLD, text),
          new DnButton(DN_DISC_CMD_OK, DnRect{216, 262, 296, 288}, FACE, BLACK, DN_CTRL_DEFAULT,
                       ConstTxtEmbGet(TEXT_OK))});
    if (OsWindowIsHeadless()) {
        // Nobody can insert a disc: what waits is the whole answer, and without one the prompt
        // counts as closed rather than asking for ever.
        ServeWaiting(w);
    } else {
        // Both OK and closing the window end the wait; the sleep keeps the loop from spinning.
        while (!w->answered && w->Alive()) {
            OsWindowPumpMessage(false);
            s_sleep(DN_DISC_PROMPT_POLL_MS);
        }
    }
    // An OK followed by the window's closing in the same round counts as closed.
    const bool ok = w->answered && w->Alive();
    if (ok) BuildInstallPage(w);
    w->prompting = false;
    return ok;
}

// The merge's progress: the window's messages are served (closing it cancels), the bar follows at
// most every 500 ms.
bool OnProgress(void* user, u64 done, u64 total) {
    DiscWindow* w = static_cast<DiscWindow*>(user);
    // Comes before the redraw limit, so a close is noticed on every call and not just when the bar
    // is due.
    ServeWaiting(w);
    if (!w->Alive()) return false;
    const u32 now = s_now();
    // The signed difference survives the wrap of the tick counter: with lastRedraw at 0xFFFFFF00
    // and now at 100 it is 356, less than the 500 ms interval.
    if (static_cast<i32>(now - w->lastRedraw) < static_cast<i32>(DN_DISC_REDRAW_MS)) return true;
    w->lastRedraw = now;
    w->percent = DnDiscPercent(done, total, w->disc, w->previous, w->all);
    w->dirty = true;
    // Redraws here and now, since the merge holds the thread between these calls.
    DnDialogIdle(w);
    if (s_progressHook) s_progressHook(w->percent);
    return true;
}

struct DiscKeys {
    u32 bytes, allBytes, number, count, chapter;
};

// False when the description file cannot be read at all.
bool ReadKeys(const char16_t* iniPath, DiscKeys* keys) {
    HProfile profile = ProfileCreate();
    const bool loaded = ProfileLoad(profile, iniPath) != 0;
    if (loaded) {
        // "Bytes" and "Disc" hold two values apiece: the first is about this disc, the second
        // about the whole set.
        keys->bytes = ProfileGetUnsigned(profile, SECTION, u"Bytes", 1, 0);
        keys->allBytes = ProfileGetUnsigned(profile, SECTION, u"Bytes", 1, 1);
        keys->number = ProfileGetUnsigned(profile, SECTION, u"Disc", 1, 0);
        keys->count = ProfileGetUnsigned(profile, SECTION, u"Disc", 1, 1);
        keys->chapter = ProfileGetUnsigned(profile, SECTION, u"Chapter", 0, 0);
    }
    // Reached whether or not the file loaded. After a failed load the keys are left as the caller
    // set them.
    HandleClose(profile);
    return loaded;
}

// Merges one disc's archive; false when the user cancelled.
bool MergeDisc(DiscWindow* w, ExeArchiveFile* disc, ExeArchiveFile* dest) {
    Array<ArchiveEnumRecord> records;
    ExeFileEnumerate(disc, &records);
    // A disc with nothing to merge counts as done, not as cancelled.
    if (records.Count() == 0) return true;
    u32 cancelled = 0;
    ExeFileMerge(disc, dest, &records, OnProgress, w, &cancelled);
    return cancelled == 0;
}

// For each disc in turn, loops until the right one is in and its archive opens, merges it, and
// goes on until the count is reached. False means that the user closed a prompt or the progress
// window.
bool Install(DiscWindow* w, const char16_t* source, ExeArchiveFile* dest) {
    char16_t iniPath[PATH_CHARS];
    // The description file lies one level above the archives: for a source D:\Data this ends up as
    // D:\CDROM.ini once the ".." is resolved.
    PathJoin(iniPath, source, u"..\\CDROM.ini", PATH_CHARS);
    PathGetFullName(iniPath, iniPath, PATH_CHARS);

    u64 previous = 0;
    u64 all = 1;
    u32 count = 1;
    u32 chapter = 0;
    for (u32 n = 1;; ++n) {
        ExeArchiveFile* disc = nullptr;
        u64 discBytes = 1;
        // The file is read again in each round, because the disc may have been changed during the
        // prompt.
        while (!disc) {
            DiscKeys keys{};
            bool right = iniPath[0] && ReadKeys(iniPath, &keys);
            // Taken before the disc number is checked, so a wrong first disc also sets these. It
            // is then refused, and disc 1 overwrites them on a later round.
            if (right && n == 1) {
                all = keys.allBytes;
                // A set of no discs is one disc: the count must end the loop.
                count = keys.count ? keys.count : 1;
                chapter = keys.chapter;
            }
            // This is also the ordinary way to a disc change: with n at 2 and disc 1 still in the
            // drive, 1 differs from 2 and the prompt for disc 2 follows.
            if (right && (keys.number != n || keys.chapter != chapter)) {
                LogPrintA(1, "Discs: disc %u of chapter %u found, disc %u of chapter %u wanted", keys.number,
                          keys.chapter, n, chapter);
                right = false;
            }
            if (right) {
                discBytes = keys.bytes;
                char16_t archivePath[PATH_CHARS];
                DnDiscArchivePath(archivePath, PATH_CHARS, source, n);
                u32 error = 0;
                disc = ExeFileOpenArchive(archivePath, EXE_FILE_READ_ONLY, &error, nullptr);
                char16_t shown[PATH_CHARS];
                if (!disc)
                    LogPrint(1, u"Discs: archive %s cannot be opened (%u)",
                             PathConvToShown(shown, PATH_CHARS, archivePath), error);
            }
            // A missing file, a wrong disc and an archive that will not open all lead to the same
            // prompt. No disc archive is open at this return.
            if (!disc && !Prompt(w, n)) return false;
        }
        // OnProgress reads these three, so they must be set before the merge starts.
        w->previous = previous;
        w->disc = discBytes;
        w->all = all;
        const bool merged = MergeDisc(w, disc, dest);
        // Closed before the result is looked at, so a cancelled merge does not leave the archive
        // open.
        ExeFileCloseArchive(disc);
        if (!merged) return false;
        if (n >= count) {
            // Set after the last disc alone; a cancelled installation leaves the chapter as it
            // was.
            InSetChapter(chapter);
            return true;
        }
        // Makes the bar carry on from disc to disc: after 600 of 1,000 bytes the second disc
        // starts at 60 percent.
        previous += discBytes;
    }
}

}  // namespace

// The first disc's archive bears the bare short name, later ones add their number, so disc 2 gives
// the name followed by "2.dat".
void DnDiscArchivePath(char16_t* out, u32 size, const char16_t* source, u32 disc) {
    ASSERT(out && size && source);
    char16_t name[64];
    if (disc > 1)
        StrPrintf(name, 64, u"%s%u", AppGetShortName(), disc);
    else
        StrCopy(name, AppGetShortName(), 64);
    char16_t joined[PATH_CHARS];
    PathJoin(joined, source, name, PATH_CHARS);
    PathSetDefaultExtension(out, joined, u".dat", size);
}

u32 DnDiscPercent(u64 done, u64 total, u64 discBytes, u64 previousBytes, u64 allBytes) {
    // An empty total counts as finished, which also avoids a division by zero.
    const double part = total == 0 || done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    double percent;
    // When the set's size is zero or already used up, the figure covers this disc alone.
    if (allBytes == 0 || previousBytes >= allBytes)
        percent = part * 100.0;
    else
        percent = (part * static_cast<double>(discBytes) + static_cast<double>(previousBytes)) /
                  static_cast<double>(allBytes) * 100.0;
    // Cut, not rounded, so 99.9 shows as 99. With 400 bytes on this disc, 600 before it and 1,000
    // in all, a half-merged disc gives (200 + 600) / 1,000 = 80.
    return percent >= 100.0 ? 100u : static_cast<u32>(percent);
}

// False is kept for a cancelled installation. When there is nothing to install, or no archive or
// window to do it with, the answer is true and the caller can go on.
bool DnDiscInstall() {
    if (!InInstallIsInit()) return true;
    char16_t source[PATH_CHARS];
    InGetCdSource(source, PATH_CHARS);
    if (!source[0]) return true;
    // Borrowed: it is not closed here on any path.
    ExeArchiveFile* dest = DnArchiveGet();
    if (!dest) {
        LogPrintA(2, "Discs: the data archive is not open; nothing installed");
        return true;
    }
    DiscWindow w;
    if (!DnDialogInit(&w, ConstTxtEmbGet(TEXT_PRODUCT), DN_DISC_WIDTH, DN_DISC_HEIGHT, true)) {
        LogPrintA(2, "Discs: no window; nothing installed");
        return true;
    }
    // Set back by one full interval, so the first progress call redraws at once.
    w.lastRedraw = s_now() - DN_DISC_REDRAW_MS;
    BuildInstallPage(&w);
    const bool ok = Install(&w, source, dest);
    if (!ok) LogPrintA(1, "Discs: installation cancelled");
    DnDialogDestroy(&w);
    return ok;
}

namespace {

class FolderBox : public DnDialog {
public:
    // Needs no prompting flag as in DiscWindow, since this box has a single page.
    void Command(u32 id) override {
        if (id == DN_DISC_CMD_OK) done = true;
    }
    bool done = false;
};

// The folder check's message box on a screen: the message and "OK", titled with the caption.
// Without one the message is logged and printed, which is all a message box can do there.
void FolderMessageBox(PlatWindow*, const char16_t* caption, const char16_t* text) {
    char title[256], message[1024];
    StrPrintfA(title, sizeof title, "%S", caption);
    StrPrintfA(message, sizeof message, "%S", text);
    LogPrintA(1, "%s: %s", title, message);
    std::fprintf(stderr, "[%s] %s\n", title, message);
    if (OsWindowIsHeadless()) return;
    FolderBox box;
    if (!DnDialogInit(&box, title, DN_DISC_WIDTH, 160, true)) return;
    DnDialogAddControls(&box, {new DnPanel(0, DnRect{0, 0, DN_DISC_WIDTH, 160}, BACK),
                               new DnText(0, DnRect{16, 16, 496, 110}, WHITE, DN_TEXT_LINES, message),
                               new DnButton(DN_DISC_CMD_OK, DnRect{216, 120, 296, 146}, FACE, BLACK, DN_CTRL_DEFAULT,
                                            ConstTxtEmbGet(TEXT_OK))});
    // OK and closing the window mean the same here, as the box returns no answer. The sleep goes
    // through s_sleep, so a replacement set by a test applies here too.
    while (!box.done && OsWindowGetHandle(&box) != nullptr) {
        OsWindowPumpMessage(false);
        s_sleep(DN_DISC_PROMPT_POLL_MS);
    }
    DnDialogDestroy(&box);
}

bool SplashChoose(u32 size, char16_t* path) {
    return InFolderChoose(size, path);
}
bool SplashValidate(u32 size, char16_t* path) {
    return InFolderValidate(nullptr, size, path);
}
// Fits the validator's signature; the dialog it is given is not used, and the check runs with null
// as on the splash.
bool DialogValidate(InFolderDialog*, u32 size, char16_t* path) {
    return InFolderValidate(nullptr, size, path);
}

}  // namespace

// Hands over functions and the default folder; no disc is touched until the splash calls
// DnDiscInstall.
void DnDiscRegister() {
    DnSplashSetDiscInstall(DnDiscInstall);
    DnSplashSetFolderOps(SplashChoose, SplashValidate);
    InFolderSetValidator(DialogValidate);
    InFolderSetMessageBox(FolderMessageBox);
    char16_t folder[PATH_CHARS];
    InFolderGetDefault(PATH_CHARS, folder);
    DnSplashSetInstallFolder(folder);
}

void DnDiscSetPageHookForTest(DnDiscPageHook hook) {
    s_pageHook = hook;
}

void DnDiscSetProgressHookForTest(void (*shown)(u32 percent)) {
    s_progressHook = shown;
}

// Null brings back the real clock. A test clock must advance by the redraw interval for the bar to
// be drawn again.
void DnDiscSetClockForTest(u32 (*now)()) {
    s_now = now ? now : RealNow;
}

void DnDiscSetSleepForTest(void (*sleep)(u32 ms)) {
    s_sleep = sleep ? sleep : RealSleep;
}

// Must cover every pointer the setters above can change, or one test's replacement would carry
// over into the next.
void DnDiscResetForTest() {
    s_now = RealNow;
    s_sleep = RealSleep;
    s_pageHook = nullptr;
    s_progressHook = nullptr;
}
