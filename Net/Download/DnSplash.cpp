// The splash window and the start-up download, and the installed-location dialog.
#include "Net/Download/DnSplash.h"

#include <cstdio>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnFront.h"
#include "Net/FileClient/FcApi.h"
#include "Os/AppIdentity.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"
#include "Os/InInstall.h"
#include "Os/OsInput.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsWindow.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Time/OsTime.h"
#include "Text/ConstManifest.h"
#include "Text/ConstTxtEmb.h"

namespace {

// Embedded texts.
enum : u32 {
    // The values are the ids ConstTxtEmbGet takes, so they must match the embedded table and
    // cannot be renumbered here.
    TEXT_INSTALLED_AT = 0,
    TEXT_WHAT_TO_DO = 1,
    TEXT_RUN_HERE = 3,
    TEXT_REINSTALL = 4,
    TEXT_UNINSTALL = 5,
    TEXT_NO_NETWORK = 8,
    TEXT_UNABLE_TO_INSTALL = 9,
    TEXT_CHANGE = 12,
    TEXT_OK = 13,
    TEXT_CONNECTING = 14,
    TEXT_CONNECTING_DOTS = 15,
    TEXT_DOWNLOADING = 16,
    TEXT_DOWNLOADING_MB = 17,
    TEXT_DOWNLOADING_KB = 18,
    TEXT_DECOMPRESSING = 19,
    TEXT_LOADING = 20,
    TEXT_DOWNLOAD_FAILED = 21,
    TEXT_FILE_REMAINING = 22,
    TEXT_FILES_REMAINING = 23,
    TEXT_SELECT_FOLDER = 30,  // the installer's folder-dialog title
    TEXT_PRODUCT = 52,
};

// Location dialog commands.
enum : u32 {
    // These must stay consecutive and in this order: LocationDialog answers with the id less
    // LOCATION_CMD_RUN, so run gives 0, reinstall 1 and uninstall 2.
    LOCATION_CMD_RUN = 1,
    LOCATION_CMD_REINSTALL = 2,
    LOCATION_CMD_UNINSTALL = 3,
};

// Ids of the texts a page updates (above every command id).
enum : u32 {
    ID_CAPTION = 100,
    ID_SECOND_CAPTION = 101,
};

// The rectangles of the pages and of the location dialog are laid out by hand for this size, so a
// change here means moving them too.
constexpr u32 WIDTH = 512;
constexpr u32 HEIGHT = 360;
constexpr u32 CREEP_MS = 750;
constexpr u32 PAGE_CHANGE_MS = 500;
// Gives an empty files line instead of a number.
constexpr u32 FILES_UNKNOWN = 0xFFFFFFFF;
// 1000 * 1024 bytes, so that ten steps of 102400 make one unit. 2560000 bytes give 2 whole and 25
// % 10 = 5 tenths, shown as 2 and 5. Just below the limit, 1023999 / 1024 keeps the KB figure at
// 999.
constexpr u32 ONE_MB = 1024000;
constexpr u32 STARTUP_PRIORITY = 2;  // urgent

u32 RealNow() {
    return OsTimeGetTickMs();
}
void RealSleep(u32 ms) {
    ExeIoSleep(ms);
}

// Clock and sleep go through pointers so that a test can run the waits without real time. The
// setters put the real functions back for null, so neither pointer is ever null.
u32 (*s_now)() = RealNow;
void (*s_sleep)(u32) = RealSleep;
DnSplashPageHook s_pageHook = nullptr;
// Without a chooser the "change" command merely shows the same folder again.
DnFolderChooseProc s_choose = nullptr;
// Without a validator every folder but the empty one is accepted.
DnFolderValidateProc s_validate = nullptr;
DnDiscInstallProc s_discInstall = nullptr;
// Kept from one run to the next. Empty means that nobody has set it, and DnSplashRun then fills in
// the default.
char16_t s_installFolder[DN_SPLASH_PATH_CHARS] = {};
bool s_hasInstalledPath = false;
// The phase in which the last DnSplashRun returned; each of its exits has to store it first.
u32 s_lastPhase = DN_SPLASH_PHASE_SERVER;

// Colours (blue, green, red, alpha).
constexpr DnColor BLACK{0, 0, 0, 255};
constexpr DnColor WHITE{255, 255, 255, 255};
constexpr DnColor FACE{200, 208, 212, 255};
constexpr DnColor PANEL{64, 64, 128, 240};
constexpr DnColor BAR{40, 180, 230, 255};
const DnColor STRIPES[4] = {{115, 115, 115, 255}, {115, 115, 115, 255}, {125, 125, 125, 255}, {125, 125, 125, 255}};

const DnRect PANEL_RECT{32, 190, 480, 330};
const DnRect TEXT_RECT{40, 196, 472, 322};
const DnRect OK_RECT{388, 298, 468, 322};

// Logged and printed, on a screen as well as without one: the terminal that started the program
// tells what the window shows.
void LogPage(const char* caption, const char* detail) {
    LogPrintA(1, "Splash: %s%s%s", caption, *detail ? " | " : "", detail);
    std::fprintf(stderr, "[%s] %s%s%s\n", ConstTxtEmbGet(TEXT_PRODUCT), caption, *detail ? "\n  " : "",
                 detail);
}

// Serves the input that waits (bounded: a message the pump cannot take must not keep us here);
// false when that changed the page (its generation) or closed the window.
bool ServeWaiting(DnDialog* dialog, const u32* generation) {
    // Serving a message can run a command that builds another page. The saved number shows this,
    // and the loop then stops before it feeds input to a page the caller does not know.
    const u32 before = *generation;
    PlatMsg waiting;
    for (u32 n = 0; n < 100000 && *generation == before && DnDialogIsAlive(dialog) && PlatPeekMessage(&waiting, false);
         ++n)
        OsWindowPumpMessage(false);
    return *generation == before && DnDialogIsAlive(dialog);
}

// Without a screen nothing but injected input arrives: serve what waits, then press Enter on the
// current default, so a page that waits for the user never waits forever.
void TakeDefaultCommand(DnDialog* dialog, const u32* generation) {
    // If the input already moved the page on, Enter would land on the default of the new page,
    // which has had its own turn inside Build.
    if (!ServeWaiting(dialog, generation)) return;
    DnDialogPressEnter(dialog);
}

// ---- Splash windows ------------------------------------------------------------------------------------

class SplashWindow : public DnDialog {
public:
    // Paired with DnTrackEnd in the destructor, so a window deleted after a failed DnDialogInit
    // keeps the pair balanced as well.
    SplashWindow() { DnTrackBegin(false, false); }
    ~SplashWindow() override {
        DnDialogDestroy(this);
        DnTrackEnd();
    }
    // A page without a button (connecting, downloading) offers no other way out: Escape closes the
    // window as its close box does, which ends start-up.
    void HandleEvent(const OsInputRecord* event) override {
        if (event->kind == OS_INPUT_KEY_DOWN && event->value == OS_KEY_ESCAPE && !HasButton()) {
            LogPrintA(1, "Splash: closed with Escape");
            OsWindowClose(this);
            return;
        }
        DnDialog::HandleEvent(event);
    }
    // 0 ends the run.
    virtual u32 Tick(u32 status) = 0;
    // True while the window is ready for the arrived program to be installed; DnSplashRun stays in
    // its install phase until then.
    virtual bool Query() const = 0;
    // Empty for the splash of an installed copy, because DnSplashRun ends the run there whether or
    // not the update worked and never asks for this page.
    virtual void ShowUnableToInstall() {}

