// The code window's parse, made on every keystroke in its code box: one 120-character pasted text
// (an equipment code of seven items, padded with code characters to the chat input's 120) and one
// skill code of a full bar, each decoded and checked as the window does.
#include <benchmark/benchmark.h>

#include <string>

#include "Client/Acct/AcctCliApi.h"
#include "Game/Templates/TemplatesCode.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Text/ConstSkill.h"

namespace {

constexpr size_t PASTED_CHARS = 120;

std::u16string EquipmentText() {
    EquipmentTemplate t{};
    t.count = 7;
    for (u32 i = 0; i < t.count; ++i) {
        AcctEquipmentItem& item = t.items[i];
        item.slot = i;
        item.item = 1 + 40 * i;
        item.upgradeCount = 3;
        for (u32 k = 0; k < 3; ++k) item.upgrades[k] = 1 + 50 * k + i;
        item.colour = 2 + i;
    }
    Array<char16_t> code;
    AcctTemplateEquipmentToText(&t, &code);
    std::u16string text(code.Data());
    // Code characters past the template's bits: the reader takes the whole text all the same.
    while (text.size() < PASTED_CHARS) text.push_back(u'A');
    text.resize(PASTED_CHARS);
    return text;
}

std::u16string SkillText() {
    SkillTemplate t{};
    t.primary = 2;
    t.attributeCount = 2;
    t.attributeIds[0] = 1;
    t.attributeValues[0] = 12;
    t.attributeIds[1] = 11;
    t.attributeValues[1] = 9;
    u32 slot = 0;
    for (u32 id = 1; id < CONST_SKILL_COUNT && slot < 8; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->profession == 2 && s->availability == 1) t.skills[slot++] = id;
    }
    Array<char16_t> code;
    AcctTemplateSkillsToText(&t, &code);
    return code.Data();
}

void Parse(benchmark::State& state, u32 type, const std::u16string& text) {
    SkillTemplate skills;
    EquipmentTemplate equipment;
    bool valid = false;
    for (auto _ : state) {
        valid = TemplatesCodeParse(type, text.c_str(), &skills, &equipment);
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(skills);
        benchmark::DoNotOptimize(equipment);
    }
    state.counters["chars"] = double(text.size());
    state.counters["valid"] = valid ? 1 : 0;
}

// Goal: under 0.1 ms a parse.
void BM_TemplatesCodeParse120Chars(benchmark::State& state) {
    Parse(state, TEMPLATE_TYPE_EQUIPMENT, EquipmentText());
}
BENCHMARK(BM_TemplatesCodeParse120Chars)->Unit(benchmark::kMicrosecond);

void BM_TemplatesCodeParseSkillCode(benchmark::State& state) {
    Parse(state, TEMPLATE_TYPE_SKILLS, SkillText());
}
BENCHMARK(BM_TemplatesCodeParseSkillCode)->Unit(benchmark::kMicrosecond);

}  // namespace
