// The texts of the confirmation boxes: the object's name (or, when the configuration is written
// into a file, the folder of the server's published files) put in place of "%1", and the typed
// acceptance that confirmations of type 3 require.
#pragma once

#include <cstdint>
#include <string>

namespace PI {
class CObject;
class CProperty;
} // namespace PI

namespace RUI {

// Confirmation types: ask yes or no; the user must type the word "yes".
inline constexpr std::int32_t CONFIRM_YES_NO = 2;
inline constexpr std::int32_t CONFIRM_TYPED = 3;
// The confirmation of writing the configuration into a file.
inline constexpr std::int32_t CONFIRM_WRITE_CONFIGURATION = 22082;

// The folder of the published files for a program at that path: "web/public/" beside it.
std::string PublishedFilesFolder(const std::string& processPath);

// The text of an operation's confirmation: "%1" stands for the object's name, or, in the file-name
// form of CONFIRM_WRITE_CONFIGURATION, for the published files' folder; an object without a name
// leaves the text as it stands.
std::string OperationConfirmationText(const std::string& text, const PI::CObject& object,
                                      bool fileNameForm, std::int32_t confirmationId,
                                      const std::string& processPath);

// The same for the change of a property, with the name from the changed property list's NAME.
std::string PropertyConfirmationText(const std::string& text, const PI::CProperty* name);

// True when the input is exactly the catalogue's word for "yes" (text 35562).
bool IsTypedAcceptance(const std::string& input);

} // namespace RUI