    // Each subclass gives the numbers its own meaning; both start at 0, where the first Tick
    // builds the first page.
    u32 state = 0;
    u32 page = 0xFFFFFFFF;
    // Counts the pages built. Code that lets input or a hook run compares it before and after to
    // learn whether its page is still the current one.
    u32 generation = 0;

protected:
    bool HasButton() const {
        for (const DnControl* c : controls)
            if (c->flags & DN_CTRL_PUSH) return true;
        return false;
    }
    // Replaces the page: the striped background and the logo, then the page's own controls.
    void Build(u32 id, const char* caption, const char* detail, bool waitsForCommand,
               std::initializer_list<DnControl*> own) {
        // The old page's controls go here, so a subclass that keeps a pointer to one must drop it
        // before calling Build.
        DnDialogClearControls(this);
        const DnImageRecord* logo = DnGetLogoImage();
        DnDialogAddControls(this, {new DnPattern(0, DnRect{0, 0, WIDTH, HEIGHT}, 4, STRIPES),
                                   new DnImage(0, DnCenterImageRect(DnRect{28, 30, 488, 166}, logo, WIDTH, HEIGHT),
                                               logo)});
        for (DnControl* c : own) controls.Push(c);
        // Comes after the pushes so that the page's own buttons are already in the list when the
        // focus is placed.
        DnDialogMoveFocus(this, false, false);
        page = id;
        ++generation;
        LogPage(caption, detail);
        // The hook may itself give a command and so build the next page. The default must then not
        // be taken again on behalf of this one.
        const u32 mine = generation;
        if (s_pageHook) s_pageHook(this, id, caption);
        // Without a screen the command runs inside this call, and the next page may be up when
        // Build returns. Callers must therefore set `state` before building a page that waits, or
        // Command will ignore the button.
        if (waitsForCommand && generation == mine && OsWindowIsHeadless()) TakeDefaultCommand(this, &generation);
    }
    // A message page: the text over a panel with one "OK" button giving `command`.
    void BuildMessage(u32 id, u32 text, u32 command) {
        const char* message = ConstTxtEmbGet(text);
        Build(id, message, "", true,
              {new DnPanel(0, PANEL_RECT, PANEL), new DnFrame(0, PANEL_RECT, BLACK),
               new DnText(0, TEXT_RECT, WHITE, DN_TEXT_LINES | DN_TEXT_BOLD, message),
               new DnButton(command, OK_RECT, FACE, BLACK, DN_CTRL_DEFAULT, ConstTxtEmbGet(TEXT_OK))});
    }
};

// Owned here: CreateWindow sets it and DestroyWindow deletes it. It can outlive DnSplashRun, which
// leaves the window open after the start-up set is complete.
SplashWindow* s_window = nullptr;

// The splash of an installed copy.
class SimpleSplash : public SplashWindow {
public:
    // State 0 has no page yet, 1 shows progress, 2 shows the failure message and 3 means the
    // message was confirmed. The first page is built here and not in the constructor, because
    // DnDialogInit runs after construction.
    u32 Tick(u32 status) override {
        switch (state) {
            case 0:
                BuildProgressPage();
                state = 1;
                break;
            case 1:
                UpdateDisplay();
                if (status == FC_STATUS_NO_SERVER) {
                    state = 2;
                    BuildMessage(DN_PAGE_FAILURE, TEXT_NO_NETWORK, DN_SPLASH_CMD_FAILURE_OK);
                }
                break;
            default:
                break;
        }
        // Tested after the switch because, without a screen, BuildMessage has already confirmed
        // its own message and the state can go from 1 to 3 within one Tick.
        if (state == 3) return 0;
        // A 0 from the pump is passed on and ends the run like a confirmed failure.
        return OsWindowPumpMessage(false);
    }
    bool Query() const override { return state == 1; }
    void Command(u32 id) override {
        // The state test lets the button count once, and only while the failure message is up.
        if (id == DN_SPLASH_CMD_FAILURE_OK && state == 2) state = 3;
    }

private:
    void BuildProgressPage() {
        // The bar gets the address of m_percent, so UpdateDisplay moves it by changing the member;
        // the two captions are found again by their ids.
        const char* caption = ConstTxtEmbGet(TEXT_CONNECTING);
        Build(DN_PAGE_CONNECTING, caption, "", false,
              {new DnText(ID_CAPTION, DnRect{40, 206, 472, 230}, WHITE, DN_TEXT_CENTER | DN_TEXT_BOLD, caption),
               new DnPercentBar(0, DnRect{40, 240, 472, 266}, BAR, WHITE, &m_percent),
               new DnText(ID_SECOND_CAPTION, DnRect{40, 276, 472, 300}, WHITE, DN_TEXT_CENTER, "")});
    }
    // Redraws only on a change of the figures, at most every 200 ms (at 100 % at once).
    void UpdateDisplay() {
        u32 packed = 0, percent = 0, stage = 0, bytes = 0, rate = 0, files = 0;
        DnGetProgress(&packed, &percent, &stage, &bytes, &rate, &files);
        const u32 now = s_now();
        // One packed figure stands for all the others, so a single comparison finds a change.
        // m_shown lets the first call through even if the figure is 0, the starting value of
        // m_packed.
        if (m_shown && packed == m_packed) return;
        // The subtraction is right across a wrap of the tick counter: from 0xFFFFFFF0 to 0x40 it
        // gives 80 ms, which is still too soon.
        if (m_shown && percent < 100 && static_cast<i32>(now - m_redrawn) < static_cast<i32>(DN_SPLASH_REDRAW_MS))
            return;
        m_shown = true;
        // Stored only when the figures are really shown. A change skipped by the time limit still
        // differs on the next Tick and is not lost.
        m_packed = packed;
        m_redrawn = now;
        m_percent = percent;
        char caption[128], second[64];
        DnSplashFormatCaption(caption, sizeof caption, stage, bytes, rate);
        DnSplashFormatFilesLine(second, sizeof second, files);
        DnDialogSetTextA(this, ID_CAPTION, caption);
        DnDialogSetTextA(this, ID_SECOND_CAPTION, second);
    }

