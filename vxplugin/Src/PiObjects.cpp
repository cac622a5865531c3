// The value classes of the plug-in interface. A property keeps its value in a variant whose
// alternative is its kind, so a read of another kind cannot see stale data of an earlier kind.
#include "PiObjects.h"

#include "TlxUtf8.h"

#include <algorithm>

namespace PI {

// ---- CProperty ----------------------------------------------------------------------------------

CProperty::CProperty(std::int32_t id, bool settable)
    : m_ID(id), m_NlsID(id), m_IsSettable(settable) {}

bool CProperty::operator==(const CProperty& other) const {
    return m_ID == other.m_ID && m_SubType == other.m_SubType && m_Units == other.m_Units &&
           m_SupportedClients == other.m_SupportedClients && m_NlsID == other.m_NlsID &&
           m_HelpPathID == other.m_HelpPathID && m_IconPathID == other.m_IconPathID &&
           m_ConfirmationType == other.m_ConfirmationType &&
           m_ConfirmationID == other.m_ConfirmationID && m_IsSettable == other.m_IsSettable &&
           m_IsStatic == other.m_IsStatic && m_MinStringLength == other.m_MinStringLength &&
           m_MaxStringLength == other.m_MaxStringLength && m_Value == other.m_Value;
}

std::int32_t CProperty::GetType() const {
    return static_cast<std::int32_t>(m_Value.index()) + TYPE_UNKNOWN;
}

void CProperty::SetType(std::int32_t type) {
    switch (type) {
    case TYPE_STRING:
        m_Value.emplace<std::string>();
        break;
    case TYPE_CHOICE:
        m_Value.emplace<Choice>();
        break;
    case TYPE_BOOLEAN:
        m_Value.emplace<bool>(false);
        break;
    case TYPE_LONG:
        m_Value.emplace<std::uint64_t>(0);
        break;
    case TYPE_SIGNED_LONG:
        m_Value.emplace<std::int64_t>(0);
        break;
    case TYPE_RANGE:
        m_Value.emplace<Range>();
        break;
    case TYPE_MULTIPLE_CHOICE:
        m_Value.emplace<MultipleChoice>();
        break;
    case TYPE_FLOAT:
        m_Value.emplace<float>(0.0f);
        break;
    case TYPE_MULTI_LONG:
        m_Value.emplace<std::vector<std::uint64_t>>();
        break;
    case TYPE_XML_DOCUMENT:
        m_Value.emplace<XmlText>();
        break;
    case TYPE_MULTI_STRING:
        m_Value.emplace<MultiString>();
        break;
    default:
        m_Value.emplace<std::monostate>();
        break;
    }
}

_ERROR_CODE CProperty::GetValue(std::string& value) const {
    const auto* held = Held<std::string>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    value = *held;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(const std::string& value) {
    // Device texts (names, models, serials) reach every client from here.
    m_Value = TLX::Strings::ValidUTF8(value);
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(int& value, std::vector<int>& choices) const {
    const auto* held = Held<Choice>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    value = held->value;
    choices = held->choices;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(int value, const std::vector<int>& choices) {
    m_Value = Choice{value, choices};
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(bool& value) const {
    const auto* held = Held<bool>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    value = *held;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(bool value) {
    m_Value = value;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(std::uint64_t& value) const {
    const auto* held = Held<std::uint64_t>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    value = *held;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(std::uint64_t value) {
    m_Value = value;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(std::int64_t& value) const {
    const auto* held = Held<std::int64_t>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    value = *held;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(std::int64_t value) {
    m_Value = value;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(int& value, int& minimum, int& maximum, int& step) const {
    const auto* held = Held<Range>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    value = held->value;
    minimum = held->minimum;
    maximum = held->maximum;
    step = held->step;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValueRangeNormalized(int& value) const {
    const auto* held = Held<Range>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    // A range whose limits are the wrong way round bounds nothing; its value is taken as it is.
    value = held->minimum <= held->maximum ? std::clamp(held->value, held->minimum, held->maximum)
                                           : held->value;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(int value, int minimum, int maximum, int step) {
    m_Value = Range{value, minimum, maximum, step};
    return ERR_SUCCESS;
}

bool CProperty::RangeTakes(long long number) const {
    const auto* held = Held<Range>();
    if (held == nullptr || number < held->minimum || number > held->maximum) {
        return false;
    }
    return held->step <= 1 || (number - held->minimum) % held->step == 0;
}

_ERROR_CODE CProperty::GetValue(std::vector<int>& values, std::vector<int>& choices) const {
    const auto* held = Held<MultipleChoice>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    values = held->values;
    choices = held->choices;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(const std::vector<int>& values, const std::vector<int>& choices) {
    m_Value = MultipleChoice{values, choices};
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(float& value) const {
    const auto* held = Held<float>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    value = *held;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(float value) {
    m_Value = value;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(std::vector<std::uint64_t>& values) const {
    const auto* held = Held<std::vector<std::uint64_t>>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    values = *held;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(const std::vector<std::uint64_t>& values) {
    m_Value = values;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(TLX::XML::xml_document& document) const {
    const auto* held = Held<XmlText>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    document.reset();
    if (held->text.empty()) {
        return ERR_SUCCESS;
    }
    // The text was written by SetValue from a document, so it parses; a failure here is a fault
    // of the library, reported rather than hidden.
    return document.load_buffer(held->text.data(), held->text.size()) ? ERR_SUCCESS : ERR_GENERAL;
}

_ERROR_CODE CProperty::SetValue(const TLX::XML::xml_document& document) {
    XmlText value;
    TLX::XML::xml_writer_string writer(value.text);
    document.save(writer, "", TLX::XML::format_raw, TLX::XML::encoding_utf8);
    m_Value = std::move(value);
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::GetValue(std::vector<std::string>& values, std::uint64_t& selection) const {
    const auto* held = Held<MultiString>();
    if (held == nullptr) {
        return ERR_INVALID_PROPERTY_TYPE;
    }
    values = held->values;
    selection = held->selection;
    return ERR_SUCCESS;
}

_ERROR_CODE CProperty::SetValue(const std::vector<std::string>& values, std::uint64_t selection) {
    m_Value = MultiString{values, selection};
    return ERR_SUCCESS;
}

// ---- CEvent -------------------------------------------------------------------------------------

const std::string& CEvent::GetPlaceHolder(int n) const {
    static const std::string none;
    return n >= 1 && n <= 6 ? m_PlaceHolders[static_cast<std::size_t>(n - 1)] : none;
}

void CEvent::SetPlaceHolder(int n, const std::string& text) {
    if (n >= 1 && n <= 6) {
        m_PlaceHolders[static_cast<std::size_t>(n - 1)] = text;
    }
}

// ---- CLevel, CMigration -------------------------------------------------------------------------

CLevel::CLevel(const CLevel&) = default;
CLevel& CLevel::operator=(const CLevel&) = default;
CLevel::~CLevel() = default;

bool CLevel::operator==(const CLevel& other) const {
    return m_ID == other.m_ID && m_StripeSizes == other.m_StripeSizes &&
           m_DefaultStripeSize == other.m_DefaultStripeSize &&
           m_MinMemberCount == other.m_MinMemberCount &&
           m_MaxMemberCount == other.m_MaxMemberCount &&
           m_MinMemberPerContainer == other.m_MinMemberPerContainer &&
           m_MaxMemberPerContainer == other.m_MaxMemberPerContainer &&
           m_MinSize == other.m_MinSize && m_MaxSize == other.m_MaxSize &&
           m_Units == other.m_Units && m_MinSecondary == other.m_MinSecondary &&
           m_MaxSecondary == other.m_MaxSecondary && m_Configurable == other.m_Configurable &&
           m_Hint == other.m_Hint && m_Properties == other.m_Properties;
}

CMigration::CMigration(const CMigration&) = default;
CMigration& CMigration::operator=(const CMigration&) = default;
CMigration::~CMigration() = default;

bool CMigration::operator==(const CMigration& other) const {
    return m_Source == other.m_Source && m_Target == other.m_Target &&
           m_MinFreeDrives == other.m_MinFreeDrives && m_Properties == other.m_Properties;
}

// ---- CObject ------------------------------------------------------------------------------------

CObject::CObject(std::uint64_t id, std::int32_t type) : m_ID(id), m_Type(type) {}
CProperty::~CProperty() = default;
CEvent::~CEvent() = default;
CDrive::~CDrive() = default;
CContainer::~CContainer() = default;
CLogicalDrive::~CLogicalDrive() = default;
CArray::~CArray() = default;
CPartition::~CPartition() = default;
CTask::~CTask() = default;
CAdapterID::~CAdapterID() = default;
CGlobalAdapterID::~CGlobalAdapterID() = default;

CObject::CObject(const CObject&) = default;
CObject& CObject::operator=(const CObject&) = default;
CObject::CObject(CObject&&) noexcept = default;
CObject& CObject::operator=(CObject&&) noexcept = default;
CObject::~CObject() = default;

namespace {

// An object's own list, copied first out of the shared one it held, which others still hold.
template <class T>
std::vector<T>& OwnList(std::vector<T>& own, std::shared_ptr<const std::vector<T>>& shared) {
    if (shared) {
        own = *shared;
        shared.reset();
    }
    return own;
}

template <class T>
void ShareList(std::vector<T>& own, std::shared_ptr<const std::vector<T>>& shared) {
    if (!shared && !own.empty()) {
        shared = std::make_shared<const std::vector<T>>(std::move(own));
        own.clear();
    }
}

template <class T>
void TakeList(std::vector<T>& own, std::shared_ptr<const std::vector<T>>& shared,
              std::vector<T>&& otherOwn, std::shared_ptr<const std::vector<T>>&& otherShared) {
    own = std::move(otherOwn);
    shared = std::move(otherShared);
    otherOwn.clear();
    otherShared.reset();
}

} // namespace

bool CObject::operator==(const CObject& other) const {
    return m_ID == other.m_ID && m_Type == other.m_Type && m_Parents == other.m_Parents &&
           m_Children == other.m_Children && m_ChangeCount == other.m_ChangeCount &&
           m_Locked == other.m_Locked &&
           (SharesPropertiesWith(other) || GetProperties() == other.GetProperties()) &&
           (SharesOperationsWith(other) || GetOperations() == other.GetOperations());
}

std::vector<CProperty>& CObject::GetProperties() {
    return OwnList(m_Properties, m_SharedProperties);
}

void CObject::SetProperties(const std::vector<CProperty>& properties) {
    m_SharedProperties.reset();
    m_Properties = properties;
}

void CObject::ShareProperties() {
    ShareList(m_Properties, m_SharedProperties);
}

void CObject::SetPropertiesOf(const CObject& other) {
    if (this != &other) {
        m_Properties = other.m_Properties;
        m_SharedProperties = other.m_SharedProperties;
    }
}

void CObject::SetPropertiesOf(CObject&& other) {
    if (this != &other) {
        TakeList(m_Properties, m_SharedProperties, std::move(other.m_Properties),
                 std::move(other.m_SharedProperties));
    }
}

std::vector<COperation>& CObject::GetOperations() {
    return OwnList(m_Operations, m_SharedOperations);
}

void CObject::SetOperations(const std::vector<COperation>& operations) {
    m_SharedOperations.reset();
    m_Operations = operations;
}

void CObject::ShareOperations() {
    ShareList(m_Operations, m_SharedOperations);
}

std::shared_ptr<const std::vector<COperation>>
CObject::MakeSharedOperations(std::vector<COperation> operations) {
    return std::make_shared<const std::vector<COperation>>(std::move(operations));
}

void CObject::ShareOperations(std::shared_ptr<const std::vector<COperation>> operations) {
    m_Operations.clear();
    m_SharedOperations = std::move(operations);
}

void CObject::SetOperationsOf(const CObject& other) {
    if (this != &other) {
        m_Operations = other.m_Operations;
        m_SharedOperations = other.m_SharedOperations;
    }
}

void CObject::SetOperationsOf(CObject&& other) {
    if (this != &other) {
        TakeList(m_Operations, m_SharedOperations, std::move(other.m_Operations),
                 std::move(other.m_SharedOperations));
    }
}

const CProperty* CObject::FindProperty(std::int32_t id) const {
    const std::vector<CProperty>& properties = GetProperties();
    auto it = std::find_if(properties.begin(), properties.end(),
                           [id](const CProperty& property) { return property.GetID() == id; });
    return it != properties.end() ? &*it : nullptr;
}

CProperty* CObject::FindProperty(std::int32_t id) {
    // The property found may be changed: it is the object's own.
    GetProperties();
    return const_cast<CProperty*>(static_cast<const CObject*>(this)->FindProperty(id));
}

// ---- COperation ---------------------------------------------------------------------------------

COperation::COperation(std::int32_t id, std::int32_t parameterType, std::int32_t accessType,
                       std::int32_t actionType, std::int32_t jobType, bool intervalStartable,
                       std::uint32_t supportedClients, std::int32_t confirmationType,
                       std::int32_t confirmationID)
    : m_ID(id), m_NlsID(id), m_ParameterType(parameterType), m_AccessType(accessType),
      m_ActionType(actionType), m_JobType(jobType), m_IntervalStartable(intervalStartable),
      m_SupportedClients(supportedClients), m_ConfirmationType(confirmationType),
      m_ConfirmationID(confirmationID) {}

COperation::COperation(const COperation&) = default;
COperation& COperation::operator=(const COperation&) = default;
COperation::COperation(COperation&&) noexcept = default;
COperation& COperation::operator=(COperation&&) noexcept = default;
COperation::~COperation() = default;

bool COperation::operator==(const COperation& other) const {
    return m_ID == other.m_ID && m_NlsID == other.m_NlsID &&
           m_ParameterType == other.m_ParameterType && m_AccessType == other.m_AccessType &&
           m_ActionType == other.m_ActionType && m_JobType == other.m_JobType &&
           m_IntervalStartable == other.m_IntervalStartable &&
           m_SupportedClients == other.m_SupportedClients &&
           m_ConfirmationType == other.m_ConfirmationType &&
           m_ConfirmationID == other.m_ConfirmationID &&
           m_PreCheckResult == other.m_PreCheckResult && m_Properties == other.m_Properties &&
           m_Objects == other.m_Objects && m_LogicalDrives == other.m_LogicalDrives &&
           m_Levels == other.m_Levels && m_Migrations == other.m_Migrations &&
           m_Events == other.m_Events;
}

const CProperty* COperation::FindProperty(std::int32_t id) const {
    auto it = std::find_if(m_Properties.begin(), m_Properties.end(),
                           [id](const CProperty& property) { return property.GetID() == id; });
    return it != m_Properties.end() ? &*it : nullptr;
}

// ---- CGlobalAdapterID ---------------------------------------------------------------------------

void CGlobalAdapterID::GenerateUniqueAdapterNumber() {
    m_Number = static_cast<std::int32_t>((static_cast<std::uint32_t>(m_Segment & 0x7F) << 24) |
                                         (static_cast<std::uint32_t>(m_Bus & 0xFF) << 16) |
                                         (static_cast<std::uint32_t>(m_Device & 0x1F) << 11) |
                                         (static_cast<std::uint32_t>(m_Function & 0x7) << 8) |
                                         static_cast<std::uint32_t>(m_UniqueID & 0xFF));
}

} // namespace PI
