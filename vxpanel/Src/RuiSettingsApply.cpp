// The apply step of the settings dialog.
#include "RuiSettingsApply.h"

#include "RuiEditorRules.h"
#include "RuiValueText.h"

#include "PiIds.h"
#include "TlxLanguage.h"

namespace RUI {

namespace {

constexpr unsigned TEXT_DONE = 35685, TEXT_IN_PROGRESS = 35686;

std::string Catalogue(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

std::string Failed(unsigned result) {
    return "0\t" + Catalogue(result);
}

} // namespace

std::vector<APPLY_ROW> ApplyTableRows(const std::vector<SETTING_CHANGE>& changes) {
    std::vector<APPLY_ROW> rows;
    for (const SETTING_CHANGE& change : changes) {
        const bool secret =
            IsPasswordProperty(change.current) || IsPasswordProperty(change.desired);
        APPLY_ROW row{Catalogue(static_cast<unsigned>(change.desired.GetNlsID())), PASSWORD_MASK,
                      PASSWORD_MASK, ""};
        if (!secret)
            DescribeChange(change.current, change.desired, row.current, row.desired);
        rows.push_back(std::move(row));
    }
    return rows;
}

APPLY_OUTCOME ApplySettings(std::uint64_t objectId, std::vector<SETTING_CHANGE>& changes,
                            bool admin, const APPLY_STEPS& steps) {
    APPLY_OUTCOME outcome;
    const auto settle = [&](std::string state) {
        if (steps.show)
            steps.show(outcome.states.size(), state);
        outcome.states.push_back(std::move(state));
    };
    for (SETTING_CHANGE& change : changes) {
        if (steps.select)
            steps.select(outcome.states.size());
        if (!admin || !change.current.GetIsSettable()) {
            settle(Failed(PI::ERR_WRITE_ACCESS_DENIED));
            outcome.failed = true;
            continue;
        }
        if (!steps.confirm(change.desired)) {
            settle("");
            continue;
        }
        if (steps.show)
            steps.show(outcome.states.size(), "2\t" + Catalogue(TEXT_IN_PROGRESS));
        PI::CProperty written = change.desired;
        const unsigned result = steps.set(objectId, written);
        if (result != PI::ERR_SUCCESS) {
            const std::string why = steps.why ? steps.why() : std::string();
            settle(Failed(result) + (why.empty() ? std::string() : ": " + why));
            outcome.failed = true;
        } else {
            settle("1\t" + Catalogue(TEXT_DONE));
        }
    }
    return outcome;
}

} // namespace RUI
