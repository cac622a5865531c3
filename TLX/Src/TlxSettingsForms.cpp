// What the readers of each settings file of the install need of it: the keys they cannot do
// without and the form of the values they cannot take otherwise. One table for every program that
// reads or writes the files (the service's modules, the command line, the SNMP agent), so that a
// file is whole or damaged alike for all of them.
//
// A key is needed where the file's installed default or its last whole form holds it (the list of
// modules, the plugins to load, the trace's own keys): a file that lacks it then lost it; and the
// keys of each section that the file's list of modules names, without which their reader cannot
// go on (a module's library, its number). A value has the
// wrong form where its reader cannot take it at all (a number that is none ends the reading; a
// stored password that is none never opens); values that their readers take and tell (a number
// out of range, a word of neither kind) are the administrator's, told by their readers.
#include "TlxSettingsFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace TLX::INI_Files {

namespace {

enum class FORM {
    TEXT,
    // As CIniKey::GetValue reads numbers.
    NUMBER,
    // A list of names of letters, digits, '_', '-', '.' and '@' (an empty one stands for none).
    NAMES,
    // A stored password: "ENC1(<Base64>)", the earlier Base64 form, or empty.
    SECRET,
    // Mail addresses, each of printable characters without blanks, apart by ',' or ';'.
    ADDRESSES,
};

enum class NEED {
    NO,
    // Its reader cannot go on without it (in a section that the file's list names).
    ALWAYS,
    // Where the installed default or the last whole form holds it.
    KEPT,
};

struct KEY_FORM {
    // "*": every key of the section that no other row names.
    const char* key;
    FORM form;
    NEED need = NEED::NO;
};

struct SECTION_FORM {
    // nullptr: each section that the file's list names.
    const char* section;
    std::vector<KEY_FORM> keys;
};

struct FILE_FORM {
    const char* name;
    std::vector<SECTION_FORM> sections;
    // The key whose values name sections of their own, each with the keys of the row without a
    // section; a name's section may also be "<name>@Windows".
    const char* listSection = nullptr;
    const char* listKey = nullptr;
    // A listed section whose Protocol is odd serves requests under its PrivateURL.
    bool urlWhenProtocolOdd = false;
};

// A plugin's settings file: the keys of [Settings] that the plugin cannot serve without (where its
// vendor's tool lives, the machine it stands in for), each needed where the file's last whole form
// holds it. Its poll interval is the administrator's: one it cannot use is told by the plugin and
// the default taken, and one taken out by hand is told as a key the file no longer holds.
FILE_FORM PluginForm(const char* name, const std::vector<const char*>& needed = {}) {
    SECTION_FORM settings{"Settings", {}};
    for (const char* key : needed)
        settings.keys.push_back({key, FORM::TEXT, NEED::KEPT});
    return {name, {settings}};
}

const std::vector<FILE_FORM>& Forms() {
    static const std::vector<FILE_FORM> forms = {
        {"vxloader.ini",
         {{"vxloader",
           {{"DefaultPage", FORM::TEXT, NEED::KEPT},
            {"Modules", FORM::NAMES, NEED::KEPT},
            {"RESTPort", FORM::TEXT, NEED::KEPT},
            {"DefaultUnloadDelay", FORM::NUMBER},
            {"UnloadDelay", FORM::NUMBER},
            {"WorkAsProxy", FORM::NUMBER},
            {"AllowHTTP", FORM::NUMBER},
            {"ClientSecurity", FORM::NUMBER},
            {"MaxPeerConnections", FORM::NUMBER},
            {"MaxBinarySessions", FORM::NUMBER}}},
          {nullptr,
           {{"DLLName", FORM::NAMES, NEED::ALWAYS},
            {"StartMode", FORM::NUMBER, NEED::ALWAYS},
            {"ModuleID", FORM::NUMBER, NEED::ALWAYS},
            {"Protocol", FORM::NUMBER, NEED::ALWAYS},
            {"RemoteAttach", FORM::NUMBER},
            {"UnloadDelay", FORM::NUMBER},
            {"SessionTimeOut", FORM::NUMBER}}}},
         "vxloader",
         "Modules",
         true},
        {"vqterm.ini",
         {{"vqterm", {{"Modules", FORM::NAMES, NEED::KEPT}}},
          {nullptr,
           {{"DLLName", FORM::NAMES, NEED::ALWAYS},
            {"ModuleID", FORM::NUMBER, NEED::ALWAYS},
            {"PrivateURL", FORM::TEXT, NEED::ALWAYS}}}},
         "vqterm",
         "Modules"},
        {"vxcore.ini",
         {{"Libraries", {{"Library", FORM::NAMES, NEED::KEPT}}},
          {"Config", {{"PollInterval", FORM::NUMBER}, {"SenseLogDelay", FORM::NUMBER}}},
          {"Logging",
           {{"MailLogSMTPPort", FORM::NUMBER},
            {"FileSize", FORM::NUMBER},
            {"FileRotate", FORM::NUMBER},
            {"FileLogLevel", FORM::NUMBER},
            {"SystemLogLevel", FORM::NUMBER},
            {"MailLogLevel", FORM::NUMBER},
            {"SenseLogDelay", FORM::NUMBER},
            {"MailLogRecipient", FORM::ADDRESSES},
            {"MailLogSMTPServerAuthLoginPasswordC", FORM::SECRET}}},
          {"Libcurl", {{"CURLOPT_SASL_IR", FORM::NUMBER}}}}},
        {"trace.ini",
         {{"Trace",
           {{"_FileTrace", FORM::NUMBER, NEED::KEPT},
            {"_MaxFileSize", FORM::NUMBER, NEED::KEPT},
            {"_MaxBackupIndex", FORM::NUMBER, NEED::KEPT},
            {"*", FORM::NUMBER}}}}},
        // Every value of the agent's settings is optional, and a value it cannot take is left
        // out by its reader.
        {"vxmibagent.ini", {}},
        // The plugins' own files, which a plugin makes at the first change of its poll interval
        // (or an administrator by hand) and reads at its start, through the plugin frame.
        PluginForm("plgchipraid.ini"),
        PluginForm("plgcpuraid.ini", {"ToolFolder"}),
        PluginForm("plgdcssd.ini"),
        PluginForm("plgflash.ini"),
        PluginForm("plgiomem.ini"),
        PluginForm("plgsata.ini"),
        PluginForm("plgsmartarray.ini"),
        PluginForm("plgtest.ini", {"StateFile"}),
        // The plugins' options by hand, each read where it is found.
        {"CustomOpts.ini", {}},
    };
    return forms;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const FILE_FORM* FormOf(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string_view name =
        std::string_view(file).substr(slash == std::string::npos ? 0 : slash + 1);
    for (const FILE_FORM& form : Forms())
        if (SameName(form.name, name))
            return &form;
    return nullptr;
}

// The image's section of that name, without making one.
bool FindSection(CIniFile& image, const std::string& name, CIniSection& found) {
    for (CIniSection section = image.First(); section != image.End(); ++section) {
        std::string held;
        section.Name(held);
        if (SameName(held, name)) {
            found = section;
            return true;
        }
    }
    return false;
}

// The values of every key of that name in the section, one list a key.
std::vector<std::vector<std::string>> ValuesOf(CIniSection section, const std::string& key) {
    std::vector<std::vector<std::string>> all;
    for (CIniKey entry = section.First(); entry != section.End(); ++entry) {
        std::string name;
        entry.Name(name);
        if (!SameName(name, key))
            continue;
        std::vector<std::string> values;
        if (entry.Count() > 0) {
            CIniList list;
            entry.GetValue(list);
            for (std::uint64_t i = 0; i < list.Count(); ++i) {
                std::string value;
                list[i].GetValue(value);
                values.push_back(value);
            }
        }
        all.push_back(values);
    }
    return all;
}

bool IsName(const std::string& value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' ||
               c == '.' || c == '@';
    });
}

