// The value classes that the core, its clients and the hardware plugins exchange: objects with
// their properties and operations, events, tasks, logical-drive layouts, RAID levels and
// migrations, partitions and adapter ids. All are plain values (copy, assignment, virtual
// destructor); vectors of them cross every interface of the plug-in contract, so every element a
// caller receives is its own copy.
//
// Every virtual destructor is defined in the library, never inline: the class's virtual table is
// then this library's alone, and a value that a plugin built in a caller's vector (an operation's
// layouts or events) stays usable after the plugin is unloaded.
//
// A property holds exactly one kind of value (_PROPERTY_TYPE). Setting a value of a kind makes the
// property that kind; reading it as another kind is refused with ERR_INVALID_PROPERTY_TYPE and
// leaves the caller's variables as they were.
#pragma once

#include "PiTypes.h"

#include "TlxXml.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace PI {

class CProperty;
class COperation;
class CObject;
class CEvent;
class CLogicalDrive;
class CLevel;
class CMigration;

class CProperty {
public:
    CProperty() = default;
    // A property without a value (TYPE_UNKNOWN) whose label is its own id.
    CProperty(std::int32_t id, bool settable);
    CProperty(const CProperty&) = default;
    CProperty& operator=(const CProperty&) = default;
    // Without these, sorting, growing or erasing from a list of properties (and of objects and
    // operations, which hold them) would copy every value instead of moving it.
    CProperty(CProperty&&) noexcept = default;
    CProperty& operator=(CProperty&&) noexcept = default;
    virtual ~CProperty();

    bool operator==(const CProperty& other) const;

    std::int32_t GetID() const { return m_ID; }
    void SetID(std::int32_t id) { m_ID = id; }
    // The kind of value held; setting a kind drops the value and holds an empty one of that kind.
    std::int32_t GetType() const;
    void SetType(std::int32_t type);
    std::int32_t GetSubType() const { return m_SubType; }
    void SetSubType(std::int32_t subType) { m_SubType = subType; }
    std::int32_t GetUnits() const { return m_Units; }
    void SetUnits(std::int32_t units) { m_Units = units; }
    std::uint32_t GetSupportedClients() const { return m_SupportedClients; }
    void SetSupportedClients(std::uint32_t clients) { m_SupportedClients = clients; }
    std::int32_t GetNlsID() const { return m_NlsID; }
    void SetNlsID(std::int32_t id) { m_NlsID = id; }
    std::int32_t GetHelpPathID() const { return m_HelpPathID; }
    void SetHelpPathID(std::int32_t id) { m_HelpPathID = id; }
    std::int32_t GetIconPathID() const { return m_IconPathID; }
    void SetIconPathID(std::int32_t id) { m_IconPathID = id; }
    std::int32_t GetConfirmationType() const { return m_ConfirmationType; }
    void SetConfirmationType(std::int32_t type) { m_ConfirmationType = type; }
    std::int32_t GetConfirmationID() const { return m_ConfirmationID; }
    void SetConfirmationID(std::int32_t id) { m_ConfirmationID = id; }
    bool GetIsSettable() const { return m_IsSettable; }
    void SetIsSettable(bool settable) { m_IsSettable = settable; }
    bool GetIsStatic() const { return m_IsStatic; }
    void SetIsStatic(bool isStatic) { m_IsStatic = isStatic; }
    std::uint64_t GetMinStringLength() const { return m_MinStringLength; }
    void SetMinStringLength(std::uint64_t length) { m_MinStringLength = length; }
    std::uint64_t GetMaxStringLength() const { return m_MaxStringLength; }
    void SetMaxStringLength(std::uint64_t length) { m_MaxStringLength = length; }

    // Text (TYPE_STRING).
    _ERROR_CODE GetValue(std::string& value) const;
    _ERROR_CODE GetValueString(std::string& value) const { return GetValue(value); }
    _ERROR_CODE SetValue(const std::string& value);
    _ERROR_CODE SetValue(const char* value) { return SetValue(std::string(value)); }
    // One value id out of the allowed ones (TYPE_CHOICE).
    _ERROR_CODE GetValue(int& value, std::vector<int>& choices) const;
    _ERROR_CODE GetValueChoice(int& value, std::vector<int>& choices) const {
        return GetValue(value, choices);
    }
    _ERROR_CODE SetValue(int value, const std::vector<int>& choices);
    _ERROR_CODE GetValue(bool& value) const;
    _ERROR_CODE SetValue(bool value);
    _ERROR_CODE GetValue(std::uint64_t& value) const;
    _ERROR_CODE SetValue(std::uint64_t value);
    _ERROR_CODE GetValue(std::int64_t& value) const;
    _ERROR_CODE SetValue(std::int64_t value);
    // A bounded integer (TYPE_RANGE).
    _ERROR_CODE GetValue(int& value, int& minimum, int& maximum, int& step) const;
    _ERROR_CODE GetValueRange(int& value, int& minimum, int& maximum, int& step) const {
        return GetValue(value, minimum, maximum, step);
    }
    // The value of a range brought within its minimum and maximum.
    _ERROR_CODE GetValueRangeNormalized(int& value) const;
    _ERROR_CODE SetValue(int value, int minimum, int maximum, int step);
    // Whether the range takes the number as its value: within its minimum and maximum, and a
    // whole number of steps from the minimum (a step of 0 or 1 takes every number between). False
    // for a property of another kind. Every setter checks a value given with it.
    bool RangeTakes(long long number) const;
    // Several value ids out of the allowed ones (TYPE_MULTIPLE_CHOICE).
    _ERROR_CODE GetValue(std::vector<int>& values, std::vector<int>& choices) const;
    _ERROR_CODE SetValue(const std::vector<int>& values, const std::vector<int>& choices);
    _ERROR_CODE GetValue(float& value) const;
    _ERROR_CODE SetValue(float value);
    _ERROR_CODE SetValue(double value) { return SetValue(static_cast<float>(value)); }
    // A list of unsigned numbers (TYPE_MULTI_LONG).
    _ERROR_CODE GetValue(std::vector<std::uint64_t>& values) const;
    _ERROR_CODE SetValue(const std::vector<std::uint64_t>& values);
    // An XML document (TYPE_XML_DOCUMENT), kept as its text: the output document is replaced.
    _ERROR_CODE GetValue(TLX::XML::xml_document& document) const;
    _ERROR_CODE SetValue(const TLX::XML::xml_document& document);
    // Texts with a selection mask (TYPE_MULTI_STRING).
    _ERROR_CODE GetValue(std::vector<std::string>& values, std::uint64_t& selection) const;
    _ERROR_CODE SetValue(const std::vector<std::string>& values, std::uint64_t selection);

