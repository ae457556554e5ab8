/*
 * Keeps a process-wide recorder that logs calls, lets a script make them fail or throw, and
 * answers with configurable adapter profiles. The creators send their own call through the
 * recorder and then give it to the core as the executor, so the device calls that follow arrive in
 * OnCall. Scripts and profiles are parsed into locals and installed only when the whole text is
 * good. The free functions all work on the one recorder, so log, rules and adapters carry over
 * from one use to the next until GxRecordReset.
 */
#include "Engine/Dx/Gx/GxRecord.h"

#include <cstdio>
#include <cstring>

#include "Engine/Dx/Gx/GxLoss.h"

namespace {

enum class RuleKind : u8 { Fail, Throw };

// One fail or throw line of the script. The count of matching calls lives in m_counts at the same
// index, and result matters only for Fail.
struct Rule {
    RuleKind kind;
    std::string call;
    u32 nth;
    HRESULT result;
};

class Recorder final : public GxExecutor {
public:
    Recorder() { Reset(); }

    void Reset() {
        m_log.clear();
        // Gives back room from GxRecordReserve too, as far as the library honours the request;
        // GxRecordClearLog keeps the capacity.
        m_log.shrink_to_fit();
        m_logging = true;
        m_rules.clear();
        m_counts.clear();
        m_loss = {};
        m_adapters9 = {GxDefaultAdapter()};
        m_adapters8 = {GxDefaultAdapter()};
    }

    // The call is logged before any rule is looked at, so calls that fail or throw appear in the
    // log as well. A matching fail or throw rule answers before the loss rules are asked, so a
    // Reset failed that way uses up none of resetFails.
    HRESULT OnCall(const GxCall& call) override {
        if (m_logging) m_log.push_back(call);
        if (!m_rules.empty()) {
            // Counts are kept only for the calls a rule names, one count per rule.
            const Rule* hit = nullptr;
            for (size_t i = 0; i < m_rules.size(); ++i) {
                const Rule& r = m_rules[i];
                // The count rises before hit is tested and the loop runs on after a hit, so every
                // rule for this call keeps counting. With rules for the 1st and the 3rd call, the
                // first call brings both counts to 1 and the third fires the second rule. If two
                // rules fall on the same call, the earlier line wins.
                if (r.call == call.name && ++m_counts[i] == r.nth && !hit) hit = &r;
            }
            if (hit && hit->kind == RuleKind::Throw) throw GxFault{call.name};
            if (hit) return hit->result;
        }
        return GxLossOnCall(&m_loss, call);
    }
    const std::vector<GxAdapterProfile>& Adapters(u32 version) override {
        // Any version other than 8 gets the version 9 list.
        return version == 8 ? m_adapters8 : m_adapters9;
    }
    u32 LostPolls() override { return m_loss.lostPolls; }
    // Ends only the loss of Present; the script rules and their counts go on.
    void OnReset() override { GxLossOnReset(&m_loss); }

    std::vector<GxCall> m_log;
    bool m_logging = true;
    std::vector<Rule> m_rules;
    // Runs parallel to m_rules and must have the same size, as OnCall indexes both with one
    // number.
    std::vector<u32> m_counts;
    GxLoss m_loss;
    std::vector<GxAdapterProfile> m_adapters9, m_adapters8;
};

Recorder& Rec() {
    // Made at first use and never deleted, so objects that hold the recorder as their executor can
    // still call it while the process shuts down.
    static Recorder* recorder = new Recorder();
    return *recorder;
}


bool ParseVersion(const std::string& word, u32* major, u32* minor) {
    const size_t dot = word.find('.');
    // Each half must fit the one byte it gets in a Direct3D shader version word. A second dot, as
    // in 1.2.3, stays in the minor half and fails as a number.
    return dot != std::string::npos && GxScriptU32(word.substr(0, dot), major) && GxScriptU32(word.substr(dot + 1), minor) &&
           *major < 256 && *minor < 256;
}

// WxH@rate:format
bool ParseMode(const std::string& word, D3DDISPLAYMODE* mode) {
    const size_t x = word.find('x'), at = word.find('@'), colon = word.find(':');
    if (x == std::string::npos || at == std::string::npos || colon == std::string::npos || !(x < at && at < colon))
        return false;
    // For 640x480@60:22 the marks lie at 3, 7 and 10, which gives 640, 480, 60 and 22. The width
    // has to be decimal, because the x of a 0x prefix would be taken for the separator. A failure
    // can leave *mode partly written.
    return GxScriptU32(word.substr(0, x), &mode->Width) && GxScriptU32(word.substr(x + 1, at - x - 1), &mode->Height) &&
           GxScriptU32(word.substr(at + 1, colon - at - 1), &mode->RefreshRate) &&
           GxScriptU32(word.substr(colon + 1), &mode->Format) && mode->Width && mode->Height;
}

void CopyText(char* dest, size_t size, const std::string& text) {
    // Cuts the text to fit and always ends it with a zero; passing it through %s keeps percent
    // signs in it from being read as a format.
    std::snprintf(dest, size, "%s", text.c_str());
}

}  // namespace

