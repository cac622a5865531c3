// The words of RAID geometry: "raid=" (level of a new logical drive or target of a migration),
// "span=", "stripe=" and the RAID flags, key=value words that name settable properties of the
// level. What a level offers comes from the adapter, so the checks read the level or migration
// record the adapter gave for this command.
#include "CmdWords.h"
#include "MpxRaidRules.h"

#include "HubVerbs.h"

#include "TlxRegex.h"

#include <boost/format.hpp>

#include <algorithm>
#include <iterator>

#include <strings.h>

namespace HUBVERBS {

namespace {

struct RaidName {
    const char* Name;
    int Level;
};

constexpr RaidName RAID_NAMES[] = {
    {"0", PI::VAL_RAID0},       {"01", PI::VAL_RAID01},
    {"1", PI::VAL_RAID1},       {"1e", PI::VAL_RAID1E},
    {"1e0", PI::VAL_RAID1E0},   {"10", PI::VAL_RAID10},
    {"3", PI::VAL_RAID3},       {"4", PI::VAL_RAID4},
    {"5", PI::VAL_RAID5},       {"5e", PI::VAL_RAID5E},
    {"5ee", PI::VAL_RAID5EE},   {"50", PI::VAL_RAID50},
    {"6", PI::VAL_RAID6},       {"60", PI::VAL_RAID60},
    {"concat", PI::VAL_CONCAT}, {"concatenation", PI::VAL_CONCAT},
    {"jbod", PI::VAL_SINGLE},   {"simple", PI::VAL_SINGLE},
    {"single", PI::VAL_SINGLE},
};

bool StripeWord(const std::string& value) {
    static const TLX::Regex stripe("^([:digit:]+(kb|mb))$", TLX::Regex::IGNORECASE);
    return stripe.MatchExact(value);
}

} // namespace

int CWords::RaidLevelOfName(const std::string& name) {
    for (const RaidName& row : RAID_NAMES) {
        if (strcasecmp(row.Name, name.c_str()) == 0)
            return row.Level;
    }
    return 0;
}

int CWords::extractRaidLevel(unsigned& count, std::string& value) {
    static constexpr char KEY[] = "raid=";
    count = 0;
    value.clear();
    bool cacheCade = false;
    int level = 0;
    for (auto it = m_Args.begin(); it != m_Args.end();) {
        std::string key, flag;
        // The flag itself stays: the RAID flags take it later.
        if (SplitFlag(*it, key, flag) && Spells(key, PI::PROP_CACHECADE) &&
            Spells(flag, PI::VAL_ENABLED))
            cacheCade = true;
        if (!CWords::Belongs(*it, KEY)) {
            ++it;
            continue;
        }
        if (count++ == 0) {
            value = it->substr(sizeof(KEY) - 1);
            level = RaidLevelOfName(value);
        }
        it = m_Args.erase(it);
    }
    return cacheCade ? MPX::CRaidRules::CacheCadeForm(level) : level;
}

int CWords::ParseSpanCount(int& spanCount, const PI::CLevel& level) {
    std::string value;
    const int count = Take("span=", value);
    if (count == 0)
        return 0;
    std::int32_t number = 0;
    static const TLX::Regex digits("^([:digit:]+)$", TLX::Regex::IGNORECASE);
    if (!digits.MatchExact(value) || !ReadInt32(value, number))
        return Report("Invalid span count: 'span=%s'.\n", value, EXIT_USAGE);
    spanCount = number;
    if (count != 1)
        return count;
    if (level.GetMinSecondary() == 0 && level.GetMaxSecondary() == 0) {
        if (number != 1)
            return Report(std::string("Invalid span count: 'span=") + std::to_string(number) +
                              "'.\n",
                          EXIT_USAGE);
    } else if (number < level.GetMinSecondary() || number > level.GetMaxSecondary()) {
        return Report("Invalid parameter: 'span=%s'.\n", value, EXIT_INVALID_VALUE);
    }
    return 1;
}

namespace {

// The walk of the stripe words: a bad first value is reported at once and the walk ends there.
template <class FIND>
int TakeStripe(std::vector<std::string>& args, CWords& words, int& stripeSize, FIND find) {
    static constexpr char KEY[] = "stripe=";
    static constexpr char FAILURE[] = "Invalid stripe size: 'stripe=%s'.\n";
    const auto first = std::find_if(args.begin(), args.end(),
                                    [](const std::string& w) { return CWords::Belongs(w, KEY); });
    if (first == args.end())
        return 0;
    const std::string value = first->substr(sizeof(KEY) - 1);
    args.erase(first);
    if (!StripeWord(value))
        return words.Report(FAILURE, value, EXIT_USAGE);
    const std::string lowered = LowerCase(value);
    int found = 0;
    if (!find(lowered, found))
        return words.Report(FAILURE, lowered, EXIT_INVALID_VALUE);
    stripeSize = found;
    std::string later;
    return 1 + words.Take(KEY, later);
}

} // namespace

int CWords::ParseStripeSize(int& stripeSize, const PI::CLevel& level) {
    stripeSize = level.GetDefaultStripeSize() != 0 ? level.GetDefaultStripeSize() : PI::VAL_64K;
    return TakeStripe(m_Args, *this, stripeSize, [&](const std::string& word, int& found) {
        return FindStripeSize(level, word, found);
    });
}

int CWords::ParseMigrationStripeSize(int& stripeSize, const PI::CMigration& migration) {
    stripeSize = PI::VAL_64K;
    for (const PI::CProperty& property : migration.GetProperties()) {
        if (property.GetID() != PI::PROP_STRIPESIZE)
            continue;
        int current = 0;
        std::vector<int> possible;
        if (property.GetValue(current, possible) == PI::ERR_SUCCESS)
            stripeSize = current;
        break;
    }
    return TakeStripe(m_Args, *this, stripeSize, [&](const std::string& word, int& found) {
        return FindMigrationStripeSize(migration, word, found);
    });
}

bool CWords::FindStripeSize(const PI::CLevel& level, const std::string& word, int& value) {
    for (int candidate : level.GetStripeSizes()) {
        if (Spells(word, candidate)) {
            value = candidate;
            return true;
        }
    }
    return false;
}

bool CWords::FindMigrationStripeSize(const PI::CMigration& migration, const std::string& word,
                                     int& value) {
    for (const PI::CProperty& property : migration.GetProperties()) {
        if (property.GetID() != PI::PROP_STRIPESIZE)
            continue;
        int current = 0;
        std::vector<int> possible;
        if (property.GetValue(current, possible) != PI::ERR_SUCCESS)
            return false;
        for (int candidate : possible) {
            if (Spells(word, candidate)) {
                value = candidate;
                return true;
            }
        }
    }
    return false;
}

bool CWords::SetupRaidProperty(const PI::CLevel& level, const std::string& key,
                               const std::string& value, PI::CProperty& property) {
    const auto found = std::find_if(
        level.GetProperties().begin(), level.GetProperties().end(),
        [&](const PI::CProperty& candidate) { return Spells(key, candidate.GetID()); });
    if (found == level.GetProperties().end())
        return false;
    property = *found;
    switch (property.GetType()) {
    case PI::TYPE_STRING:
        return property.SetValue(value) == PI::ERR_SUCCESS;
    case PI::TYPE_CHOICE: {
        int current = 0;
        std::vector<int> possible;
        if (property.GetValue(current, possible) != PI::ERR_SUCCESS)
            return false;
        const auto choice = std::find_if(possible.begin(), possible.end(),
                                         [&](int candidate) { return Spells(value, candidate); });
        return choice != possible.end() && property.SetValue(*choice, possible) == PI::ERR_SUCCESS;
    }
    case PI::TYPE_BOOLEAN:
        if (value != "true" && value != "false")
            return false;
        return property.SetValue(value == "true") == PI::ERR_SUCCESS;
    default:
        return false;
    }
}

int CWords::ParseRaidFlags(std::vector<PI::CProperty>& flags, const PI::CLevel& level) {
    flags.clear();
    for (auto it = m_Args.begin(); it != m_Args.end();) {
        std::string key, value;
        if (!SplitFlag(*it, key, value)) {
            ++it;
            continue;
        }
        PI::CProperty property;
        if (!SetupRaidProperty(level, key, value, property)) {
            flags.clear();
            return Report((boost::format("Invalid RAID flag: '%s=%s'.\n") % key % value).str(),
                          EXIT_INVALID_VALUE);
        }
        if (property.GetID() == PI::PROP_NAME) {
            const char* limit = nullptr;
            std::uint64_t length = 0;
            if (value.size() < property.GetMinStringLength()) {
                limit = "more";
                length = property.GetMinStringLength();
            } else if (value.size() > property.GetMaxStringLength()) {
                limit = "less";
                length = property.GetMaxStringLength();
            }
            if (limit != nullptr) {
                flags.clear();
                return Report(
                    (boost::format("Invalid RAID flag: '%s=%s'; '%s' must have %s than %d "
                                   "characters.\n") %
                     key % value % key % limit % length)
                        .str(),
                    EXIT_INVALID_VALUE);
            }
        }
        // The CacheCade flag chose the level already; it is no property of the new drive.
        if (property.GetID() != PI::PROP_CACHECADE)
            flags.push_back(property);
        it = m_Args.erase(it);
    }
    return static_cast<int>(flags.size());
}

int CWords::ParseRaidLevel(const InformationSource& adapter, int& level, PI::CLevel& record) {
    unsigned count = 0;
    std::string value;
    level = extractRaidLevel(count, value);
    if (count != 1)
        return static_cast<int>(count);
    if (level == 0)
        return Report("Invalid RAID level: 'raid=%s'.\n", value, EXIT_USAGE);
    PI::COperation information;
    if (!adapter(PI::OP_GET_RAID_LEVEL_INFORMATION, information))
        return Report(std::string("Could not obtain RAID level information.\n"),
                      EXIT_INVALID_VALUE);
    const auto found =
        std::find_if(information.GetLevels().begin(), information.GetLevels().end(),
                     [&](const PI::CLevel& candidate) { return candidate.GetID() == level; });
    if (found == information.GetLevels().end())
        return Report("Invalid RAID level: 'raid=%s'.\n", value, EXIT_INVALID_VALUE);
    record = *found;
    return 1;
}

int CWords::ParseRaidMigration(const InformationSource& adapter, int source, int& target,
                               PI::CMigration& migration) {
    unsigned count = 0;
    std::string value;
    target = extractRaidLevel(count, value);
    if (count != 1)
        return static_cast<int>(count);
    if (target == 0)
        return Report("Invalid RAID migration '%s' specified.\n", value, EXIT_USAGE);
    PI::COperation information;
    if (!adapter(PI::OP_GET_RAID_MIGRATION_INFORMATION, information))
        return Report(std::string("Could not obtain RAID migration information.\n"),
                      EXIT_INVALID_VALUE);
    const auto found =
        std::find_if(information.GetMigrations().begin(), information.GetMigrations().end(),
                     [&](const PI::CMigration& candidate) {
                         return candidate.GetSource() == source && candidate.GetTarget() == target;
                     });
    if (found == information.GetMigrations().end())
        return Report((boost::format("RAID '%s' cannot be migrated to '%s'.\n") %
                       CatalogueText(source) % CatalogueText(target))
                          .str(),
                      EXIT_INVALID_VALUE);
    migration = *found;
    return 1;
}

// A plugin that answers busy (a slow vendor call holds it) is told as such: nothing failed, the
// command may be given again.
int CScb::ParseRaidLevel(PI::CObject* adapter, int& level, PI::CLevel& record) {
    PI::_ERROR_CODE asked = PI::ERR_SUCCESS;
    const int parsed = Words().ParseRaidLevel(
        [&](std::int32_t id, PI::COperation& information) {
            return AskAdapter(adapter, id, information, &asked);
        },
        level, record);
    if (asked == PI::ERR_PLUGIN_BUSY)
        m_Output += CatalogueText(asked) + "\n";
    return parsed;
}

int CScb::ParseRaidMigration(PI::CObject* adapter, int source, int& target,
                             PI::CMigration& migration) {
    PI::_ERROR_CODE asked = PI::ERR_SUCCESS;
    const int parsed = Words().ParseRaidMigration(
        [&](std::int32_t id, PI::COperation& information) {
            return AskAdapter(adapter, id, information, &asked);
        },
        source, target, migration);
    if (asked == PI::ERR_PLUGIN_BUSY)
        m_Output += CatalogueText(asked) + "\n";
    return parsed;
}

bool CScb::AskAdapter(PI::CObject* adapter, std::int32_t operationId, PI::COperation& information,
                      PI::_ERROR_CODE* result) {
    const PI::COperation* operation =
        adapter != nullptr ? FindOperation(*adapter, operationId) : nullptr;
    if (operation == nullptr || m_Mpx == nullptr)
        return false;
    information = *operation;
    const PI::_ERROR_CODE answered = m_Mpx->ExecuteOperation(adapter->GetID(), information);
    if (result != nullptr)
        *result = answered;
    return answered == PI::ERR_SUCCESS;
}

} // namespace HUBVERBS
