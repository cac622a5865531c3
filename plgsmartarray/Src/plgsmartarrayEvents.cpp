#include "plgsmartarrayEvents.h"

#include "plgsmartarrayModule.h"
#include "plgsmartarrayTables.h"

#include "TlxTrace.h"

#include <boost/algorithm/string/trim.hpp>

#include <regex>
#include <utility>
#include <vector>

namespace NAMESPACE_plgsmartarray {

CControllerEvent ReadControllerEvent(const std::uint8_t* record) {
    const auto word = [record](std::size_t at) {
        return static_cast<std::uint16_t>(record[at] | (record[at + 1] << 8));
    };
    CControllerEvent event;
    event.eventClass = word(4);
    event.subclass = word(6);
    event.detail = word(8);
    // The message text at 74, NUL-terminated within the record.
    constexpr std::size_t MESSAGE = 74;
    constexpr std::size_t LENGTH = 512;
    std::size_t end = MESSAGE;
    while (end < LENGTH && record[end] != 0) {
        ++end;
    }
    event.message.assign(reinterpret_cast<const char*>(record + MESSAGE), end - MESSAGE);
    return event;
}

std::string FindStringValueAfter(const std::string& keyword, const std::string& text,
                                 int occurrence) {
    std::string pattern;
    if (keyword.empty()) {
        pattern = R"([=\s]*\[?(\w*)\]?)";
    } else {
        std::string trimmed = boost::algorithm::trim_copy(keyword);
        std::string spaced;
        for (const char c : trimmed) {
            spaced += c == ' ' ? std::string(R"(\s*)") : std::string(1, c);
        }
        pattern = R"(\s)" + spaced + R"([=\s]*\[?([\w:.]*)\]?)";
    }
    const std::regex expression(pattern, std::regex::ECMAScript);
    auto begin = text.cbegin();
    std::smatch match;
    for (int found = 0; std::regex_search(begin, text.cend(), match, expression);) {
        if (++found == occurrence) {
            if (match.size() < 2 || !match[1].matched) {
                TLX_TRACE(TRC_ENTRY, "No group found for \"%s\" in \"%s\"", pattern, text);
                return {};
            }
            const std::string value = match[1].str();
            if (value.empty()) {
                TLX_TRACE(TRC_ENTRY, "No match for \"%s\" in \"%s\"", pattern, text);
            } else {
                TLX_TRACE(TRC_ENTRY, "Found match \"%s\" for \"%s\" in \"%s\"", value, pattern,
                          text);
            }
            return value;
        }
        // An empty match would find itself again.
        begin = match[0].second == begin ? begin + 1 : match[0].second;
        if (begin > text.cend()) {
            break;
        }
    }
    TLX_TRACE(TRC_ENTRY, "No match for \"%s\" in \"%s\"", pattern, text);
    return {};
}

namespace {

struct CPlaceholderRule {
    const char* keyword;
    int placeholder;
    int occurrence;
};

using Rules = std::vector<CPlaceholderRule>;

const Rules& RulesOf(std::int32_t event) {
    static const Rules none;
    static const Rules portBoxBay = {{"Port", 2, 1}, {"Box", 3, 1}, {"Bay", 4, 1}};
    static const Rules portBox = {{"Port", 2, 1}, {"Box", 3, 1}};
    static const Rules portSystem = {{"Port", 2, 1}, {"storage system", 3, 1}, {"-", 4, 1}};
    static const Rules attached = {{"attached to", 2, 1}};
    static const Rules disableCode = {{"disable_code", 2, 1}, {"status", 3, 1}};
    static const Rules status = {{"status", 2, 1}};
    static const Rules expander = {
        {"Port", 2, 1}, {"Box", 3, 1}, {"Exp", 4, 1}, {"Phy", 5, 1}, {"Port on Module", 6, 1}};
    static const Rules phyDisabled = {
        {"Port", 2, 1}, {"Box", 3, 1}, {"Device", 4, 1}, {"Phy", 5, 2}};
    static const Rules port = {{"Port", 2, 1}};
    static const Rules devicePortBox = {{"Device", 2, 1}, {"Port", 3, 1}, {"Box", 4, 1}};
    static const Rules box = {{"Box", 2, 1}};
    static const Rules temperature = {
        {"Controller", 2, 1}, {"Sensor", 3, 1}, {"Temp", 4, 1}, {"Limit", 5, 1}};
    static const Rules powerMode = {{"Power Mode:", 2, 1},
                                    {"Next Mode:", 3, 1},
                                    {"Warning:", 4, 1},
                                    {"D-State:", 5, 1},
                                    {"P-Rate:", 6, 1}};
    static const Rules firmware = {{"model", 2, 1}, {"ver", 3, 1}};
    static const Rules utilization = {{"", 2, 1}, {"Port", 3, 1}, {"Box", 4, 1}, {"Bay", 5, 1}};
    static const Rules ldState = {{"logical drive", 2, 1}, {"new state", 3, 1}};
    static const Rules ld = {{"logical drive", 2, 1}};
    static const Rules ldrvPortBoxBay = {
        {"LDrv", 2, 1}, {"Port", 3, 1}, {"Box", 4, 1}, {"Bay", 5, 1}};
    static const Rules ldrvLba = {{"LDrv", 2, 1}, {"LBA", 3, 1}};
    static const Rules passes = {{"LDrv", 2, 1}, {"passes", 3, 1}};
    static const Rules cache = {{"primary volume", 2, 1}, {"cache volume", 3, 1}};
    static const Rules lockup = {{"Lockup code", 2, 1}, {"Detail", 3, 1}};
    static const Rules ofa = {{"starts in", 2, 1}};

    const auto in = [event](std::int32_t first, std::int32_t last) {
        return event >= first && event <= last;
    };
    if (event == 12006 || event == 12007 || in(12012, 12020) || in(12025, 12027) ||
        in(12071, 12075) || event == 12082 || event == 12088) {
        return portBoxBay;
    }
    if (in(12008, 12009)) {
        return portBox;
    }
    if (in(12010, 12011) || in(12058, 12062)) {
        return portSystem;
    }
    if (in(12021, 12023)) {
        return attached;
    }
    if (event == 12028 || event == 12030) {
        return disableCode;
    }
    if (event == 12029) {
        return status;
    }
    if (in(12032, 12033)) {
        return expander;
    }
    if (event == 12034) {
        return phyDisabled;
    }
    if (event == 12036) {
        return port;
    }
    if (in(12037, 12038)) {
        return devicePortBox;
    }
    if (event == 12039) {
        return box;
    }
    if (in(12063, 12065) || in(12067, 12068)) {
        return temperature;
    }
    if (event == 12066) {
        return powerMode;
    }
    if (event == 12076) {
        return firmware;
    }
    if (event == 12077) {
        return utilization;
    }
    if (event == 12078) {
        return ldState;
    }
    if (event == 12079 || event == 12084 || event == 12086 || event == 12090) {
        return ld;
    }
    if (in(12080, 12081)) {
        return ldrvPortBoxBay;
    }
    if (event == 12083 || event == 12085 || event == 12087 || event == 12089) {
        return ldrvLba;
    }
    if (event == 12091) {
        return passes;
    }
    if (event == 12092) {
        return cache;
    }
    if (event == 12093) {
        return lockup;
    }
    if (event == 12096) {
        return ofa;
    }
    return none;
}

} // namespace

bool ConvertMicroEvtDetailToPIEvt(const CControllerEvent& record, PI::CEvent& event) {
    TLX_TRACE(TRC_ENTRY, "ENTER ConvertMicroEvtDetailToPIEvt");
    TLX_TRACE(TRC_EVENT,
              "Event event_class_code=%d, event_subclass_code=%d, event_detail_code=%d "
              "message=\"%s\"",
              record.eventClass, record.subclass, record.detail, record.message);
    const auto found = ControllerEventTable().find(
        ControllerEventKey{record.eventClass, record.subclass, record.detail});
    if (found == ControllerEventTable().end()) {
        TLX_TRACE(TRC_EVENT, "Unsupported event_class_code=%d", record.eventClass);
        return false;
    }
    const std::int32_t id = found->second.event;
    event.SetMessage(id);
    event.SetSeverity(found->second.severity);
    std::string text = record.message;
    if (id == 12035) {
        const std::size_t at = text.find("Exceeded,");
        if (at != std::string::npos) {
            event.SetPlaceHolder2(
                boost::algorithm::trim_copy(text.substr(at + std::string("Exceeded,").size())));
        }
        return true;
    }
    if ((id >= 12063 && id <= 12065) || id == 12067 || id == 12068) {
        // The values stand after the comma; the words before it would give false ones.
        const std::size_t comma = text.find(',');
        if (comma != std::string::npos) {
            text = text.substr(comma);
        }
    }
    for (const CPlaceholderRule& rule : RulesOf(id)) {
        const std::string value = FindStringValueAfter(rule.keyword, text, rule.occurrence);
        if (!value.empty()) {
            event.SetPlaceHolder(rule.placeholder, value);
        }
    }
    return true;
}

} // namespace NAMESPACE_plgsmartarray
