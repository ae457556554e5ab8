#include "Os/Settings.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Base/rtl/Str.h"

namespace {

struct SettingDefault {
    const char* name;
    const char* value;
};

// Every setting, with the value the client ships with. Empty means "off" or "not configured".
constexpr SettingDefault kDefaults[] = {
    // Mailed error report: never a built-in address; empty disables sending.
    {"report.host", ""},
    {"report.to", ""},
    {"report.from", ""},
    // Time-out of one mailed report, in ms, for the whole exchange.
    {"report.timeout", "60000"},
    // Self-update: the SHA-1 (40 hex digits) a downloaded program must have; empty keeps it off.
    {"update.sha1", ""},
    // Labels of the game's server names ("Auth1.<domain>.<top level>"). Under ".invalid" nothing
    // resolves unless the host table (QZ_HOSTS) maps it.
    // Data-file ids of the map fireworks: four textures, the sky texture, the sound. While any is 0
    // the fireworks stay off.
    {"fireworks.file1", "0"},
    {"fireworks.file2", "0"},
    {"fireworks.file3", "0"},
    {"fireworks.file4", "0"},
    {"fireworks.file5", "0"},
    {"fireworks.file6", "0"},
    {"server.domain", "vantreth"},
    {"server.toplevel", "invalid"},
    // Labels of the file servers' names ("File1.<domain>.<top level>" .. "File12..."), likewise.
    {"fileserver.domain", "vantreth"},
    {"fileserver.toplevel", "invalid"},
    // Network diagnostic. Commands are a program and its arguments (blanks between, double quotes
    // group), run without a shell; a trailing "%s" of the graphics report names a temporary file
    // that the tool writes to (without one its output is the report).
    {"diag.cmd.adapters", "ip addr"},
    {"diag.cmd.connections", "ss -tn"},
    {"diag.cmd.trace", "tracepath -n"},
    {"diag.cmd.graphics", "glxinfo -B"},
    // Hosts probed, ";" between ("name" or "name:port"): the address echo web host, the diagnostic
    // server with the first file and authentication servers, and the route-trace target.
    {"diag.http.hosts", "ipecho.vantreth.invalid"},
    {"diag.servers", "Diag1.vantreth.invalid;File1.vantreth.invalid;Auth1.vantreth.invalid"},
    {"diag.trace.hosts", "Trace1.vantreth.invalid"},
    // Ports of the connectivity test, in order, and the limit of each probe's wait in ms.
    {"diag.ports", "6112;80"},
    {"diag.timeout", "10000"},
    // Install folder of a copy that is not installed, taken instead of the default where no folder
    // dialog can be shown; empty: the default (the recorded installation's folder or the program's).
    {"install.folder", ""},
    // Account-name suffixes of the login control by suffix kind (1, 3, 4, 5, 6): "@" and a domain,
    // appended to a typed account name without one.
    {"account.suffix.1", "@qz1.vantreth.invalid"},
    {"account.suffix.3", "@qz3.vantreth.invalid"},
    {"account.suffix.4", "@qz4.vantreth.invalid"},
    {"account.suffix.5", "@qz5.vantreth.invalid"},
    {"account.suffix.6", "@qz6.vantreth.invalid"},
};

struct State {
    std::mutex lock;
    bool envRead = false;
    std::unordered_map<std::string, std::string> overrides;
};

State& TheState() {
    static State s;
    return s;
}

void ReadEnvLocked(State& s) {
    if (s.envRead)
        return;
    s.envRead = true;
    const char* env = std::getenv("QZ_SETTINGS");
    if (!env)
        return;
    std::string all(env);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(pos, end - pos);
        size_t eq = item.find('=');
        if (eq != std::string::npos && eq > 0)
            s.overrides[item.substr(0, eq)] = item.substr(eq + 1);
        pos = end + 1;
    }
}

const char* DefaultOf(const char* name) {
    for (const SettingDefault& d : kDefaults) {
        if (std::strcmp(d.name, name) == 0)
            return d.value;
    }
    return "";
}

}  // namespace

const char* SettingGet(const char* name) {
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    ReadEnvLocked(s);
    auto it = s.overrides.find(name);
    if (it != s.overrides.end())
        return it->second.c_str();
    return DefaultOf(name);
}

u32 SettingGetUnsigned(const char* name, u32 fallback) {
    const char* v = SettingGet(name);
    if (!*v)
        return fallback;
    const char* end = nullptr;
    bool hex = v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    u32 n = StrToUnsignedA(hex ? v + 2 : v, &end, hex ? 16 : 10);
    if (!end || *end || end == (hex ? v + 2 : v))
        return fallback;
    return n;
}

void SettingSet(const char* name, const char* value) {
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    ReadEnvLocked(s);
    if (value)
        s.overrides[name] = value;
    else
        s.overrides.erase(name);
}

void SettingResetAll() {
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.overrides.clear();
    s.envRead = false;
}
