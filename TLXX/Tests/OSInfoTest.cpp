// Tests of the operating-system texts: what os-release files of several distributions and the
// kernel's identity give as vendor, product, edition, version, build and architecture, the
// quoting rules of os-release, and the texts' contract towards the core (whole replacement of the
// output, true only when there is something to show).
#include "FixtureTree.h"
#include "TlxxSystemInfo.h"

#include <gtest/gtest.h>

using TLXX::COSInfo_Win;
using TLXX::CSystemInfo;

namespace {

struct CTexts {
    std::string m_Vendor, m_Product, m_Edition, m_Version, m_Build, m_Architecture;
    bool m_HasEdition = false;
};

CTexts TextsOf(const COSInfo_Win& info) {
    CTexts texts;
    std::string text = "left over";
    EXPECT_TRUE(info.GetOSVendor(text));
    texts.m_Vendor = text;
    EXPECT_TRUE(info.GetOSProduct(text));
    texts.m_Product = text;
    texts.m_HasEdition = info.GetOSEdition(text);
    EXPECT_EQ(texts.m_HasEdition, !text.empty());
    texts.m_Edition = text;
    EXPECT_TRUE(info.GetOSVersion(text));
    texts.m_Version = text;
    EXPECT_FALSE(info.GetOSServicePack(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(info.GetOSBuildNumber(text));
    texts.m_Build = text;
    EXPECT_TRUE(info.GetOSFeatures(text));
    EXPECT_EQ(text, "64 Bit");
    info.GetProcessorArchitecture(text);
    texts.m_Architecture = text;
    return texts;
}

// A machine with this os-release and a kernel 6.1.0-18-amd64 on x86_64.
CTexts TextsFor(const std::string& osRelease, const std::string& path = "etc/os-release") {
    CFixtureTree tree;
    tree.Write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n")
        .Write("proc/sys/kernel/arch", "x86_64\n")
        .Folder("etc");
    if (!osRelease.empty()) {
        tree.Write(path, osRelease);
    }
    tree.Install();
    return TextsOf(COSInfo_Win());
}

} // namespace

TEST(OSInfo, GivesTheDistributionsTexts) {
    struct {
        const char* m_Name;
        std::string m_OSRelease;
        std::string m_Vendor, m_Product, m_Edition, m_Version, m_Build;
    } cases[] = {
        {"Debian",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\n",
         "Debian GNU/Linux", "Debian GNU/Linux 12 (bookworm)", "", "12", "6.1.0-18-amd64"},
        {"a server variant with a vendor",
         "# comment\n\nNAME='Fedora Linux'\nVERSION_ID=39\n"
         "PRETTY_NAME=\"Fedora Linux 39 (Server \\\"Edition\\\")\"\n"
         "VARIANT=\"Server Edition\"\nVENDOR_NAME=\"Fedora Project\"\n",
         "Fedora Project", "Fedora Linux 39 (Server \"Edition\")", "Server Edition", "39",
         "6.1.0-18-amd64"},
        {"a rolling release", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "Arch Linux", "Arch Linux",
         "", "6.1", "rolling"},
        {"no os-release", "", "Linux", "Linux", "", "6.1", "6.1.0-18-amd64"},
        {"broken lines",
         "NAME=\"Unclosed\nPRETTY_NAME=Kept\n1ST=no\nVERSION_ID = 3\n  VARIANT=\"Indented\"  \n",
         "Linux", "Kept", "Indented", "6.1", "6.1.0-18-amd64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Name);
        const CTexts texts = TextsFor(c.m_OSRelease);
        EXPECT_EQ(texts.m_Vendor, c.m_Vendor);
        EXPECT_EQ(texts.m_Product, c.m_Product);
        EXPECT_EQ(texts.m_Edition, c.m_Edition);
        EXPECT_EQ(texts.m_Version, c.m_Version);
        EXPECT_EQ(texts.m_Build, c.m_Build);
        EXPECT_EQ(texts.m_Architecture, "x86-64");
    }
}

TEST(OSInfo, ReadsTheVendorsOSReleaseWhenEtcHasNone) {
    const CTexts texts =
        TextsFor("NAME=\"Vendor Linux\"\nVERSION_ID=\"9.3\"\n", "usr/lib/os-release");
    EXPECT_EQ(texts.m_Product, "Vendor Linux");
    EXPECT_EQ(texts.m_Version, "9.3");
}

TEST(OSInfo, NamesTheArchitectureOfTheKernelsMachine) {
    const struct {
        const char* m_Machine;
        const char* m_Architecture;
    } cases[] = {
        {"x86_64", "x86-64"}, {"ia64", "IA64"},  {"alpha", "Alpha"}, {"mips64", "MIPS"},
        {"ppc64le", "PPC"},   {"armv7l", "ARM"}, {"sh4", "SHX"},     {"aarch64", ""},
        {"i686", ""},         {"riscv64", ""},
    };
    for (const auto& c : cases) {
        CFixtureTree tree;
        tree.Write("proc/sys/kernel/arch", std::string(c.m_Machine) + "\n").Install();
        std::string text = "left over";
        EXPECT_EQ(COSInfo_Win().GetProcessorArchitecture(text), *c.m_Architecture != 0)
            << c.m_Machine;
        EXPECT_EQ(text, c.m_Architecture) << c.m_Machine;
    }
}

TEST(OSInfo, CapturesTheSystemAtConstruction) {
    CFixtureTree tree;
    tree.Write("etc/os-release", "NAME=\"Before Storage Server\"\n").Install();
    const COSInfo_Win info;
    const CSystemInfo systemInfo;
    tree.Write("etc/os-release", "NAME=\"After\"\n");

    std::string text;
    info.GetOSProduct(text);
    EXPECT_EQ(text, "Before Storage Server");
    EXPECT_TRUE(systemInfo.IsStorageProduct());
    EXPECT_FALSE(CSystemInfo().IsStorageProduct());

    COSInfo_Win source = info;
    const COSInfo_Win moved = std::move(source);
    moved.GetOSProduct(text);
    EXPECT_EQ(text, "Before Storage Server");
    source.GetOSProduct(text); // a moved-from object keeps its texts
    EXPECT_EQ(text, "Before Storage Server");

    uint32_t major = 7;
    uint32_t minor = 7;
    EXPECT_FALSE(info.GetKernelVersion(major, minor));
    EXPECT_EQ(major + minor, 14u);
}

TEST(OSInfo, RealSystemGivesAProduct) {
    const COSInfo_Win info;
    std::string text;
    EXPECT_TRUE(info.GetOSProduct(text));
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(info.GetOSBuildNumber(text));
}
