// Death tests fork the running test instead of starting the program again when no other thread
// runs: the child then skips the program's start-up and the test's set-up, which were most of a
// death test's time under the sanitizers. With another thread a fork could copy a lock held
// mid-way, so those tests start the program again.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>

inline bool QzTestProcessIsAlone() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return false;
    int threads = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++threads;
    closedir(dir);
    return threads == 1;
}

inline void QzSetDeathTestStyle() {
    GTEST_FLAG_SET(death_test_style, QzTestProcessIsAlone() ? "fast" : "threadsafe");
}
