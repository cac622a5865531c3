// Confirmation texts and the typed acceptance.
#include "RuiConfirmation.h"

#include "PiIds.h"
#include "PiObjects.h"
#include "TlxLanguage.h"

namespace RUI {

namespace {

constexpr unsigned TEXT_ACCEPT = 35562;

std::string WithArgument(std::string text, const std::string& value) {
    for (std::size_t at = text.find("%1"); at != std::string::npos;
         at = text.find("%1", at + value.size()))
        text.replace(at, 2, value);
    return text;
}

const PI::CProperty* NameOf(const PI::CObject& object) {
    for (const PI::CProperty& property : object.GetProperties())
        if (property.GetID() == PI::PROP_NAME)
            return &property;
    return nullptr;
}

} // namespace

std::string PublishedFilesFolder(const std::string& processPath) {
    const std::size_t slash = processPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : processPath.substr(0, slash + 1);
    return folder + "web/public/";
}

std::string OperationConfirmationText(const std::string& text, const PI::CObject& object,
                                      bool fileNameForm, std::int32_t confirmationId,
                                      const std::string& processPath) {
    if (text.find("%1") == std::string::npos)
        return text;
    if (fileNameForm && confirmationId == CONFIRM_WRITE_CONFIGURATION)
        return WithArgument(text, PublishedFilesFolder(processPath));
    return PropertyConfirmationText(text, NameOf(object));
}

std::string PropertyConfirmationText(const std::string& text, const PI::CProperty* name) {
    if (!name || text.find("%1") == std::string::npos)
        return text;
    std::string value;
    name->GetValue(value);
    return WithArgument(text, value);
}

bool IsTypedAcceptance(const std::string& input) {
    std::string accept;
    TLX::Language_Support::CLanguageSupport::ResolveString(TEXT_ACCEPT, accept, false);
    return input == accept;
}

} // namespace RUI
