// The operating system as the core shows it on its system object: vendor, product, edition,
// version, service pack, build, features and processor architecture, each as text.
//
// On Linux these come from the distribution's os-release file and the kernel's identity
// (uname): vendor and product from the distribution's names, the edition from its variant, the
// version from its version id, the build from its build id or else the kernel release. Linux
// distributions have no service packs. A COSInfo_Win captures the system at its construction;
// the texts are derived from that capture whenever they are asked for.
#pragma once

#include <cstdint>
#include <string>

namespace TLXX {

// What the system states about itself; a field it does not state is empty.
struct COSVersionRecord {
    std::string m_Name;          // NAME of os-release
    std::string m_PrettyName;    // PRETTY_NAME
    std::string m_VendorName;    // VENDOR_NAME
    std::string m_Variant;       // VARIANT
    std::string m_VersionId;     // VERSION_ID
    std::string m_BuildId;       // BUILD_ID
    std::string m_KernelRelease; // the kernel's release, "6.1.0-18-amd64"
    std::string m_Machine;       // the kernel's machine name, "x86_64"
};

class COSVersionDetector {
public:
    // Empties the record and fills it from the system. 1 when os-release or the kernel answered,
    // 0 when neither did.
    uint32_t Detect(COSVersionRecord& record) const;
};

// Runs the detection once, at construction, and derives the texts from its record.
class CSystemInfo {
public:
    CSystemInfo();
    CSystemInfo(const CSystemInfo&) = default;
    CSystemInfo& operator=(const CSystemInfo&) = default;
    virtual ~CSystemInfo();

    const COSVersionRecord& GetVersionRecord() const { return m_Record; }
    // True when the product name contains "Storage".
    bool IsStorageProduct() const { return m_StorageProduct; }

    // VENDOR_NAME, else NAME, else "Linux".
    std::string VendorText() const;
    // PRETTY_NAME, else NAME, else "Linux".
    std::string ProductText() const;
    // VARIANT; may be empty.
    std::string EditionText() const;
    // VERSION_ID, else the kernel's major and minor version ("6.1"), else "0.0".
    std::string VersionText() const;
    // BUILD_ID, else the kernel release; may be empty.
    std::string BuildText() const;
    // "64 Bit": this build runs only as a 64-bit program.
    std::string FeaturesText() const;
    // "x86-64", "IA64", "Alpha", "MIPS", "PPC", "ARM" (32-bit) or "SHX" by the kernel's machine
    // name; empty for any other machine, 64-bit ARM and native 32-bit x86 among them.
    std::string ArchitectureText() const;

protected:
    COSVersionDetector m_Detector;
    COSVersionRecord m_Record;
    bool m_StorageProduct = false;
};

// The operating-system texts for the core. Each text operation replaces the whole output and
// returns whether there is something to show. Copies and moves copy everything; a moved-from
// object keeps its values.
class COSInfo_Win {
public:
    COSInfo_Win() = default;

    bool GetOSVendor(std::string& text) const;
    bool GetOSProduct(std::string& text) const;
    bool GetOSEdition(std::string& text) const;
    bool GetOSVersion(std::string& text) const;
    bool GetOSServicePack(std::string& text) const;
    bool GetOSBuildNumber(std::string& text) const;
    bool GetOSFeatures(std::string& text) const;
    bool GetProcessorArchitecture(std::string& text) const;
    // False while both kernel-version fields are 0, which nothing changes; otherwise the fields
    // and true.
    bool GetKernelVersion(uint32_t& major, uint32_t& minor) const;

private:
    CSystemInfo m_SystemInfo;
    uint32_t m_KernelMajor = 0;
    uint32_t m_KernelMinor = 0;
};

} // namespace TLXX
