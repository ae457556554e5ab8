// The guild module (its records, messages and requests come with their own step).
#pragma once
#include "Base/rtl/Types.h"

void GuildCliClearGuilds();
void GuildCliForgetOwnGuild();
void GuildCliResetAndNotify();
// The value handed to the game server with every connect.
u32 GuildCliGetServerValue();
