// Stand-ins for functions other work on the shell builds; removed when it lands.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

// Stand-in for the Game frame's screen query: UI message 0x1000016E with the address of a word preset
// to 10, which the frame that knows the screen overwrites.
u32 UiGetScreen() {
    u32 screen = 10;
    FrameBroadcast(0x1000016Eu, reinterpret_cast<uptr>(&screen), 0);
    return screen;
}