    // A plain integer names no kind: say which one (a cast to std::uint64_t or std::int64_t, a
    // choice list, a range).
    _ERROR_CODE SetValue(int) = delete;
    _ERROR_CODE SetValue(unsigned) = delete;

private:
    struct Choice {
        int value = 0;
        std::vector<int> choices;
        bool operator==(const Choice&) const = default;
    };
    struct Range {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        bool operator==(const Range&) const = default;
    };
    struct MultipleChoice {
        std::vector<int> values, choices;
        bool operator==(const MultipleChoice&) const = default;
    };
    struct XmlText {
        std::string text;
        bool operator==(const XmlText&) const = default;
    };
    struct MultiString {
        std::vector<std::string> values;
        std::uint64_t selection = 0;
        bool operator==(const MultiString&) const = default;
    };
    // The alternatives in the order of _PROPERTY_TYPE from TYPE_UNKNOWN on: index + 1 is the type.
    using Value =
        std::variant<std::monostate, std::string, Choice, bool, std::uint64_t, std::int64_t, Range,
                     MultipleChoice, float, std::vector<std::uint64_t>, XmlText, MultiString>;

    template <class T>
    const T* Held() const {
        return std::get_if<T>(&m_Value);
    }

    std::int32_t m_ID = 0;
    std::int32_t m_SubType = SUBTYPE_NONE;
    std::int32_t m_Units = NO_UNITS;
    std::uint32_t m_SupportedClients = ALL_CLIENTS;
    std::int32_t m_NlsID = 0;
    std::int32_t m_HelpPathID = NO_HELPPATH;
    std::int32_t m_IconPathID = NO_ICONPATH;
    std::int32_t m_ConfirmationType = CONFIRMATION_NONE;
    std::int32_t m_ConfirmationID = 1;
    bool m_IsSettable = false;
    bool m_IsStatic = false;
    std::uint64_t m_MinStringLength = 0;
    std::uint64_t m_MaxStringLength = 0;
    Value m_Value;
};

// An event as a plugin or the core reports it. The message is an event id (_EVT_ID) whose
// catalogue text takes the placeholders for %1 to %6.
class CEvent {
public:
    CEvent() = default;
    CEvent(const CEvent&) = default;
    CEvent& operator=(const CEvent&) = default;
    virtual ~CEvent();
    bool operator==(const CEvent&) const = default;

    const std::string& GetSource() const { return m_Source; }
    void SetSource(const std::string& source) { m_Source = source; }
    // The id of the object the event is about (0: none).
    std::uint64_t GetID() const { return m_ID; }
    void SetID(std::uint64_t id) { m_ID = id; }
    std::int32_t GetMessageA() const { return m_Message; }
    void SetMessage(std::int32_t message) { m_Message = message; }
    std::int32_t GetSeverity() const { return m_Severity; }
    void SetSeverity(std::int32_t severity) { m_Severity = severity; }
    // Milliseconds since 1970 UTC.
    std::uint64_t GetTimeStamp() const { return m_TimeStamp; }
    void SetTimeStamp(std::uint64_t timeStamp) { m_TimeStamp = timeStamp; }
    const std::string& GetHostName() const { return m_HostName; }
    void SetHostName(const std::string& hostName) { m_HostName = hostName; }
    const std::string& GetDetails() const { return m_Details; }
    void SetDetails(const std::string& details) { m_Details = details; }
    std::uint64_t GetSequenceNumber() const { return m_SequenceNumber; }
    void SetSequenceNumber(std::uint64_t number) { m_SequenceNumber = number; }
    // The event's id in the service's event records (its row of the Event table and its entry of
    // the event log file), given by the core when it queues the event; 0 until then. An id names
    // one event for good, also across restarts.
    std::uint64_t GetRecordID() const { return m_RecordID; }
    void SetRecordID(std::uint64_t id) { m_RecordID = id; }

