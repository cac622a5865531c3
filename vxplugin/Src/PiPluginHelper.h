// Helpers that the core, its clients and the plugins share: building properties from their
// description rows, the text forms of catalogue texts (XML names, typed-word spellings), the
// rendering of an event into named fields, the settable properties as JSON, drive-mix rules and
// the drive-life figures of solid-state drives.
#pragma once

#include "PiObjects.h"

#include "DriveModelList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace PI {

class CPluginHelper {
public:
    CPluginHelper() = delete;

    // A property from its description row: id (also its label), help and icon path, confirmation
    // type, supported clients, an empty value of the row's kind, units and the static flag. It is
    // not settable; the plugin sets the value and any further attribute.
    static CProperty GenerateCProperty(const _PROPERTY_DESCRIPTION& description);
    // An operation from its description row, every field in its attribute.
    static COperation GenerateCOperation(const _OPERATION_DESCRIPTION& description);

    // The operations text of an object's database row (ADAPTER_OPERATIONS and the like), compact
    // JSON: {"operations":[{"name":"DELETE","possible":true},...],"tasks":[...]}, one entry per
    // operation in list order, named by the operation-name table (empty for an id without a
    // name), possible when the object's check answers 0 for it. "tasks" (only withTasks) repeats
    // the entries of the operations that may run as scheduled tasks. The text is plain JSON: the
    // database layer binds it as a value.
    static std::string GetOperationsJSON(const std::vector<COperation>& operations,
                                         const std::function<_ERROR_CODE(COperation&)>& check,
                                         bool withTasks);

    // Whether objects of that type are adapters (the roots of a plugin's hardware subtrees).
    static bool IsAdapterType(std::int32_t objectType);

    // The XML-name form of a text: every blank, "#", "(", ")", ".", "/", ":", "<", "=" and ">"
    // removed, everything else kept as it is ("SAS adapter" gives "SASadapter").
    static std::string GenXMLNodeConformantString(const std::string& text);

    // Whether a text equals the English catalogue text of an id; with name set, the text is
    // compared with that text's XML-name form.
    static bool MatchNLS(const std::string& text, std::int32_t id, bool name);

    // The two spellings in which a typed word names a catalogue text: ".", "_", "[", "]", "(",
    // ")" and "-" dropped; blanks and "/" become "_" in the first and are dropped in the second;
    // both lower case. Always true.
    static bool OptionStrings(const std::string& text, std::string& first, std::string& second);

    // An event as named text fields, in this order: "EventID", "Host", "Source", "Timestamp"
    // (milliseconds), "Datetime" (local "YYYY-MM-DD hh:mm:ss"), "Severity" ("Debug",
    // "Information", "Warning", "Error"), "Description" (the English catalogue text through
    // FillPlaceHolders), "Placeholders" (the six joined by "|"), "SequenceNumber", "ObjectID",
    // "Details".
    static std::vector<std::pair<std::string, std::string>>
    StringifyEventMessage(const CEvent& event);

    // An event text with its inserts filled, the one rule of every reader of events (database,
    // log file, system log, mail): each %1 to %6, wherever it stands, takes the event's
    // placeholder of that number; a placeholder without text (empty or only blanks) leaves its
    // insert out together with the blank before it ("Adapter%2 removed" gives "Adapter removed",
    // "Adapter %1: BBU failed" gives "Adapter: BBU failed"). Any other "%" stays.
    static std::string FillPlaceHolders(const std::string& text, const CEvent& event);

    // The settable properties of a list as a JSON array, one object per property in list order:
    //   {"ID":30005,"Type":7,"Value":30,"Minimum":2,"Maximum":255,"Step":1}
    // with "Value" in the kind's natural JSON form (a choice adds "Choices", a masked text
    // holds no value). Properties whose value cannot be written (XML) give ID and Type only.
    static std::string GetSettablePropertiesJSON(const std::vector<CProperty>& properties);
    // Every property of a list in the same form (operation parameters in traces and journals).
    static std::string GetPropertiesJSON(const std::vector<CProperty>& properties);

    // Whether a drive may join drives of the reference kind in one logical drive, by interface
    // type (VAL_SAS, VAL_SATA, ...), media type (VAL_HDD, VAL_SSD) and self-encryption: 0 when it
    // may; ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD for an interface or encryption mix that is not
    // allowed, ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD for a media mix that is not allowed.
    // typeMix allows different interfaces, ssdTypeMix different interfaces among SSDs alone,
    // ssdHddMix SSDs with hard disks, sedMix encrypting with plain drives.
    static _ERROR_CODE ValidatePhysicalDriveCombination(bool typeMix, bool ssdTypeMix,
                                                        bool ssdHddMix, bool sedMix,
                                                        std::int32_t referenceType,
                                                        std::int32_t referenceMediaType,
                                                        bool referenceSed, std::int32_t type,
                                                        std::int32_t mediaType, bool sed);

    // Whether a text is strong enough to serve as a password or a disk-security key: 8 to 32
    // printable characters (a controller takes no more), of at least three of the kinds lower-case
    // letter, upper-case letter, digit and other sign.
    static bool ValidatePasswordStrength(const std::string& text);

    // The icon of a physical drive's status property, by status and media type (an SSD has
    // icons of its own): operational, failed and available with a SMART error have one each;
    // every other status shows the available drive's icon.
    static _ICONPATH_ID GetPDStatusIcon(std::int32_t status, std::int32_t mediaType);

    // Vendor and product of an ATA model text: the first word is the vendor when it is a maker's
    // word (DriveMakerList.h) and more follows it; otherwise the vendor is empty, as the drive
    // reports none, and the whole text is the product. Both are cut of white space at both ends.
    static void SplitSATAModelName(const std::string& model, std::string& vendor,
                                   std::string& product);

    // The entry of the known SATA solid-state drives whose identifying characters occur in the
    // product text; null when none does.
    static const DriveModelList::DriveModel* findLifeTimeProp(const std::string& product);

    // The hours a drive has left at the rate it has worn so far. Its wear is the larger of the
    // percentage used and the share of its rated endurance (terabytes written; 1 or 0 unknown)
    // that its bytes written make up. false, and the output untouched, without power-on hours or
    // any wear; a drive worn out has 0 hours left.
    static bool ComputeRemainingLifeTime(std::uint64_t powerOnHours, std::uint64_t bytesWritten,
                                         std::int32_t percentageUsed,
                                         std::uint64_t ratedEnduranceTB,
                                         std::int64_t& remainingHours);

    // A byte count in the largest decimal unit (B, KB, MB, GB, TB, PB: powers of 1000) in which
    // it is at least 1. false, and the outputs untouched, for 0 bytes.
    static bool ConvertBytesToOtherUnit(std::uint64_t bytes, float& value, std::int32_t& units);

    // Whether a reading is one a device can report. A size (in B, KB, MB, GB, TB or PB) that is
    // negative or comes to all ones of a 64-bit byte count or more, and a temperature in degrees
    // Celsius at or below absolute zero, are what a vendor layer gives for "no value": such a
    // reading is unknown, never a number. Every other property, and every settable one (a
    // setting, whose value the client chooses), is known.
    static bool IsKnownReading(const CProperty& property);
    // The same rule for a reading in those units before it becomes a property. The object
    // database's writer applies it to the rows' reading columns (KnownReadings.h), so that every
    // path shows such a reading alike.
    static bool IsKnownReading(double value, std::int32_t units);
};

} // namespace PI