    u32 m_percent = 0;
    u32 m_packed = 0;
    u32 m_redrawn = 0;
    bool m_shown = false;
};

// The splash of a copy that is not installed: connecting, then the install folder, then the download.
class InstallSplash : public SplashWindow {
public:
    // State 1 is connecting, 2 the folder page, 3 a folder waiting to be checked, 4 downloading, 5
    // and 6 the two failure messages, and 7 the end. A refused folder leads from 3 back to 2, so 2
    // and 3 can repeat.
    u32 Tick(u32 status) override {
        const u32 now = s_now();
        switch (state) {
            case 0: {
                m_first = now;
                const char* caption = ConstTxtEmbGet(TEXT_CONNECTING_DOTS);
                // Starts with alpha 0 and covers the bar's frame; Animate keeps this pointer to
                // raise the alpha. It is the last control of the page, after the bar it has to
                // hide.
                m_fadePanel = new DnPanel(0, DnRect{40, 240, 472, 262}, m_fadeColour);
                Build(DN_PAGE_INSTALL_CONNECTING, caption, "", false,
                      {new DnText(0, DnRect{40, 206, 472, 230}, WHITE, DN_TEXT_CENTER | DN_TEXT_BOLD, caption),
                       new DnFrame(0, DnRect{40, 240, 472, 262}, WHITE),
                       new DnProgressFill(0, DnRect{42, 242, 470, 260}, BAR, &m_bar),
                       m_fadePanel});
                state = 1;
                break;
            }
            case 1:
                if (status == FC_STATUS_NO_SERVER) {
                    ShowFailure(TEXT_NO_NETWORK, DN_PAGE_FAILURE, 5);
                } else {
                    Animate(status, now);
                }
                break;
            case 3:
                // Checked once the folder page has been left.
                if (s_validate ? s_validate(DN_SPLASH_PATH_CHARS, s_installFolder) : s_installFolder[0] != 0) {
                    // Both ways into state 3 build this page already. Building it again would set
                    // the bar back to 0 and log the page twice.
                    if (page != DN_PAGE_DOWNLOADING) BuildDownloading();
                    state = 4;
                } else if (OsWindowIsHeadless()) {
                    // Nobody can pick another folder: offering the same one again would never end.
                    LogPrintA(2, "Splash: install folder refused");
                    state = 7;
                } else {
                    // Set before BuildFolder, since Command accepts the folder buttons in state 2
                    // only.
                    state = 2;
                    BuildFolder();
                }
                break;
            case 4:
                if (status == FC_STATUS_NO_SERVER) {
                    ShowFailure(TEXT_NO_NETWORK, DN_PAGE_FAILURE, 5);
                } else {
                    // The null arguments leave only the return value, an estimate on the same
                    // scale as DN_ESTIMATE_FULL. It is compared first so that an unchanged bar
                    // causes no redraw.
                    const u32 estimate = DnGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                    if (estimate != m_bar) {
                        m_bar = estimate;
                        dirty = true;
                    }
                }
                break;
            // The folder page ignores the status. If the server is lost meanwhile, DnSplashRun
            // keeps reporting it and the message appears once state 4 is reached.
            default:
                break;
        }
        if (state == 7) return 0;
        // Only the folder page passes true, as the location dialog's loop does: it changes on
        // input alone, while the other pages follow the clock or the download.
        return OsWindowPumpMessage(state == 2);
    }
    // State 4 comes only after the folder was accepted, so nothing is installed before the user
    // has chosen and the check has passed.
    bool Query() const override { return state == 4; }
    void ShowUnableToInstall() override { ShowFailure(TEXT_UNABLE_TO_INSTALL, DN_PAGE_UNABLE_TO_INSTALL, 6); }
    void Command(u32 id) override {
        switch (id) {
            case DN_SPLASH_CMD_CHANGE:
                if (state != 2) break;
                // The chooser edits the folder in place. Its result needs no check here because
                // state 3 validates whatever the buffer holds when OK is given.
                if (s_choose) s_choose(DN_SPLASH_PATH_CHARS, s_installFolder);
                BuildFolder();
                break;
            case DN_SPLASH_CMD_FOLDER_OK:
                if (state != 2) break;
                state = 3;
                BuildDownloading();
                break;
            case DN_SPLASH_CMD_CLOSE:
                if (state == 5 || state == 6) state = 7;
                break;
            default:
                break;
        }
    }

private:
    void ShowFailure(u32 text, u32 pageId, u32 failState) {
        // BuildMessage clears the page that holds this panel, so the pointer must not survive it.
        m_fadePanel = nullptr;
        // Set first because, without a screen, BuildMessage presses OK before it returns, and the
        // close command counts only in states 5 and 6.
        state = failState;
        BuildMessage(pageId, text, DN_SPLASH_CMD_CLOSE);
    }
    // The bar creeps while no server answers (and for the first 750 ms); then it fills, fades, and
    // 500 ms later the folder or download page follows.
    void Animate(u32 status, u32 now) {
        const u32 elapsed = now - m_first;
        if (status <= FC_STATUS_CONNECTING || elapsed < CREEP_MS) {
            const u32 value = DnSplashCreepValue(elapsed);
            if (value != m_bar) {
                m_bar = value;
                dirty = true;
            }
            return;
        }
        // Runs once, when the server has answered and the creep time is over, so that the fade is
        // measured from one fixed moment.
        if (!m_full) {
            m_full = true;
            m_fullAt = now;
            m_bar = DN_ESTIMATE_FULL;
        }
        const u32 since = now - m_fullAt;
        // Alpha rises by one every 2 ms: 125 after 250 ms. It would reach 255 at 510 ms, after the
        // page change is due, so the limit matters for a late Tick: 600 ms gives 300, which would
        // wrap to 44 in a u8.
        const u32 fade = since / 2;
        m_fadeColour.a = static_cast<u8>(fade > 255 ? 255 : fade);
        if (m_fadePanel) m_fadePanel->colour = m_fadeColour;
        dirty = true;
        if (since < PAGE_CHANGE_MS) return;
        m_fadePanel = nullptr;  // the page goes
        // A registered installation skips the folder question, but state 3 still checks
        // s_installFolder before the download page counts as ready.
        if (s_hasInstalledPath) {
            state = 3;
            BuildDownloading();
        } else {
            state = 2;
            BuildFolder();
        }
    }
    void BuildFolder() {
        char16_t shown[DN_SPLASH_PATH_CHARS];
        // Three bytes for each UTF-16 unit, the most that UTF-8 needs: a surrogate pair takes four
        // bytes for two units.
        char folder[DN_SPLASH_PATH_CHARS * 3];
        StrPrintfA(folder, sizeof folder, "%S", PathConvToShown(shown, DN_SPLASH_PATH_CHARS, s_installFolder));
        const char* caption = ConstTxtEmbGet(TEXT_SELECT_FOLDER);
        // Waits for a command, so without a screen the default OK accepts the folder at once and
        // the download page is already up when this returns.
        Build(DN_PAGE_FOLDER, caption, folder, true,
              {new DnPanel(0, PANEL_RECT, PANEL), new DnFrame(0, PANEL_RECT, BLACK),
               new DnText(0, DnRect{40, 198, 472, 222}, WHITE, DN_TEXT_BOLD, caption),
               new DnText(0, DnRect{40, 230, 472, 290}, WHITE, DN_TEXT_LINES, folder),
               new DnButton(DN_SPLASH_CMD_FOLDER_OK, OK_RECT, FACE, BLACK, DN_CTRL_DEFAULT, ConstTxtEmbGet(TEXT_OK)),
               new DnButton(DN_SPLASH_CMD_CHANGE, DnRect{296, 298, 376, 322}, FACE, BLACK, 0,
                            ConstTxtEmbGet(TEXT_CHANGE))});
    }
    void BuildDownloading() {
        // The connecting page shares this member and leaves it full, so the new page has to start
        // it again from 0.
        m_bar = 0;
        const char* caption = ConstTxtEmbGet(TEXT_DOWNLOADING);
        Build(DN_PAGE_DOWNLOADING, caption, "", false,
              {new DnText(0, DnRect{40, 206, 472, 230}, WHITE, DN_TEXT_CENTER | DN_TEXT_BOLD, caption),
               new DnFrame(0, DnRect{40, 240, 472, 262}, WHITE),
               new DnProgressFill(0, DnRect{42, 242, 470, 260}, BAR, &m_bar)});
    }

