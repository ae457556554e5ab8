/*
 * Checks how property sets build and tear down the objects in their slots, and which set a thread
 * sees. Constructors and destructors are registered per slot for the whole process; the ones here
 * log their runs in s_events, so the tests can compare the exact order. Reads and writes go to the
 * thread's current set, or to the global set when it has none. Each test therefore starts with an
 * empty log and ends with no current set, and values put in the global set are cleared again.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <thread>
#include <vector>
#include "Base/rtl/Prop.h"

namespace {

// Free slots, so the test owns their registrations.
constexpr u32 SLOTS[] = {4, 7, 13, 18, 23};
std::vector<int> s_events;  // +slot for a constructor, -slot - 100 for a destructor
intptr_t s_seenBelow[24];   // what each constructor read from the slot below it

// The slot is a template argument because a registered constructor receives no argument that would
// tell it. The object is a made-up pointer that is never followed: slot 4 gives 4 * 16 + 1 = 65,
// which Destroy recomputes to check that it got the object of its own slot.
template <u32 Slot>
void* Create() {
    s_events.push_back(int(Slot));
    // Reads through the current set, which reveals which set was current while the constructor
    // ran.
    s_seenBelow[Slot] = reinterpret_cast<intptr_t>(PropGetValue(Slot - 1));
    return reinterpret_cast<void*>(uptr(Slot * 16 + 1));
}

template <u32 Slot>
void Destroy(void* object) {
    EXPECT_EQ(reinterpret_cast<void*>(uptr(Slot * 16 + 1)), object);
    s_events.push_back(-int(Slot) - 100);
}

class Prop : public testing::Test {
protected:
    // Runs once for the suite, as registrations outlive the single tests. Slots with one half of
    // the pair missing are included on purpose.
    static void SetUpTestSuite() {
        PropRegisterCreate(4, Create<4>);
        PropRegisterCreate(7, Create<7>);
        PropRegisterCreate(13, Create<13>);
        PropRegisterCreate(23, Create<23>);
        PropRegisterDestroy(4, Destroy<4>);
        PropRegisterDestroy(7, Destroy<7>);
        PropRegisterDestroy(18, Destroy<18>);  // destructor only: never built, never torn down
        PropRegisterDestroy(23, Destroy<23>);
        // 13 has a constructor only: its object is left alone at destruction.
    }
    void SetUp() override { s_events.clear(); }
    void TearDown() override { PropSetCurrent(nullptr); }
};

}  // namespace

TEST_F(Prop, ConstructorsRunUpwardDestructorsDownward) {
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    EXPECT_EQ((std::vector<int>{4, 7, 13, 23}), s_events);
    EXPECT_EQ(nullptr, PropGetCurrent());  // the caller's current set is kept
    for (u32 s : SLOTS) {
        const bool built = s != 18;
        EXPECT_EQ(built ? reinterpret_cast<void*>(uptr(s * 16 + 1)) : nullptr, set->slots[s]) << s;
    }
    // A constructor runs with the new set current and sees the lower slots already filled.
    PropSetValue(6, reinterpret_cast<void*>(0x60));  // global set
    PropSetValue(12, reinterpret_cast<void*>(0x120));
    PropSet* second = PropSetCreate(0);
    EXPECT_EQ(0, s_seenBelow[7]);   // slot 6 of the new set, not the global 0x60
    EXPECT_EQ(0, s_seenBelow[13]);  // slot 12 likewise
    PropSetDestroy(second);
    PropSetValue(6, nullptr);
    PropSetValue(12, nullptr);

    s_events.clear();
    set->slots[22] = reinterpret_cast<void*>(0x22);  // no destructor: untouched
    PropSetDestroy(set);
    // Slot 13 holds an object but has no destructor, and slot 18 has a destructor but holds null,
    // so neither shows up: only 23, 7 and 4 are logged.
    EXPECT_EQ((std::vector<int>{-123, -107, -104}), s_events);
}

TEST_F(Prop, NoSlotsFlagLeavesEverySlotNull) {
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_SLOTS);
    EXPECT_TRUE(s_events.empty());
    for (u32 s = 0; s < PROP_SLOT_COUNT; ++s)
        EXPECT_EQ(nullptr, set->slots[s]) << s;
    PropSetDestroy(set);
    EXPECT_TRUE(s_events.empty());
}

// The current set belongs to one thread. The new thread starts without one, so its 0x66 goes to
// the global slot while this thread still reads 0x55 from its own set. Once that set is no longer
// current, 0x66 shows through.
TEST_F(Prop, ThreadWithoutACurrentSetUsesTheGlobalSet) {
    PropSet* task = PropSetCreate(PROP_FLAG_NO_SLOTS);  // not interactive
    PropSetCurrent(task);
    PropSetValue(5, reinterpret_cast<void*>(0x55));
    EXPECT_FALSE(PropIsInteractive());
    std::thread other([] {
        EXPECT_EQ(nullptr, PropGetCurrent());
        EXPECT_EQ(nullptr, PropGetValue(5));
        EXPECT_TRUE(PropIsInteractive());
        PropSetValue(5, reinterpret_cast<void*>(0x66));
    });
    other.join();
    EXPECT_EQ(reinterpret_cast<void*>(0x55), PropGetValue(5));
    EXPECT_EQ(reinterpret_cast<void*>(0x66), PropGetGlobal()->slots[5]);
    PropSetCurrent(nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(0x66), PropGetValue(5));
    EXPECT_TRUE(PropIsInteractive());
    PropSetValue(5, nullptr);

    PropSet* interactive = PropSetCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_SLOTS);
    {
        CPropScope scope(interactive);
        EXPECT_TRUE(PropIsInteractive());
    }
    // The scope has put back what was current before it, here none, so the set can be destroyed
    // without being current.
    EXPECT_EQ(nullptr, PropGetCurrent());
    PropSetDestroy(interactive);
    PropSetDestroy(task);
}

TEST_F(Prop, DestroyingTheCurrentSetLeavesNoneAndAnotherRestoresThePrevious) {
    PropSet* a = PropSetCreate(0);
    PropSet* b = PropSetCreate(0);
    PropSetCurrent(a);
    PropSetDestroy(b);
    EXPECT_EQ(a, PropGetCurrent());
    PropSetDestroy(a);
    EXPECT_EQ(nullptr, PropGetCurrent());
}

// Runs in a child process, since it tears down the global set. The second call must log nothing
// more. Exit code 2 marks a wrong log and stays distinct from the 1 of a failed check.
TEST_F(Prop, DestroyGlobalTearsDownEachObjectOnce) {
    EXPECT_EXIT(
        {
            PropSetValue(4, reinterpret_cast<void*>(uptr(4 * 16 + 1)));
            PropSetValue(23, reinterpret_cast<void*>(uptr(23 * 16 + 1)));
            PropSetDestroyGlobal();
            PropSetDestroyGlobal();
            _exit(s_events == std::vector<int>{-123, -104} ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// Slots end at 23, so 24 is refused. The global set cannot go through PropSetDestroy, and
// PropSetDestroyGlobal fails while the thread has a current set.
TEST_F(Prop, MisuseIsAFailedCheck) {
    EXPECT_EXIT(PropGetValue(PROP_SLOT_COUNT), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PropRegisterCreate(24, Create<4>), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PropSetDestroy(PropGetGlobal()), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            PropSetCurrent(PropSetCreate(0));
            PropSetDestroyGlobal();
        },
        testing::ExitedWithCode(1), "");
}