    // Placeholder n (1 to 6) fills %n of the message; any other n reads empty and sets nothing.
    const std::string& GetPlaceHolder(int n) const;
    void SetPlaceHolder(int n, const std::string& text);
    const std::string& GetPlaceHolder1() const { return GetPlaceHolder(1); }
    const std::string& GetPlaceHolder2() const { return GetPlaceHolder(2); }
    const std::string& GetPlaceHolder3() const { return GetPlaceHolder(3); }
    const std::string& GetPlaceHolder4() const { return GetPlaceHolder(4); }
    const std::string& GetPlaceHolder5() const { return GetPlaceHolder(5); }
    const std::string& GetPlaceHolder6() const { return GetPlaceHolder(6); }
    void SetPlaceHolder1(const std::string& text) { SetPlaceHolder(1, text); }
    void SetPlaceHolder2(const std::string& text) { SetPlaceHolder(2, text); }
    void SetPlaceHolder3(const std::string& text) { SetPlaceHolder(3, text); }
    void SetPlaceHolder4(const std::string& text) { SetPlaceHolder(4, text); }
    void SetPlaceHolder5(const std::string& text) { SetPlaceHolder(5, text); }
    void SetPlaceHolder6(const std::string& text) { SetPlaceHolder(6, text); }
    // A number as its decimal text.
    void SetPlaceHolder1(std::int64_t number) { SetPlaceHolder(1, std::to_string(number)); }
    // The readers of stored events restore placeholders with these: the text is taken exactly
    // as it was stored, as the plain setters take it too.
    void SetPlaceHolder1Raw(const std::string& text) { SetPlaceHolder(1, text); }
    void SetPlaceHolder2Raw(const std::string& text) { SetPlaceHolder(2, text); }
    void SetPlaceHolder3Raw(const std::string& text) { SetPlaceHolder(3, text); }
    void SetPlaceHolder4Raw(const std::string& text) { SetPlaceHolder(4, text); }
    void SetPlaceHolder5Raw(const std::string& text) { SetPlaceHolder(5, text); }
    void SetPlaceHolder6Raw(const std::string& text) { SetPlaceHolder(6, text); }

private:
    std::string m_Source;
    std::uint64_t m_ID = 0;
    std::int32_t m_Message = 0;
    std::int32_t m_Severity = SEVERITY_INFORMATION;
    std::uint64_t m_TimeStamp = 0;
    std::string m_HostName;
    std::string m_Details;
    std::uint64_t m_SequenceNumber = 0;
    std::uint64_t m_RecordID = 0;
    std::array<std::string, 6> m_PlaceHolders;
};

// One drive segment of a logical drive: where on the drive it starts and how much of it is used,
// in 512-byte blocks.
class CDrive {
public:
    CDrive() = default;
    explicit CDrive(std::uint64_t id) : m_ID(id) {}
    CDrive(const CDrive&) = default;
    CDrive& operator=(const CDrive&) = default;
    virtual ~CDrive();
    bool operator==(const CDrive&) const = default;

    std::uint64_t GetID() const { return m_ID; }
    void SetID(std::uint64_t id) { m_ID = id; }
    std::uint64_t GetStartAddress() const { return m_StartAddress; }
    void SetStartAddress(std::uint64_t address) { m_StartAddress = address; }
    std::uint64_t GetSize() const { return m_Size; }
    void SetSize(std::uint64_t size) { m_Size = size; }
    std::uint64_t GetUsedSize() const { return m_UsedSize; }
    void SetUsedSize(std::uint64_t size) { m_UsedSize = size; }
    // The logical drive the segment belongs to (0: a new one).
    std::uint64_t GetLogicalDrive() const { return m_LogicalDrive; }
    void SetLogicalDrive(std::uint64_t id) { m_LogicalDrive = id; }
    // The owner the core's create checks give a segment of an adapter's segment list (the
    // adapter), and whether the segment may still be chosen for a new logical drive.
    std::uint64_t GetLogicalOwner() const { return m_LogicalOwner; }
    void SetLogicalOwner(std::uint64_t id) { m_LogicalOwner = id; }
    bool GetIsConfigurable() const { return m_IsConfigurable; }
    void SetIsConfigurable(bool configurable) { m_IsConfigurable = configurable; }

private:
    std::uint64_t m_ID = 0;
    std::uint64_t m_StartAddress = 0;
    std::uint64_t m_Size = 0;
    std::uint64_t m_UsedSize = 0;
    std::uint64_t m_LogicalDrive = 0;
    std::uint64_t m_LogicalOwner = 0;
    bool m_IsConfigurable = true;
};

// A span of a logical drive: its drive segments in order.
class CContainer {
public:
    CContainer() = default;
    CContainer(const CContainer&) = default;
    CContainer& operator=(const CContainer&) = default;
    virtual ~CContainer();
    bool operator==(const CContainer&) const = default;

    const std::vector<CDrive>& GetDrives() const { return m_Drives; }
    std::vector<CDrive>& GetDrives() { return m_Drives; }
    void SetDrives(const std::vector<CDrive>& drives) { m_Drives = drives; }
    void AddDrive(const CDrive& drive) { m_Drives.push_back(drive); }

private:
    std::vector<CDrive> m_Drives;
};