IDirect3D9* GxRecordCreate9(UINT sdkVersion) {
    GxCall c{"Direct3DCreate9", 1, 0, {sdkVersion}};
    // A fail rule on the creator gives null before the core is reached, and a throw rule lets
    // GxFault leave this function.
    if (FAILED(Rec().OnCall(c))) return nullptr;
    return GxCoreCreate9(&Rec(), sdkVersion);
}

IDirect3D8* GxRecordCreate8(UINT sdkVersion) {
    GxCall c{"Direct3DCreate8", 1, 0, {sdkVersion}};
    if (FAILED(Rec().OnCall(c))) return nullptr;
    return GxCoreCreate8(&Rec(), sdkVersion);
}

void GxRecordReset() { Rec().Reset(); }
void GxRecordSetLogging(bool on) { Rec().m_logging = on; }
void GxRecordReserve(u32 calls) { Rec().m_log.reserve(calls); }
u32 GxRecordLogCount() { return static_cast<u32>(Rec().m_log.size()); }
// An index past the end throws std::out_of_range. The reference lasts only until the log is
// cleared or grows beyond its reserved room.
const GxCall& GxRecordLogAt(u32 index) { return Rec().m_log.at(index); }
void GxRecordClearLog() { Rec().m_log.clear(); }

std::string GxRecordLogLine(u32 index) {
    const GxCall& c = GxRecordLogAt(index);
    std::string s = c.name;
    s += '(';
    for (u32 i = 0; i < c.count; ++i) {
        if (i) s += ", ";
        char buf[32];
        // A set bit i in floatMask means the low 32 bits of argument i are a float's bit pattern:
        // 0x3F800000 prints as 1.
        if (c.floatMask >> i & 1) {
            float f;
            const u32 bits = static_cast<u32>(c.args[i]);
            std::memcpy(&f, &bits, 4);
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
        } else if (c.args[i] > 0xFFFFFFFFu) {
            // Values beyond 32 bits print as signed, so a sign-extended minus one reads -1, while
            // 0xFFFFFFFF reads 4294967295.
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(c.args[i]));
        } else {
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(c.args[i]));
        }
        s += buf;
    }
    s += ')';
    return s;
}

std::string GxRecordLogText() {
    std::string all;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        all += GxRecordLogLine(i);
        all += '\n';
    }
    return all;
}

