// The drive-life figures of a SATA solid-state drive from its SMART attribute page (the 512-byte
// page of SMART READ DATA: from byte 2 on, 30 entries of 12 bytes: id, two flag bytes, current
// value, worst value, six raw bytes little-endian, one reserved byte).
//
// A drive is supported when its product is one of the known SATA solid-state drives
// (CPluginHelper::findLifeTimeProp). Evaluate takes, the power-on hours from every drive's page,
// the other figures from a supported drive's only:
//   power-on hours            attribute 9, raw
//   bytes written             attribute 241 (total LBAs written), raw x 512
//   remaining reserve space   attribute 170 or 232, current value (percent)
//   rated endurance used      attribute 177, 231 or 233: 100 minus the current value (percent)
// and the leading figure, the model's rated endurance in terabytes written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PI {

class CSmartValues {
public:
    CSmartValues(const std::string& vendor, const std::string& product);
    CSmartValues(const CSmartValues&) = default;
    CSmartValues& operator=(const CSmartValues&) = default;
    virtual ~CSmartValues() = default;

    bool IsSupported() const { return m_RatedEnduranceTB != 0; }
    // Reads the figures from an attribute page; false, the life figures unchanged, when the drive
    // is not supported or the page is shorter than 362 bytes. The power-on hours are read from a
    // page of that length whatever the drive (HasPowerOnHours).
    bool Evaluate(const std::vector<std::uint8_t>& attributePage);
    // Whether the last page read held attribute 9.
    bool HasPowerOnHours() const { return m_HasPowerOnHours; }

    const std::string& GetVendor() const { return m_Vendor; }
    const std::string& GetProduct() const { return m_Product; }
    std::uint64_t GetPowerOnHours() const { return m_PowerOnHours; }
    std::uint64_t GetBytesWritten() const { return m_BytesWritten; }
    // Percentages; -1 when the page has no such attribute.
    std::int32_t GetRemainingReserveSpace() const { return m_RemainingReserveSpace; }
    std::int32_t GetRatedEndurance() const { return m_RatedEndurancePercent; }
    // The model's rated endurance in terabytes written.
    std::uint64_t GetLeadingFigure() const { return m_RatedEnduranceTB; }

private:
    std::string m_Vendor;
    std::string m_Product;
    std::uint64_t m_RatedEnduranceTB = 0;
    std::uint64_t m_PowerOnHours = 0;
    bool m_HasPowerOnHours = false;
    std::uint64_t m_BytesWritten = 0;
    std::int32_t m_RemainingReserveSpace = -1;
    std::int32_t m_RatedEndurancePercent = -1;
};

} // namespace PI
