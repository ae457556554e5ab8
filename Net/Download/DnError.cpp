// The download error window: the message over the logo with one "OK" button.
#include <cstdio>

#include "Base/rtl/Log.h"
#include "Net/Download/DnDialog.h"
#include "Os/ExeIo.h"
#include "Os/OsWindow.h"
#include "Text/ConstTxtEmb.h"

namespace {

constexpr u32 COMMAND_OK = 1;
constexpr u32 TEXT_OK = 13;
constexpr u32 TEXT_PRODUCT = 52;

void (*s_showHook)(DnDialog*) = nullptr;

class ErrorDialog : public DnDialog {
public:
    void Command(u32 id) override {
        if (id == COMMAND_OK) done = true;
    }
    bool done = false;
};

// Without a screen nothing but injected input ever arrives: serve what waits, then take the
// default command (Enter on the current default button), so the call never waits forever.
void RunHeadless(ErrorDialog* dialog) {
    PlatMsg waiting;
    // Bounded: a message the pump cannot take must not keep the loop alive.
    for (u32 n = 0; n < 100000 && !dialog->done && DnDialogIsAlive(dialog) && PlatPeekMessage(&waiting, false); ++n)
        OsWindowPumpMessage(false);
    if (dialog->done || !DnDialogIsAlive(dialog)) return;
    LogPrintA(0, "DnErrorShow: no input, taking the default command");
    DnDialogPressEnter(dialog);
}

}  // namespace

void DnSetShowHookForTest(void (*hook)(DnDialog* dialog)) {
    s_showHook = hook;
}

void DnErrorShow(const char* message) {
    if (message == nullptr) message = "";
    // The log lives in memory and a window may never be seen (headless, or the program ends at
    // once, as a second copy does): the message also goes to the terminal, once.
    LogPrintA(1, "%s", message);
    DnTellOnStderr(message);
    ErrorDialog dialog;
    if (!DnDialogInit(&dialog, ConstTxtEmbGet(TEXT_PRODUCT), 512, 360, false)) {
        LogPrintA(2, "DnErrorShow: no window for the message above");
        return;
    }
    // Colours in the order blue, green, red, alpha.
    static const DnColor STRIPES[4] = {{115, 115, 115, 255}, {115, 115, 115, 255}, {125, 125, 125, 255},
                                       {125, 125, 125, 255}};
    const DnColor black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const DnImageRecord* logo = DnGetLogoImage();
    const DnRect panel{32, 158, 480, 294};
    DnDialogAddControls(
        &dialog,
        {new DnPattern(0, DnRect{0, 0, 512, 360}, 4, STRIPES),
         new DnImage(0, DnCenterImageRect(DnRect{28, 50, 488, 186}, logo, 512, 360), logo),
         new DnPanel(0, panel, DnColor{64, 64, 128, 240}), new DnFrame(0, panel, black),
         new DnText(0, DnRect{36, 162, 476, 290}, white, DN_TEXT_LINES | DN_TEXT_BOLD, message),
         new DnButton(COMMAND_OK, DnRect{388, 258, 468, 282}, DnColor{200, 208, 212, 255}, black, 0,
                      ConstTxtEmbGet(TEXT_OK))});
    if (s_showHook) s_showHook(&dialog);
    if (OsWindowIsHeadless()) {
        RunHeadless(&dialog);
    } else {
        while (!dialog.done && DnDialogIsAlive(&dialog)) {
            OsWindowPumpMessage(false);
            ExeIoSleep(10);
        }
    }
    DnDialogDestroy(&dialog);
}
