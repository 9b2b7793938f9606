#include "Utils/Assert.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using quor::assert::Assert;
using quor::assert::AssertInfo;

// The hooks are process-wide; every test leaves the defaults behind.
class AssertTest : public testing::Test {
protected:
    void TearDown() override { Assert::resetHooks(); }

    static std::string reportToStderr(const AssertInfo& info) {
        testing::internal::CaptureStderr();
        Assert::addAssert(info);
        return testing::internal::GetCapturedStderr();
    }
};

// The views come out of one longer text, so that printing past their end would show.
const std::string backing = "Source/Format/Sql/Query/SqlWherePart.h|quor::f|bad thing|trailing";
const AssertInfo sample{0, std::string_view(backing).substr(47, 9),
                        std::string_view(backing).substr(39, 7),
                        std::string_view(backing).substr(0, 38), 88};

TEST_F(AssertTest, DefaultsAreEnabledAndOneLineOnStandardError) {
    EXPECT_TRUE(Assert::isEnabled());
    EXPECT_EQ(reportToStderr(sample),
              "Source/Format/Sql/Query/SqlWherePart.h:88: quor::f: bad thing\n");
    EXPECT_EQ(reportToStderr({0, "", "", "", -1}), ":-1: : \n");
}

TEST_F(AssertTest, HooksReplaceBothOperations) {
    int queries = 0;
    std::vector<AssertInfo> received;
    Assert::setHooks(
        [&queries] {
            ++queries;
            return false;
        },
        [&received](const AssertInfo& info) { received.push_back(info); });

    EXPECT_FALSE(Assert::isEnabled());
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(reportToStderr(sample), "");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].kind, 0);
    EXPECT_EQ(received[0].message, "bad thing");
    EXPECT_EQ(received[0].function, "quor::f");
    EXPECT_EQ(received[0].file, "Source/Format/Sql/Query/SqlWherePart.h");
    EXPECT_EQ(received[0].line, 88);
    EXPECT_EQ(received[0].message.data(), sample.message.data()) << "the record was not passed on";
}

TEST_F(AssertTest, AnEmptyFunctionKeepsThatDefault) {
    int reports = 0;
    Assert::setHooks(nullptr, [&reports](const AssertInfo&) { ++reports; });
    EXPECT_TRUE(Assert::isEnabled());
    EXPECT_EQ(reportToStderr(sample), "");
    EXPECT_EQ(reports, 1);

    Assert::setHooks([] { return false; }, nullptr);
    EXPECT_FALSE(Assert::isEnabled());
    EXPECT_EQ(reportToStderr(sample),
              "Source/Format/Sql/Query/SqlWherePart.h:88: quor::f: bad thing\n");
    EXPECT_EQ(reports, 1) << "the earlier report hook is still installed";
}

TEST_F(AssertTest, ResetHooksRestoresBothDefaults) {
    int calls = 0;
    Assert::setHooks(
        [&calls] {
            ++calls;
            return false;
        },
        [&calls](const AssertInfo&) { ++calls; });
    Assert::resetHooks();

    EXPECT_TRUE(Assert::isEnabled());
    EXPECT_EQ(reportToStderr(sample),
              "Source/Format/Sql/Query/SqlWherePart.h:88: quor::f: bad thing\n");
    EXPECT_EQ(calls, 0);
}

}  // namespace
