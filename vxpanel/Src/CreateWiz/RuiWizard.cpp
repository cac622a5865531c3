// The create and migration wizards: the request, the parameter page and the operation.
#include "RuiWizard.h"

#include "RuiActions.h"
#include "RuiAsyncCall.h"
#include "RuiBoxes.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiOperationDialog.h"
#include "RuiTabElements.h"

#include "MPX.h"
#include "PiIds.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cstdio>

namespace RUI {

namespace {

using SJT::PGridBagConstraints;
using TLX::Threading::CThrowState;

constexpr std::int32_t TEXT_PLEASE_SELECT = 35528, TEXT_SPAN = 35575, TEXT_STRIPE = 35576,
                       TEXT_CAPACITY = 35577, TEXT_CACHE = 35574, TEXT_GENERAL = 35580;
constexpr std::int32_t HELP_RAID_LEVEL = 23243, HELP_STRIPE = 23250, HELP_CAPACITY = 23237;
constexpr int LINE_START = 21, FILL_BOTH = 1, FILL_HORIZONTAL = 2;
// Level properties meant for other clients only.
constexpr std::uint32_t CLIENT_NOT_GUI = 8;

// The element rows of the wizard's page.
const GROUP_DESC kWizardGroup = {0, 0, nullptr};
const ELEMENT_DESC kRaidLevelRow = {WIZ_RAID_LEVEL, 0x200, 0};
const ELEMENT_DESC kCacheRow = {WIZ_CACHE_SETTINGS, 0x200, 0};
const ELEMENT_DESC kSpanRow = {WIZ_SPAN_SIZE, 0x200, TEXT_SPAN};
const ELEMENT_DESC kSizeRow = {WIZ_LD_SIZE, 0x200, 0};
const ELEMENT_DESC kStripeRow = {WIZ_STRIPE_SIZE, 0x200, TEXT_STRIPE};
const ELEMENT_DESC kCacheHeader = {SEPARATOR_START, 0x200, TEXT_CACHE};
const ELEMENT_DESC kGeneralHeader = {SEPARATOR_START, 0x200, TEXT_GENERAL};
const ELEMENT_DESC kCapacityHeader = {SEPARATOR_START, 0x200, TEXT_CAPACITY};
const ELEMENT_DESC kGroupEnd = {SEPARATOR_END, 0x200, 0};
const ELEMENT_DESC kLevelPropertyRow = {ELEMENT_DEFAULT, 0x200, 0};

// The cache group of a level's properties: shown under the cache settings, not among the others.
constexpr std::int32_t kCacheProperties[] = {
    PI::PROP_CACHE_MODE,           PI::PROP_READ_MODE,
    PI::PROP_WRITE_MODE,           PI::PROP_DEFAULT_CACHE_MODE,
    PI::PROP_AUTO_FLUSH_FREQUENCY, PI::PROP_DISK_CACHE_MODE};

bool IsCacheProperty(std::int32_t id) {
    return id == PI::PROP_CONFIGURABLE_SIZE || id == PI::PROP_CACHE_SETTINGS ||
           std::find(std::begin(kCacheProperties), std::end(kCacheProperties), id) !=
               std::end(kCacheProperties);
}

int ShiftOf(int unitIndex) {
    return unitIndex == SIZE_KB ? 1 : unitIndex == SIZE_MB ? 11 : 21;
}

// The shift of a unit against blocks (KB 1, MB 11, GB 21; blocks and none 0).
int UnitShift(std::uint32_t unit) {
    switch (unit) {
    case UNIT_KB:
        return 1;
    case UNIT_MB:
        return 11;
    case UNIT_GB:
        return 21;
    default:
        return 0;
    }
}

std::string Format(const char* format, unsigned long long a, unsigned long long b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// The unit rules

std::uint64_t BlocksOf(std::uint64_t value, std::uint32_t unit) {
    return value << UnitShift(unit);
}

std::uint64_t InUnitIndex(std::uint64_t blocks, int unitIndex) {
    return blocks >> ShiftOf(unitIndex);
}

std::uint32_t UnitOfIndex(int unitIndex) {
    return unitIndex == SIZE_KB ? UNIT_KB : unitIndex == SIZE_MB ? UNIT_MB : UNIT_GB;
}

std::uint64_t ConvertSize(std::uint64_t size, std::uint32_t from, std::uint32_t to) {
    const int a = UnitShift(from), b = UnitShift(to);
    return a >= b ? size << (a - b) : size >> (b - a);
}

SPINNER_RANGE CapacitySpinnerRange(std::uint64_t valueBlocks, std::uint64_t minimumBlocks,
                                   std::uint64_t maximumBlocks, int unitIndex) {
    constexpr std::uint64_t LIMIT = 2147483647;
    SPINNER_RANGE range{};
    const std::uint64_t minimum = InUnitIndex(minimumBlocks, unitIndex);
    std::uint64_t value = InUnitIndex(std::max(valueBlocks, minimumBlocks), unitIndex);
    if (value == 0)
        value = 1;
    if (value > LIMIT)
        value = minimum;
    range.value = static_cast<std::int64_t>(value);
    range.minimum = static_cast<std::int64_t>(minimum == 0 && minimumBlocks != 0 ? 1 : minimum);
    range.maximum =
        static_cast<std::int64_t>(std::min(InUnitIndex(maximumBlocks, unitIndex), LIMIT));
    return range;
}

std::string UsableSizeText(std::uint64_t megabytes) {
    if (megabytes < 1025)
        return Format(": %llu(MB)", megabytes, 0);
    return Format(": %llu(MB) / %llu(GB)", megabytes, megabytes >> 10);
}

std::string SegmentSizeText(std::uint64_t blocks) {
    return Format("%llu / %llu", blocks >> 11, blocks >> 21);
}

std::uint64_t KilobytesOf(std::uint64_t size, std::int32_t unit) {
    switch (unit) {
    case static_cast<std::int32_t>(UNIT_BLOCKS):
    case static_cast<std::int32_t>(UNIT_NONE):
        return size >> 1;
    case static_cast<std::int32_t>(UNIT_MB):
        return size << 10;
    case static_cast<std::int32_t>(UNIT_GB):
        return size << 20;
    default:
        return size;
    }
}

std::string LayoutRootText(const std::string& levelName, std::uint64_t kilobytes) {
    return levelName + Format(" (%lluMB / %lluGB)", kilobytes >> 10, kilobytes >> 20);
}

// The wizard

CCtx_TabCreateWiz::CCtx_TabCreateWiz(ACTION_SESSION& session, CContextJT2MPX* treeContext,
                                     const PI::CObject& object, const PI::COperation& operation)
    : CCtx_TabRoot([&] {
          TAB_PARAM param;
          param.host = session.host;
          param.treeContext = treeContext;
          param.kind = TAB_WIZARD;
          param.objectId = object.GetID();
          return param;
      }()),
      m_Session(session), m_Object(object), m_Operation(operation) {}

CCtx_TabCreateWiz::~CCtx_TabCreateWiz() {
    DeleteAllChildren();
    if (m_Frame.IsValid() && m_Session.pane.IsValid())
        m_Session.pane.remove(m_Frame);
}

MPX::IMPX& CCtx_TabCreateWiz::Core() const {
    return *Host().m_pMpx->Core();
}

const PI::CLevel* CCtx_TabCreateWiz::SelectedLevel() const {
    return m_Request.levelIndex < m_Request.levels.size()
               ? &m_Request.levels[static_cast<std::size_t>(m_Request.levelIndex)]
               : nullptr;
}

const PI::CObject* CCtx_TabCreateWiz::FindObject(std::uint64_t id) const {
    for (const PI::CObject& object : m_Objects)
        if (object.GetID() == id)
            return &object;
    return nullptr;
}

TAB_ELEMENT* CCtx_TabCreateWiz::ElementOf(std::uint32_t id) {
    for (TAB_ELEMENT& record : m_Elements)
        if (record.element && record.propertyId == id)
            return &record;
    return nullptr;
}

void CCtx_TabCreateWiz::ResetRequest() {
    m_LastUserSize = 0;
    m_CacheChoice = -1;
    m_bUserSize = false;
    m_bCreateMode = true;
    m_bBackupTaken = false;
    m_Objects = Host().m_pMpx->Topology();
    m_Request = MPX::CREATE_INFORMATION();
    m_Request.adapterId = m_ObjID;
    m_Request.objects = &m_Objects;
    const PI::_ERROR_CODE result = Core().GetRaidLevelInformation(m_Request, true);
    TLX_TRACE(TRACE_CORE_CALLS, "GetRaidLevelInformation() result=%d", static_cast<int>(result));
    m_CoreSegments = m_Request.segments;
    m_bLevelSegments = false;
}

bool CCtx_TabCreateWiz::ShowFirstPage() {
    ResetRequest();
    m_SelectedSegment = -1;
    m_SelectedDriveNode = -1;
    for (std::size_t i = 0; i < m_Request.levels.size(); ++i) {
        if (!m_Request.levels[i].GetConfigurable())
            continue;
        m_Request.levelIndex = i;
        m_Request.logicalDrive.SetRAIDLevel(m_Request.levels[i].GetID());
        CreateContentPane();
        return true;
    }
    return false;
}

void CCtx_TabCreateWiz::CreateContentPane() {
    if (m_Frame.IsValid())
        return;
    std::string name;
    GetObjectDisplayName(m_Object, name);
    m_Frame.Create(DialogCaption(OperationName(m_Operation)) + " " + name, true, false, true,
                   false);
    SJT::PString key, type;
    key.Create("JInternalFrame.frameType");
    type.Create("optionDialog");
    m_Frame.putClientProperty(key, type);
    SJT::PBorderLayout border;
    border.Create();
    m_ContentPanel.Create(border);
    m_Frame.setContentPane(m_ContentPanel);
    CreateDialogBox();
    m_bPageNew = true;
    const SJT::LSessionPane& pane = m_Session.pane;
    pane.add(m_Frame, SJT::PJLayeredPane::MODAL_LAYER);
    m_Frame.pack();
    m_Frame.Center(pane);
    m_Frame.setVisible(true);
    pane.SetModal(m_Frame, true);
    SJT::PDimension size;
    m_Frame.getSize(size);
    if (size->width < 801)
        m_Frame.setSize(800, size->height + 20);
    SJT::PInteger divider;
    m_SplitPane.getDividerLocation(divider);
    const int width = std::max(size->width, 800);
    if (divider.intValue() > width / 3)
        m_SplitPane.setDividerLocation(0.3);
    else if (divider.intValue() < 210)
        m_SplitPane.setDividerLocation(210);
    m_PageFlag = 0;
    ApplyPageValues();
}

void CCtx_TabCreateWiz::AddComponent(const SJT::PJComponent& component, CContextJT2MPX*) {
    m_ParameterPanel.add(component, GetConstraints());
}

void CCtx_TabCreateWiz::RemoveComponent(const SJT::PJComponent& component, CContextJT2MPX*) {
    m_ParameterPanel.remove(component);
}

const SJT::PGridBagConstraints& CCtx_TabCreateWiz::GetConstraints() {
    if (!m_RowConstraints.IsValid())
        m_RowConstraints.Create();
    m_RowConstraints.Set({0, m_ParameterRows++, 1, 1, LINE_START, FILL_HORIZONTAL, 1.0, 0});
    return m_RowConstraints;
}

void CCtx_TabCreateWiz::CreateDialogBox() {
    CThrowState ts;
    CTabHost& host = Host();
    const bool first = !m_ParameterPanel.IsValid();
    if (first) {
        SJT::PGridBagLayout grid;
        grid.Create();
        m_ParameterPanel.Create(grid);
        SJT::PJPanel top;
        top.Create();
        m_ParameterPanel.add(top, GetConstraints());
        SJT::PBorderLayout hintLayout;
        hintLayout.Create();
        SJT::PJPanel hint;
        hint.Create(hintLayout);
        hint.setBorder(SJT::PBorderFactory::createEmptyBorder(2, 0, 2, 0));
        // The client has no label constructor of a text and an icon alone.
        m_PageHint.Create("");
        m_PageHint.setIcon(host.m_Icons[ICON_WARNING].Get());
        hint.add(m_PageHint);
        m_ParameterPanel.add(hint, GetConstraints());
    }
    if (m_pGroup) {
        ApplyPageValues();
        const SJT::PJComponent panel = m_pGroup->GetComponent();
        DeleteAllChildren();
        m_pGroup = nullptr;
        if (panel.IsValid())
            m_ParameterPanel.remove(panel);
        m_Elements.clear();
        m_Properties.clear();
    }
    const PI::CLevel* level = SelectedLevel();
    if (!level)
        TLX_RAISE(ts, ERR_GENERAL, "Unknown RAID level index %d",
                  static_cast<int>(m_Request.levelIndex));
    if (level->GetHint() != 0) {
        m_PageHint.setText(CatalogueText(level->GetHint()));
        m_PageHint.setVisible(true);
    } else {
        m_PageHint.setVisible(false);
    }
    const std::size_t count = level->GetProperties().size();
    // The records point into these: no reallocation may follow.
    m_Properties.reserve(count + 5);
    m_Elements.reserve(count + 12);

    auto add = [this](const ELEMENT_DESC* desc, std::uint32_t id, const PI::CProperty* property) {
        TAB_ELEMENT record;
        record.element = desc;
        record.group = &kWizardGroup;
        record.row = static_cast<std::int32_t>(m_Elements.size());
        record.column = 0;
        record.width = 2;
        record.propertyId = id;
        record.objectId = ID_CREATE_WIZ;
        record.newProperty = property;
        if (desc)
            RUI::FindEditorEntry(record, m_Object.GetType(), TAB_WIZARD);
        m_Elements.push_back(record);
    };
    auto own = [this](PI::CProperty property) -> const PI::CProperty* {
        m_Properties.push_back(std::move(property));
        return &m_Properties.back();
    };
    add(nullptr, 0, nullptr);

    // The level.
    std::vector<int> configurable;
    for (const PI::CLevel& each : m_Request.levels)
        if (each.GetConfigurable())
            configurable.push_back(each.GetID());
    PI::CProperty raid(static_cast<std::int32_t>(WIZ_RAID_LEVEL), true);
    raid.SetValue(level->GetID(), configurable);
    raid.SetNlsID(PI::PROP_RAID_LEVEL);
    raid.SetHelpPathID(HELP_RAID_LEVEL);
    add(&kRaidLevelRow, WIZ_RAID_LEVEL, own(raid));

    // The span size.
    if (level->GetMaxSecondary() < 2) {
        m_Request.drivesPerContainer = 0;
    } else if (level->GetMinMemberPerContainer() == level->GetMaxMemberPerContainer()) {
        m_Request.drivesPerContainer =
            static_cast<std::uint64_t>(std::max(level->GetMinMemberPerContainer(), 0));
    } else {
        if (m_Request.drivesPerContainer == 0)
            m_Request.drivesPerContainer =
                static_cast<std::uint64_t>(std::max(level->GetMinMemberPerContainer(), 0));
        PI::CProperty span(static_cast<std::int32_t>(WIZ_SPAN_SIZE), true);
        span.SetValue(static_cast<int>(m_Request.drivesPerContainer),
                      level->GetMinMemberPerContainer(), level->GetMaxMemberPerContainer(), 1);
        span.SetNlsID(TEXT_SPAN);
        add(&kSpanRow, WIZ_SPAN_SIZE, own(span));
    }

    // The stripe size.
    const std::vector<int>& stripes = level->GetStripeSizes();
    const PI::CProperty* stripeOfDrive = m_Object.FindProperty(PI::PROP_STRIPESIZE);
    if (stripes.size() >= 2 && (m_bCreateMode || stripeOfDrive)) {
        int value = 0;
        if (!m_bCreateMode) {
            std::vector<int> ignored;
            stripeOfDrive->GetValue(value, ignored);
        } else if (m_Request.stripeSizeIndex < 0 ||
                   static_cast<std::size_t>(m_Request.stripeSizeIndex) >= stripes.size()) {
            value = level->GetDefaultStripeSize();
        } else {
            value = stripes[static_cast<std::size_t>(m_Request.stripeSizeIndex)];
        }
        if (value == 0)
            value = stripes.front();
        const auto at = std::find(stripes.begin(), stripes.end(), value);
        if (at == stripes.end())
            TLX_RAISE(ts, ERR_GENERAL, "StripeSize(%d) nicht gefunden", value);
        m_Request.stripeSizeIndex = at - stripes.begin();
        PI::CProperty stripe(static_cast<std::int32_t>(WIZ_STRIPE_SIZE), true);
        stripe.SetValue(value, stripes);
        stripe.SetNlsID(PI::PROP_STRIPESIZE);
        stripe.SetHelpPathID(HELP_STRIPE);
        add(&kStripeRow, WIZ_STRIPE_SIZE, own(stripe));
    }

    // The capacity.
    if (level->GetMinSize() != level->GetMaxSize() &&
        (m_bCreateMode || m_Object.FindProperty(PI::PROP_CONFIGURABLE_SIZE))) {
        add(&kCapacityHeader, SEPARATOR_START, nullptr);
        PI::CProperty size(static_cast<std::int32_t>(WIZ_LD_SIZE), true);
        size.SetValue(m_bUserSize && m_LastUserSize != 0 ? m_LastUserSize : level->GetMinSize());
        size.SetUnits(level->GetUnits());
        size.SetHelpPathID(HELP_CAPACITY);
        add(&kSizeRow, WIZ_LD_SIZE, own(size));
        add(&kGroupEnd, SEPARATOR_END, nullptr);
    }

    // The level's own properties, the cache group apart.
    const std::vector<PI::CProperty>& properties = level->GetProperties();
    if (properties.empty()) {
        m_CacheChoice = 1;
    } else {
        add(&kGeneralHeader, SEPARATOR_START, nullptr);
        std::size_t cacheCount = 0;
        const PI::CProperty* cacheSettings = nullptr;
        for (const PI::CProperty& property : properties) {
            if ((property.GetSupportedClients() & CLIENT_NOT_GUI) != 0)
                continue;
            if (IsCacheProperty(property.GetID())) {
                ++cacheCount;
                if (property.GetID() == PI::PROP_CACHE_SETTINGS)
                    cacheSettings = &property;
                continue;
            }
            // The user's entry of an earlier page stands for the level's default.
            const auto kept =
                std::find_if(m_Collected.begin(), m_Collected.end(),
                             [&](const PI::CProperty& p) { return p.GetID() == property.GetID(); });
            add(&kLevelPropertyRow, static_cast<std::uint32_t>(property.GetID()),
                own(kept != m_Collected.end() ? *kept : property));
        }
        add(&kGroupEnd, SEPARATOR_END, nullptr);
        if (cacheCount != 0) {
            add(&kCacheHeader, SEPARATOR_START, nullptr);
            PI::CProperty chosen;
            if (cacheSettings) {
                int value = 0;
                std::vector<int> choices;
                cacheSettings->GetValue(value, choices);
                std::vector<int> list{TEXT_PLEASE_SELECT};
                list.insert(list.end(), choices.begin(), choices.end());
                if (m_CacheChoice < 1) {
                    m_CacheChoice = 0;
                    value = TEXT_PLEASE_SELECT;
                } else {
                    value = list[std::min<std::size_t>(static_cast<std::size_t>(m_CacheChoice),
                                                       list.size() - 1)];
                    chosen = *cacheSettings;
                    chosen.SetValue(value, choices);
                }
                PI::CProperty cache(static_cast<std::int32_t>(WIZ_CACHE_SETTINGS), true);
                cache.SetValue(value, list);
                cache.SetNlsID(PI::PROP_CACHE_SETTINGS);
                add(&kCacheRow, WIZ_CACHE_SETTINGS, own(cache));
            } else {
                m_CacheChoice = 1;
                TLX_TRACE(TRACE_DETAILS, "Set iCacheSetting=%d", m_CacheChoice);
            }
            int chosenValue = 0;
            if (cacheSettings && chosen.GetID() != 0) {
                std::vector<int> ignored;
                chosen.GetValue(chosenValue, ignored);
            }
            for (std::int32_t id : kCacheProperties) {
                for (const PI::CProperty& property : properties) {
                    if (property.GetID() != id ||
                        (property.GetSupportedClients() & CLIENT_NOT_GUI) != 0)
                        continue;
                    PI::CProperty shown = property;
                    // Only the "Advanced" cache setting shows the single cache properties.
                    if (cacheSettings && chosenValue != PI::VAL_CUSTOM) {
                        shown.SetNlsID(TEXT_PROP_BLANK);
                        shown.SetSupportedClients(0);
                    } else {
                        shown.SetNlsID(id);
                        shown.SetSupportedClients(CLIENT_GUI);
                    }
                    add(&kLevelPropertyRow, static_cast<std::uint32_t>(id), own(shown));
                }
            }
            add(&kGroupEnd, SEPARATOR_END, nullptr);
        } else {
            m_CacheChoice = 1;
            TLX_TRACE(TRACE_DETAILS, "Set iCacheSetting=%d", m_CacheChoice);
        }
    }

    // The editors: the group consumes every record.
    TAB_ELEMENT* group = m_Elements.data();
    const COMPONENT_PARAM param{&host, this, group, ID_CREATE_WIZ};
    m_pGroup = new CCtx_TabGroup(param);
    group->component = m_pGroup;
    AppendChild(m_pGroup);
    TAB_CURSOR cursor;
    cursor.mpx = host.m_pMpx;
    cursor.tabObjectId = m_ObjID;
    cursor.tabCurrent = &m_Object;
    cursor.tabNew = &m_Object;
    cursor.SwitchTo(ID_CREATE_WIZ);
    cursor.element = group;
    cursor.end = m_Elements.data() + m_Elements.size();
    m_pGroup->TopologyRefreshed(*host.m_pMpx, cursor);
    if (cursor.element != cursor.end)
        TLX_RAISE(ts, ERR_LAYOUT, "");
    for (TAB_ELEMENT& record : m_Elements) {
        record.property = record.newProperty;
        record.newProperty = nullptr;
    }
    if (first)
        BuildLayoutPage();
    ShowHint();
}

void CCtx_TabCreateWiz::ApplyPageValues() {
    m_Changed.clear();
    const PI::CLevel* level = SelectedLevel();
    if (!level)
        return;
    auto skipped = [&](std::uint32_t id) {
        if (!m_bPageNew)
            return false;
        switch (id) {
        case WIZ_CACHE_SETTINGS:
            return std::none_of(
                level->GetProperties().begin(), level->GetProperties().end(),
                [](const PI::CProperty& p) { return p.GetID() == PI::PROP_CACHE_SETTINGS; });
        case WIZ_SPAN_SIZE:
            return level->GetMinMemberPerContainer() == level->GetMaxMemberPerContainer();
        case WIZ_LD_SIZE:
            return level->GetMinSize() == level->GetMaxSize();
        case WIZ_STRIPE_SIZE:
            return level->GetStripeSizes().size() < 2;
        default:
            return std::none_of(level->GetProperties().begin(), level->GetProperties().end(),
                                [id](const PI::CProperty& p) {
                                    return static_cast<std::uint32_t>(p.GetID()) == id;
                                });
        }
    };
    std::vector<CCtx_TabComponent*> editors;
    for (TAB_ELEMENT& record : m_Elements)
        if (record.element && record.component && record.propertyId > WIZ_RAID_LEVEL &&
            record.property && !skipped(record.propertyId))
            editors.push_back(static_cast<CCtx_TabComponent*>(record.component));
    for (CCtx_TabComponent* editor : editors)
        editor->ReadInput();
    CTabHost& host = Host();
    for (CCtx_TabComponent* editor : editors) {
        if (!editor->CollectChange(m_Changed)) {
            m_PageHint.setText(host.m_MsgText);
            m_PageHint.setVisible(true);
        }
    }
    for (TAB_ELEMENT* record : m_Changed) {
        auto* property = const_cast<PI::CProperty*>(record->property);
        if (!property || static_cast<std::uint32_t>(property->GetID()) != record->propertyId)
            continue;
        static_cast<CCtx_TabComponent*>(record->component)->ApplyChange(*property);
        switch (record->propertyId) {
        case WIZ_SPAN_SIZE: {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            property->GetValue(value, minimum, maximum, step);
            m_Request.drivesPerContainer = static_cast<std::uint64_t>(std::max(value, 0));
            break;
        }
        case WIZ_LD_SIZE: {
            std::uint64_t size = 0;
            property->GetValue(size);
            m_Request.requestedSize = size;
            m_Request.sizeUnits = static_cast<std::uint32_t>(property->GetUnits());
            break;
        }
        case WIZ_STRIPE_SIZE: {
            int value = 0;
            std::vector<int> choices;
            property->GetValue(value, choices);
            const auto at = std::find(choices.begin(), choices.end(), value);
            if (m_Request.stripeSizeIndex >= 0 && at != choices.end())
                m_Request.stripeSizeIndex = at - choices.begin();
            break;
        }
        default: {
            // A level property: kept for the operation and for the next page.
            const auto kept =
                std::find_if(m_Collected.begin(), m_Collected.end(), [&](const PI::CProperty& p) {
                    return p.GetID() == property->GetID();
                });
            if (kept != m_Collected.end())
                *kept = *property;
            else
                m_Collected.push_back(*property);
            break;
        }
        }
    }
    if (m_bPageNew) {
        ClearLayout();
        if (m_DriveTree.IsValid())
            m_DriveTree.clearSelection();
        UpdateCreateButton();
        m_ButtonAdd.setEnabled(false);
        m_ButtonRemove.setEnabled(false);
        // The first disk that can take part is chosen for the user.
        ChooseFirstDrive();
    }
    m_bPageNew = false;
    m_PageFlag = -1;
}

void CCtx_TabCreateWiz::UpdateCreateButton() {
    if (!m_ButtonCreate.IsValid())
        return;
    const bool accepted = Core().CheckDriveCounts(m_Request) == PI::ERR_SUCCESS;
    m_ButtonCreate.setEnabled(accepted && m_CacheChoice > 0);
}

bool CCtx_TabCreateWiz::ChooseFirstDrive() {
    const PI::CLevel* level = SelectedLevel();
    if (!level)
        return false;
    const std::int32_t minSpans = std::max(level->GetMinSecondary(), 1);
    const std::uint64_t perSpan =
        minSpans <= 1 ? static_cast<std::uint64_t>(std::max(level->GetMinMemberPerContainer(), 0))
                      : m_Request.drivesPerContainer;
    for (std::size_t i = 0; i < m_DriveNodes.size(); ++i) {
        const std::int64_t segment = FirstConfigurableSegment(m_DriveNodes[i].diskId);
        if (segment < 0 ||
            Core().CheckDriveSegment(m_Request, segment, m_CurrentSpan) != PI::ERR_SUCCESS)
            continue;
        const std::uint64_t free =
            Core().GetFreeDrivesOfType(m_Request, m_Request.segments, m_DriveNodes[i].diskId);
        if (free < static_cast<std::uint64_t>(minSpans) * perSpan)
            continue;
        ChooseDrive(static_cast<int>(i));
        m_ButtonAdd.setEnabled(true);
        return true;
    }
    return false;
}

bool CCtx_TabCreateWiz::ShowModal() {
    m_bRunning = true;
    m_bResult = false;
    if (!m_Frame.IsValid())
        return false;
    // A create offers the disks that are free now: other sessions, the command line and REST
    // take disks while the wizard is open, and the wizard follows each refresh. A migration's
    // layout starts from its drive's own disks and stays as it was read.
    if (m_bCreateMode)
        m_Session.call->ServeWhileOpen(m_bRunning, [this] { FollowTopology(); });
    else
        m_Session.call->ServeWhileOpen(m_bRunning);
    const SJT::LSessionPane& pane = m_Session.pane;
    pane.SetModal(m_Frame, false);
    m_Frame.setVisible(false);
    pane.remove(m_Frame);
    m_Frame.Release();
    return m_bResult;
}

// The parameter page's handlers

void CCtx_TabCreateWiz::SelectLevel(int configurableIndex) {
    int k = 0;
    for (std::size_t i = 0; i < m_Request.levels.size(); ++i) {
        if (!m_Request.levels[i].GetConfigurable())
            continue;
        if (k++ != configurableIndex)
            continue;
        if (i == m_Request.levelIndex)
            return;
        ResetRequest();
        m_Request.levelIndex = i;
        if (const PI::CLevel* level = SelectedLevel())
            m_Request.logicalDrive.SetRAIDLevel(level->GetID());
        Core().allowedSegmentsForRaidLevel(m_Request);
        m_CoreSegments = m_Request.segments;
        m_bLevelSegments = true;
        CreateDialogBox();
        m_PageFlag = -1;
        m_bPageNew = true;
        ApplyPageValues();
        return;
    }
}

void CCtx_TabCreateWiz::SelectStripeSize(int index) {
    m_Request.stripeSizeIndex = index;
    UpdateCreateButton();
    ShowHint();
}

void CCtx_TabCreateWiz::SelectCacheSetting(int index) {
    m_CacheChoice = index;
    TLX_TRACE(TRACE_DETAILS, "Set iCacheSetting=%d", m_CacheChoice);
    CreateDialogBox();
    m_PageFlag = -1;
    ApplyPageValues();
    UpdateCreateButton();
}

namespace {

// The selected index of the combo box of a wizard element.
int ComboIndexOf(CCtx_TabCreateWiz& wizard, std::uint32_t id) {
    TAB_ELEMENT* record = wizard.ElementOf(id);
    if (!record || !record->component)
        return -1;
    SJT::PInteger index;
    static_cast<CCtx_WizTypeChoice*>(record->component)->m_ComboBox.getSelectedIndex(index);
    return index.intValue();
}

} // namespace

void CCtx_TabCreateWiz::OnActionPerformed_RaidLevel(SJT::PActionEvent&) {
    SelectLevel(ComboIndexOf(*this, WIZ_RAID_LEVEL));
}

void CCtx_TabCreateWiz::OnActionPerformed_StripeSize(SJT::PActionEvent&) {
    SelectStripeSize(ComboIndexOf(*this, WIZ_STRIPE_SIZE));
}

void CCtx_TabCreateWiz::OnActionPerformed_CacheSettings(SJT::PActionEvent&) {
    SelectCacheSetting(ComboIndexOf(*this, WIZ_CACHE_SETTINGS));
}

void CCtx_TabCreateWiz::OnActionPerformed_Create(SJT::PActionEvent&) {
    Create();
}

void CCtx_TabCreateWiz::OnActionPerformed_Cancel(SJT::PActionEvent&) {
    Cancel();
}

void CCtx_TabCreateWiz::Cancel() {
    m_CacheChoice = -1;
    m_LastUserSize = 0;
    m_bUserSize = false;
    m_bRunning = false;
}

void CCtx_TabCreateWiz::Create() {
    ApplyPageValues();
    MPX::IMPX& core = Core();
    core.PrepareLogicalDriveInformation(m_Request);
    const PI::CLevel* level = SelectedLevel();
    if (!level)
        return;
    PI::CLogicalDrive& drive = m_Request.logicalDrive;
    drive.SetSize(m_Request.requestedSize);
    drive.SetUnits(static_cast<std::int32_t>(
        m_Request.sizeUnits == UNIT_NONE ? UNIT_BLOCKS : m_Request.sizeUnits));
    const std::vector<int>& stripes = level->GetStripeSizes();
    drive.SetStripeSize(stripes.empty() || m_Request.stripeSizeIndex < 0 ||
                                static_cast<std::size_t>(m_Request.stripeSizeIndex) >=
                                    stripes.size()
                            ? PI::VAL_64K
                            : stripes[static_cast<std::size_t>(m_Request.stripeSizeIndex)]);
    drive.SetRAIDLevel(level->GetID());
    core.RoundSizeToStripe(drive);
    // The level's properties travel as the operation's parameters, with the user's entries.
    std::vector<PI::CProperty> parameters;
    for (const PI::CProperty& property : level->GetProperties()) {
        const auto kept =
            std::find_if(m_Collected.begin(), m_Collected.end(),
                         [&](const PI::CProperty& p) { return p.GetID() == property.GetID(); });
        parameters.push_back(kept != m_Collected.end() ? *kept : property);
    }
    PI::COperation operation = m_Operation;
    operation.SetProperties(parameters);
    operation.SetLogicalDrives({drive});
    // The adapter's refusal at its check is the user's to see, with the wizard still open on the
    // layout to change or cancel: a Create that does nothing says nothing of why.
    const PI::_ERROR_CODE checked = core.CheckOperation(m_ObjID, operation);
    if (checked != PI::ERR_SUCCESS) {
        ShowOperationError(m_Session.pane, operation, static_cast<unsigned>(checked));
        return;
    }
    // Disks the operating system uses carry partitions: the confirmation says so.
    const std::vector<PI::CContainer>& spans = drive.GetContainers();
    for (const PI::CObject& disk : m_Objects) {
        const PI::CProperty* device = disk.FindProperty(PI::PROP_OS_DEVICE);
        std::string name;
        if (!device || device->GetValue(name) != PI::ERR_SUCCESS || name.empty())
            continue;
        bool inLayout = false;
        for (const PI::CContainer& span : spans)
            for (const PI::CDrive& member : span.GetDrives())
                inLayout = inLayout || member.GetID() == disk.GetID();
        std::vector<PI::CPartition> partitions;
        if (inLayout && core.GetPartitionInformation(name, partitions) == PI::ERR_SUCCESS &&
            !partitions.empty())
            operation.SetConfirmationID(PI::CONFIRM_CREATE_LOGICAL_DRIVE_VAL_PART);
    }
    if (!ShowConfirmationBox(m_Session.pane, m_Object, operation))
        return;
    CAsyncCall& call = *m_Session.call;
    const TLX::Threading::CWaitHandle handle = call.Start(*Host().m_pMpx, m_ObjID, operation);
    call.Wait(OperationName(operation), handle);
    const unsigned result = call.GetResult();
    if (result == PI::ERR_SUCCESS) {
        m_bResult = true;
    } else if (result == PI::ERR_REBOOT_REQUIRED) {
        ShowRebootMessage(m_Session.pane, true, m_Session.reboot);
        m_bResult = true;
    } else {
        ShowOperationError(m_Session.pane, operation, result);
        m_bResult = false;
    }
    m_bRunning = false;
}

// The migration wizard

void CCtx_TabMigrationWiz::ResetRequest() {
    m_CacheChoice = 1;
    m_LastUserSize = 0;
    m_bUserSize = false;
    m_bCreateMode = false;
    m_bBackupTaken = false;
    m_Objects = Host().m_pMpx->Topology();
    m_Request = MPX::CREATE_INFORMATION();
    m_Request.sourceLogicalDriveId = m_ObjID;
    m_Request.adapterId = AdapterIdOf(*Host().m_pMpx, m_Object);
    m_Request.objects = &m_Objects;
    const PI::_ERROR_CODE result = Core().GetRaidLevelInformation(m_Request, false);
    TLX_TRACE(TRACE_CORE_CALLS, "GetRaidLevelInformation() result=%d", static_cast<int>(result));
}

bool CCtx_TabMigrationWiz::ShowFirstPage() {
    ResetRequest();
    m_SelectedSegment = -1;
    m_SelectedDriveNode = -1;
    int current = 0;
    std::vector<int> ignored;
    GetProperty(m_Object, PI::PROP_RAID_LEVEL).GetValue(current, ignored);
    m_CurrentLevel = current;
    std::int64_t first = -1;
    for (std::size_t i = 0; i < m_Request.levels.size(); ++i) {
        if (!m_Request.levels[i].GetConfigurable())
            continue;
        if (first < 0)
            first = static_cast<std::int64_t>(i);
        if (m_Request.levels[i].GetID() == current) {
            m_Request.levelIndex = i;
            m_Request.logicalDrive.SetRAIDLevel(current);
            CreateContentPane();
            return true;
        }
    }
    if (first < 0)
        return false;
    m_Request.levelIndex = static_cast<std::uint64_t>(first);
    m_Request.logicalDrive.SetRAIDLevel(m_Request.levels[static_cast<std::size_t>(first)].GetID());
    CreateContentPane();
    m_CurrentSpan = 0;
    return true;
}

void CCtx_TabMigrationWiz::LoadCurrentLayout() {
    CThrowState ts;
    const PI::CProperty* configuration = m_Object.FindProperty(PI::PROP_CONFIGURATION);
    TLX::XML::xml_document document;
    if (!configuration || configuration->GetValue(document) != PI::ERR_SUCCESS)
        TLX_RAISE(ts, ERR_GENERAL, "ObjectID=0x%08X", m_ObjID);
    const std::int32_t level = m_Request.logicalDrive.GetRAIDLevel();
    m_Request.logicalDrive = PI::CLogicalDrive(document);
    m_Request.logicalDrive.SetRAIDLevel(level);
    Core().AdaptContainer(m_Request);
    const std::vector<PI::CContainer> spans = m_Request.logicalDrive.GetContainers();
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const std::vector<PI::CDrive>& members = spans[s].GetDrives();
        m_ExistingPerSpan = members.size();
        for (std::size_t position = 0; position < members.size(); ++position) {
            const std::uint64_t disk = members[position].GetID();
            std::int64_t segment = -1;
            for (std::size_t i = 0; i < m_Request.segments.size(); ++i)
                if (m_Request.segments[i].GetID() == disk &&
                    m_Request.segments[i].GetLogicalDrive() == m_ObjID)
                    segment = static_cast<std::int64_t>(i);
            int node = -1;
            for (std::size_t i = 0; i < m_DriveNodes.size(); ++i)
                if (m_DriveNodes[i].diskId == disk)
                    node = static_cast<int>(i);
            if (segment < 0 || node < 0)
                TLX_RAISE(ts, ERR_GENERAL, "ObjectID=0x%08X", disk);
            AddLayoutNode(static_cast<std::int64_t>(s), node, segment, static_cast<int>(position));
        }
    }
    const PI::_ERROR_CODE counts = Core().CheckDriveCounts(m_Request);
    if (counts != PI::ERR_SUCCESS) {
        m_ButtonCreate.setEnabled(false);
        if (counts != PI::ERR_LOGICALDRIVE_NOT_CREATEABLE)
            TLX_RAISE(ts, ERR_GENERAL, "PI::Error=%d", static_cast<int>(counts));
    } else {
        m_ButtonCreate.setEnabled(true);
    }
    UpdateLayoutRoot();
}

} // namespace RUI
