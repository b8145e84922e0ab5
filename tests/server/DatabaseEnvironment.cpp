// With BREVANT_TEST_DATABASE=postgres every server of the tests runs on the private
// PostgreSQL cluster; where it cannot run, the tests are skipped with the reason.
#include "ServerProcess.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

class DatabaseEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (testDatabase() != Database::postgresql)
            return;
        const QString failure = TestCluster::instance().failure();
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "Skipping the PostgreSQL run: %s\n", qPrintable(failure));
            GTEST_SKIP() << failure.toStdString();
        }
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new DatabaseEnvironment);

} // namespace