bool IsBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return false;
    const std::size_t padding = text.find('=');
    if (padding != std::string_view::npos &&
        (text.size() - padding > 2 || text.find_first_not_of('=', padding) != std::string::npos))
        return false;
    return std::all_of(
        text.begin(), text.begin() + static_cast<long>(std::min(padding, text.size())), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
        });
}

// Whether the values are of the form; what they are not, as the rest of a sentence, else empty.
std::string WrongForm(FORM form, const std::vector<std::string>& values) {
    switch (form) {
    case FORM::TEXT:
        return {};
    case FORM::NUMBER:
        if (values.size() != 1 || !IsSettingsNumber(values.front()))
            return "is no number";
        return {};
    case FORM::NAMES:
        if (!std::all_of(values.begin(), values.end(), IsName))
            return "is no list of names";
        return {};
    case FORM::SECRET: {
        std::string joined;
        for (const std::string& value : values)
            joined += (joined.empty() ? "" : ",") + value;
        const bool current = joined.rfind("ENC1(", 0) == 0;
        if (joined.empty() ||
            (current ? joined.back() == ')' &&
                           IsBase64(std::string_view(joined).substr(5, joined.size() - 6))
                     : IsBase64(joined)))
            return {};
        return "is no stored password";
    }
    case FORM::ADDRESSES:
        for (const std::string& value : values) {
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t end = std::min(value.find(';', start), value.size());
                const std::string_view address = std::string_view(value).substr(start, end - start);
                if (address.empty() && values.size() == 1 && value.empty())
                    break;
                if (address.empty() || !std::all_of(address.begin(), address.end(), [](char c) {
                        return c > ' ' && c <= '~' && c != '"';
                    }))
                    return "is no list of mail addresses";
                start = end + 1;
            }
        }
        return {};
    }
    return {};
}

