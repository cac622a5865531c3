// The value editors of the wizards' parameter page.
#include "RuiWizard.h"

#include "RuiJavaTexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "MPX.h"
#include "PiIds.h"

#include "TlxExceptions.h"

#include <algorithm>

namespace RUI {

namespace {

constexpr std::int32_t TEXT_MAXIMUM = 35578, TEXT_USE_ONLY = 35579;
constexpr int FLOW_LEFT = 0;

// The number the client answered for a spinner's value.
std::int64_t NumberOf(const SJT::LObjectRef& answer) {
    const SJT::LObject& value = answer.GetObject();
    return static_cast<const SJT::PNumber&>(value).longValue();
}

int UnitIndexOf(std::uint32_t unit) {
    switch (unit) {
    case UNIT_KB:
        return SIZE_KB;
    case UNIT_MB:
        return SIZE_MB;
    default:
        return SIZE_GB;
    }
}

} // namespace

CCtx_TabComponent* CreateWizardEditor(EditorKind kind, const COMPONENT_PARAM& param) {
    switch (kind) {
    case EditorKind::WIZ_RAID_LEVEL:
    case EditorKind::WIZ_STRIPE_SIZE:
    case EditorKind::WIZ_CACHE_SETTINGS:
        return new CCtx_WizTypeChoice(param, kind);
    case EditorKind::WIZ_LD_SIZE:
        return new CCtx_WizTypeLDSize(param);
    default:
        return nullptr;
    }
}

// The choice editors

bool CCtx_WizTypeChoice::TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) {
    TLX::Threading::CThrowState ts;
    if (!m_pElement->newProperty && !m_ComboBox.IsValid())
        TLX_RAISE(ts, ERR_GENERAL, "PropertyID=%d", static_cast<int>(m_pElement->propertyId));
    const bool fresh = !m_ComboBox.IsValid();
    const bool remove = CCtx_TypeChoice::TopologyRefreshed(mpx, cursor);
    if (!fresh || !m_ComboBox.IsValid())
        return remove;
    // The listener comes after the first selection: only the user's choices reach the wizard.
    auto* wizard = static_cast<CCtx_TabCreateWiz*>(m_pTab);
    SJT::CActionSlot& slot = m_ComboBox.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED);
    switch (m_Kind) {
    case EditorKind::WIZ_RAID_LEVEL:
        slot.Bind<&CCtx_TabCreateWiz::OnActionPerformed_RaidLevel>(wizard);
        break;
    case EditorKind::WIZ_STRIPE_SIZE:
        slot.Bind<&CCtx_TabCreateWiz::OnActionPerformed_StripeSize>(wizard);
        break;
    default:
        slot.Bind<&CCtx_TabCreateWiz::OnActionPerformed_CacheSettings>(wizard);
        break;
    }
    return false;
}

// The capacity editor

CCtx_WizTypeLDSize::~CCtx_WizTypeLDSize() {
    m_MaxButton.Release();
    m_UserButton.Release();
    m_SizePanel.Release();
}

bool CCtx_WizTypeLDSize::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    TLX::Threading::CThrowState ts;
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property) {
        if (!m_MaxButton.IsValid())
            TLX_RAISE(ts, ERR_GENERAL, "PropertyID=%d", static_cast<int>(m_pElement->propertyId));
        RemoveCell(m_MaxButton);
        RemoveCell(m_UserButton);
        RemoveCell(m_SizePanel);
        return true;
    }
    if (m_MaxButton.IsValid())
        return false;
    CCtx_TabCreateWiz& wizard = Wizard();
    m_bUserSize = wizard.m_bUserSize;
    m_Group.Create();
    m_MaxButton.Create(CatalogueText(TEXT_MAXIMUM), !m_bUserSize);
    m_MaxButton.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_WizTypeLDSize::OnActionPerformed_MaxCapacity>(this);
    m_UserButton.Create(CatalogueText(TEXT_USE_ONLY), m_bUserSize);
    m_UserButton.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_WizTypeLDSize::OnActionPerformed_UserCapacity>(this);
    m_Group.add(m_MaxButton);
    m_Group.add(m_UserButton);
    PlaceCell(m_MaxButton, m_pElement->row, m_pElement->column, 1);
    PlaceCell(m_UserButton, m_pElement->row, m_pElement->column + 1, 1);

    const PI::CLevel* level = wizard.SelectedLevel();
    const auto units = static_cast<std::uint32_t>(level ? level->GetUnits() : 0);
    m_MinimumBlocks = level ? BlocksOf(level->GetMinSize(), units) : 0;
    m_MaximumBlocks = level ? BlocksOf(level->GetMaxSize(), units) : 0;
    std::uint64_t value = wizard.m_LastUserSize;
    std::uint32_t unit = wizard.m_LastUserUnit;
    if (value == 0) {
        property->GetValue(value);
        unit = static_cast<std::uint32_t>(property->GetUnits());
    }
    m_UnitIndex = UnitIndexOf(unit);
    const std::uint64_t valueBlocks =
        unit == UNIT_KB || unit == UNIT_MB || unit == UNIT_GB ? BlocksOf(value, unit) : value;
    SJT::PFlowLayout flow;
    flow.Create(FLOW_LEFT);
    m_SizePanel.Create(flow);
    SetSpinnerRange(valueBlocks, m_UnitIndex);
    m_UnitBox.Create();
    for (const char* name : {"KB", "MB", "GB"})
        m_UnitBox.addItem(Text(name));
    m_UnitBox.setSelectedIndex(m_UnitIndex);
    m_UnitBox.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_WizTypeLDSize::OnActionPerformed_Units>(this);
    m_SizePanel.add(m_Spinner);
    m_SizePanel.add(m_UnitBox);
    PlaceCell(m_SizePanel, m_pElement->row + 1, m_pElement->column + 1, 1);
    m_Spinner.setEnabled(m_bUserSize);
    m_UnitBox.setEnabled(m_bUserSize);
    return false;
}

