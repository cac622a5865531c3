// Drive-life figures from a SMART attribute page (the page's layout is told in PiSmartValues.h).
#include "PiSmartValues.h"

#include "PiPluginHelper.h"

namespace PI {

namespace {

constexpr std::size_t kFirstEntry = 2;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kEntries = 30;

struct Attribute {
    int current = -1;
    std::uint64_t raw = 0;
};

// The entry of an attribute id on the page; current -1 when the page has none.
Attribute Find(const std::vector<std::uint8_t>& page, std::uint8_t id) {
    for (std::size_t i = 0; i < kEntries; ++i) {
        const std::size_t at = kFirstEntry + i * kEntrySize;
        if (page[at] != id) {
            continue;
        }
        Attribute attribute;
        attribute.current = page[at + 3];
        for (std::size_t b = 0; b < 6; ++b) {
            attribute.raw |= static_cast<std::uint64_t>(page[at + 5 + b]) << (8 * b);
        }
        return attribute;
    }
    return {};
}

Attribute FindAny(const std::vector<std::uint8_t>& page, std::initializer_list<std::uint8_t> ids) {
    for (std::uint8_t id : ids) {
        if (Attribute attribute = Find(page, id); attribute.current >= 0) {
            return attribute;
        }
    }
    return {};
}

} // namespace

CSmartValues::CSmartValues(const std::string& vendor, const std::string& product)
    : m_Vendor(vendor), m_Product(product) {
    if (const auto* model = CPluginHelper::findLifeTimeProp(product)) {
        m_RatedEnduranceTB = model->ratedEndurance;
    }
}

bool CSmartValues::Evaluate(const std::vector<std::uint8_t>& attributePage) {
    if (attributePage.size() < kFirstEntry + kEntries * kEntrySize) {
        return false;
    }
    // Every drive counts its hours in attribute 9, not only the known solid-state drives.
    if (Attribute hours = Find(attributePage, 9); hours.current >= 0) {
        m_PowerOnHours = hours.raw;
        m_HasPowerOnHours = true;
    }
    if (!IsSupported()) {
        return false;
    }
    if (Attribute written = Find(attributePage, 241); written.current >= 0) {
        m_BytesWritten = written.raw * 512;
    }
    if (Attribute reserve = FindAny(attributePage, {170, 232}); reserve.current >= 0) {
        m_RemainingReserveSpace = reserve.current;
    }
    if (Attribute wear = FindAny(attributePage, {177, 231, 233}); wear.current >= 0) {
        m_RatedEndurancePercent = wear.current >= 100 ? 0 : 100 - wear.current;
    }
    return true;
}

} // namespace PI