// Whether the installed default or the last whole form of the file holds the key.
bool Kept(const std::string& file, const std::string& section, const std::string& key) {
    for (const std::string& form : {InstalledDefault(file), LastWholeForm(file)}) {
        struct stat status {};
        if (::stat(form.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        std::ifstream in(form, std::ios::binary);
        CIniFile image;
        image.ReadText(form, std::string(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()));
        CIniSection found;
        if (FindSection(image, section, found) && !ValuesOf(found, key).empty())
            return true;
    }
    return false;
}

void CheckSection(const std::string& file, CIniFile& image, const std::string& name,
                  const SECTION_FORM& form, std::vector<CSettingsFault>& faults) {
    CIniSection section;
    const bool there = FindSection(image, name, section);
    for (const KEY_FORM& key : form.keys) {
        if (std::string_view(key.key) == "*") {
            if (!there)
                continue;
            for (CIniKey entry = section.First(); entry != section.End(); ++entry) {
                std::string keyName;
                entry.Name(keyName);
                if (std::any_of(form.keys.begin(), form.keys.end(), [&](const KEY_FORM& named) {
                        return SameName(named.key, keyName);
                    }))
                    continue;
                const std::string wrong = WrongForm(key.form, ValuesOf(section, keyName).front());
                if (!wrong.empty())
                    faults.push_back(
                        {name, keyName, true, keyName + " in [" + name + "] " + wrong});
            }
            continue;
        }
        const std::vector<std::vector<std::string>> values =
            there ? ValuesOf(section, key.key) : std::vector<std::vector<std::string>>();
        const bool held = std::any_of(values.begin(), values.end(),
                                      [](const std::vector<std::string>& v) { return !v.empty(); });
        if (!held) {
            if (key.need == NEED::ALWAYS || (key.need == NEED::KEPT && Kept(file, name, key.key)))
                faults.push_back({name, key.key, false,
                                  "it lacks " + std::string(key.key) + " in [" + name + "]"});
            continue;
        }
        for (const std::vector<std::string>& value : values) {
            const std::string wrong = WrongForm(key.form, value);
            if (!wrong.empty()) {
                faults.push_back({name, key.key, true, key.key + (" in [" + name + "] ") + wrong});
                break;
            }
        }
    }
}

} // namespace

bool HasSettingsForm(const std::string& file) {
    return FormOf(file) != nullptr;
}

std::vector<CSettingsFault> SettingsFaults(const std::string& file, CIniFile& image) {
    std::vector<CSettingsFault> faults;
    const FILE_FORM* form = FormOf(file);
    if (form == nullptr)
        return faults;
    const SECTION_FORM* listed = nullptr;
    for (const SECTION_FORM& section : form->sections) {
        if (section.section == nullptr)
            listed = &section;
        else
            CheckSection(file, image, section.section, section, faults);
    }
    CIniSection owner;
    if (listed == nullptr || !FindSection(image, form->listSection, owner))
        return faults;
    const std::vector<std::vector<std::string>> lists = ValuesOf(owner, form->listKey);
    if (lists.empty())
        return faults;
    for (const std::string& name : lists.front()) {
        if (name.empty() || !IsName(name))
            continue;
        CIniSection section;
        std::string sectionName = name;
        if (!FindSection(image, sectionName, section) || section.Count() == 0) {
            sectionName = name + "@Windows";
            if (!FindSection(image, sectionName, section) || section.Count() == 0) {
                faults.push_back({name, "", false,
                                  "it lacks the section [" + name + "] that " + form->listKey +
                                      " in [" + form->listSection + "] names"});
                continue;
            }
        }
        CheckSection(file, image, sectionName, *listed, faults);
        if (!form->urlWhenProtocolOdd)
            continue;
        const std::vector<std::vector<std::string>> protocol = ValuesOf(section, "Protocol");
        std::uint64_t number = 0;
        if (protocol.empty() || protocol.front().size() != 1 ||
            !IsSettingsNumber(protocol.front().front()))
            continue;
        number = std::strtoull(protocol.front().front().c_str(), nullptr, 0);
        const std::vector<std::vector<std::string>> url = ValuesOf(section, "PrivateURL");
        if ((number & 1) != 0 &&
            (url.empty() || url.front().empty() || url.front().front().empty()))
            faults.push_back(
                {sectionName, "PrivateURL", false, "it lacks PrivateURL in [" + sectionName + "]"});
    }
    return faults;
}

} // namespace TLX::INI_Files
