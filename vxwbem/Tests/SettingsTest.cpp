// The client's settings from an INI file.
#include "CIMelement.h"
#include "CIMsettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

using vxwbem::CIMsettings;

class CimSettingsFile : public ::testing::Test {
protected:
    void TearDown() override { CIMsettings::Set(CIMsettings()); }
    VxTest::TempFolder m_Folder{"wbemsettings"};
};

TEST_F(CimSettingsFile, ReadsItsSectionAndKeepsDefaultsForMissingKeys) {
    const std::string file =
        m_Folder
            .Write("vxwbem.ini", "[vxwbem]\nMaxDepth=12\nAllowPlainHttpCredentials=1\n"
                                 "ListenerMaxReaders=3\nListenerReadTimeout=250\n"
                                 "ListenerDeliveryTimeout=900\n"
                                 "RetryPause=40\n")
            .string();
    ASSERT_EQ(CIMsettings::Read(file), 0);
    const CIMsettings settings = CIMsettings::Get();
    const CIMsettings defaults;
    EXPECT_EQ(settings.m_MaxDepth, 12u);
    EXPECT_TRUE(settings.m_AllowPlainHttpCredentials);
    EXPECT_EQ(settings.m_ListenerMaxReaders, 3u);
    EXPECT_EQ(settings.m_ListenerReadTimeoutMs, 250u);
    EXPECT_EQ(settings.m_ListenerDeliveryTimeoutMs, 900u);
    EXPECT_EQ(settings.m_RetryPauseMs, 40u);
    EXPECT_EQ(settings.m_MaxMessageBytes, defaults.m_MaxMessageBytes);
    EXPECT_FALSE(settings.m_ListenerAcceptAnyPeer);
    EXPECT_EQ(settings.m_ListenerMaxContentLength, defaults.m_ListenerMaxContentLength);
}

TEST_F(CimSettingsFile, ABadFileChangesNothing) {
    CIMsettings before;
    before.m_MaxDepth = 7;
    CIMsettings::Set(before);
    const std::string bad = m_Folder.Write("bad.ini", "[vxwbem]\nMaxDepth=deep\n").string();
    EXPECT_EQ(CIMsettings::Read(bad), vxwbem::CIM_FAILED);
    EXPECT_EQ(CIMsettings::Read(m_Folder.File("missing.ini")), vxwbem::CIM_FAILED);
    EXPECT_EQ(CIMsettings::Get().m_MaxDepth, 7u);
}

TEST_F(CimSettingsFile, ABoundOfZeroMeansItsDefault) {
    CIMsettings zero;
    zero.m_MaxDepth = 0;
    zero.m_ListenerMaxReaders = 0;
    zero.m_RetryPauseMs = 0;
    CIMsettings::Set(zero);
    EXPECT_EQ(CIMsettings::Get().m_MaxDepth, CIMsettings().m_MaxDepth);
    EXPECT_EQ(CIMsettings::Get().m_ListenerMaxReaders, CIMsettings().m_ListenerMaxReaders);
    EXPECT_EQ(CIMsettings::Get().m_RetryPauseMs, CIMsettings().m_RetryPauseMs);
}

} // namespace
