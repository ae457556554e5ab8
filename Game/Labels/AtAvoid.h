// The labels that keep out of one another's way: once a rendered frame every registered label is
// placed, the visible ones are sorted by their vertical centre and each is pushed just past the
// earlier ones it would cover.
#pragma once
#include "Base/rtl/Hash.h"
#include "Game/Labels/AtBase.h"

struct AtAvoidLabel;

// Intrusive link of the sorted lists; `list` names the list the label is in (null: none).
struct AtAvoidSortLink {
    AtAvoidLabel* prev = nullptr;
    AtAvoidLabel* next = nullptr;
    struct AtAvoidList* list = nullptr;
};

struct AtAvoidList {
    AtAvoidLabel* first = nullptr;
    AtAvoidLabel* last = nullptr;
};

// The registration entry sits first so that the table's element is the entry itself.
struct AtAvoidEntry {
    HashNode node;
    u32 key = 0;
    AtAvoidLabel* owner = nullptr;
};

struct AtAvoidLabel : AtLabel {
    // Registers the label for `frame` (unregistered again by the destructor).
    explicit AtAvoidLabel(u32 frame);
    ~AtAvoidLabel() override;
    bool Place() override;

    AtAvoidEntry entry;
    AtAvoidSortLink sorted;
};

void AtAvoidInit();
void AtAvoidRegister(AtAvoidLabel* label, u32 frame);
void AtAvoidUnregister(AtAvoidLabel* label);
void AtAvoidStep(float seconds);
void AtAvoidDestroyAll();

// Tests.
u32 AtAvoidCountForTest();
// Every registered label in registration order.
void AtAvoidForEachForTest(void (*visit)(AtAvoidLabel* label, void* context), void* context);
u32 AtAvoidBucketCountForTest();
// The visible labels of the last pass, in the pass's order.
const AtAvoidList* AtAvoidCurrentListForTest();