bool GxRecordLoadScript(const char* text, std::string* error) {
    std::vector<Rule> rules;
    GxLoss loss;
    const std::vector<GxScriptLine> lines = GxScriptSplit(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string>& w = lines[i].words;
        if (w.empty()) continue;
        const std::string& op = w[0];
        u32 n = 0, value = 0;
        if (op == "fail") {
            if (w.size() != 4 || !GxScriptU32(w[2], &n) || n == 0 || !GxScriptU32(w[3], &value)) {
                if (error) *error = GxScriptFault(i, "expected: fail <Call> <n from 1> <result>");
                return false;
            }
            // The result is read as unsigned and then tested as an HRESULT: 0x80004005 passes, 1
            // is refused because it means success.
            if (!FAILED(static_cast<HRESULT>(value))) {
                if (error) *error = GxScriptFault(i, "the result must be a failure (bit 31 set)");
                return false;
            }
            rules.push_back({RuleKind::Fail, w[1], n, static_cast<HRESULT>(value)});
        } else if (op == "throw") {
            if (w.size() != 3 || !GxScriptU32(w[2], &n) || n == 0) {
                if (error) *error = GxScriptFault(i, "expected: throw <Call> <n from 1>");
                return false;
            }
            rules.push_back({RuleKind::Throw, w[1], n, D3D_OK});
        } else {
            std::string what;
            const GxRuleRead read = GxLossReadRule(w, &loss, &what);
            if (read == GxRuleRead::Read) continue;
            if (error) *error = GxScriptFault(i, read == GxRuleRead::Malformed ? what : "unknown rule '" + op + "'");
            return false;
        }
    }
    Recorder& r = Rec();
    // Reached only when every line was good. The new rules replace the old ones and all counts
    // start at 0, while the log and the adapters stay; a script without rules therefore removes
    // the earlier ones.
    r.m_rules = std::move(rules);
    r.m_counts.assign(r.m_rules.size(), 0);
    r.m_loss = loss;
    return true;
}