// The layout of a logical drive: level, stripe size, size and containers, with its hot spares.
// Its XML form is the value of a logical drive's PROP_CONFIGURATION, the configuration document
// of PiConfigurationXml.h that the plugins write: size, units, the containers' segments (object
// id, start address, used size) and the lists of hot spares and associated logical drives. Level,
// stripe size, id and a segment's full size are not part of it (the drive's properties hold them).
class CLogicalDrive {
public:
    CLogicalDrive() = default;
    // From the XML form; a document that is not one leaves the layout empty (see ReadXML).
    explicit CLogicalDrive(const TLX::XML::xml_document& document);
    CLogicalDrive(const CLogicalDrive&) = default;
    CLogicalDrive& operator=(const CLogicalDrive&) = default;
    virtual ~CLogicalDrive();
    bool operator==(const CLogicalDrive&) const = default;

    // Takes the layout from the XML form; ERR_INVALID_PARAMETER, and nothing changed, when the
    // document has no "LogicalDriveConfiguration" element or a number that does not read.
    _ERROR_CODE ReadXML(const TLX::XML::xml_document& document);
    // Replaces the document's content with the XML form, its span count the number of containers
    // and its span size the members of the first.
    void WriteXML(TLX::XML::xml_document& document) const;

    std::uint64_t GetID() const { return m_ID; }
    void SetID(std::uint64_t id) { m_ID = id; }
    std::int32_t GetRAIDLevel() const { return m_RAIDLevel; }
    void SetRAIDLevel(std::int32_t level) { m_RAIDLevel = level; }
    std::int32_t GetStripeSize() const { return m_StripeSize; }
    void SetStripeSize(std::int32_t stripeSize) { m_StripeSize = stripeSize; }
    std::uint64_t GetSize() const { return m_Size; }
    void SetSize(std::uint64_t size) { m_Size = size; }
    std::int32_t GetUnits() const { return m_Units; }
    void SetUnits(std::int32_t units) { m_Units = units; }
    const std::vector<CContainer>& GetContainers() const { return m_Containers; }
    std::vector<CContainer>& GetContainers() { return m_Containers; }
    void SetContainers(const std::vector<CContainer>& containers) { m_Containers = containers; }
    const std::vector<std::uint64_t>& GetDHS() const { return m_DHS; }
    void SetDHS(const std::vector<std::uint64_t>& ids) { m_DHS = ids; }
    const std::vector<std::uint64_t>& GetGHS() const { return m_GHS; }
    void SetGHS(const std::vector<std::uint64_t>& ids) { m_GHS = ids; }
    const std::vector<std::uint64_t>& GetAssociatedLogicalDrives() const { return m_Associated; }
    void SetAssociatedLogicalDrives(const std::vector<std::uint64_t>& ids) { m_Associated = ids; }

private:
    std::uint64_t m_ID = 0;
    std::int32_t m_RAIDLevel = 0;
    std::int32_t m_StripeSize = 0;
    std::uint64_t m_Size = 0;
    std::int32_t m_Units = NO_UNITS;
    std::vector<CContainer> m_Containers;
    std::vector<std::uint64_t> m_DHS;
    std::vector<std::uint64_t> m_GHS;
    std::vector<std::uint64_t> m_Associated;
};

// The layout of an array: its containers of drive segments and the logical drives on it. Its XML
// form is the value of an array's PROP_CONFIGURATION, the array configuration document of
// PiConfigurationXml.h (the id is not part of it).
class CArray {
public:
    CArray() = default;
    // From the XML form; a document that is not one leaves the layout empty (see ReadXML).
    explicit CArray(const TLX::XML::xml_document& document);
    CArray(const CArray&) = default;
    CArray& operator=(const CArray&) = default;
    virtual ~CArray();
    bool operator==(const CArray&) const = default;

    // ERR_INVALID_PARAMETER, and nothing changed, when the document has no "ArrayConfiguration"
    // element or a number that does not read.
    _ERROR_CODE ReadXML(const TLX::XML::xml_document& document);
    void WriteXML(TLX::XML::xml_document& document) const;

    std::uint64_t GetID() const { return m_ID; }
    void SetID(std::uint64_t id) { m_ID = id; }
    const std::vector<CContainer>& GetContainers() const { return m_Containers; }
    std::vector<CContainer>& GetContainers() { return m_Containers; }
    void SetContainers(const std::vector<CContainer>& containers) { m_Containers = containers; }
    const std::vector<std::uint64_t>& GetLogicalDrives() const { return m_LogicalDrives; }
    void SetLogicalDrives(const std::vector<std::uint64_t>& ids) { m_LogicalDrives = ids; }

private:
    std::uint64_t m_ID = 0;
    std::vector<CContainer> m_Containers;
    std::vector<std::uint64_t> m_LogicalDrives;
};

// A RAID level an adapter can create, with its limits (sizes in its units, 0: no limit).
class CLevel {
public:
    CLevel() = default;
    explicit CLevel(std::int32_t id) : m_ID(id) {}
    CLevel(const CLevel&);
    CLevel& operator=(const CLevel&);
    virtual ~CLevel();
    bool operator==(const CLevel&) const;

