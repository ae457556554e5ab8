// Least form until the guild module lands: no guild is known, so there is nothing to clear.
#include "Client/Guild/GuildCliApi.h"

void GuildCliClearGuilds() {}
void GuildCliForgetOwnGuild() {}
void GuildCliResetAndNotify() {}
u32 GuildCliGetServerValue() {
    return 0;
}
