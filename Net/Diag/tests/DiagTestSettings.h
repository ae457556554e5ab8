// The diagnostic tests' quiet run: harmless commands and unresolvable hosts unless a test points a
// row elsewhere.
#pragma once
#include "Os/Settings.h"

inline void DiagTestQuietSettings() {
    SettingResetAll();
    SettingSet("diag.cmd.adapters", "/bin/echo adapters");
    SettingSet("diag.cmd.connections", "/bin/true");
    SettingSet("diag.cmd.trace", "/bin/echo trace");
    SettingSet("diag.cmd.graphics", "/bin/echo graphics");
    SettingSet("diag.http.hosts", "web.vantreth.invalid");
    SettingSet("diag.servers", "srv.vantreth.invalid");
    SettingSet("diag.trace.hosts", "route.vantreth.invalid");
    SettingSet("diag.timeout", "2000");
}
