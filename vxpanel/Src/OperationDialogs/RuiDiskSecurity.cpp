// The disk security dialog.
#include "RuiDiskSecurity.h"

#include "RuiBoxes.h"
#include "RuiTabs.h"

#include "PiIds.h"

#include <algorithm>

namespace RUI {

namespace {

constexpr std::int32_t TEXT_IDENTIFIER = 35037, TEXT_CURRENT_KEY = 35038, TEXT_NEW_KEY = 35036,
                       TEXT_CONFIRM = 35018, TEXT_PASSWORD = 30341, TEXT_KEY_PANEL = 35656,
                       TEXT_PASSWORD_PANEL = 35620;
constexpr std::int32_t CONFIRM_ENABLE = 22124, CONFIRM_DISABLE = 22126;
constexpr int WEST = 17, FILL_BOTH = 1, ETCHED_LOWERED = 1;

SJT::PGridBagConstraints Cell(int x, int y, int width, double wx) {
    SJT::PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({x, y, width, 1, WEST, FILL_BOTH, wx, 0});
    SJT::PInsets insets;
    insets.Create(2, 3, 2, 3);
    constraints->insets = insets;
    return constraints;
}

} // namespace

bool IsValidSecurityKey(const std::string& key) {
    return key.size() >= 8 && key.size() <= 32;
}

SECURITY_REQUEST SecurityRequest(std::int32_t opened, bool enabling,
                                 const std::vector<std::string>& given,
                                 const SECURITY_ENTRIES& entries) {
    SECURITY_REQUEST request;
    const std::string* rows = entries.rows;
    auto refuse = [&request] {
        request.error = ERR_INVALID_ENTRY;
        request.operation = 0;
        return request;
    };
    if (rows[0].empty())
        return refuse();
    request.parameters = given;
    const std::string identifier = given.empty() ? std::string() : given.front();
    bool changed = false;
    if (opened == PI::OP_UNLOCK_FOREIGN_DISK) {
        if (!IsValidSecurityKey(rows[0]))
            return refuse();
        if (request.parameters.empty())
            request.parameters.resize(1);
        if (rows[0] != identifier) {
            request.parameters[0] = rows[0];
            request.operation = PI::OP_UNLOCK_FOREIGN_DISK;
        }
        return request;
    }
    // A new entry of a key or password: valid and confirmed character for character.
    auto confirmed = [](const std::string& entry, const std::string& again) {
        return IsValidSecurityKey(entry) && entry == again;
    };
    if (enabling) {
        request.parameters.resize(std::max<std::size_t>(request.parameters.size(), 3));
        if (!confirmed(rows[2], rows[3]))
            return refuse();
        request.parameters[1] = rows[2];
        if (!rows[4].empty()) {
            if (!confirmed(rows[4], rows[5]))
                return refuse();
            request.parameters[2] = rows[4];
        }
        request.parameters[0] = rows[0];
        request.operation = PI::OP_SET_DISK_SECURITY;
        return request;
    }
    request.parameters.resize(std::max<std::size_t>(request.parameters.size(), 4));
    if (!rows[2].empty()) {
        if (!confirmed(rows[2], rows[3]))
            return refuse();
        request.parameters[1] = rows[2];
        changed = true;
    }
    if (!rows[4].empty()) {
        if (!confirmed(rows[4], rows[5]))
            return refuse();
        request.parameters[3] = rows[4];
        changed = true;
    }
    // A new identifier is a change of the security like the others: it needs the current key.
    const bool renamed = rows[0] != identifier;
    if (!changed && !renamed)
        return request;
    if (!IsValidSecurityKey(rows[1]))
        return refuse();
    request.parameters[2] = rows[1];
    if (rows[2].empty())
        request.parameters[1] = rows[1];
    request.parameters[0] = rows[0];
    request.operation = PI::OP_MODIFY_DISK_SECURITY;
    return request;
}

void CCtx_OperationHandleDiskSecurity::BuildAndShow() {
    const bool unlock = m_Operation.GetID() == PI::OP_UNLOCK_FOREIGN_DISK;
    std::string identifier;
    if (!unlock && !m_Operation.GetProperties().empty())
        m_Operation.GetProperties().front().GetValue(identifier);
    const bool known = !identifier.empty();
    m_bEnabling = !unlock && !known;
    SJT::PGridBagLayout grid;
    grid.Create();
    SJT::PJPanel content;
    content.Create(grid);
    auto field = [this](bool masked, const std::string& text) {
        SJT::PJTextField entry;
        if (masked) {
            SJT::PJPasswordField password;
            password.Create(text, 20);
            entry = password;
        } else {
            entry.Create(text, 20);
        }
        entry.setMinimumSize(180, 20);
        m_Fields.push_back(entry);
        return entry;
    };
    auto row = [&](const SJT::PJPanel& panel, int y, std::int32_t label, bool masked,
                   const std::string& text, bool shown) {
        SJT::PJLabel name;
        name.Create(CatalogueText(label));
        name.setMinimumSize(140, 20);
        const SJT::PJTextField entry = field(masked, text);
        panel.add(name, Cell(0, y, 1, 0));
        panel.add(entry, Cell(1, y, 2, 1.0));
        if (!shown) {
            name.setVisible(false);
            entry.setVisible(false);
        }
    };
    int rows = 1;
    if (unlock) {
        row(content, 0, TEXT_CURRENT_KEY, true, "", true);
    } else {
        row(content, 0, TEXT_IDENTIFIER, false, identifier, true);
        SJT::PGridBagLayout keyGrid, passwordGrid;
        keyGrid.Create();
        passwordGrid.Create();
        SJT::PJPanel keys, passwords;
        keys.Create(keyGrid);
        passwords.Create(passwordGrid);
        keys.setBorder(SJT::PBorderFactory::createTitledBorder(
            SJT::PBorderFactory::createEtchedBorder(ETCHED_LOWERED),
            CatalogueText(TEXT_KEY_PANEL)));
        passwords.setBorder(SJT::PBorderFactory::createTitledBorder(
            SJT::PBorderFactory::createEtchedBorder(ETCHED_LOWERED),
            CatalogueText(TEXT_PASSWORD_PANEL)));
        row(keys, 0, TEXT_CURRENT_KEY, true, "", known);
        row(keys, 1, TEXT_NEW_KEY, true, "", true);
        row(keys, 2, TEXT_CONFIRM, true, "", true);
        row(passwords, 0, TEXT_PASSWORD, true, "", true);
        row(passwords, 1, TEXT_CONFIRM, true, "", true);
        content.add(keys, Cell(0, 1, 3, 1.0));
        content.add(passwords, Cell(0, 2, 3, 1.0));
        rows = known ? 6 : 5;
    }
    m_bShowClear = known;
    content.setPreferredSize(360, std::max(23 * rows + (known ? 46 : 23), 49) + 3);
    BuildFrame(DialogCaption(OperationName(m_Operation)), content);
    if (unlock || known) {
        m_ButtonApply.setText(CatalogueText(TEXT_BUTTON_OK));
        if (known)
            m_ButtonClear.setText(CatalogueText(TEXT_BUTTON_DELETE));
    } else {
        m_Operation.SetConfirmationID(CONFIRM_ENABLE);
        m_ButtonApply.setText(CatalogueText(TEXT_BUTTON_CREATE));
    }
    ShowModal();
}

void CCtx_OperationHandleDiskSecurity::OnActionPerformed_Apply() {
    SECURITY_ENTRIES entries;
    for (std::size_t i = 0; i < m_Fields.size() && i < 6; ++i) {
        SJT::PString text;
        m_Fields[i].getText(text);
        entries.rows[m_Operation.GetID() == PI::OP_UNLOCK_FOREIGN_DISK ? 0 : i] =
            text.IsValid() ? text.GetText() : "";
    }
    std::vector<std::string> given;
    for (const PI::CProperty& parameter : m_Operation.GetProperties()) {
        std::string value;
        parameter.GetValue(value);
        given.push_back(value);
    }
    const SECURITY_REQUEST request =
        SecurityRequest(m_Operation.GetID(), m_bEnabling, given, entries);
    if (request.error != 0) {
        ShowOperationError(Pane(), m_Operation, request.error);
        return;
    }
    if (request.operation != 0) {
        PI::COperation operation = m_Operation;
        operation.SetID(request.operation);
        operation.SetNlsID(request.operation);
        std::vector<PI::CProperty>& parameters = operation.GetProperties();
        for (std::size_t i = 0; i < request.parameters.size(); ++i) {
            if (i >= parameters.size())
                parameters.emplace_back(PI::PROP_STRING_PARAM, true);
            parameters[i].SetValue(request.parameters[i]);
        }
        if (Confirm(operation))
            RunAndShowError(m_ObjID, operation, operation);
    }
    m_bRunning = false;
}

void CCtx_OperationHandleDiskSecurity::OnActionPerformed_Clear() {
    PI::COperation operation = m_Operation;
    operation.SetID(PI::OP_DELETE_DISK_SECURITY);
    operation.SetNlsID(PI::OP_DELETE_DISK_SECURITY);
    operation.SetConfirmationID(CONFIRM_DISABLE);
    operation.GetProperties().clear();
    if (Confirm(operation))
        RunAndShowError(m_ObjID, operation, operation);
    m_bRunning = false;
}

} // namespace RUI
