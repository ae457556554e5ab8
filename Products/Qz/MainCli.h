// The process: start-up on the main thread, the wait, the start task and the shut-down tail.
#pragma once
#include "Base/rtl/Types.h"
#include "Ui/UiStartRecord.h"

struct EvtDispatchState;

// The program's entry; returns the process exit code.
int WinMain();

void MainStartup();
void MainShutdown();

// Handlers of the start task: group 4 (start), 6 (shut-down), 31 and 22 (focus).
void MainStartTask(EvtDispatchState* state, const void* payload);
void MainOnShutdown(EvtDispatchState* state, const void* payload);
void MainOnFocusGained(EvtDispatchState* state, const void* payload);
void MainOnFocusLost(EvtDispatchState* state, const void* payload);

void MainSetCrashTexts();
// Start-up steps 8 and 9: the installer's texts and product key, then the user's data folder
// as the process data folder.
void MainInitInstallStrings();
void MainSetUserDataDir();
// Whether the process data folder is a folder this user can write in; else one line on stderr
// naming it and the system's reason, and false (start-up then ends with exit code 1).
bool MainCheckDataDir();
void MainLogOpen();
void MainLogClose();
void MainBuildStartRecord(u8* record);
// Start-up step before the preferences load: the services they reach above the OS layer.
void MainSetPrefServices();
// Start-up step 11: whether start-up goes on, given where the program is registered as installed
// (the installed-location dialog may run the registered copy, reinstall or uninstall instead).
bool MainInstCheckLocation();
// Whether the last check found this copy at its installed place (the start task's "installed").
bool MainIsInstalledHere();
// The "authsrv" switch: one fixed authentication-server address instead of the name lookup.
void MainSetAuthServer();
// Start-up step 10, "diag": the network diagnostic instead of the client.
void MainRunDiag();
// Start task step: the sound device type from the switches, first match wins.
void MainSelectSoundDevice();
// Shut-down tail with "mce": starts the Media Center shell again where one exists.
void MainRelaunchMediaCenter();

// The random seeds the start task derives from a file time.
void MainSeedsFromFileTime(u64 fileTime, u32* seed1, u32* seed2);

// The system timer resolution: begins the 1 ms period where the timer allows it.
void ExeTimerResolution();
void ExeTimerResolutionEnd();

// The map's entries of the agent, character, gadget and sound service tables (null tables are
// skipped). Without a current map the agent entries answer the open plane.
struct AgServices;
struct CharServices;
struct GdServices;
struct SndMapServices;
void MainMapFillServices(AgServices* agent, CharServices* character, GdServices* gadget);
// The character module's agent-view entries: each reaches its agent-view function.
void MainCharViewsFillServices(CharServices* character);
// What the character views ask of the client modules; entries no module answers stay null.
struct AvCharServices;
void MainCharViewsFillAvServices(AvCharServices* views);
// The gadget module's view entries, and what the gadget views ask of the client modules.
struct AvGadgetServices;
void MainGadgetViewsFillServices(GdServices* gadget);
void MainGadgetViewsFillAvServices(AvGadgetServices* views);
// What the monster composites ask of the character and mission modules.
struct CpsMonsterServices;
void MainMonsterViewsFillServices(CpsMonsterServices* monster);
// A point {x, y, plane as a float}: the map's altitude there.
float MainMapGetAltitude(const float* point3, float scale);
const SndMapServices* MainMapSoundServices();
