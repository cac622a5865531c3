// The host dialog.
#include "RuiHostDialog.h"

#include "RuiBoxes.h"
#include "RuiEditorRules.h"
#include "RuiMpx.h"
#include "RuiTabs.h"
#include "RuiValueText.h"

#include "MPX.h"
#include "PiIds.h"

#include <algorithm>

namespace RUI {

namespace {

// The comment row's property is named by its text id.
constexpr std::int32_t PROP_COMMENT = 35125;
constexpr std::int32_t DEFAULT_PORT = MPX::HOST_PORT_DEFAULT, MINIMUM_PORT = MPX::HOST_PORT_MINIMUM,
                       MAXIMUM_PORT = MPX::HOST_PORT_MAXIMUM;
constexpr std::uint64_t ID_HOSTS = 0x0115000000000006;
constexpr int WEST = 17, FILL_BOTH = 1, FILL_NONE = 0;

// The text rows, in row order, with the help page and the length limits of a new host.
struct TEXT_ROW {
    std::int32_t property;
    std::int32_t help;
    std::uint64_t minimum;
    std::uint64_t maximum;
};
constexpr TEXT_ROW kTextRows[] = {
    {PI::PROP_NAME, 23215, 1, 255},
    {PI::PROP_IP_ADDRESS, 23213, 0, 39},
    {PI::PROP_USERNAME, 23219, 0, 255},
    {PI::PROP_PASSWORD, 23216, 0, 255},
    {PI::PROP_HOST_CERTIFICATE, 23212, 0, 255},
    {PI::PROP_CLIENT_CERTIFICATE, 23209, 0, 255},
    {PI::PROP_CLIENT_KEY_FILE, 23210, 0, 0},
    {PROP_COMMENT, 23218, 0, 0},
};
constexpr std::size_t PASSWORD_ROW = 3;

SJT::PGridBagConstraints Cell(int x, int y, int width, int fill, double wx) {
    SJT::PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({x, y, width, 1, WEST, fill, wx, 0});
    SJT::PInsets insets;
    insets.Create(2, 3, 2, 3);
    constraints->insets = insets;
    return constraints;
}

PI::CProperty TextProperty(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, true);
    property.SetValue(value);
    return property;
}

// The host's port as the other clients keep it (a range value), or as a plain number; 0 when the
// host has none.
int PortOf(const PI::CObject& host) {
    const PI::CProperty* value = host.FindProperty(PI::PROP_PORT_NUMBER);
    if (value == nullptr)
        return 0;
    int port = 0, minimum = 0, maximum = 0, step = 0;
    if (value->GetValue(port, minimum, maximum, step) == PI::ERR_SUCCESS)
        return port;
    std::uint64_t number = 0;
    return value->GetValue(number) == PI::ERR_SUCCESS ? static_cast<int>(number) : 0;
}

} // namespace

