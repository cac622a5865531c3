// An adapter's RAID capabilities in its element: the levels the core offers for a new logical drive
// on it, each with its stripe sizes, disk and span limits, modes, size limits and hint, and the two
// summaries of every RAID level and stripe size. Sets keep the texts in byte order, so the stripe
// sizes read "1048576, 65536": the agents expect them so.
#include "Hublink.h"

#include "AgentNames.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <regex>

namespace VXBRIDGE {

namespace {

using TLX::XML::xml_node;

constexpr std::int32_t HINT_STRIPE_SIZE_REDUCTION = 20100;
constexpr unsigned FIXED_LEVEL_CHILDREN = 10;

struct ModeElement {
    std::int32_t Property;
    const char* Name;
};

constexpr ModeElement MODE_ELEMENTS[] = {
    {PI::PROP_WRITE_MODE, "SupportedWriteMode"},          {PI::PROP_READ_MODE, "SupportedReadMode"},
    {PI::PROP_CACHE_MODE, "SupportedCacheMode"},          {PI::PROP_INIT_MODE, "SupportedInitMode"},
    {PI::PROP_DISK_CACHE_MODE, "SupportedDiskCacheMode"},
};

std::string HintText(std::int32_t hint) {
    if (hint == 0)
        return {};
    if (hint == HINT_STRIPE_SIZE_REDUCTION)
        return "\"VariableRaid6StripeSize\"";
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(hint), text,
                                                           false);
    return text;
}

} // namespace

std::uint32_t SizeFromText(const std::string& text) {
    static const std::regex SIZE("(\\d*)([BKM])");
    std::smatch match;
    if (!std::regex_match(text, match, SIZE) || match[1].length() == 0)
        return 0;
    std::uint64_t number = 0;
    for (char digit : match[1].str()) {
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
        if (number > 0xFFFFFFFFu)
            return 0;
    }
    const char unit = match[2].str()[0];
    const std::uint64_t bytes = unit == 'B' ? number : unit == 'K' ? number << 10 : number << 20;
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(bytes);
}

std::string ChoiceListText(const PI::CProperty& property) {
    int value = 0;
    std::vector<int> choices;
    if (property.GetType() != PI::TYPE_CHOICE ||
        property.GetValue(value, choices) != PI::ERR_SUCCESS) {
        return {};
    }
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += "\"" + std::string(AgentValueName(choices[i])) + "\"";
    }
    return text;
}

std::string JoinTexts(const std::set<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty())
            joined += ", ";
        joined += text;
    }
    return joined;
}

void CHublink::ListRaidCapabilities(xml_node adapterElement, const PI::CObject& adapter) {
    std::set<std::string> levelTexts, stripeTexts;
    TLX::Threading::CThrowState ts;
    try {
        MPX::CREATE_INFORMATION request;
        request.adapterId = adapter.GetID();
        request.objects = &Objects();
        if (m_pMPX != nullptr) {
            m_pMPX->GetRaidLevelInformation(request, true);
            m_pMPX->CheckDriveCounts(request);
        }
        if (!request.levels.empty()) {
            xml_node capabilities = adapterElement.append_child("RAIDCapabilities");
            unsigned written = 0;
            for (const PI::CLevel& level : request.levels) {
                const std::string levelText(AgentValueName(level.GetID()));
                if (levelText.find("RAID") == std::string::npos)
                    continue;
                levelTexts.insert(levelText);
                xml_node type = capabilities.append_child("RAIDType");
                type.append_attribute("Type") = levelText.c_str();
                AppendText(type, "Type", levelText);
                std::set<std::string> stripes;
                for (int size : level.GetStripeSizes()) {
                    const std::string bytes =
                        std::to_string(SizeFromText(std::string(AgentValueName(size))));
                    stripes.insert(bytes);
                    stripeTexts.insert(bytes);
                }
                AppendText(type, "StripeSizes", JoinTexts(stripes));
                AppendText(type, "MinimumNumberOfDisks",
                           std::to_string(static_cast<std::uint32_t>(level.GetMinMemberCount())));
                AppendText(type, "MaximumNumberOfDisks",
                           std::to_string(static_cast<std::uint32_t>(level.GetMaxMemberCount())));
                AppendText(type, "MinimumNumberOfSpans",
                           std::to_string(static_cast<std::uint32_t>(level.GetMinSecondary())));
                AppendText(type, "MaximumNumberOfSpans",
                           std::to_string(static_cast<std::uint32_t>(level.GetMaxSecondary())));
                AppendText(type, "DefaultStripeSize",
                           std::to_string(SizeFromText(
                               std::string(AgentValueName(level.GetDefaultStripeSize())))));
                unsigned modes = 0;
                for (const PI::CProperty& property : level.GetProperties()) {
                    if ((property.GetSupportedClients() & CLIENT_AGENT) == 0)
                        continue;
                    for (const ModeElement& mode : MODE_ELEMENTS) {
                        if (mode.Property == property.GetID()) {
                            AppendText(type, mode.Name, ChoiceListText(property));
                            ++modes;
                            break;
                        }
                    }
                }
                AppendText(type, "MinimumLogicalDriveSize", std::to_string(level.GetMinSize()));
                AppendText(type, "MaximumLogicalDriveSize", std::to_string(level.GetMaxSize()));
                AppendText(type, "Hints", HintText(level.GetHint()));
                type.append_attribute("NrOfProperties") = modes + FIXED_LEVEL_CHILDREN;
                ++written;
            }
            capabilities.append_attribute("NrOfProperties") = written;
        }
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERROR_LOG, "ErrorLog from TLX_Catch\n\n%S\n", log);
    }
    AppendText(adapterElement, "SupportedRAIDTypes", JoinTexts(levelTexts));
    AppendText(adapterElement, "SupportedStripeSizes", JoinTexts(stripeTexts));
}

} // namespace VXBRIDGE
