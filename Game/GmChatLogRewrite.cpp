// The rewrite of a decoded chat line: what a player wrote becomes literal runs and template links.
#include <cstring>

#include "Client/Acct/AcctCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Game/GmChatLog.h"

namespace {

constexpr char16_t MARKER[] = u"<quote>";
constexpr u32 MARKER_LENGTH = 7;
constexpr u32 CHANNEL_OBSERVED = 11;  // its runs end in "<p>"
constexpr u32 CHANNEL_NO_LINKS_A = 3, CHANNEL_NO_LINKS_B = 12;
// Room a link's tags take besides its label, name and the run before it (ids and numbers at most
// ten digits each), and a run's tag.
constexpr u32 LINK_TAG_ROOM = 96 + 5 * 10;
constexpr u32 RUN_TAG_ROOM = 8 + 10;

void Append(Array<char16_t>* out, const char16_t* s, u32 n) {
    if (n) out->Append(s, n);
}

template <u32 N>
void AppendLiteral(Array<char16_t>* out, const char16_t (&s)[N]) {
    out->Append(s, N - 1);
}

// A number's decimal digits, made once for every place a line shows it.
struct Decimal {
    char16_t digits[10];
    u32 first;
};

Decimal ToDecimal(u32 value) {
    Decimal d;
    d.first = 10;
    do {
        d.digits[--d.first] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    return d;
}

void AppendDecimal(Array<char16_t>* out, const Decimal& d) {
    out->Append(d.digits + d.first, 10 - d.first);
}

void AppendNumber(Array<char16_t>* out, u32 value) {
    AppendDecimal(out, ToDecimal(value));
}

// The chat filter over out[start, end): it replaces characters and keeps the length.
void Filter(Array<char16_t>* out, u32 start, u32 end, u32 level) {
    if (start >= end) return;
    const bool atEnd = end == out->Count();
    if (atEnd) out->Push(0);
    char16_t* text = out->Data();
    const char16_t kept = text[end];
    text[end] = 0;
    CtFilterText(text + start, level);
    text = out->Data();
    // A filter that shortened the run would leave a 0 inside it: the run's length is what the markup
    // counts, so what follows the 0 is shown as spaces instead of being lost.
    for (u32 i = start; i < end; ++i)
        if (text[i] == 0) text[i] = u' ';
    text[end] = kept;
    if (atEnd) out->Pop();
}

// The text between tags of out[start, end), each piece filtered.
void FilterShown(Array<char16_t>* out, u32 start, u32 end, u32 level) {
    u32 piece = start;
    for (u32 i = start; i < end; ++i) {
        const char16_t c = (*out)[i];
        if (c == u'<') {
            Filter(out, piece, i, level);
            while (i < end && (*out)[i] != u'>') ++i;
            piece = i + 1;
        }
    }
    if (piece < end) Filter(out, piece, end, level);
}

// "<quote=N>" and the N characters, filtered.
void AppendRun(Array<char16_t>* out, const char16_t* s, u32 n, u32 level) {
    if (!n) return;
    AppendLiteral(out, u"<quote=");
    AppendNumber(out, n);
    out->Push(u'>');
    const u32 start = out->Count();
    Append(out, s, n);
    Filter(out, start, out->Count(), level);
}

u32 Find(const char16_t* s, u32 from, u32 end, char16_t c) {
    for (u32 i = from; i < end; ++i)
        if (s[i] == c) return i;
    return end;
}

u32 FindMarker(const char16_t* s, u32 length) {
    for (u32 i = 0; i + MARKER_LENGTH <= length; ++i)
        if (s[i] == u'<' && std::memcmp(s + i, MARKER, MARKER_LENGTH * sizeof(char16_t)) == 0) return i;
    return length;
}

// The player part's size bound, so that one reservation holds the whole line.
u32 Bound(const char16_t* s, u32 from, u32 length, const GmChatKindLabels& labels) {
    u32 brackets = 0, ends = 0;
    for (u32 i = from; i < length; ++i) {
        if (s[i] == u'[') ++brackets;
        if (s[i] == u'<') ++ends;
    }
    const u32 label = labels.length[0] > labels.length[1] ? labels.length[0] : labels.length[1];
    return length + RUN_TAG_ROOM * (ends + 2) + brackets * (LINK_TAG_ROOM + RUN_TAG_ROOM + label);
}

}  // namespace

bool GmChatRewriteLine(const char16_t* decoded, u32 length, u32 channel, u32 textColor,
                       const GmChatKindLabels& labels, u32 filterLevel, Array<char16_t>* out,
                       GmChatLinks* links) {
    out->Clear();
    links->Clear();
    const u32 marker = FindMarker(decoded, length);
    if (marker == length) {
        Append(out, decoded, length);
        return false;
    }
    out->Reserve(Bound(decoded, marker, length, labels));
    // Text before the marker is the line's own markup; only what it shows is filtered.
    Append(out, decoded, marker);
    FilterShown(out, 0, marker, filterLevel);
    u32 pos = marker + MARKER_LENGTH;
    if (channel == CHANNEL_OBSERVED) {
        for (;;) {
            const u32 lt = Find(decoded, pos, length, u'<');
            if (lt + 2 >= length || decoded[lt + 1] != u'p' || decoded[lt + 2] != u'>') break;
            AppendRun(out, decoded + pos, lt - pos, filterLevel);
            pos = lt + 3;
        }
    }
    if (channel != CHANNEL_NO_LINKS_A && channel != CHANNEL_NO_LINKS_B) {
        u32 id = 2;
        const Decimal colorText = ToDecimal(textColor);
        for (;;) {
            u32 open = Find(decoded, pos, length, u'[');
            if (open == length) break;
            // The name runs from the last "[" before the ";": a bracket the player typed earlier
            // stays plain text.
            u32 semi = length;
            for (u32 i = open + 1; i < length; ++i) {
                if (decoded[i] == u'[') open = i;
                if (decoded[i] == u';' && i > open + 1) {
                    semi = i;
                    break;
                }
            }
            if (semi == length) break;
            const u32 close = Find(decoded, semi + 2, length, u']');
            if (close == length) break;
            const u32 kind = AcctTemplateCodeKindOf(decoded + semi + 1, close - semi - 1);
            if (kind > ACCT_CODE_EQUIPMENT) break;
            // The link keeps a terminated copy of its code.
            const u32 codeAt = static_cast<u32>(links->text.size());
            links->text.insert(links->text.end(), decoded + semi + 1, decoded + close);
            links->text.push_back(0);
            const u32 nameAt = static_cast<u32>(links->text.size());
            const u32 nameLength = semi - open - 1;
            links->text.insert(links->text.end(), decoded + open + 1, decoded + semi);
            links->text.push_back(0);
            CtFilterText(links->text.data() + nameAt, filterLevel);
            for (u32 i = 0; i < nameLength; ++i)
                if (links->text[nameAt + i] == 0) links->text[nameAt + i] = u' ';

            AppendRun(out, decoded + pos, open - pos, filterLevel);
            const Decimal idText = ToDecimal(id);
            AppendLiteral(out, u"<a=");
            AppendDecimal(out, idText);
            AppendLiteral(out, u" color=@Quest>[");
            Append(out, labels.text[kind], labels.length[kind]);
            AppendLiteral(out, u"</a><a=");
            AppendDecimal(out, idText);
            AppendLiteral(out, u" color=");
            AppendDecimal(out, colorText);
            AppendLiteral(out, u"><quote=");
            AppendNumber(out, nameLength);
            out->Push(u'>');
            Append(out, links->text.data() + nameAt, nameLength);
            AppendLiteral(out, u"</a><a=");
            AppendDecimal(out, idText);
            AppendLiteral(out, u" color=@Quest>]</a>");
            links->list.push_back({id, static_cast<i32>(kind), codeAt, close - semi - 1, nameAt, nameLength});
            ++id;
            pos = close + 1;
        }
    }
    AppendRun(out, decoded + pos, length - pos, filterLevel);
    return true;
}
