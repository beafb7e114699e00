#pragma once

// A tool test whose peers (nsd, unbound, ...) start once for the whole suite in a folder of its own
// and stop after its last test.

#include "kit/dns/PeerProcess.h"
#include "support/Processes.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>

namespace vantrel::app::testing {

template <class Servers> class PeerSuite : public ::testing::Test
{
protected:
    // Whether every program is installed, else keeps the first one missing to skip the tests with;
    // makes the suite's folder when they are.
    static bool preparePeers(std::initializer_list<const char*> programs)
    {
        for (const char* program : programs) {
            if (!testsupport::hasProgram(program)) {
                s_missing = program;
                return false;
            }
        }
        s_folder = std::make_unique<vantrel::testing::TemporaryFolder>();
        return true;
    }

    static void TearDownTestSuite()
    {
        s_servers.reset();
        s_folder.reset();
    }

    // Skips the test when something the peers need is missing, fails it when no ports could be had;
    // a derived SetUp calls it first and returns when IsSkipped() or HasFatalFailure().
    void SetUp() override
    {
        if (!s_missing.empty())
            GTEST_SKIP() << s_missing << " is not installed";
        ASSERT_NE(s_servers, nullptr) << "every port tried was taken";
    }

    static inline std::string s_missing;
    static inline std::unique_ptr<vantrel::testing::TemporaryFolder> s_folder;
    static inline std::unique_ptr<Servers> s_servers;
};

} // namespace vantrel::app::testing