    u32 m_first = 0;
    u32 m_bar = 0;
    bool m_full = false;
    u32 m_fullAt = 0;
    DnColor m_fadeColour{0, 0, 0, 0};
    DnPanel* m_fadePanel = nullptr;  // on the connecting page only
};

void DestroyWindow() {
    SplashWindow* w = s_window;
    // Cleared before the delete, so a call that comes in during the teardown finds no window and
    // cannot delete it twice. With no window open the delete of null does nothing.
    s_window = nullptr;
    delete w;
}

bool CreateWindow(bool notInstalled) {
    SplashWindow* w = notInstalled ? static_cast<SplashWindow*>(new InstallSplash) : new SimpleSplash;
    // On failure s_window stays null and the caller ends the run. The destructor then calls
    // DnDialogDestroy on a window that was never fully set up, so that function has to accept one.
    if (!DnDialogInit(w, ConstTxtEmbGet(TEXT_PRODUCT), WIDTH, HEIGHT, true)) {
        LogPrintA(2, "Splash: no window");
        delete w;
        return false;
    }
    s_window = w;
    return true;
}

// Reads the program file that arrived (by its data id) and installs it as "<short name>.exe" in the
// install folder: through the installer for a copy that is not installed, else the self-update.
bool InstallProgram(u32 dataId, bool notInstalled, bool image) {
    u32 error = 0;
    HFile file = FileOpenArchiveId(DnArchiveGetHandle(), dataId, 0, FILE_READ, &error);
    if (!file) {
        LogPrintA(2, "Splash: program file %u not readable (%u)", dataId, error);
        return false;
    }
    u32 size = 0;
    const void* bytes = FileReadData(file, &size);
    char16_t name[DN_SPLASH_PATH_CHARS];
    StrPrintf(name, DN_SPLASH_PATH_CHARS, u"%s.exe", AppGetShortName());
    char16_t target[DN_SPLASH_PATH_CHARS];
    PathJoin(target, s_installFolder, name, DN_SPLASH_PATH_CHARS);
    bool ok = false;
    // An entry without data or of size 0 counts as a failure and never reaches the installer,
    // which would otherwise write an empty program.
    if (bytes && size) {
        ok = notInstalled ? InInstallProgram(bytes, size, target, image) : OsPatchApply(bytes, size, target, image);
    } else {
        LogPrintA(2, "Splash: program file %u is empty", dataId);
    }
    // Tested apart from the size, since a buffer may exist for an empty entry. The data goes back
    // before its file handle is closed.
    if (bytes) FileFreeData(file, bytes);
    HandleClose(file);
    return ok;
}

}  // namespace

