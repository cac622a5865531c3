// Exceptions: the throw-state protocol across frames and modes, catch-site patterns, error-log
// blocks and the error-log text.
#include "TestModule.h"

#include "TlxExceptions.h"
#include "TlxStrings.h"
#include "TlxThreadCBInternal.h"

#include <boost/format.hpp>

#include <cerrno>
#include <string>
#include <thread>

using TLX::Exceptions::CErrorLog;
using TLX::Exceptions::NATIVE_ERROR;
using TLX::Internals::CThrowGuard;
using TLX::Internals::CThrowStateData;
using TLX::Strings::CStringVar;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CThrowState;

namespace {

unsigned ReadKey(const char* key) {
    CThrowState ts;
    try {
        TLX_RAISE(ts, TLX::TLX_ERR_INI_IO, "Key=%s", key);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned ParsePort() {
    CThrowState ts;
    try {
        TLX_RAISE(ts, TLX::TLX_ERR_BAD_NUMBER_CHAR, "Key=%s", "Port");
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

// Raises at depth 0 and passes the exception up through depth + 1 catch sites, each adding a text.
unsigned Nested(int depth) {
    CThrowState ts;
    try {
        if (depth == 0)
            TLX_RAISE(ts, TLX::TLX_ERR_INI_IO, "");
        Nested(depth - 1);
        return 1;
    } catch (unsigned) {
        auto log = TLX_CONTINUE(ts);
        log.Format("depth=%d") << depth;
        return log.tryThrow(0);
    }
}

int Mode() {
    return CCurrentThread()->m_ThrowMode;
}

// Exposes the block of a log, to look at its entries.
class LogPeek : public CErrorLog {
public:
    using CErrorLog::GetLogData;
};

template <class F>
void CatchInto(CErrorLog& log, F&& call) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (unsigned) {
        CThrowState ts;
        TLX_CONTINUE(ts) >> log;
    }
}

std::string Text(const char* fmt, const CErrorLog& log) {
    CStringVar s;
    s.Format(fmt) << log;
    return s.C_Str();
}

std::string SiteLine(const TLX::Exceptions::SOURCE_INFO* site) {
    return std::string(site->pModule->GetModuleName()) + "::" + site->pFile + "@" +
           std::to_string(site->uLine);
}

class Exceptions : public TlxTests::WithThreadCB {};

TEST_F(Exceptions, ARaiseLeavesModeZeroCallersAsAnException) {
    EXPECT_EQ(TlxTests::RaisedCode([&] { ReadKey("Port"); }), TLX::TLX_ERR_INI_IO);
    EXPECT_EQ(Mode(), 0);
}

TEST_F(Exceptions, ARaiseReturnsZeroToACatchBlock) {
    try {
        ReadKey("first");
    } catch (unsigned) {
        CThrowState ts;
        auto log = TLX_CONTINUE(ts);
        EXPECT_EQ(Mode(), 1);
        EXPECT_EQ(ReadKey("second"), 0u);
        EXPECT_EQ(CCurrentThread().GetErrorLog().GetError(), TLX::TLX_ERR_INI_IO);
        EXPECT_STREQ(CCurrentThread().GetErrorLog().GetErrorMsg(0), "Key=second\n");
        EXPECT_EQ(Mode(), 1);
    }
    EXPECT_EQ(Mode(), 0);
    EXPECT_EQ(CThrowStateData::m_DisableCnt.Count(), 0);
}

TEST_F(Exceptions, RestoresTheModeAfterAnExceptionPassedSeveralFrames) {
    EXPECT_EQ(TlxTests::RaisedCode([&] { Nested(3); }), TLX::TLX_ERR_INI_IO);
    EXPECT_EQ(Mode(), 0);
    {
        CThrowState ts;
        ts.DisableThrow();
        EXPECT_EQ(Nested(3), 0u);
        EXPECT_EQ(Mode(), 1);
        EXPECT_EQ(CCurrentThread().GetErrorLog().GetLogCount(), 5u);
    }
    EXPECT_EQ(Mode(), 0);
    EXPECT_EQ(CThrowStateData::m_DisableCnt.Count(), 0);
}

TEST_F(Exceptions, GrowsTheEntriesAfterEightCatchSitesKeepingTheirTexts) {
    LogPeek log;
    CatchInto(log, [] { Nested(6); });
    ASSERT_EQ(log.GetLogCount(), 9u);
    EXPECT_EQ(log.GetLogData()->uEntryCapacity, 16u);
    EXPECT_STREQ(log.GetErrorMsg(0), "");
    for (unsigned i = 1; i <= 7; ++i)
        EXPECT_EQ(log.GetErrorMsg(i), "depth=" + std::to_string(i - 1) + "\n");
    EXPECT_STREQ(log.GetErrorMsg(8), "");
    EXPECT_EQ(log.GetSrcInfo(8)->pModule, &TlxTests::MODULE_INFO);
    EXPECT_EQ(log.GetSrcInfo(9), nullptr);
    EXPECT_NE(log.GetSrcInfo(0)->pFile, nullptr);
}

TEST_F(Exceptions, EightEntriesFitTheFirstBlock) {
    LogPeek log;
    CatchInto(log, [] { Nested(5); });
    ASSERT_EQ(log.GetLogCount(), 8u);
    EXPECT_EQ(log.GetLogData()->uEntryCapacity, 8u);
}

TEST_F(Exceptions, WritesTheErrorLogTextOfTheExample) {
    CErrorLog log;
    CatchInto(log, [] { ParsePort(); });
    ASSERT_EQ(log.GetLogCount(), 3u);
    std::string head = "Error   : vxbase::19 (0x20010013)\n"
                       "Message : Bad character (conversation string -> number)\n"
                       "          --> Key=Port\n";
    std::string shortForm = head + "\nModule  : " + SiteLine(log.GetSrcInfo(0)) + "\n";
    EXPECT_EQ(Text("%s", log), shortForm);
    EXPECT_EQ(Text("%S", log), shortForm + "\nErrLog-Stack:\n\n " + SiteLine(log.GetSrcInfo(1)) +
                                   "\n " + SiteLine(log.GetSrcInfo(2)) + "\n");
    EXPECT_EQ(Text("", log), Text("%S", log));
}

TEST_F(Exceptions, ShowsNoMessageLineForARaiseWithoutMessage) {
    CErrorLog log;
    CatchInto(log, [] { Nested(0); });
    std::string text = Text("%S", log);
    EXPECT_EQ(text.find("-->"), std::string::npos);
    EXPECT_NE(text.find(" " + SiteLine(log.GetSrcInfo(1)) + "\n  depth=0\n"), std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n " + SiteLine(log.GetSrcInfo(2)) + "\n")) << text;
}

TEST_F(Exceptions, MarksSourcesLostAfterAModuleWasUnloaded) {
    CErrorLog log;
    CatchInto(log, [] { ParsePort(); });
    { TLX::Misc::CModuleInfo unloaded(6000, "Unloaded", "", nullptr, nullptr); }
    EXPECT_EQ(log.GetSrcInfo(0), nullptr);
    std::string text = Text("%S", log);
    EXPECT_EQ(text.find("Module  :"), std::string::npos);
    EXPECT_NE(text.find("ErrLog-Stack:\n\n Source information lost!\n Source information lost!\n"),
              std::string::npos)
        << text;
}

TEST_F(Exceptions, ShowsTheNativeError) {
    CErrorLog log;
    CatchInto(log, [] {
        CThrowState ts;
        TLX_RAISE_NATIVE(ts, TLX::TLX_ERR_INI_IO, (NATIVE_ERROR{3, ENOENT}), "File=%s", "a.ini");
    });
    NATIVE_ERROR native{};
    EXPECT_EQ(log.GetError(native), TLX::TLX_ERR_INI_IO);
    EXPECT_EQ(native.uModuleId, 3u);
    EXPECT_NE(
        Text("%s", log).find("\nN-Error : C-LIB::2 (0x2)\nMessage : No such file or directory\n"),
        std::string::npos)
        << Text("%s", log);
}

TEST_F(Exceptions, NamesCodesOfUnknownModulesByNumber) {
    CErrorLog log;
    CatchInto(log, [] {
        CThrowState ts;
        TLX_RAISE(ts, 0x20FF0001, "");
    });
    EXPECT_EQ(Text("%s", log).rfind("Error   : 255::1 (0x20FF0001)\n\nModule  : ", 0), 0u);
}

TEST_F(Exceptions, SwallowsAFormattingErrorInsideTheMessage) {
    CErrorLog log;
    CatchInto(log, [] {
        CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_INI_IO, "Key=%d, more", "text");
    });
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_INI_IO);
    EXPECT_STREQ(log.GetErrorMsg(0), "Key=\n");
}

TEST_F(Exceptions, TakesTheMessageOfABoostFormat) {
    CErrorLog log;
    CatchInto(log, [] {
        CThrowState ts;
        ts.StartException(__LINE__)
            .prepareThrow(TLX::TLX_ERR_INI_IO, NATIVE_ERROR{2, EACCES},
                          boost::format("Key=%1%") % "Port")
            .tryThrow();
    });
    EXPECT_STREQ(log.GetErrorMsg(0), "Key=Port\n");
    NATIVE_ERROR native{};
    log.GetError(native);
    EXPECT_EQ(native.uNumber, unsigned(EACCES));
}

TEST_F(Exceptions, EndsQuietlyIntoTheLastErrorLog) {
    try {
        ReadKey("k");
    } catch (unsigned) {
        CThrowState ts;
        TLX_END_EXCEPTION(ts);
        EXPECT_EQ(Mode(), 0);
    }
    EXPECT_EQ(CCurrentThread().GetErrorLog().GetError(), TLX::TLX_ERR_INI_IO);
    EXPECT_EQ(CCurrentThread().GetErrorLog().GetLogCount(), 3u);
}

TEST_F(Exceptions, DropsALogWithoutTouchingTheLastErrorLog) {
    CCurrentThread().GetErrorLog().Clear();
    try {
        ReadKey("k");
    } catch (unsigned) {
        CThrowState ts;
        TLX_CONTINUE(ts).Clear();
    }
    EXPECT_EQ(CCurrentThread().GetErrorLog().GetError(), 0u);
    EXPECT_EQ(CCurrentThread()->m_pPendingLog, nullptr);
}

TEST_F(Exceptions, AGuardedCatchBlockGoesOnInModeZero) {
    CThrowState ts;
    for (int i = 0; i < 2; ++i) {
        try {
            ReadKey("k");
        } catch (unsigned) {
            CThrowGuard guard;
            CErrorLog log;
            TLX_CONTINUE_GUARDED(ts, guard) >> log;
            EXPECT_EQ(Mode(), 1);
            EXPECT_EQ(log.GetError(), TLX::TLX_ERR_INI_IO);
        }
        EXPECT_EQ(Mode(), 0);
    }
    EXPECT_EQ(TlxTests::RaisedCode([&] { ReadKey("k"); }), TLX::TLX_ERR_INI_IO);
}

TEST_F(Exceptions, GivesAForeignUnsignedABlockOfItsOwn) {
    CErrorLog log;
    try {
        throw 0u;
    } catch (unsigned) {
        CThrowState ts;
        TLX_CONTINUE(ts) >> log;
    }
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_GENERAL);
    EXPECT_EQ(log.GetLogCount(), 2u);
}

TEST_F(Exceptions, MovesLogsBetweenOwners) {
    CErrorLog a;
    CatchInto(a, [] { ReadKey("k"); });
    CErrorLog b;
    a >> b;
    EXPECT_EQ(a.GetError(), 0u);
    EXPECT_EQ(a.GetLogCount(), 0u);
    EXPECT_EQ(a.GetErrorMsg(0), nullptr);
    EXPECT_EQ(b.GetError(), TLX::TLX_ERR_INI_IO);
    EXPECT_EQ(Text("%s", a), "");
}

// The block that carried the exception stays with the thread until it ends (LeakSanitizer sees
// it freed then); nothing of the exception is left in flight.
TEST(ExceptionsOnAThreadWithoutBlock, UseATemporaryBlockAndLeaveNothingInFlight) {
    unsigned code = 0;
    std::thread worker([&code] {
        CErrorLog log;
        CatchInto(log, [] { ReadKey("k"); });
        code = log.GetError();
        TLX::Internals::CThreadCB* block = TLX::Internals::CThreadCBSlot::m_TlsSlot;
        if (block != nullptr) {
            EXPECT_EQ(block->m_pPendingLog, nullptr);
        }
    });
    worker.join();
    EXPECT_EQ(code, TLX::TLX_ERR_INI_IO);
}

} // namespace
