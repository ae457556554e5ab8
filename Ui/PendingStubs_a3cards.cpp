// Temporary bodies of functions other steps own, so that the card carousel links and its tests run.
#include "Engine/Sound/SndApi.h"
#include "Ui/UiApi.h"

// Stand-in for the start-up step's interface sound; plays through the sound system as it will.
void UiPlaySound(const char16_t* fileName, u32 flag) {
    SndPlay(fileName, flag ? 0x2062 : 0x2042);
}
