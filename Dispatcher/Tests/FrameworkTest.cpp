// The module framework's base behaviour: what a module that overrides nothing gets, and a control
// block whose id no settings name.
#include "DispatcherFixture.h"

#include "DpEcb.h"
#include "DpFramework.h"
#include "DpModule.h"
#include "DpScb.h"

#include "TlxExceptions.h"

#include <functional>

namespace DpTests {
namespace {

class CBareScb : public DP::CDLL_Scb {
public:
    using DP::CDLL_Scb::CDLL_Scb;
    void StopSession() override {}
};

class CBareEcb : public DP::CDLL_Ecb {
public:
    CBareEcb() : DP::CDLL_Ecb(4050) {}
    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override { return new CBareScb(*scb); }
};

unsigned ErrorOf(const std::function<void()>& call) {
    TLX::Threading::CThrowState ts;
    try {
        call();
        return 0;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        return log.GetError();
    }
}

TEST(Framework, SessionOperationsThatAreNotOverriddenRaise) {
    DP::CEcb module;
    DP::CScb record(module, 9);
    CBareScb session(record);
    DP::SESSION_PARAM param;
    EXPECT_EQ(ErrorOf([&] { session.Init(); }), DP::DP_ERR_NO_SESSION_INIT);
    EXPECT_EQ(ErrorOf([&] { session.Init(param); }), DP::DP_ERR_NO_SESSION_INIT);
    EXPECT_EQ(ErrorOf([&] { session.Run(1); }), DP::DP_ERR_NOT_OVERRIDDEN);
}

class FrameworkTest : public DispatcherTest {};

TEST_F(FrameworkTest, ControlBlockThatNoSettingsNameStaysUnregistered) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    CBareEcb ecb;
    EXPECT_EQ(ErrorOf([&] { ecb.CheckRunSession(); }), DP::DP_ERR_NO_ECB_INFO);
    EXPECT_EQ(ecb.ReleaseRunSession(), 1u);
    ecb.DeleteSession(nullptr);
}

} // namespace
} // namespace DpTests
