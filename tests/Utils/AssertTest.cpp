/*
 * Checks the process-wide hook pair behind Assert: isEnabled() asks one hook, addAssert() hands a
 * record to the other, and an empty hook falls back to a default that answers true or prints
 * "file:line: function: message" on standard error. The plain tests install hooks, then compare
 * counters and captured text. The parameterised test swaps the hooks from inside a running one.
 * The fixture resets the pair after each test, so test order does not matter.
 */
#include "Utils/Assert.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "NamedCases.h"

namespace {

using quor::assert::Assert;
using quor::assert::AssertInfo;

// The hooks are process-wide; every test leaves the defaults behind.
class AssertTest : public testing::Test {
protected:
    void TearDown() override { Assert::resetHooks(); }

    // Googletest allows one stderr capture at a time, so this must not be called while another
    // capture is open.
    static std::string reportToStderr(const AssertInfo& info) {
        testing::internal::CaptureStderr();
        Assert::addAssert(info);
        return testing::internal::GetCapturedStderr();
    }
};

// The views come out of one longer text, so that printing past their end would show.
const std::string backing = "Source/Format/Sql/Query/SqlWherePart.h|quor::f|bad thing|trailing";
// The file name fills offsets 0 to 37 of backing, so past each '|' the function starts at 39 and
// the message at 47. A change to that text moves these numbers.
const AssertInfo sample{0, std::string_view(backing).substr(47, 9),
                        std::string_view(backing).substr(39, 7),
                        std::string_view(backing).substr(0, 38), 88};

TEST_F(AssertTest, DefaultsAreEnabledAndOneLineOnStandardError) {
    EXPECT_TRUE(Assert::isEnabled());
    EXPECT_EQ(reportToStderr(sample),
              "Source/Format/Sql/Query/SqlWherePart.h:88: quor::f: bad thing\n");
    // Empty fields and a negative line still print, with the separators kept.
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
    // addAssert delivers the record although the isEnabled hook answers false; it does not use
    // that answer as a filter.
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

    // Each call sets both slots: the null report hook here brings back the default instead of
    // leaving the counting hook in place.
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

// A hook that replaces the hooks from inside itself ("report once, then restore the defaults")
// and then reads its own captures; the text is long enough to live on the heap.
struct ReentryCase {
    const char* name;
    bool fromIsEnabled;  // the replacing hook is the isEnabled hook, else the report hook
    bool installsNew;    // it installs new hooks, else it restores the defaults
};

class AssertReentryTest : public AssertTest,
                          public testing::WithParamInterface<quor::test::Named<ReentryCase>> {};

TEST_P(AssertReentryTest, TheCallInProgressKeepsItsHookAndLaterCallsUseTheNewOnes) {
    const ReentryCase& reentry = GetParam();
    std::vector<std::string> seen;
    int newReports = 0;
    const auto replace = [&reentry, &newReports] {
        if (!reentry.installsNew) return Assert::resetHooks();
        Assert::setHooks([] { return true; }, [&newReports](const AssertInfo&) { ++newReports; });
    };
    // The hooks capture this by value, so it lives inside the running closure. If replacing the
    // hooks destroyed that closure, the later push_back(note) would read freed memory.
    const std::string note(80, 'n');
    if (reentry.fromIsEnabled) {
        Assert::setHooks(
            [replace, note, &seen] {
                replace();
                seen.push_back(note);
                return true;
            },
            nullptr);
        EXPECT_TRUE(Assert::isEnabled());
    } else {
        // replace() has to come before the nested addAssert, or this hook would call itself
        // without end.
        Assert::setHooks(nullptr, [replace, note, &seen](const AssertInfo& info) {
            replace();
            // A nested report, as rendering a builder part from inside the hook makes.
            Assert::addAssert(info);
            seen.push_back(note);
        });
        // After a reset the nested report goes to the default and prints, so the capture keeps it
        // out of the test output.
        testing::internal::CaptureStderr();
        Assert::addAssert(sample);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(seen, std::vector<std::string>{note});
    const int nestedReports = newReports;
    // Only ReportSetsNew gets 1: its nested report reaches the new counting hook. ReportResets
    // prints its nested report, and the isEnabled cases make none.
    EXPECT_EQ(nestedReports, reentry.installsNew && !reentry.fromIsEnabled ? 1 : 0);

    EXPECT_TRUE(Assert::isEnabled());
    EXPECT_EQ(reportToStderr(sample), reentry.installsNew
                                          ? ""
                                          : "Source/Format/Sql/Query/SqlWherePart.h:88: "
                                            "quor::f: bad thing\n");
    // The report just above adds one where new hooks are installed, so ReportSetsNew ends at 2,
    // IsEnabledSetsNew at 1 and both reset cases at 0.
    EXPECT_EQ(newReports, nestedReports + (reentry.installsNew ? 1 : 0));
    EXPECT_EQ(seen.size(), 1u) << "the replaced hook ran again";
}

INSTANTIATE_TEST_SUITE_P(Hooks, AssertReentryTest,
                         testing::Values(ReentryCase{"ReportResets", false, false},
                                         ReentryCase{"ReportSetsNew", false, true},
                                         ReentryCase{"IsEnabledResets", true, false},
                                         ReentryCase{"IsEnabledSetsNew", true, true}),
                         quor::test::CaseName());

}  // namespace