    std::int32_t GetID() const { return m_ID; }
    void SetID(std::int32_t id) { m_ID = id; }
    const std::vector<int>& GetStripeSizes() const { return m_StripeSizes; }
    void SetStripeSizes(const std::vector<int>& sizes) { m_StripeSizes = sizes; }
    std::int32_t GetDefaultStripeSize() const { return m_DefaultStripeSize; }
    void SetDefaultStripeSize(std::int32_t size) { m_DefaultStripeSize = size; }
    std::int32_t GetMinMemberCount() const { return m_MinMemberCount; }
    void SetMinMemberCount(std::int32_t count) { m_MinMemberCount = count; }
    std::int32_t GetMaxMemberCount() const { return m_MaxMemberCount; }
    void SetMaxMemberCount(std::int32_t count) { m_MaxMemberCount = count; }
    std::int32_t GetMinMemberPerContainer() const { return m_MinMemberPerContainer; }
    void SetMinMemberPerContainer(std::int32_t count) { m_MinMemberPerContainer = count; }
    std::int32_t GetMaxMemberPerContainer() const { return m_MaxMemberPerContainer; }
    void SetMaxMemberPerContainer(std::int32_t count) { m_MaxMemberPerContainer = count; }
    std::uint64_t GetMinSize() const { return m_MinSize; }
    void SetMinSize(std::uint64_t size) { m_MinSize = size; }
    std::uint64_t GetMaxSize() const { return m_MaxSize; }
    void SetMaxSize(std::uint64_t size) { m_MaxSize = size; }
    std::int32_t GetUnits() const { return m_Units; }
    void SetUnits(std::int32_t units) { m_Units = units; }
    std::int32_t GetMinSecondary() const { return m_MinSecondary; }
    void SetMinSecondary(std::int32_t count) { m_MinSecondary = count; }
    std::int32_t GetMaxSecondary() const { return m_MaxSecondary; }
    void SetMaxSecondary(std::int32_t count) { m_MaxSecondary = count; }
    bool GetConfigurable() const { return m_Configurable; }
    void SetConfigurable(bool configurable) { m_Configurable = configurable; }
    // A code (an _ERROR_CODE) the client shows as a hint beside the level; 0 for none.
    std::int32_t GetHint() const { return m_Hint; }
    void SetHint(std::int32_t hint) { m_Hint = hint; }
    const std::vector<CProperty>& GetProperties() const { return m_Properties; }
    std::vector<CProperty>& GetProperties() { return m_Properties; }
    void SetProperties(const std::vector<CProperty>& properties) { m_Properties = properties; }

private:
    std::int32_t m_ID = 0;
    std::vector<int> m_StripeSizes;
    std::int32_t m_DefaultStripeSize = 0;
    std::int32_t m_MinMemberCount = 0;
    std::int32_t m_MaxMemberCount = 0;
    std::int32_t m_MinMemberPerContainer = 0;
    std::int32_t m_MaxMemberPerContainer = 0;
    std::uint64_t m_MinSize = 0;
    std::uint64_t m_MaxSize = 0;
    std::int32_t m_Units = NO_UNITS;
    std::int32_t m_MinSecondary = 0;
    std::int32_t m_MaxSecondary = 0;
    bool m_Configurable = true;
    std::int32_t m_Hint = 0;
    std::vector<CProperty> m_Properties;
};

// An allowed RAID-level migration.
class CMigration {
public:
    CMigration() = default;
    CMigration(std::int32_t source, std::int32_t target, std::int32_t minFreeDrives)
        : m_Source(source), m_Target(target), m_MinFreeDrives(minFreeDrives) {}
    CMigration(const CMigration&);
    CMigration& operator=(const CMigration&);
    virtual ~CMigration();
    bool operator==(const CMigration&) const;

    std::int32_t GetSource() const { return m_Source; }
    void SetSource(std::int32_t level) { m_Source = level; }
    std::int32_t GetTarget() const { return m_Target; }
    void SetTarget(std::int32_t level) { m_Target = level; }
    std::int32_t GetMinFreeDrives() const { return m_MinFreeDrives; }
    void SetMinFreeDrives(std::int32_t count) { m_MinFreeDrives = count; }
    const std::vector<CProperty>& GetProperties() const { return m_Properties; }
    void SetProperties(const std::vector<CProperty>& properties) { m_Properties = properties; }

private:
    std::int32_t m_Source = 0;
    std::int32_t m_Target = 0;
    std::int32_t m_MinFreeDrives = 0;
    std::vector<CProperty> m_Properties;
};

// A partition of a disk (offset and length in its units, 512-byte blocks by default).
class CPartition {
public:
    CPartition() = default;
    CPartition(const CPartition&) = default;
    CPartition& operator=(const CPartition&) = default;
    virtual ~CPartition();
    bool operator==(const CPartition&) const = default;

    const std::string& GetLabel() const { return m_Label; }
    void SetLabel(const std::string& label) { m_Label = label; }
    const std::string& GetMountPoint() const { return m_MountPoint; }
    void SetMountPoint(const std::string& mountPoint) { m_MountPoint = mountPoint; }
    std::uint64_t GetOffset() const { return m_Offset; }
    void SetOffset(std::uint64_t offset) { m_Offset = offset; }
    std::uint64_t GetLength() const { return m_Length; }
    void SetLength(std::uint64_t length) { m_Length = length; }
    std::int32_t GetUnits() const { return m_Units; }
    void SetUnits(std::int32_t units) { m_Units = units; }

private:
    std::string m_Label;
    std::string m_MountPoint;
    std::uint64_t m_Offset = 0;
    std::uint64_t m_Length = 0;
    std::int32_t m_Units = UNITS_BLOCK;
};