// ---- Captions ---------------------------------------------------------------------------------------------

void DnSplashFormatCaption(char* out, u32 size, u32 stage, u32 bytes, u32 rate) {
    ASSERT(out && size);
    switch (stage) {
        case DN_STAGE_DOWNLOADING: {
            // Rounded to the nearest KB: 1535 gives 1 and 1536 gives 2. The sum is made in 64 bits
            // because a rate near the top of u32 would wrap and show as 0.
            const u32 kbPerSec = static_cast<u32>((static_cast<u64>(rate) + 512) / 1024);
            if (bytes >= ONE_MB)
                StrPrintfA(out, size, ConstTxtEmbGet(TEXT_DOWNLOADING_MB), bytes / ONE_MB, (bytes / 102400) % 10,
                           kbPerSec);
            else
                StrPrintfA(out, size, ConstTxtEmbGet(TEXT_DOWNLOADING_KB), bytes / 1024, kbPerSec);
            return;
        }
        case DN_STAGE_DECOMPRESSING:
            StrCopyA(out, ConstTxtEmbGet(TEXT_DECOMPRESSING), size);
            return;
        case DN_STAGE_LOADING:
            StrCopyA(out, ConstTxtEmbGet(TEXT_LOADING), size);
            return;
        case DN_STAGE_NO_SERVER:
            StrCopyA(out, ConstTxtEmbGet(TEXT_DOWNLOAD_FAILED), size);
            return;
        // Every other stage, including values not known here, reads as connecting.
        default:
            StrCopyA(out, ConstTxtEmbGet(TEXT_CONNECTING), size);
            return;
    }
}

void DnSplashFormatFilesLine(char* out, u32 size, u32 filesRemaining) {
    ASSERT(out && size);
    if (filesRemaining == FILES_UNKNOWN) {
        out[0] = 0;
        return;
    }
    // Only exactly 1 takes the singular text; 0 uses the plural. Both texts get the number as
    // their argument.
    StrPrintfA(out, size, ConstTxtEmbGet(filesRemaining == 1 ? TEXT_FILE_REMAINING : TEXT_FILES_REMAINING),
               filesRemaining);
}