void CCtx_WizTypeLDSize::SetSpinnerRange(std::uint64_t valueBlocks, int unitIndex) {
    const SPINNER_RANGE range =
        CapacitySpinnerRange(valueBlocks, m_MinimumBlocks, m_MaximumBlocks, unitIndex);
    m_SpinnerNow = range.value;
    const int value = static_cast<int>(range.value), minimum = static_cast<int>(range.minimum),
              maximum = static_cast<int>(range.maximum);
    if (!m_SpinnerModel.IsValid()) {
        m_SpinnerModel.Create(value, minimum, maximum, 1);
        m_Spinner.Create(m_SpinnerModel);
        m_SpinnerModel.SetChangeListener().Bind<&CCtx_WizTypeLDSize::OnStateChanged_Size>(this);
    } else {
        m_SpinnerModel.setValue(SJT::PInteger(value));
        m_SpinnerModel.setMinimum(SJT::PInteger(minimum));
        m_SpinnerModel.setMaximum(SJT::PInteger(maximum));
    }
    m_UnitIndex = unitIndex;
}

void CCtx_WizTypeLDSize::ReadInput() {
    if (m_bUserSize)
        m_SpinnerModel.getValue(m_SpinnerValue);
}

bool CCtx_WizTypeLDSize::CollectChange(std::vector<TAB_ELEMENT*>& changes) {
    if (m_bUserSize && m_SpinnerValue.IsValid())
        m_SpinnerNow = NumberOf(m_SpinnerValue);
    m_CollectedBlocks = m_bUserSize
                            ? static_cast<std::uint64_t>(std::max<std::int64_t>(m_SpinnerNow, 0))
                                  << (m_UnitIndex == SIZE_KB   ? 1
                                      : m_UnitIndex == SIZE_MB ? 11
                                                               : 21)
                            : 0;
    changes.push_back(m_pElement);
    return true;
}

void CCtx_WizTypeLDSize::ApplyChange(PI::CProperty& target) {
    target.SetValue(m_CollectedBlocks);
    target.SetUnits(static_cast<std::int32_t>(m_bUserSize ? UNIT_BLOCKS : UNIT_NONE));
}

void CCtx_WizTypeLDSize::OnActionPerformed_MaxCapacity(SJT::PActionEvent&) {
    UseUserSize(false);
}

void CCtx_WizTypeLDSize::OnActionPerformed_UserCapacity(SJT::PActionEvent&) {
    UseUserSize(true);
}

void CCtx_WizTypeLDSize::UseUserSize(bool user) {
    m_Spinner.setEnabled(user);
    m_UnitBox.setEnabled(user);
    m_bUserSize = user;
    Wizard().m_bUserSize = user;
}

void CCtx_WizTypeLDSize::OnActionPerformed_Units(SJT::PActionEvent&) {
    SJT::PInteger index;
    m_UnitBox.getSelectedIndex(index);
    m_SpinnerModel.getValue(m_SpinnerValue);
    if (m_SpinnerValue.IsValid())
        m_SpinnerNow = NumberOf(m_SpinnerValue);
    SelectUnit(index.intValue());
}

void CCtx_WizTypeLDSize::SelectUnit(int unitIndex) {
    if (unitIndex < SIZE_KB || unitIndex > SIZE_GB)
        return;
    const std::uint64_t blocks =
        BlocksOf(static_cast<std::uint64_t>(std::max<std::int64_t>(m_SpinnerNow, 0)),
                 UnitOfIndex(m_UnitIndex));
    SetSpinnerRange(blocks, unitIndex);
    CCtx_TabCreateWiz& wizard = Wizard();
    const std::uint32_t unit = UnitOfIndex(unitIndex);
    wizard.m_Request.requestedSize =
        ConvertSize(wizard.m_Request.requestedSize, wizard.m_Request.sizeUnits, unit);
    wizard.m_Request.sizeUnits = unit;
    wizard.m_LastUserUnit = unit;
    if (m_pElement->property)
        const_cast<PI::CProperty*>(m_pElement->property)->SetUnits(static_cast<std::int32_t>(unit));
}

void CCtx_WizTypeLDSize::OnStateChanged_Size(SJT::PChangeEvent&) {
    if (!m_Spinner.IsValid())
        return;
    m_SpinnerModel.getValue(m_SpinnerValue);
    if (m_SpinnerValue.IsValid())
        SizeChanged(NumberOf(m_SpinnerValue));
}

void CCtx_WizTypeLDSize::SizeChanged(std::int64_t value) {
    m_SpinnerNow = value;
    CCtx_TabCreateWiz& wizard = Wizard();
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
    wizard.m_LastUserSize = size;
    wizard.m_LastUserUnit = UnitOfIndex(m_UnitIndex);
    wizard.m_Request.requestedSize =
        ConvertSize(size, UnitOfIndex(m_UnitIndex), wizard.m_Request.sizeUnits);
    wizard.UpdateCreateButton();
    if (wizard.Core().CheckDriveCounts(wizard.m_Request) == PI::ERR_SUCCESS)
        wizard.UpdateLayoutRoot();
    wizard.ShowHint();
}

} // namespace RUI