void CCtx_OperationHandleHost::BuildAndShow() {
    m_bAdding = m_Object.GetType() == TYPE_SYSTEM || m_Object.GetType() == PI::OBJ_HOSTS;
    SJT::PGridBagLayout grid;
    grid.Create();
    SJT::PJPanel content;
    content.Create(grid);
    // The rows as the grid shows them: the text rows with the port after the address.
    int y = 0;
    for (std::size_t i = 0; i < std::size(kTextRows); ++i) {
        if (i == 2) {
            SJT::PJLabel label;
            label.Create(CatalogueText(PI::PROP_PORT_NUMBER));
            const int kept = m_bAdding ? 0 : PortOf(m_Object);
            m_ShownPort = std::clamp(kept != 0 ? kept : DEFAULT_PORT, MINIMUM_PORT, MAXIMUM_PORT);
            m_PortModel.Create(m_ShownPort, MINIMUM_PORT, MAXIMUM_PORT, 1);
            m_Port.Create(m_PortModel);
            SJT::PJNumberEditor editor;
            editor.Create(m_Port, "#");
            m_Port.setEditor(editor);
            SJT::PJLabel limits;
            limits.Create(" (" + std::to_string(MINIMUM_PORT) + ".." +
                          std::to_string(MAXIMUM_PORT) + ")");
            content.add(label, Cell(0, y, 1, FILL_BOTH, 0));
            content.add(m_Port, Cell(1, y, 1, FILL_NONE, 0));
            content.add(limits, Cell(2, y, 1, FILL_BOTH, 0));
            ++y;
        }
        const TEXT_ROW& row = kTextRows[i];
        // The password field shows the mask: the stored password never goes to the client.
        std::string text;
        if (!m_bAdding) {
            if (const PI::CProperty* value = m_Object.FindProperty(row.property))
                text = TextFieldText(*value);
        }
        SJT::PJTextField field;
        if (i == PASSWORD_ROW) {
            SJT::PJPasswordField password;
            password.Create(text, 20);
            field = password;
        } else {
            field.Create(text, 20);
        }
        m_Fields.push_back(field);
        m_Shown.push_back(text);
        SJT::PJLabel label;
        label.Create(CatalogueText(row.property));
        content.add(label, Cell(0, y, 1, FILL_BOTH, 0));
        content.add(field, Cell(1, y, 2, FILL_BOTH, 1.0));
        // The name is entered only for a new host; the address row is never shown.
        if ((i == 0 && !m_bAdding) || i == 1) {
            label.setVisible(false);
            field.setVisible(false);
        }
        ++y;
    }
    content.setPreferredSize(360, std::max(23 * 9 + 3, 75));
    m_bShowClear = !m_bAdding;
    BuildFrame(OperationName(m_Operation) + ":", content);
    m_ButtonApply.setText(CatalogueText(m_bAdding ? TEXT_BUTTON_CREATE : TEXT_BUTTON_OK));
    if (!m_bAdding)
        m_ButtonClear.setText(CatalogueText(TEXT_BUTTON_DELETE));
    ShowModal();
}