u32 DnSplashCreepValue(u32 elapsedMs) {
    // Each step costs a little more time than the last, so the bar slows down but never stops.
    u64 t = elapsedMs;
    // One step costs d / DN_ESTIMATE_FULL ms. After each step d grows by about a thousandth: 4000,
    // then 4003, then 4006.
    u64 d = 4000;
    u32 i = 0;
    // The product reaches d only if t covers the whole cost of a step, so the subtraction below
    // cannot go under zero. An elapsed time of 0 takes no step and returns 0.
    while (i < DN_ESTIMATE_FULL && t * DN_ESTIMATE_FULL / d != 0) {
        t -= d / DN_ESTIMATE_FULL;
        d += d / 1024;
        ++i;
    }
    // The full value is kept back for Animate, which sets it when the server has answered;
    // creeping alone ends one short of it.
    return i < DN_ESTIMATE_FULL ? i : DN_ESTIMATE_FULL - 1;
}

// ---- Install folder ---------------------------------------------------------------------------------------

void DnSplashDefaultInstallFolder(char16_t* buffer, u32 size) {
    InFolderGetDefault(size, buffer);
}

void DnSplashGetInstallFolder(char16_t* buffer, u32 size) {
    ASSERT(buffer && size);
    StrCopy(buffer, s_installFolder, size);
}

void DnSplashSetInstallFolder(const char16_t* folder) {
    StrCopy(s_installFolder, folder ? folder : u"", DN_SPLASH_PATH_CHARS);
}

void DnSplashSetFolderOps(DnFolderChooseProc choose, DnFolderValidateProc validate) {
    s_choose = choose;
    s_validate = validate;
}

void DnSplashSetDiscInstall(DnDiscInstallProc install) {
    s_discInstall = install;
}

// ---- The run ----------------------------------------------------------------------------------------------