bool GxRecordParseProfile(const char* text, std::vector<GxAdapterProfile>* out, std::string* error) {
    std::vector<GxAdapterProfile> list(1, GxDefaultAdapter());
    bool modesGiven = false, keySeen = false;
    const std::vector<GxScriptLine> lines = GxScriptSplit(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const GxScriptLine& line = lines[i];
        const std::vector<std::string>& w = line.words;
        if (w.empty()) continue;
        // Later keys change the newest adapter. The reference holds for this line only, since
        // adding an adapter may move the list.
        GxAdapterProfile& a = list.back();
        const std::string& key = w[0];
        auto fail = [&](const std::string& what) {
            if (error) *error = GxScriptFault(i, what);
            return false;
        };
        if (key == "adapter") {
            if (w.size() != 1) return fail("'adapter' takes no value");
            // An adapter line that comes before any other key names the adapter already in the
            // list; adding one there would leave an unwanted default in front.
            if (keySeen) list.push_back(GxDefaultAdapter());
            modesGiven = false;
            keySeen = true;
            continue;
        }
        keySeen = true;
        if (w.size() < 2) return fail("'" + key + "' needs a value");
        if (key == "description") {
            CopyText(a.id.Description, sizeof a.id.Description, line.rest);
            continue;
        }
        if (key == "diag-memory") {
            a.displayMemory = line.rest;
            continue;
        }
        if (key == "driver") {
            CopyText(a.id.Driver, sizeof a.id.Driver, line.rest);
            continue;
        }
        if (key == "formats" || key == "targets" || key == "depths") {
            std::vector<D3DFORMAT>& dest = key == "formats" ? a.textureFormats : key == "targets" ? a.targetFormats : a.depthFormats;
            // A list replaces the default formats, and the check above ensures it has at least one
            // entry.
            dest.clear();
            for (size_t k = 1; k < w.size(); ++k) {
                u32 f;
                if (!GxScriptU32(w[k], &f)) return fail("bad format '" + w[k] + "'");
                dest.push_back(f);
            }
            continue;
        }
        // Keys whose value may hold several words are handled above this check; those below take
        // exactly one.
        if (w.size() != 2) return fail("'" + key + "' takes one value");
        const std::string& v = w[1];
        u32 n = 0, major = 0, minor = 0;
        if (key == "vs" || key == "ps") {
            if (!ParseVersion(v, &major, &minor)) return fail("bad version '" + v + "'");
            (key == "vs" ? a.caps.VertexShaderVersion : a.caps.PixelShaderVersion) =
                key == "vs" ? D3DVS_VERSION(major, minor) : D3DPS_VERSION(major, minor);
            continue;
        }
        if (key == "driver-version") {
            u32 part[4];
            size_t from = 0;
            for (u32 k = 0; k < 4; ++k) {
                const size_t dot = v.find('.', from);
                const std::string field = v.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
                // The first three fields need a dot after them and the fourth must have none, so
                // both 1.2.3 and 1.2.3.4.5 are refused.
                if ((k < 3) == (dot == std::string::npos) || !GxScriptU32(field, &part[k]) || part[k] > 0xFFFF)
                    return fail("bad driver version '" + v + "'");
                from = dot + 1;
            }
            a.id.DriverVersion = static_cast<u64>(part[0]) << 48 | static_cast<u64>(part[1]) << 32 |
                                 static_cast<u64>(part[2]) << 16 | part[3];
            continue;
        }
        if (key == "mode" || key == "desktop") {
            D3DDISPLAYMODE m;
            if (!ParseMode(v, &m)) return fail("bad mode '" + v + "' (WxH@rate:format)");
            if (key == "desktop") {
                a.current = m;
            } else {
                // Only the first mode of each adapter clears the defaults; later ones add to the
                // list. The desktop mode is not added to it.
                if (!modesGiven) a.modes.clear();
                modesGiven = true;
                a.modes.push_back(m);
            }
            continue;
        }
        if (!GxScriptU32(v, &n)) return fail("bad number '" + v + "'");
        struct Field {
            const char* key;
            u32* field;
        };
        // Built anew for each line because the pointers lead into the current adapter.
        const Field fields[] = {
            {"vendor", &a.id.VendorId},          {"device", &a.id.DeviceId},
            {"subsys", &a.id.SubSysId},          {"revision", &a.id.Revision},
            {"whql", &a.id.WHQLLevel},           {"memory", &a.videoMemory},
            {"vs-constants", &a.caps.MaxVertexShaderConst},
            {"stages", &a.caps.MaxTextureBlendStages},
            {"textures", &a.caps.MaxSimultaneousTextures},
            {"anisotropy", &a.caps.MaxAnisotropy},
            {"caps", &a.caps.Caps},              {"caps2", &a.caps.Caps2},
            {"caps3", &a.caps.Caps3},            {"devcaps", &a.caps.DevCaps},
            {"texcaps", &a.caps.TextureCaps},    {"filtercaps", &a.caps.TextureFilterCaps},
            {"vertexcaps", &a.caps.VertexProcessingCaps},
            {"rastercaps", &a.caps.RasterCaps},  {"multisample", &a.multiSampleMask},
            {"devtype", &a.caps.DeviceType},     {"cubefiltercaps", &a.caps.CubeTextureFilterCaps},
            {"quality", &a.multiSampleQuality},
        };
        bool found = false;
        for (const Field& f : fields)
            if (key == f.key) {
                *f.field = n;
                found = true;
            }
        if (key == "max-texture") {
            a.caps.MaxTextureWidth = a.caps.MaxTextureHeight = n;
            found = true;
        }
        if (!found) return fail("unknown key '" + key + "'");
    }
    // Bit 0 is set whatever mask the profile gave, so 0xA becomes 0xB.
    for (GxAdapterProfile& a : list) a.multiSampleMask |= 1;
    *out = std::move(list);
    return true;
}

bool GxRecordSetAdapters(u32 version, const std::vector<GxAdapterProfile>& adapters) {
    // Refusing an empty list keeps at least one adapter in place for each version.
    if ((version != 8 && version != 9) || adapters.empty()) return false;
    (version == 8 ? Rec().m_adapters8 : Rec().m_adapters9) = adapters;
    return true;
}

bool GxRecordLoadProfile(u32 version, const char* text, std::string* error) {
    std::vector<GxAdapterProfile> list;
    // Checked before parsing so that the error names the version; a parsed list is never empty, so
    // setting it afterwards succeeds.
    if (version != 8 && version != 9) {
        if (error) *error = "the version must be 8 or 9";
        return false;
    }
    if (!GxRecordParseProfile(text, &list, error)) return false;
    return GxRecordSetAdapters(version, list);
}

HRESULT GxRecordOnCall(const GxCall& call) { return Rec().OnCall(call); }
const std::vector<GxAdapterProfile>& GxRecordAdapters(u32 version) { return Rec().Adapters(version); }
