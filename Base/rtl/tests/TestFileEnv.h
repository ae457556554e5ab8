// The test files of a folder share one program, and gtest sets up every global environment for
// whichever test runs. An environment added here is set up only when a test of its own file is
// selected, so one file's set-up (a data folder, registered back-ends) never changes another's.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

class QzFileEnvironment : public testing::Environment {
public:
    QzFileEnvironment(testing::Environment* inner, const char* file) : m_inner(inner), m_file(file) {}
    void SetUp() override {
        m_active = Selected();
        if (m_active) m_inner->SetUp();
    }
    void TearDown() override {
        if (m_active) m_inner->TearDown();
    }

private:
    bool Selected() const {
        const testing::UnitTest* unit = testing::UnitTest::GetInstance();
        for (int s = 0; s < unit->total_test_suite_count(); ++s) {
            const testing::TestSuite* suite = unit->GetTestSuite(s);
            for (int t = 0; t < suite->total_test_count(); ++t) {
                const testing::TestInfo* info = suite->GetTestInfo(t);
                if (info->should_run() && std::strcmp(info->file(), m_file) == 0) return true;
            }
        }
        return false;
    }

    std::unique_ptr<testing::Environment> m_inner;
    const char* m_file;
    bool m_active = false;
};

// Use as: const auto* const s_env = QzAddFileEnvironment(new Env, __FILE__);
inline testing::Environment* QzAddFileEnvironment(testing::Environment* env, const char* file) {
    return testing::AddGlobalTestEnvironment(new QzFileEnvironment(env, file));
}

// The same at namespace scope under a name of its own, so that files built together never clash.
#define QZ_FILE_ENVIRONMENT_NAME2(a, b) a##b
#define QZ_FILE_ENVIRONMENT_NAME(a, b) QZ_FILE_ENVIRONMENT_NAME2(a, b)
#define QZ_FILE_ENVIRONMENT(env)                                                                   \
    [[maybe_unused]] testing::Environment* const QZ_FILE_ENVIRONMENT_NAME(g_qzFileEnvironment, __COUNTER__) = \
        QzAddFileEnvironment(env, __FILE__)