void CCtx_OperationHandleHost::OnActionPerformed_Apply() {
    const std::int32_t opened = m_Operation.GetID();
    if (opened != PI::OP_ADD_SERVER && opened != PI::OP_HANDLE_HOST) {
        m_bRunning = false;
        return;
    }
    std::vector<std::string> texts;
    for (const SJT::PJTextField& field : m_Fields) {
        SJT::PString text;
        field.getText(text);
        texts.push_back(text.IsValid() ? text.GetText() : "");
    }
    PI::COperation operation = m_Operation;
    const std::int32_t id = m_bAdding ? PI::OP_ADD_SERVER : PI::OP_MODIFY_SERVER;
    operation.SetID(id);
    operation.SetNlsID(id);
    // A name, or an address of two characters or more.
    if (texts[0].empty() && texts[1].size() < 2) {
        ShowOperationError(Pane(), operation, 20004);
        return;
    }
    // A modify names the host and the fields the user changed: the core keeps every other field
    // as it is kept, also one another client changed while the dialog was open.
    PI::CObject host(m_bAdding ? 0 : m_Object.GetID(), PI::OBJ_HOST);
    if (!m_bAdding) {
        PI::CProperty name = TextProperty(PI::PROP_NAME, m_Shown[0]);
        name.SetHelpPathID(kTextRows[0].help);
        host.GetProperties().push_back(std::move(name));
    }
    auto put = [&](PI::CProperty property) { host.GetProperties().push_back(std::move(property)); };
    for (std::size_t i = 0; i < std::size(kTextRows); ++i) {
        const TEXT_ROW& row = kTextRows[i];
        // Only a new password is sent: the mask (or an empty field of a new host) leaves the
        // host's own.
        if (i == PASSWORD_ROW && (m_bAdding ? texts[i].empty() : texts[i] == PASSWORD_MASK))
            continue;
        // The name selects the host, and the address row is never shown.
        if (!m_bAdding && (i == 0 || i == 1 || texts[i] == m_Shown[i]))
            continue;
        PI::CProperty property = TextProperty(row.property, texts[i]);
        property.SetHelpPathID(row.help);
        property.SetMinStringLength(row.minimum);
        property.SetMaxStringLength(row.maximum);
        if (row.property == PI::PROP_PASSWORD)
            property.SetSubType(PI::SUBTYPE_PASSWORD);
        put(std::move(property));
    }
    SJT::LObjectRef port;
    m_PortModel.getValue(port);
    const SJT::LObject& portValue = port.GetObject();
    const int chosen = static_cast<const SJT::PNumber&>(portValue).intValue();
    // The spinner keeps to the range; a port beyond it is refused, never stored as another.
    if (chosen < MINIMUM_PORT || chosen > MAXIMUM_PORT) {
        ShowOperationError(Pane(), operation, PI::ERR_INVALID_PARAMETER);
        return;
    }
    if (m_bAdding || chosen != m_ShownPort) {
        // A range value, as the command line and REST keep the port, which every reader of the
        // host takes.
        PI::CProperty portNumber(PI::PROP_PORT_NUMBER, true);
        portNumber.SetValue(chosen, MINIMUM_PORT, MAXIMUM_PORT, 1);
        portNumber.SetHelpPathID(23217);
        put(std::move(portNumber));
    }
    if (m_bAdding) {
        PI::CProperty fqdn = TextProperty(PI::PROP_FQDN, "");
        fqdn.SetHelpPathID(23211);
        fqdn.SetMinStringLength(1);
        fqdn.SetMaxStringLength(255);
        put(std::move(fqdn));
        PI::CProperty type = TextProperty(PI::PROP_TYPE, "ESXi");
        type.SetSupportedClients(0);
        put(std::move(type));
        PI::CProperty status(PI::PROP_STATUS, false);
        status.SetValue(static_cast<int>(PI::VAL_UNINITIALIZED),
                        {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR, PI::VAL_INITIALIZING,
                         PI::VAL_UNINITIALIZED});
        status.SetHelpPathID(23220);
        status.SetSupportedClients(PI::ALL_CLIENTS);
        put(std::move(status));
        PI::CProperty additional(PI::PROP_ADDITIONAL_STATUS, false);
        additional.SetValue(std::vector<int>{PI::VAL_NO_INIT},
                            {PI::VAL_ADAPTER_DEFECT, 40476, 40477, PI::VAL_LSI_NO_PROVIDER,
                             PI::VAL_NORMAL, PI::VAL_NO_INIT, PI::VAL_NORMAL_INIT});
        additional.SetHelpPathID(23208);
        additional.SetSupportedClients(PI::ALL_CLIENTS);
        put(std::move(additional));
    }
    operation.SetObjects({host});
    if (Confirm(operation))
        RunAndShowError(m_ObjID, operation, operation);
    m_bRunning = false;
}

void CCtx_OperationHandleHost::OnActionPerformed_Clear() {
    PI::COperation operation = m_Operation;
    operation.SetID(PI::OP_DELETE_SERVER);
    operation.SetNlsID(PI::OP_DELETE_SERVER);
    CTabHost& host = Host();
    // No refresh while the host goes: the tree's selection moves to the hosts afterwards.
    if (m_Session.popupLock)
        *m_Session.popupLock = true;
    if (host.m_Tree.IsValid())
        host.m_Tree.clearSelection();
    if (host.m_pSystemContext &&
        CContextJT2MPX::FindByObjectId(host.m_pSystemContext, m_ObjID) != nullptr) {
        operation.SetObjects({m_Object});
        if (Confirm(operation))
            RunAndShowError(m_ObjID, operation, operation);
    }
    if (host.m_pSystemContext) {
        CContextJT2MPX* target = CContextJT2MPX::FindByObjectId(host.m_pSystemContext, ID_HOSTS);
        if (!target)
            target = CContextJT2MPX::FindByObjectId(host.m_pSystemContext, ID_SYSTEM);
        if (auto* node = dynamic_cast<CCtx_TreeObject*>(target))
            host.SelectNode(*node);
    }
    if (m_Session.popupLock)
        *m_Session.popupLock = false;
    m_bRunning = false;
}

} // namespace RUI
