/*
 * Drives the business-method gateway through its registry: tests register lambdas under a name,
 * call BussinessMethod with that name and parameter text, then check the returned number, the
 * answer and the error text. Registered handlers stay until they are removed, so the shared
 * fixture empties the registry after each test. A parameterised suite runs one handler per case to
 * cover plain results and thrown exceptions, while the remaining tests cover parameter passing,
 * replacement, removal and changes made from inside a running handler.
 */
#include <gtest/gtest.h>

#include <new>

#include "hostapi/qvfaLib.h"
#include "refhost/qvfalib/gateway.h"

namespace {

class Gateway : public ::testing::Test {
protected:
    // Without this, a name registered by one test would still be found by the next one in the same
    // process.
    void TearDown() override { ClearBusinessMethods(); }
};

TEST_F(Gateway, UnknownNameFailsNamingIt) {
    Variant answer;
    WideString error;
    // Only the sign is checked: a negative result means the call failed, whatever the exact
    // number.
    EXPECT_LT(BussinessMethod("Rpt_nosuch", "", answer, error), 0);
    EXPECT_EQ(error.ToUtf8(), "主机没有业务方法“Rpt_nosuch”");
    EXPECT_TRUE(answer.IsEmpty());
}

struct HandlerCase {
    const char* name;
    BusinessMethodHandler handler;
    // True means the handler returned normally, even with a negative number such as -5; false
    // means it threw, and then any negative result passes and result is ignored.
    bool succeeds;
    int result;             // checked when the handler's own result is expected
    Variant answer;
    const char* error;
};

class GatewayHandler : public Gateway, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(GatewayHandler, AnswersWhatTheHandlerGives) {
    const HandlerCase& c = GetParam();
    RegisterBusinessMethod("Method", c.handler);
    Variant answer;
    // Starts non-empty so that cases expecting "" prove the call clears old text; with an empty
    // start they would pass even if error were never touched.
    WideString error("stale text from an earlier call");
    const int result = BussinessMethod("Method", "<p/>", answer, error);
    if (c.succeeds) {
        EXPECT_EQ(result, c.result);
    } else {
        EXPECT_LT(result, 0);
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(error.ToUtf8(), c.error);
}

// Each case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayHandler,
    ::testing::Values(
        HandlerCase{"success_with_answer",
                    [](const String&, Variant& a, String&) { a = "<xml/>"; return 3; }, true, 3, Variant("<xml/>"),
                    ""},
        HandlerCase{"failure_with_text",
                    [](const String&, Variant&, String& e) { e = "账套 001 不存在"; return -5; }, true, -5,
                    Variant(), "账套 001 不存在"},
        HandlerCase{"failure_without_text", [](const String&, Variant&, String&) { return -1; }, true, -1,
                    Variant(), ""},
        HandlerCase{"platform_exception",
                    [](const String&, Variant&, String&) -> int { throw EDatabaseError("数据库已锁定"); }, false, 0,
                    Variant(), "数据库已锁定"},
        HandlerCase{"standard_exception",
                    [](const String&, Variant&, String&) -> int { throw std::runtime_error("disk full"); }, false, 0,
                    Variant(), "业务方法“Method”执行失败：disk full"},
        HandlerCase{"out_of_memory", [](const String&, Variant&, String&) -> int { throw std::bad_alloc(); }, false,
                    0, Variant(), "业务方法“Method”执行失败：内存不足"},
        HandlerCase{"foreign_exception", [](const String&, Variant&, String&) -> int { throw 42; }, false, 0,
                    Variant(), "业务方法“Method”执行失败"}),
    [](const auto& info) { return String(info.param.name); });

TEST_F(Gateway, HandlerReceivesTheParameterTextUnchanged) {
    String seen;
    // The lambda writes to a local by reference, so it may only be called while this test body
    // runs.
    RegisterBusinessMethod("Rpt_lqxtcwdzzq", [&](const String& p, Variant&, String&) { seen = p; return 0; });
    Variant answer;
    WideString error;
    const String params = "<Params ztbh=\"001,002\" rq=\"2024-05-31\" lx=\"证券\"/>";
    EXPECT_EQ(BussinessMethod("Rpt_lqxtcwdzzq", params, answer, error), 0);
    EXPECT_EQ(seen, params);
}

TEST_F(Gateway, RegistrationReplacesAndUnregistrationRemoves) {
    Variant answer;
    WideString error;
    RegisterBusinessMethod("M", [](const String&, Variant&, String&) { return 1; });
    RegisterBusinessMethod("M", [](const String&, Variant&, String&) { return 2; });
    RegisterBusinessMethod("N", [](const String&, Variant&, String&) { return 3; });
    EXPECT_EQ(BussinessMethod("M", "", answer, error), 2);
    // Only "M" is registered here, so a lookup that ignored case would return 2 and fail this
    // check.
    EXPECT_LT(BussinessMethod("m", "", answer, error), 0) << "names are exact";
    UnregisterBusinessMethod("M");
    EXPECT_LT(BussinessMethod("M", "", answer, error), 0);
    EXPECT_EQ(BussinessMethod("N", "", answer, error), 3);
    ClearBusinessMethods();
    EXPECT_LT(BussinessMethod("N", "", answer, error), 0);
}

// A handler that changes the registry while it runs must not deadlock or lose itself.
TEST_F(Gateway, HandlerMayChangeTheRegistry) {
    RegisterBusinessMethod("Once", [](const String&, Variant& a, String&) {
        UnregisterBusinessMethod("Once");
        RegisterBusinessMethod("Next", [](const String&, Variant&, String&) { return 7; });
        // Writes the answer after the handler has removed its own entry, so the running callable
        // must outlive that entry.
        a = 1;
        return 0;
    });
    Variant answer;
    WideString error;
    EXPECT_EQ(BussinessMethod("Once", "", answer, error), 0);
    EXPECT_EQ(answer, Variant(1));
    // The removal made inside the handler holds for later calls, and the name it added answers
    // with 7.
    EXPECT_LT(BussinessMethod("Once", "", answer, error), 0);
    EXPECT_EQ(BussinessMethod("Next", "", answer, error), 7);
}

}  // namespace
