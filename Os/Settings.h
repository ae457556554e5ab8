// Values the client leaves to its builder (server domains, report mail host and mailboxes,
// diagnostic targets, self-update digest...): one table of named defaults, overridable by tests
// (SettingSet) and by the user through QZ_SETTINGS="name=value;name=value".
#pragma once
#include "Base/rtl/Types.h"

// The current value of a named setting: an override, else the table's default, else "".
// The pointer stays valid until the setting is next changed.
const char* SettingGet(const char* name);
// Unsigned form: decimal or 0x-hex; `fallback` when empty or not a number.
u32 SettingGetUnsigned(const char* name, u32 fallback);
// Overrides a setting for this process; a null value restores the default.
void SettingSet(const char* name, const char* value);
// Drops every override (tests), then re-reads QZ_SETTINGS on next use.
void SettingResetAll();
