// isdct: the project's own stand-in for the SSD data-centre tool, which does not exist for this
// system. It answers the read-only command lines the PCIe SSD plugin (plgdcssd) runs, from a JSON
// state file, and prints what the real tool prints in its JSON mode:
//
//   show -all -o json -intelssd                              every drive's information
//   show -all -o json -intelssd N                            drive N's information
//   show -o json -intelssd N -nvmelog SmartHealthInfo        drive N's SMART and health page
//   show -o json -intelssd N -nvmelog TemperatureStatistics  drive N's temperature statistics
//   show -o json -smart -intelssd N                          drive N's SMART attributes
//   version -o json                                          the tool's version information
//
// A drive index that no drive has gives "No device selected"; any other command line is an error
// (exit code 3). The state file is the one the environment variable ISDCT_STATE names, else
// isdct.json beside the program:
//
//   {
//     "version": "3.0.7.400",               the version; without it no version member
//     "drives": [{
//       "name": "Duvuz SSD DC P3700 Series CVFT1234",   the drive's member name
//       "index": 0,                                       its -intelssd number (else its position)
//       "info": {...},          the members of its information, printed as they stand
//       "smart": {...},         of its SMART and health page ("SMART and Health Information <sn>")
//       "temperature": {...},   of its temperature statistics ("Temp Statistics <sn>")
//       "attributes": {...}     its SMART attributes by id ("SMART Attributes <sn>")
//     }],
//     "outputs": {"<arguments>": "text"},   printed instead, exactly, for that command line
//     "hang": false,                          true: a run answers only once it is false again
//     "runs": ["<arguments>", ...]            every command line run, appended here
//   }
//
// The file is read and the run recorded under the state file's lock (TestSupport/JsonStateFile.h),
// so the tests count the tool's runs exactly.
#include "JsonStateFile.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using rapidjson::Value;

constexpr int EXIT_BAD_COMMAND = 3;

std::filesystem::path StateFile(const char* program) {
    if (const char* named = std::getenv("ISDCT_STATE"); named != nullptr && *named != '\0') {
        return named;
    }
    return std::filesystem::path(program).parent_path() / "isdct.json";
}

std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

// The text of a member, or empty.
std::string TextOf(const Value& object, const char* key) {
    if (object.IsObject()) {
        const auto member = object.FindMember(key);
        if (member != object.MemberEnd() && member->value.IsString()) {
            return {member->value.GetString(), member->value.GetStringLength()};
        }
    }
    return {};
}

// What the tool prints for a command line, and its exit code.
struct CAnswer {
    std::string text;
    int exitCode = 0;
};

class CTool {
public:
    explicit CTool(rapidjson::Document& state) : m_State(state) {}