bool DnSplashRun(bool notInstalled, bool image, bool updateOrRepair, uptr updateContext) {
    // The update context belongs to the disc installation's update form, which is not built here.
    (void)updateContext;
    // A folder set by the caller or chosen in an earlier run is kept.
    if (!s_installFolder[0]) DnSplashDefaultInstallFolder(s_installFolder, DN_SPLASH_PATH_CHARS);
    // Worked out afresh on each run, as it decides whether InstallSplash shows the folder page. It
    // stays false if the install data is not initialised or holds an empty path.
    s_hasInstalledPath = false;
    if (InInstallIsInit()) {
        char16_t installed[DN_SPLASH_PATH_CHARS];
        InGetInstallPath(DN_SPLASH_PATH_CHARS, installed);
        s_hasInstalledPath = installed[0] != 0;
    }

    // The server's answer leads either through PROGRAM to INSTALL, or through STARTUP_SET and
    // WAIT_SET to SET_DONE. FAILED does not leave the loop: the window must go on ticking so that
    // the user can read and confirm the message.
    u32 phase = DN_SPLASH_PHASE_SERVER;
    u32 request = 0;
    bool requested = false;
    u32 dataId = 0;
    u32 status = FC_STATUS_RESOLVING;
    // While no server answers (resolving or connecting), for how long: a server that accepts and
    // never says hello would otherwise keep the connecting page up for good.
    bool unanswered = false;
    u32 unansweredSince = 0;
    // One pass moves the phase on, checks the time limit and a quit request, then lets the window
    // tick and sleeps. Only SET_DONE can return true.
    for (;;) {
        // Waiting on a request: complete at 3, no server beyond.
        auto waitRequest = [&](u32 next) {
            FcArchivePump();
            status = FcGetRequestStatus(request);
            // The status values are ordered: everything above done is a failure, and everything
            // below it keeps the phase for another pass.
            if (status > FC_STATUS_DONE) {
                phase = DN_SPLASH_PHASE_FAILED;
                requested = false;
                request = 0;
            } else if (status == FC_STATUS_DONE) {
                phase = next;
                requested = false;
            }
        };
        // Only the first phase is handled here. The tests that follow are separate, so a phase set
        // by this switch is acted on in the same pass without a sleep.
        switch (phase) {
            case DN_SPLASH_PHASE_SERVER:
                FcArchivePump();
                status = FcGetStatus(&dataId);
                if (status == FC_STATUS_NO_SERVER) {
                    phase = DN_SPLASH_PHASE_FAILED;
                } else if (status == FC_STATUS_DONE) {
                    // Only an installed copy whose own stamp equals the server's program id may go
                    // straight to its start-up files. A copy that is not installed fetches the
                    // program even if the ids agree.
                    phase = !notInstalled && dataId == ConstManifestGetStamp() ? DN_SPLASH_PHASE_STARTUP_SET
                                                                               : DN_SPLASH_PHASE_PROGRAM;
                    LogPrintA(0, "Splash: server program %u, this build %u", dataId, ConstManifestGetStamp());
                }
                break;
            default:
                break;
        }
        if (phase == DN_SPLASH_PHASE_PROGRAM) {
            // This phase is entered on every pass until the answer comes, and the flag keeps it
            // from sending the request each time.
            if (!requested) {
                request = FcRequestManifest();
                requested = true;
            }
            waitRequest(DN_SPLASH_PHASE_INSTALL);
        } else if (phase == DN_SPLASH_PHASE_STARTUP_SET) {
            if (updateOrRepair && s_discInstall) {
                // The splash makes way for the disc installation. If that succeeds, the loop goes
                // on and creates a new window further down in the same pass.
                DestroyWindow();
                if (!s_discInstall()) {
                    s_lastPhase = phase;
                    return false;
                }
            }
            u32 count = 0;
            const u32* ids = ConstManifestGetList(0, &count);
            // The third argument carries the priority and, for an image, the flag for all files in
            // one number.
            request = FcRequestFiles(ids, count, STARTUP_PRIORITY | (image ? static_cast<u32>(FC_REQUEST_ALL_FILES) : 0u));
            requested = true;
            phase = DN_SPLASH_PHASE_WAIT_SET;
        } else if (phase == DN_SPLASH_PHASE_WAIT_SET) {
            waitRequest(DN_SPLASH_PHASE_SET_DONE);
        } else if (phase == DN_SPLASH_PHASE_INSTALL) {
            // The program may arrive while the user still looks at the folder page, or before a
            // window exists at all. The phase then simply stays and is tried again on the next
            // pass.
            if (s_window && s_window->Query()) {
                // An installed copy ends the run whether the update worked or not. Only a failed
                // first installation goes on, to show its message.
                if (InstallProgram(dataId, notInstalled, image) || !notInstalled) {
                    s_lastPhase = phase;
                    return false;
                }
                s_window->ShowUnableToInstall();
                // From here the window is told that there is no server, but InstallSplash is
                // already in state 6 or 7, which ignore the status, so its own message stays up.
                phase = DN_SPLASH_PHASE_FAILED;
            }
        }
        // A separate test, so a set completed by waitRequest above returns in this same pass.
        if (phase == DN_SPLASH_PHASE_SET_DONE) {
            if (s_window) {
                // Draws the window one last time, because it stays open after the return and
                // nothing ticks it any more until DnCloseSplash removes it.
                s_window->dirty = true;
                DnDialogIdle(s_window);
            }
            s_lastPhase = phase;
            // For an image even a complete set returns false, so the caller does not go on as it
            // would after a normal start.
            return !image;
        }
        // INSTALL is left out because it waits for the user or the window, and that may take as
        // long as it likes.
        const bool waitingOnServer = phase == DN_SPLASH_PHASE_SERVER || phase == DN_SPLASH_PHASE_PROGRAM ||
                                     phase == DN_SPLASH_PHASE_WAIT_SET;
        if (waitingOnServer && status <= FC_STATUS_CONNECTING) {
            const u32 now = s_now();
            // The first silent pass only notes the time. Any pass with an answer clears the flag,
            // so the limit applies to one unbroken silence and not to the sum of several.
            if (!unanswered) {
                unanswered = true;
                unansweredSince = now;
            } else if (now - unansweredSince >= DN_SPLASH_SERVER_WAIT_MS) {
                LogPrintA(2, "Splash: no file server answered within %u s", DN_SPLASH_SERVER_WAIT_MS / 1000);
                phase = DN_SPLASH_PHASE_FAILED;
                requested = false;
                request = 0;
            }
        } else {
            unanswered = false;
        }
        // Repeated on every pass, so a window that reaches a state which looks at the status later
        // still learns of the failure.
        if (phase == DN_SPLASH_PHASE_FAILED) status = FC_STATUS_NO_SERVER;
        // A quit (a termination signal) cannot reach the start task while it waits here.
        if (EvtIsQuitRequested()) {
            LogPrintA(1, "Splash: quit requested");
            DestroyWindow();
            s_lastPhase = phase;
            return false;
        }

        // Created only when a pass gets this far, so a run that is decided earlier opens no
        // window.
        if (!s_window && !CreateWindow(notInstalled)) {
            s_lastPhase = phase;
            return false;
        }
        // The window was closed, its failure message was confirmed, or the folder was refused
        // without a screen.
        if (s_window->Tick(status) == 0) {
            DestroyWindow();
            s_lastPhase = phase;
            return false;
        }
        s_sleep(DN_SPLASH_TICK_MS);
    }
}

void DnCloseSplash() {
    DestroyWindow();
}

bool DnSplashIsOpen() {
    return s_window != nullptr;
}

// ---- Installed-location dialog ----------------------------------------------------------------------------

namespace {

class LocationDialog : public DnDialog {
public:
    void Command(u32 id) override {
        // Only the first command counts; a second click that was already waiting cannot change the
        // answer.
        if (id >= LOCATION_CMD_RUN && id <= LOCATION_CMD_UNINSTALL && !done) {
            done = true;
            // Tells ServeWaiting that the question is settled, so it stops serving input and no
            // default is pressed on top of the answer.
            ++generation;
            answer = id - LOCATION_CMD_RUN;
        }
    }
    bool done = false;
    // Stays like this if the window is closed without a command.
    u32 answer = DN_LOCATION_CLOSED;
    u32 generation = 0;
};

}  // namespace