// An object of the tree: its id (owner's module id in the top 16 bits), type, links, change count
// and its properties and operations.
class CObject {
public:
    CObject() = default;
    CObject(std::uint64_t id, std::int32_t type);
    CObject(const CObject&);
    CObject& operator=(const CObject&);
    CObject(CObject&&) noexcept;
    CObject& operator=(CObject&&) noexcept;
    virtual ~CObject();
    // Compares the whole object part; derived plugin classes compare this first.
    bool operator==(const CObject& other) const;

    std::uint64_t GetID() const { return m_ID; }
    void SetID(std::uint64_t id) { m_ID = id; }
    std::int32_t GetType() const { return m_Type; }
    void SetType(std::int32_t type) { m_Type = type; }
    const std::vector<std::uint64_t>& GetParents() const { return m_Parents; }
    std::vector<std::uint64_t>& GetParents() { return m_Parents; }
    void SetParents(const std::vector<std::uint64_t>& ids) { m_Parents = ids; }
    const std::vector<std::uint64_t>& GetChildren() const { return m_Children; }
    std::vector<std::uint64_t>& GetChildren() { return m_Children; }
    void SetChildren(const std::vector<std::uint64_t>& ids) { m_Children = ids; }
    std::uint64_t GetChangeCount() const { return m_ChangeCount; }
    void SetChangeCount(std::uint64_t count) { m_ChangeCount = count; }
    void IncrementChangeCount() { ++m_ChangeCount; }
    bool GetLocked() const { return m_Locked; }
    void SetLocked(bool locked) { m_Locked = locked; }
    // The properties are shared as the operations below are: each read of the topology copies
    // every object, most of them as they were. ShareProperties makes the object's own list shared.
    const std::vector<CProperty>& GetProperties() const {
        return m_SharedProperties ? *m_SharedProperties : m_Properties;
    }
    std::vector<CProperty>& GetProperties();
    void SetProperties(const std::vector<CProperty>& properties);
    void ShareProperties();
    void SetPropertiesOf(const CObject& other);
    void SetPropertiesOf(CObject&& other);
    bool SharesPropertiesWith(const CObject& other) const {
        return m_SharedProperties != nullptr && m_SharedProperties == other.m_SharedProperties;
    }
    const std::vector<COperation>& GetOperations() const {
        return m_SharedOperations ? *m_SharedOperations : m_Operations;
    }
    // Operations shared with other objects are copied first, so a change here leaves theirs.
    std::vector<COperation>& GetOperations();
    void SetOperations(const std::vector<COperation>& operations);
    // Operations that never change any more, shared by pointer with every copy of the object
    // instead of copied: thousands of drives offer the same list, and each read of the topology
    // copies every object. The first does so with the object's own list; the second takes a list
    // made by MakeSharedOperations, whose holder is this library's, so that a plugin's objects the
    // core keeps never reach into the plugin's library once it is unloaded.
    void ShareOperations();
    void ShareOperations(std::shared_ptr<const std::vector<COperation>> operations);
    static std::shared_ptr<const std::vector<COperation>>
    MakeSharedOperations(std::vector<COperation> operations);
    // The object takes the other's operations: shared ones by pointer, else a copy (or moved out of
    // an object that is the caller's to give up).
    void SetOperationsOf(const CObject& other);
    void SetOperationsOf(CObject&& other);
    // Whether both objects hold the same shared list.
    bool SharesOperationsWith(const CObject& other) const {
        return m_SharedOperations != nullptr && m_SharedOperations == other.m_SharedOperations;
    }

    // The first property with that id, or null.
    const CProperty* FindProperty(std::int32_t id) const;
    CProperty* FindProperty(std::int32_t id);

private:
    std::uint64_t m_ID = 0;
    std::int32_t m_Type = OBJ_UNSPECIFIED;
    std::vector<std::uint64_t> m_Parents;
    std::vector<std::uint64_t> m_Children;
    std::uint64_t m_ChangeCount = 0;
    bool m_Locked = false;
    // The object's own properties and operations, each empty while it holds shared ones.
    std::vector<CProperty> m_Properties;
    std::shared_ptr<const std::vector<CProperty>> m_SharedProperties;
    std::vector<COperation> m_Operations;
    std::shared_ptr<const std::vector<COperation>> m_SharedOperations;
};

// An operation an object offers, and, when it is checked or executed, its parameters and the
// results it carries back (objects, logical drives, levels, migrations, events).
class COperation {
public:
    COperation() = default;
    COperation(std::int32_t id, std::int32_t parameterType, std::int32_t accessType,
               std::int32_t actionType, std::int32_t jobType, bool intervalStartable,
               std::uint32_t supportedClients, std::int32_t confirmationType,
               std::int32_t confirmationID);
    COperation(const COperation&);
    COperation& operator=(const COperation&);
    COperation(COperation&&) noexcept;
    COperation& operator=(COperation&&) noexcept;
    virtual ~COperation();
    bool operator==(const COperation& other) const;

