#include "Text/ConstTxtEmb.h"
#include "Base/rtl/EdError.h"
#include "Os/OsSystem.h"

namespace {

// Slots: English, Korean, French, German, Italian, Spanish, Chinese (traditional),
// Chinese (simplified), Japanese, Polish, Russian, spare. Translations arrive with the game
// data; an empty slot falls back to English.
constexpr u32 SLOTS = 12;

struct EmbText {
    const char* text[SLOTS];
};

#define EN(s) {{s}}
const EmbText s_texts[CONST_TXT_EMB_COUNT] = {
    EN("Vantreth is currently installed at this location:"),
    EN("What would you like to do?"),
    EN("Internet Cafe Setup"),
    EN("> Run Vantreth from its current location"),
    EN("> Reinstall Vantreth to its current location"),
    EN("> Uninstall Vantreth"),
    EN("> Patch Vantreth"),
    EN("Repairing data archive..."),
    EN("Unable To Connect\n\nVantreth is unable to connect to the Halberin network. Please verify that your "
       "Internet connection is working, or try again in a few minutes."),
    EN("Unable To Install\n\nThe installer could not write Vantreth to the specified directory. Please check "
       "that you have administrative access, that you have permission to install programs in the specified "
       "directory, and that there is sufficient space available on the drive."),
    EN("Unable To Open Archive File\n\nVantreth is unable to access its archive file %S. Please verify that "
       "this file is accessible and writeable, and that no other program is currently using it."),
    EN("Already Running\n\nVantreth is unable to start because another copy is already running on this "
       "computer, or because the application has insufficient rights to successfully detect whether another "
       "copy is already running on this computer."),
    EN("Change..."),
    EN("OK"),
    EN("Connecting to Halberin"),
    EN("Connecting to Halberin..."),
    EN("Downloading..."),
    EN("Downloading %u.%uMB (%uKB/sec)"),
    EN("Downloading %uKB (%uKB/sec)"),
    EN("Decompressing"),
    EN("Loading"),
    EN("Download failed!"),
    EN("%u file remaining"),
    EN("%u files remaining"),
    EN("Installing data archive..."),
    EN("Please insert disc %u."),
    EN("Disable virus scanner if you experience installation issues."),
    EN("Vantreth"),
    EN("&Location"),
    EN("&Folders"),
    EN("Select installation folder"),
    EN("Invalid folder name"),
    EN("Error: unable to create folder."),
    EN("OK"),
    EN("Cancel"),
    EN("C:\\Program Files"),
    EN("Vantreth Web Site"),
    EN("Vantreth Support Web Site"),
    EN("https://www.vantreth.invalid/"),
    EN("https://support.vantreth.invalid/"),
    EN("The location you've chosen to install Vantreth is on a disk that doesn't have enough free space.\n"
       "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional "
       "disk space to proceed with installation."),
    EN("Uninstall Successful"),
    EN("&Send report to Halberin"),
    EN("Don't send"),
    EN("A serious error has occurred that prevents the program from continuing to run; however, your help can "
       "help prevent this error from occurring in the future by reporting the error to Halberin. Please press "
       "the send button to report this error."),
    EN("Your assistance in tracking this error is greatly appreciated, and your email address will not be used "
       "for any purpose other than in relation to this error report."),
    EN("&Please enter any notes you think might be helpful to solving this problem."),
    EN("&Include email reply address"),
    EN("Your error log has been sent to Halberin. Your help is appreciated!"),
    EN("An error prevented your email from being sent to Halberin!"),
    EN("Cancel send:%u"),
    EN("Sho&w details >>"),
    EN("Vantreth"),
    EN("Yes"),
    EN("No"),
    EN("OK"),
    EN("Do you want to continue?"),
    EN("Vantreth has detected that your System\u2019s Video Card is an unsupported hardware device. Please be "
       "certain that your Video Card meets the minimum system requirements to play Vantreth as intended."),
    EN("Vantreth has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on the "
       "URL below will open a web page with more information."),
    EN("Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated video "
       "driver.\n\nClick the URL below to open a web page with more information."),
    EN("Unable to revert to previous video settings. Please verify that you have installed DirectX 8 and an "
       "updated video driver.\n\nClick the URL below to open a web page with more information."),
};
#undef EN

}  // namespace

u32 ConstTxtEmbPickLanguage(u32 codePageClass, u32 userLanguage) {
    switch (codePageClass) {
        case 1: return (userLanguage >= 2 && userLanguage <= 5) ? userLanguage : 0;
        case 2: return userLanguage == 1 ? 1 : 0;
        case 3: return userLanguage == 6 ? 6 : 0;
        case 4: return userLanguage == 7 ? 7 : 0;
        case 5: return userLanguage == 8 ? 8 : 0;
        case 6: return userLanguage == 9 ? 9 : 0;
        case 7: return userLanguage == 10 ? 10 : 0;
        default: return 0;
    }
}

const char* ConstTxtEmbGet(u32 index) {
    ASSERT(index < CONST_TXT_EMB_COUNT);
    u32 slot = ConstTxtEmbPickLanguage(static_cast<u32>(OsGetCodePageClass()), static_cast<u32>(OsGetUserLanguage()));
    const char* text = s_texts[index].text[slot];
    return text ? text : s_texts[index].text[0];
}