u32 DnRunLocationDialog(const char16_t* installedPath, bool withoutRun) {
    ASSERT(installedPath != nullptr);
    LocationDialog dialog;
    if (!DnDialogInit(&dialog, ConstTxtEmbGet(TEXT_PRODUCT), WIDTH, HEIGHT, true)) {
        LogPrintA(2, "Location dialog: no window");
        return DN_LOCATION_CLOSED;
    }
    char16_t shown[DN_SPLASH_PATH_CHARS];
    char path[DN_SPLASH_PATH_CHARS * 3];
    StrPrintfA(path, sizeof path, "%S", PathConvToShown(shown, DN_SPLASH_PATH_CHARS, installedPath));
    const DnRect panel{16, 16, 496, 344};
    DnDialogAddControls(&dialog, {new DnPattern(0, DnRect{0, 0, WIDTH, HEIGHT}, 4, STRIPES),
                                  new DnPanel(0, panel, PANEL), new DnFrame(0, panel, BLACK),
                                  new DnText(0, DnRect{28, 28, 484, 52}, WHITE, DN_TEXT_BOLD,
                                             ConstTxtEmbGet(TEXT_INSTALLED_AT)),
                                  new DnText(0, DnRect{28, 58, 484, 118}, WHITE, DN_TEXT_LINES, path),
                                  new DnText(0, DnRect{28, 136, 484, 160}, WHITE, DN_TEXT_BOLD,
                                             ConstTxtEmbGet(TEXT_WHAT_TO_DO))});
    const DnRect buttons[3] = {{28, 176, 484, 206}, {28, 216, 484, 246}, {28, 256, 484, 286}};
    // Rows are handed out as buttons are added, so without the run button reinstall moves up to
    // the first row and no gap is left.
    u32 row = 0;
    if (!withoutRun)
        dialog.controls.Push(new DnButton(LOCATION_CMD_RUN, buttons[row++], FACE, BLACK, DN_CTRL_DEFAULT,
                                          ConstTxtEmbGet(TEXT_RUN_HERE)));
    dialog.controls.Push(
        new DnButton(LOCATION_CMD_REINSTALL, buttons[row++], FACE, BLACK, 0, ConstTxtEmbGet(TEXT_REINSTALL)));
    dialog.controls.Push(
        new DnButton(LOCATION_CMD_UNINSTALL, buttons[row++], FACE, BLACK, 0, ConstTxtEmbGet(TEXT_UNINSTALL)));
    DnDialogMoveFocus(&dialog, false, false);
    char choices[512];
    StrPrintfA(choices, sizeof choices, "%s%s%s | %s", withoutRun ? "" : ConstTxtEmbGet(TEXT_RUN_HERE),
               withoutRun ? "" : " | ", ConstTxtEmbGet(TEXT_REINSTALL), ConstTxtEmbGet(TEXT_UNINSTALL));
    LogPrintA(1, "Location dialog: %s %s | %s | %s", ConstTxtEmbGet(TEXT_INSTALLED_AT), path,
              ConstTxtEmbGet(TEXT_WHAT_TO_DO), choices);
    std::fprintf(stderr, "[%s] %s %s\n  %s\n  %s\n", ConstTxtEmbGet(TEXT_PRODUCT),
                 ConstTxtEmbGet(TEXT_INSTALLED_AT), path, ConstTxtEmbGet(TEXT_WHAT_TO_DO), choices);
    // Called before the handling without a screen, so an answer given by the hook sets `done` and
    // takes the place of the default.
    if (s_pageHook) s_pageHook(&dialog, DN_PAGE_LOCATION, ConstTxtEmbGet(TEXT_INSTALLED_AT));

    if (OsWindowIsHeadless()) {
        // The default is running the copy at its registered place; with the run command hidden no
        // command is safe to take unasked (both change the installation), so the window closes.
        if (withoutRun) {
            // Input that already waits may still answer the question; the window is closed only if
            // it did not.
            if (ServeWaiting(&dialog, &dialog.generation) && !dialog.done) OsWindowClose(&dialog);
        } else if (!dialog.done) {
            TakeDefaultCommand(&dialog, &dialog.generation);
        }
    } else {
        while (!dialog.done && DnDialogIsAlive(&dialog)) OsWindowPumpMessage(true);
    }
    const u32 answer = dialog.done ? dialog.answer : DN_LOCATION_CLOSED;
    // Needed explicitly, because LocationDialog, unlike SplashWindow, has no destructor here that
    // does it. The answer was read before.
    DnDialogDestroy(&dialog);
    return answer;
}

// ---- Tests ------------------------------------------------------------------------------------------------

void DnSplashSetPageHookForTest(DnSplashPageHook hook) {
    // Null removes the hook. It serves both the splash pages and the location dialog.
    s_pageHook = hook;
}

void DnSplashSetClockForTest(u32 (*now)()) {
    s_now = now ? now : RealNow;
}

void DnSplashSetSleepForTest(void (*sleep)(u32 ms)) {
    s_sleep = sleep ? sleep : RealSleep;
}

u32 DnSplashGetLastPhase() {
    return s_lastPhase;
}

void DnSplashResetForTest() {
    // The window goes first, while the other settings are still in place. Every static of this
    // kind has to be put back here, or one test would leak its state into the next.
    DestroyWindow();
    s_now = RealNow;
    s_sleep = RealSleep;
    s_pageHook = nullptr;
    s_choose = nullptr;
    s_validate = nullptr;
    s_discInstall = nullptr;
    s_installFolder[0] = 0;
    s_hasInstalledPath = false;
    s_lastPhase = DN_SPLASH_PHASE_SERVER;
}