    std::int32_t GetID() const { return m_ID; }
    void SetID(std::int32_t id) { m_ID = id; }
    std::int32_t GetNlsID() const { return m_NlsID; }
    void SetNlsID(std::int32_t id) { m_NlsID = id; }
    std::int32_t GetAccessType() const { return m_AccessType; }
    void SetAccessType(std::int32_t type) { m_AccessType = type; }
    std::int32_t GetActionType() const { return m_ActionType; }
    void SetActionType(std::int32_t type) { m_ActionType = type; }
    std::int32_t GetJobType() const { return m_JobType; }
    void SetJobType(std::int32_t type) { m_JobType = type; }
    std::int32_t GetParameterType() const { return m_ParameterType; }
    void SetParameterType(std::int32_t type) { m_ParameterType = type; }
    std::int32_t GetConfirmationType() const { return m_ConfirmationType; }
    void SetConfirmationType(std::int32_t type) { m_ConfirmationType = type; }
    std::int32_t GetConfirmationID() const { return m_ConfirmationID; }
    void SetConfirmationID(std::int32_t id) { m_ConfirmationID = id; }
    bool GetIntervalStartable() const { return m_IntervalStartable; }
    void SetIntervalStartable(bool startable) { m_IntervalStartable = startable; }
    std::uint32_t GetSupportedClients() const { return m_SupportedClients; }
    void SetSupportedClients(std::uint32_t clients) { m_SupportedClients = clients; }
    std::int32_t GetPreCheckResult() const { return m_PreCheckResult; }
    void SetPreCheckResult(std::int32_t result) { m_PreCheckResult = result; }

    const std::vector<CProperty>& GetProperties() const { return m_Properties; }
    std::vector<CProperty>& GetProperties() { return m_Properties; }
    void SetProperties(const std::vector<CProperty>& properties) { m_Properties = properties; }
    const std::vector<CObject>& GetObjects() const { return m_Objects; }
    std::vector<CObject>& GetObjects() { return m_Objects; }
    void SetObjects(const std::vector<CObject>& objects) { m_Objects = objects; }
    const std::vector<CLogicalDrive>& GetLogicalDrives() const { return m_LogicalDrives; }
    std::vector<CLogicalDrive>& GetLogicalDrives() { return m_LogicalDrives; }
    void SetLogicalDrives(const std::vector<CLogicalDrive>& drives) { m_LogicalDrives = drives; }
    const std::vector<CLevel>& GetLevels() const { return m_Levels; }
    std::vector<CLevel>& GetLevels() { return m_Levels; }
    void SetLevels(const std::vector<CLevel>& levels) { m_Levels = levels; }
    const std::vector<CMigration>& GetMigrations() const { return m_Migrations; }
    std::vector<CMigration>& GetMigrations() { return m_Migrations; }
    void SetMigrations(const std::vector<CMigration>& migrations) { m_Migrations = migrations; }
    const std::vector<CEvent>& GetEvents() const { return m_Events; }
    std::vector<CEvent>& GetEvents() { return m_Events; }
    void SetEvents(const std::vector<CEvent>& events) { m_Events = events; }

    // The first parameter with that id, or null.
    const CProperty* FindProperty(std::int32_t id) const;

private:
    std::int32_t m_ID = OP_UNDEFINED;
    std::int32_t m_NlsID = 0;
    std::int32_t m_ParameterType = 0;
    std::int32_t m_AccessType = ACCESS_READ;
    std::int32_t m_ActionType = 1;
    std::int32_t m_JobType = 1;
    bool m_IntervalStartable = false;
    std::uint32_t m_SupportedClients = ALL_CLIENTS;
    std::int32_t m_ConfirmationType = CONFIRMATION_NONE;
    std::int32_t m_ConfirmationID = 1;
    std::int32_t m_PreCheckResult = PRECHECK_CAN_RUN;
    std::vector<CProperty> m_Properties;
    std::vector<CObject> m_Objects;
    std::vector<CLogicalDrive> m_LogicalDrives;
    std::vector<CLevel> m_Levels;
    std::vector<CMigration> m_Migrations;
    std::vector<CEvent> m_Events;
};

// A scheduled task: an operation run on an object by a repeat rule.
class CTask {
public:
    CTask() = default;
    CTask(const CTask&) = default;
    CTask& operator=(const CTask&) = default;
    virtual ~CTask();
    bool operator==(const CTask&) const = default;

