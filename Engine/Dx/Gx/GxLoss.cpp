/*
 * Turns a short text script into loss rules and applies them to the calls of an executor.
 * GxLossLoadScript splits the text, hands each line that has words to GxLossReadRule and gathers
 * the result in a GxLoss. The executor then passes its calls to GxLossOnCall, which uses that
 * state up as Reset fails.
 */
#include "Engine/Dx/Gx/GxLoss.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The first argument of Present is compared as the frame number: with lostFrame 3, frame 2 passes
// while 3, 4 and later answer lost, until GxLossOnReset puts lostFrame back to 0.
HRESULT GxLossOnCall(GxLoss* loss, const GxCall& call) {
    if (loss->lostFrame && std::strcmp(call.name, "Present") == 0 && call.args[0] >= loss->lostFrame)
        return D3DERR_DEVICELOST;
    // Each refused Reset uses up one count, so a count of 2 refuses two calls and lets the third
    // through.
    if (loss->resetFails && std::strcmp(call.name, "Reset") == 0) {
        --loss->resetFails;
        return D3DERR_DEVICELOST;
    }
    return D3D_OK;
}

std::vector<GxScriptLine> GxScriptSplit(const char* text) {
    std::vector<GxScriptLine> lines;
    const char* p = text ? text : "";
    // Blank and comment lines still yield an entry without words, so an entry's index stays its
    // line index for GxScriptFault; null text yields one such entry.
    while (true) {
        const char* end = std::strchr(p, '\n');
        std::string raw = end ? std::string(p, end) : std::string(p);
        const size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.resize(hash);
        GxScriptLine line;
        size_t i = 0;
        while (i < raw.size()) {
            while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r')) ++i;
            size_t j = i;
            while (j < raw.size() && raw[j] != ' ' && raw[j] != '\t' && raw[j] != '\r') ++j;
            if (j > i) {
                // Taken when the second word is found, so the spacing between later words survives
                // in the rest.
                if (line.words.size() == 1) {
                    line.rest = raw.substr(i);
                    while (!line.rest.empty() && (line.rest.back() == ' ' || line.rest.back() == '\r')) line.rest.pop_back();
                }
                line.words.push_back(raw.substr(i, j - i));
            }
            i = j;
        }
        lines.push_back(line);
        if (!end) break;
        p = end + 1;
    }
    return lines;
}

bool GxScriptNumber(const std::string& word, u64 limit, u64* out) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    char* end = nullptr;
    // Overflow shows only in errno, which strtoull never clears itself; trailing characters, as in
    // 12ab, show in *end.
    errno = 0;
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    if (errno || *end || v > limit) return false;
    *out = v;
    return true;
}

bool GxScriptU32(const std::string& word, u32* out) {
    u64 v;
    if (!GxScriptNumber(word, 0xFFFFFFFFu, &v)) return false;
    *out = static_cast<u32>(v);
    return true;
}

std::string GxScriptFault(size_t line, const std::string& what) {
    return "line " + std::to_string(line + 1) + ": " + what;
}

GxRuleRead GxLossReadRule(const std::vector<std::string>& w, GxLoss* loss, std::string* what) {
    if (w.empty()) return GxRuleRead::Other;
    if (w[0] == "present-lost") {
        u32 frame = 0, polls = 0;
        if (w.size() < 2 || w.size() > 3 || !GxScriptU32(w[1], &frame) || frame == 0 ||
            (w.size() == 3 && !GxScriptU32(w[2], &polls))) {
            *what = "expected: present-lost <frame from 1> [polls]";
            return GxRuleRead::Malformed;
        }
        loss->lostFrame = frame;
        loss->lostPolls = polls;
        return GxRuleRead::Read;
    }
    if (w[0] == "reset-fails") {
        u32 count = 0;
        if (w.size() != 2 || !GxScriptU32(w[1], &count)) {
            *what = "expected: reset-fails <count>";
            return GxRuleRead::Malformed;
        }
        loss->resetFails = count;
        return GxRuleRead::Read;
    }
    return GxRuleRead::Other;
}

bool GxLossLoadScript(const char* text, GxLoss* loss, std::string* error) {
    // Rules gather in a fresh GxLoss, so a bad line leaves the caller's untouched and a good
    // script replaces the earlier rules instead of adding to them.
    GxLoss read;
    const std::vector<GxScriptLine> lines = GxScriptSplit(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].words.empty()) continue;
        std::string what;
        const GxRuleRead r = GxLossReadRule(lines[i].words, &read, &what);
        if (r == GxRuleRead::Read) continue;
        if (error) *error = GxScriptFault(i, r == GxRuleRead::Malformed ? what : "unknown rule '" + lines[i].words[0] + "'");
        return false;
    }
    *loss = read;
    return true;
}
