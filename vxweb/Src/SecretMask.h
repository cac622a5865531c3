// Request bodies as trace text without their secrets. A member is secret when its name is
// "password", "passwd", "seckey", "oldseckey", "key", "jwt" or "clientKeyFile", or holds
// "password" or "passwd" (the password properties, such as "evo_rail_password"), letters in any
// case; its value, whatever its type, is written as "********". Objects and arrays are masked all
// the way down, so the DATA of a Redfish envelope is masked too, also when it comes as JSON text. A
// body whose path ends in a secret setting (a PUT of a password property, or of a setting that
// decides who may log in) also has its "value" masked, and so has an envelope's DATA whose URI
// does.
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace VXWEB {

bool isSecretName(const std::string& name);
// A setting whose value is masked in a PUT of it: a secret name, or a setting that decides who
// may log in (the administrators' and users' groups, single sign-on).
bool isSecretSetting(const std::string& name);

// The body as compact JSON text, its secrets masked; path is the request's path.
std::string maskedBodyText(const rapidjson::Value& body, const std::string& path);

} // namespace VXWEB