    std::uint64_t GetID() const { return m_ID; }
    void SetID(std::uint64_t id) { m_ID = id; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    std::int32_t GetOperationID() const { return m_OperationID; }
    void SetOperationID(std::int32_t id) { m_OperationID = id; }
    std::uint64_t GetObjectID() const { return m_ObjectID; }
    void SetObjectID(std::uint64_t id) { m_ObjectID = id; }
    // The unique id of the object, by which a task finds its object again after a restart.
    const std::string& GetObjectIDInternal() const { return m_ObjectIDInternal; }
    void SetObjectIDInternal(const std::string& id) { m_ObjectIDInternal = id; }
    // The type of the object (_OBJECT_TYPE; 0 while not known), which a task's object found again
    // has too: objects of two kinds may show one unique id.
    std::int32_t GetObjectType() const { return m_ObjectType; }
    void SetObjectType(std::int32_t type) { m_ObjectType = type; }
    const std::string& GetObjectPath() const { return m_ObjectPath; }
    void SetObjectPath(const std::string& path) { m_ObjectPath = path; }
    std::int32_t GetStatus() const { return m_Status; }
    void SetStatus(std::int32_t status) { m_Status = status; }
    std::uint32_t GetErrorCount() const { return m_ErrorCount; }
    void SetErrorCount(std::uint32_t count) { m_ErrorCount = count; }
    std::uint32_t GetEveryCount() const { return m_EveryCount; }
    void SetEveryCount(std::uint32_t count) { m_EveryCount = count; }
    // Milliseconds since 1970 UTC: the current regular occurrence, the earliest moment of the
    // next attempt (later than the start time while a retry is pending), and a time kept with the
    // task that the scheduler does not change.
    std::uint64_t GetStartTime() const { return m_StartTime; }
    void SetStartTime(std::uint64_t time) { m_StartTime = time; }
    std::uint64_t GetNextTime() const { return m_NextTime; }
    void SetNextTime(std::uint64_t time) { m_NextTime = time; }
    std::uint64_t GetLastTime() const { return m_LastTime; }
    void SetLastTime(std::uint64_t time) { m_LastTime = time; }
    std::uint64_t GetRule() const { return m_Rule; }
    void SetRule(std::uint64_t rule) { m_Rule = rule; }
    bool IsEditable() const { return m_Editable; }
    void SetEditable(bool editable) { m_Editable = editable; }
    std::uint64_t GetChangeCount() const { return m_ChangeCount; }
    void SetChangeCount(std::uint64_t count) { m_ChangeCount = count; }

private:
    std::uint64_t m_ID = 0;
    std::string m_Name;
    std::int32_t m_OperationID = OP_UNDEFINED;
    std::uint64_t m_ObjectID = 0;
    std::string m_ObjectIDInternal;
    std::int32_t m_ObjectType = 0;
    std::string m_ObjectPath;
    std::int32_t m_Status = VAL_OK;
    std::uint32_t m_ErrorCount = 0;
    std::uint32_t m_EveryCount = 1;
    std::uint64_t m_StartTime = 0;
    std::uint64_t m_NextTime = 0;
    std::uint64_t m_LastTime = 0;
    std::uint64_t m_Rule = 0;
    bool m_Editable = true;
    std::uint64_t m_ChangeCount = 0;
};

// The PCI location of an adapter a plugin found, and the number the core gives it.
class CAdapterID {
public:
    CAdapterID() = default;
    CAdapterID(std::int32_t segment, std::int32_t bus, std::int32_t device, std::int32_t function)
        : m_Segment(segment), m_Bus(bus), m_Device(device), m_Function(function) {}
    CAdapterID(const CAdapterID&) = default;
    CAdapterID& operator=(const CAdapterID&) = default;
    virtual ~CAdapterID();
    bool operator==(const CAdapterID&) const = default;

    // The host the adapter sits in; the first key of the core's adapter order.
    const std::string& GetHostName() const { return m_HostName; }
    void SetHostName(const std::string& name) { m_HostName = name; }
    std::int32_t GetSegment() const { return m_Segment; }
    void SetSegment(std::int32_t segment) { m_Segment = segment; }
    std::int32_t GetBus() const { return m_Bus; }
    void SetBus(std::int32_t bus) { m_Bus = bus; }
    std::int32_t GetDevice() const { return m_Device; }
    void SetDevice(std::int32_t device) { m_Device = device; }
    std::int32_t GetFunction() const { return m_Function; }
    void SetFunction(std::int32_t function) { m_Function = function; }
    // The plugin's own index of the adapter.
    std::int32_t GetAdapterIndex() const { return m_AdapterIndex; }
    void SetAdapterIndex(std::int32_t index) { m_AdapterIndex = index; }
    // The number the core gives the adapter; -1 until it has one.
    std::int32_t GetAdapterNumber() const { return m_AdapterNumber; }
    void SetAdapterNumber(std::int32_t number) { m_AdapterNumber = number; }

private:
    std::string m_HostName = "localhost";
    std::int32_t m_Segment = 0;
    std::int32_t m_Bus = 0;
    std::int32_t m_Device = 0;
    std::int32_t m_Function = 0;
    std::int32_t m_AdapterIndex = 0;
    std::int32_t m_AdapterNumber = -1;
};

// The machine-wide number of an adapter, the key of its database row. It is made from the PCI
// location and the plugin's unique id of the adapter, so it stays the same from run to run:
//   bits 24..30 segment (0..127), 16..23 bus, 11..15 device, 8..10 function, 0..7 unique id.
// The host name does not enter: every row also carries its host.
class CGlobalAdapterID {
public:
    explicit CGlobalAdapterID(const std::string& hostName) : m_HostName(hostName) {}
    CGlobalAdapterID(const CGlobalAdapterID&) = default;
    CGlobalAdapterID& operator=(const CGlobalAdapterID&) = default;
    virtual ~CGlobalAdapterID();

    const std::string& GetHostName() const { return m_HostName; }
    void SetSegment(std::int32_t segment) { m_Segment = segment; }
    void SetBus(std::int32_t bus) { m_Bus = bus; }
    void SetDevice(std::int32_t device) { m_Device = device; }
    void SetFunction(std::int32_t function) { m_Function = function; }
    void SetAdapterUniqueID(std::int32_t id) { m_UniqueID = id; }
    // Makes the number from the fields set so far.
    void GenerateUniqueAdapterNumber();
    // The number made by the last GenerateUniqueAdapterNumber; -1 before.
    std::int32_t GetGlobalAdapterNumber() const { return m_Number; }

private:
    std::string m_HostName;
    std::int32_t m_Segment = 0;
    std::int32_t m_Bus = 0;
    std::int32_t m_Device = 0;
    std::int32_t m_Function = 0;
    std::int32_t m_UniqueID = 0;
    std::int32_t m_Number = -1;
};

} // namespace PI
