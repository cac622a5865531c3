// Detection of the operating system and the texts derived from it.
#include "TlxxSystemInfo.h"

#include "Linux/TlxxOSRelease_Linux.h"
#include "TlxxModule.h"

#include "TlxTrace.h"

#include <map>

namespace TLXX {
namespace {

const std::string& Field(const std::map<std::string, std::string>& fields, const char* key) {
    static const std::string empty;
    const auto found = fields.find(key);
    return found == fields.end() ? empty : found->second;
}

const std::string& FirstNotEmpty(const std::string& first, const std::string& second) {
    return first.empty() ? second : first;
}

// "6.1" of "6.1.0-18-amd64"; empty when the release does not start with major.minor.
std::string MajorMinor(const std::string& release) {
    size_t i = 0;
    const auto skipDigits = [&release, &i] {
        const size_t start = i;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            ++i;
        }
        return i > start;
    };
    if (!skipDigits() || i == release.size() || release[i++] != '.' || !skipDigits()) {
        return {};
    }
    return release.substr(0, i);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool Assign(std::string& output, std::string text) {
    output = std::move(text);
    return !output.empty();
}

} // namespace

uint32_t COSVersionDetector::Detect(COSVersionRecord& record) const {
    record = COSVersionRecord();
    const Platform::CSystemRoots roots = Platform::GetSystemRoots();
    std::map<std::string, std::string> fields;
    const bool haveRelease = Platform::ReadOSRelease(roots, fields);
    record.m_Name = Field(fields, "NAME");
    record.m_PrettyName = Field(fields, "PRETTY_NAME");
    record.m_VendorName = Field(fields, "VENDOR_NAME");
    record.m_Variant = Field(fields, "VARIANT");
    record.m_VersionId = Field(fields, "VERSION_ID");
    record.m_BuildId = Field(fields, "BUILD_ID");
    Platform::CKernelIdentity kernel;
    const bool haveKernel = Platform::ReadKernelIdentity(roots, kernel);
    record.m_KernelRelease = kernel.m_Release;
    record.m_Machine = kernel.m_Machine;
    return haveRelease || haveKernel ? 1 : 0;
}

CSystemInfo::CSystemInfo() {
    if (m_Detector.Detect(m_Record) == 0) {
        TLX_TRACE(0x10, "CSystemInfo::CSystemInfo failed");
    }
    m_StorageProduct = ProductText().find("Storage") != std::string::npos;
}

CSystemInfo::~CSystemInfo() = default;

std::string CSystemInfo::VendorText() const {
    const std::string& text = FirstNotEmpty(m_Record.m_VendorName, m_Record.m_Name);
    return text.empty() ? "Linux" : text;
}

std::string CSystemInfo::ProductText() const {
    const std::string& text = FirstNotEmpty(m_Record.m_PrettyName, m_Record.m_Name);
    return text.empty() ? "Linux" : text;
}

std::string CSystemInfo::EditionText() const {
    return m_Record.m_Variant;
}

std::string CSystemInfo::VersionText() const {
    if (!m_Record.m_VersionId.empty()) {
        return m_Record.m_VersionId;
    }
    const std::string kernel = MajorMinor(m_Record.m_KernelRelease);
    return kernel.empty() ? "0.0" : kernel;
}

std::string CSystemInfo::BuildText() const {
    return FirstNotEmpty(m_Record.m_BuildId, m_Record.m_KernelRelease);
}

std::string CSystemInfo::FeaturesText() const {
    return "64 Bit";
}

std::string CSystemInfo::ArchitectureText() const {
    const std::string& machine = m_Record.m_Machine;
    if (machine == "x86_64") {
        return "x86-64";
    }
    if (machine == "ia64") {
        return "IA64";
    }
    if (machine == "alpha") {
        return "Alpha";
    }
    if (StartsWith(machine, "mips")) {
        return "MIPS";
    }
    if (StartsWith(machine, "ppc") || StartsWith(machine, "powerpc")) {
        return "PPC";
    }
    if (StartsWith(machine, "arm") && machine != "arm64") {
        return "ARM";
    }
    if (StartsWith(machine, "sh")) {
        return "SHX";
    }
    return {};
}

bool COSInfo_Win::GetOSVendor(std::string& text) const {
    return Assign(text, m_SystemInfo.VendorText());
}

bool COSInfo_Win::GetOSProduct(std::string& text) const {
    return Assign(text, m_SystemInfo.ProductText());
}

bool COSInfo_Win::GetOSEdition(std::string& text) const {
    return Assign(text, m_SystemInfo.EditionText());
}

bool COSInfo_Win::GetOSVersion(std::string& text) const {
    return Assign(text, m_SystemInfo.VersionText());
}

bool COSInfo_Win::GetOSServicePack(std::string& text) const {
    text.clear();
    return false;
}

bool COSInfo_Win::GetOSBuildNumber(std::string& text) const {
    return Assign(text, m_SystemInfo.BuildText());
}

bool COSInfo_Win::GetOSFeatures(std::string& text) const {
    return Assign(text, m_SystemInfo.FeaturesText());
}

bool COSInfo_Win::GetProcessorArchitecture(std::string& text) const {
    return Assign(text, m_SystemInfo.ArchitectureText());
}

bool COSInfo_Win::GetKernelVersion(uint32_t& major, uint32_t& minor) const {
    if (m_KernelMajor == 0 && m_KernelMinor == 0) {
        return false;
    }
    major = m_KernelMajor;
    minor = m_KernelMinor;
    return true;
}

} // namespace TLXX