    CAnswer Answer(const std::vector<std::string>& words) {
        const auto is = [&words](std::initializer_list<const char*> expected) {
            return words.size() == expected.size() &&
                   std::equal(expected.begin(), expected.end(), words.begin(),
                              [](const char* a, const std::string& b) { return b == a; });
        };
        const std::size_t n = words.size();
        if (is({"version", "-o", "json"})) {
            return Version();
        }
        if (is({"show", "-all", "-o", "json", "-intelssd"})) {
            return Information(nullptr);
        }
        if (n == 6 && is({"show", "-all", "-o", "json", "-intelssd", words[5].c_str()})) {
            return Page(words[5], "info", nullptr);
        }
        if (n == 7 && is({"show", "-o", "json", "-intelssd", words[4].c_str(), "-nvmelog",
                          "SmartHealthInfo"})) {
            return Page(words[4], "smart", "SMART and Health Information ");
        }
        if (n == 7 && is({"show", "-o", "json", "-intelssd", words[4].c_str(), "-nvmelog",
                          "TemperatureStatistics"})) {
            return Page(words[4], "temperature", "Temp Statistics ");
        }
        if (n == 6 && is({"show", "-o", "json", "-smart", "-intelssd", words[5].c_str()})) {
            return Page(words[5], "attributes", "SMART Attributes ");
        }
        return {"Invalid command: " + Joined(words) + "\n", EXIT_BAD_COMMAND};
    }

private:
    static std::string Printed(const Value& value) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    }

    const Value* Drives() const {
        const auto drives = m_State.FindMember("drives");
        return drives != m_State.MemberEnd() && drives->value.IsArray() ? &drives->value : nullptr;
    }

    // The drive whose -intelssd number is that text, or null.
    const Value* Drive(const std::string& number) const {
        const Value* drives = Drives();
        if (drives == nullptr || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) {
            return nullptr;
        }
        const auto wanted = static_cast<std::int64_t>(std::stoll(number));
        std::int64_t position = 0;
        for (const Value& drive : drives->GetArray()) {
            const auto index = drive.FindMember("index");
            const std::int64_t own = index != drive.MemberEnd() && index->value.IsInt64()
                                         ? index->value.GetInt64()
                                         : position;
            if (own == wanted) {
                return &drive;
            }
            ++position;
        }
        return nullptr;
    }

    // A copy of a section of a drive (an empty object when it has none).
    Value Section(const Value& drive, const char* section) {
        Value copy(rapidjson::kObjectType);
        const auto found = drive.FindMember(section);
        if (found != drive.MemberEnd()) {
            copy.CopyFrom(found->value, m_Output.GetAllocator());
        }
        return copy;
    }

    CAnswer Information(const Value* only) {
        m_Output.SetObject();
        if (const Value* drives = Drives()) {
            for (const Value& drive : drives->GetArray()) {
                if (only != nullptr && only != &drive) {
                    continue;
                }
                const std::string name = TextOf(drive, "name");
                m_Output.AddMember(Value(name.c_str(), m_Output.GetAllocator()),
                                   Section(drive, "info"), m_Output.GetAllocator());
            }
        }
        return {Printed(m_Output)};
    }

    CAnswer Page(const std::string& number, const char* section, const char* title) {
        const Value* drive = Drive(number);
        if (drive == nullptr) {
            return {"{\n    \"Status\": \"No device selected.\"\n}\n"};
        }
        if (title == nullptr) {
            return Information(drive);
        }
        const auto info = drive->FindMember("info");
        const std::string serial =
            info != drive->MemberEnd() ? TextOf(info->value, "SerialNumber") : std::string();
        m_Output.SetObject();
        m_Output.AddMember(Value((title + serial).c_str(), m_Output.GetAllocator()),
                           Section(*drive, section), m_Output.GetAllocator());
        return {Printed(m_Output)};
    }

    CAnswer Version() {
        m_Output.SetObject();
        const auto version = m_State.FindMember("version");
        if (version != m_State.MemberEnd() && version->value.IsString()) {
            Value information(rapidjson::kObjectType);
            information.AddMember("Name", "Duvuz(R) Data Center Tool", m_Output.GetAllocator());
            information.AddMember("Version",
                                  Value(version->value.GetString(), m_Output.GetAllocator()),
                                  m_Output.GetAllocator());
            m_Output.AddMember("Version Information", information, m_Output.GetAllocator());
        }
        return {Printed(m_Output)};
    }

    rapidjson::Document& m_State;
    rapidjson::Document m_Output;
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    const std::string line = Joined(words);
    CAnswer answer;
    bool hang = false;
    try {
        const VxTest::CJsonStateFile state(StateFile(argv[0]));
        state.Update([&](rapidjson::Document& document) {
            auto& allocator = document.GetAllocator();
            if (!document.HasMember("runs") || !document["runs"].IsArray()) {
                document.RemoveMember("runs");
                document.AddMember("runs", Value(rapidjson::kArrayType), allocator);
            }
            document["runs"].PushBack(Value(line.c_str(), allocator), allocator);
            const auto hangs = document.FindMember("hang");
            hang = hangs != document.MemberEnd() && hangs->value.IsTrue();
            const auto outputs = document.FindMember("outputs");
            const std::string fixed =
                outputs != document.MemberEnd() ? TextOf(outputs->value, line.c_str()) : "";
            if (outputs != document.MemberEnd() && outputs->value.IsObject() &&
                outputs->value.HasMember(line.c_str())) {
                answer.text = fixed;
            } else {
                answer = CTool(document).Answer(words);
            }
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "isdct: %s\n", error.what());
        return 1;
    }
    // A run that hangs answers once the test clears "hang", unless it is killed first.
    while (hang) {
        ::usleep(10000);
        const rapidjson::Document document = VxTest::CJsonStateFile(StateFile(argv[0])).Read();
        const auto hangs = document.FindMember("hang");
        hang = hangs != document.MemberEnd() && hangs->value.IsTrue();
    }
    std::fwrite(answer.text.data(), 1, answer.text.size(), stdout);
    return answer.exitCode;
}
