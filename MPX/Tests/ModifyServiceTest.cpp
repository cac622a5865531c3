// The changes that name their fields, on the installed service, as the table of the core's README
// lists them: for each object of the table (a remote host of the remote-host plugin, a task, the
// core's settings, an adapter's settings of the test plugin), each of its rows is changed in turn
// through REST, through the command line, or through the two by turns (a change through REST at
// once after one through the command line). After each done answer the field named shows its new
// value and every other field of the object its value of before, alike on every path that shows it
// (REST, the command line, the kept record); after a kill at once and a start, the same again. A
// remote host added with its name alone keeps the fields it was not given as they were across a
// kill.
#include "ServiceFixture.h"
#include "TlxCrypt.h"
#include "TlxSecrets.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ServiceTests;
using namespace std::chrono_literals;

// One row of the table.
struct TableRow {
    std::string object, field;
    std::vector<std::string> rest, shell;
    std::string gui, restShows, shellShows, kept;
    // Values the field does not take: through REST, through the command line.
    std::vector<std::string> restRefused, shellRefused;
};

// The texts between backticks of a cell.
std::vector<std::string> Ticked(const std::string& cell) {
    std::vector<std::string> found;
    const std::regex ticked("`([^`]*)`");
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), ticked);
         it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of each row of the README's table whose header begins with header, trimmed.
std::vector<std::vector<std::string>> ReadmeTable(const std::string& header) {
    std::ifstream in(VX_SOURCE_DIR "/MPX/README.md");
    std::vector<std::vector<std::string>> rows;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(header, 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (line.rfind("|", 0) != 0)
            break;
        if (line.rfind("|---", 0) == 0)
            continue;
        std::vector<std::string> cells;
        std::istringstream split(line.substr(1));
        for (std::string cell; std::getline(split, cell, '|');)
            cells.push_back(Trimmed(cell));
        rows.push_back(cells);
    }
    return rows;
}

// The table of the changes that name their fields, as the core's README holds it.
std::vector<TableRow> ModifyTable() {
    std::vector<TableRow> rows;
    for (const std::vector<std::string>& cells : ReadmeTable("| Object | Field | REST |")) {
        if (cells.size() < 8)
            continue;
        const auto one = [](const std::string& cell) {
            const std::vector<std::string> ticked = Ticked(cell);
            return ticked.empty() ? std::string() : ticked.front();
        };
        rows.push_back({cells[0], cells[1], Ticked(cells[2]), Ticked(cells[3]), cells[4],
                        one(cells[5]), one(cells[6]), one(cells[7]),
                        cells.size() > 8 ? Ticked(cells[8]) : std::vector<std::string>(),
                        cells.size() > 9 ? Ticked(cells[9]) : std::vector<std::string>()});
    }
    return rows;
}

// A value as every path shows it alike: its first word, without the unit, the range and
// ", settable" that the command line adds, the "VAL_" of a controller's choice, in small letters.
std::string Alike(std::string text) {
    text = Trimmed(text);
    text = text.substr(0, text.find_first_of(" ,"));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.rfind("val_", 0) == 0)
        text = text.substr(4);
    return text;
}

// A shown name with a mask ("rule & 0xF"): the name, and the bits of the value that it names.
std::pair<std::string, std::uint64_t> Masked(const std::string& shown) {
    const std::size_t at = shown.find(" & ");
    if (at == std::string::npos)
        return {shown, ~std::uint64_t{0}};
    return {shown.substr(0, at), std::stoull(shown.substr(at + 3), nullptr, 16)};
}

std::string Bits(const std::string& value, std::uint64_t mask) {
    if (mask == ~std::uint64_t{0})
        return value;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        return "?" + value;
    return std::to_string(std::stoull(value) & mask);
}

// A member of a JSON object as text: numbers as they are written, null and a missing one empty.
std::string JsonText(const rapidjson::Value& object, const std::string& name) {
    if (!object.IsObject() || !object.HasMember(name.c_str()))
        return {};
    const rapidjson::Value& value = object[name.c_str()];
    if (value.IsString())
        return value.GetString();
    if (value.IsInt64())
        return std::to_string(value.GetInt64());
    if (value.IsUint64())
        return std::to_string(value.GetUint64());
    return {};
}

// The value of an XML attribute in the element text, empty when it has none.
std::string Attribute(const std::string& element, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(element, found, std::regex(" " + name + "=\"([^\"]*)\"")))
        return {};
    return found[1];
}

enum class Way { REST, SHELL, BY_TURNS };

// A row of a table test: its name, the object of the table and how the object is reached.
template <class How>
struct TableCase {
    const char* name;
    const char* object;
    How how;
};

template <class How>
void PrintTo(const TableCase<How>& tested, std::ostream* out) {
    *out << tested.name;
}

using ModifyCase = TableCase<Way>;

// What each path shows of each field of the object: path ("REST", "vxshell", "kept" and, for a
// remote host, "tree", the host's listing in the tree) by field.
using Showing = std::map<std::string, std::map<std::string, std::string>>;

// The object's rows, in table order.
std::vector<TableRow> RowsOf(const std::string& object) {
    std::vector<TableRow> rows;
    for (const TableRow& row : ModifyTable())
        if (row.object == object)
            rows.push_back(row);
    return rows;
}

class ModifyServiceTest : public ServiceTest {
protected:
    static constexpr const char* HOST = "esx1.example.com";

    void SetUp() override {
        ServiceTest::SetUp();
        // A copy of its own, which the loader takes for another library than the test plugin:
        // the remote-host plugin of the hosts.
        const fs::path build = std::getenv("VX_BUILD_DIR");
        fs::copy_file(build / "bin" / "plgtest.so", m_Root / "bin" / "plgtestb.so");
        std::ofstream(m_Root / "bin" / "plgtestb.json")
            << R"({"moduleId": 296, "name": "plgremote"})";
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n";
        // The kept record's stored passwords are read with the installation's secrets.
        TLX::Crypt::CSecrets::SetFile((m_Root / "bin" / "vxsecrets.ini").string());
    }

    void Start() {
        StartService();
        ASSERT_TRUE(Operational()) << Console();
        m_Token.clear();
        ASSERT_TRUE(Await([&] { return !(m_Token = RestSession()).empty(); })) << Console();
    }

    // The object's rows of the table, the service started and the object prepared; a fatal
    // failure when the table lists fewer than two rows of it.
    void StartWithRows(const std::string& object, std::vector<TableRow>& rows) {
        rows = RowsOf(object);
        ASSERT_GE(rows.size(), 2u) << "the README's table lists no " << object;
        Start();
        Prepare(object);
    }

    void KillAndStart() {
        ::kill(m_Pid, SIGKILL);
        ASSERT_EQ(WaitForExit(60s), -1);
        Start();
    }

    // A stop (SIGTERM) that the service ends in order, and a start.
    void StopAndStart() {
        ::kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(120s), 0) << Console();
        Start();
    }

    // A REST request's answer: its status and its JSON body.
    struct Reply {
        std::string status;
        std::string body;
        rapidjson::Document json;
    };
    Reply Rest(const std::string& method, const std::string& path,
               const std::string& body = {}) const {
        std::vector<std::string> more{"-X", method, "-H", "Authorization: Bearer " + m_Token};
        if (!body.empty())
            more.insert(more.end(), {"-H", "Content-Type: application/json", "--data", body});
        const std::string answer = Https("/api/v1" + path, more);
        const std::size_t cut = answer.rfind('\n', answer.size() - 2);
        Reply reply;
        reply.body = cut == std::string::npos ? answer : answer.substr(0, cut);
        reply.status = cut == std::string::npos ? "" : answer.substr(cut + 1, 3);
        reply.json.Parse(reply.body.c_str());
        return reply;
    }

    std::string Row(const std::string& query) const {
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query + ";\n").output;
        return output.substr(0, output.find('\n'));
    }

    std::string AdapterNumber() const {
        return Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter LIMIT 1");
    }

    // The command line's address of the first object whose listing line names the kind.
    std::string Address(const std::string& kind) const {
        const std::string listing = ShellOutput({"-l"});
        std::smatch found;
        if (!std::regex_search(listing, found, std::regex("([0-9a-f]+/[0-9]+): " + kind + "[,\n]")))
            return {};
        return found[1];
    }

    // The REST id of the object of that name in a REST list, -1 when it lists none.
    int RestId(const std::string& list, const std::string& name) const {
        const Reply listed = Rest("GET", list);
        if (listed.json.IsArray())
            for (const rapidjson::Value& entry : listed.json.GetArray())
                if (entry["name"].IsString() && entry["name"].GetString() == name)
                    return entry["id"].GetInt();
        return -1;
    }

    // The element of the snapshot that begins with the text.
    std::string Kept(const std::string& begin) const {
        const std::string snapshot = Read(m_Root / "storage" / "snapshot.xml");
        const std::size_t at = snapshot.find(begin);
        if (at == std::string::npos)
            return {};
        return snapshot.substr(at, snapshot.find('>', at) - at);
    }

    // The object of the case, every field given a value other than the table's.
    void Prepare(const std::string& object) {
        if (object == "remote host") {
            ASSERT_EQ(
                Rest("POST", "/hosts",
                     std::string(R"({"hostname":")") + HOST +
                         R"(","port":443,"username":"root","password":"pw-1",)"
                         R"("comment":"rack-1","hostCertificate":"/etc/passwd",)"
                         R"("clientCertificate":"/etc/group","clientKeyFile":"/etc/services"})")
                    .status,
                "200");
        } else if (object == "task") {
            ASSERT_EQ(Rest("POST", "/tasks",
                           R"({"objectType":"adapter","adapterID":)" + AdapterNumber() +
                               R"(,"operation":"start_patrol_read","frequency":5,"recurrence":2,)"
                               R"("month":[1,3],"weekday":[2],"cardinalDay":10,"error":"nostop",)"
                               R"("startTime":"2030-01-01 10:00"})")
                          .status,
                      "200");
        } else if (object == "core setting") {
            // Written once, so that the settings file holds them.
            for (const auto& [field, value] : {std::pair{"pollInterval", "5"},
                                               {"senseLogDelay", "2"},
                                               {"backupFile", "\"b1.xml\""}})
                ASSERT_EQ(Rest("PUT", std::string("/manager/") + field,
                               std::string(R"({"value":)") + value + "}")
                              .status,
                          "200")
                    << field;
        } else if (object == "adapter setting") {
            // Written once, so that the controller's state holds them by their ids.
            const std::string adapter = "/adapters/" + AdapterNumber() + "/";
            ASSERT_EQ(Rest("PUT", adapter + "rebuildRate", R"({"value":20})").status, "200");
            ASSERT_EQ(Rest("PUT", adapter + "alarmControl", R"({"value":"enabled"})").status,
                      "200");
        }
    }

    // What REST, the command line and the kept record show of the fields of the object's rows.
    Showing Fields(const std::string& object, const std::vector<TableRow>& rows) const {
        Showing shown;
        std::string restObject, shellText, keptText, treeText;
        rapidjson::Document state;
        if (object == "remote host") {
            restObject = Rest("GET", "/hosts/" + std::to_string(RestId("/hosts", HOST))).body;
            int status = -1;
            const std::string list = ShellOutput({"-e", "21/0", "show_server_list"}, &status);
            const std::size_t at = list.find(std::string("<Server Name=\"") + HOST + "\"");
            shellText = at == std::string::npos ? "" : list.substr(at, list.find('>', at) - at);
            keptText = Kept(std::string("<Host Name=\"") + HOST + "\"");
            // The host in the tree, as the GUI's host dialog shows it, by the dialog's row names.
            treeText = ShellOutput({"-l", Address(std::string("Host, '") + HOST + "'")});
        } else if (object == "task") {
            restObject =
                Rest("GET", "/tasks/" + std::to_string(RestId("/tasks", "start_patrol_read"))).body;
            keptText = Kept("<Task Name=\"Start Patrol Read\"");
        } else if (object == "core setting") {
            restObject = Rest("GET", "/manager").body;
            shellText = ShellOutput({"-l", "21/0"});
        } else {
            restObject = Rest("GET", "/adapters/" + AdapterNumber()).body;
            shellText = ShellOutput({"-l", Address("SAS adapter")});
            state.Parse(Read(m_Root / "bin" / "plgtest.json").c_str());
        }
        rapidjson::Document rest;
        rest.Parse(restObject.c_str());
        for (const TableRow& row : rows) {
            if (!row.restShows.empty()) {
                const auto [name, mask] = Masked(row.restShows);
                shown["REST"][row.field] = Alike(Bits(JsonText(rest, name), mask));
            }
            if (!row.shellShows.empty())
                shown["vxshell"][row.field] =
                    Alike(object == "remote host" ? Attribute(shellText, row.shellShows)
                                                  : ServiceTests::Shown(shellText, row.shellShows));
            // The password is never shown but as the mask.
            const std::string inTree =
                treeText.empty() ? "" : ServiceTests::Shown(treeText, row.gui);
            if (!treeText.empty() && inTree.rfind('*', 0) != 0)
                shown["tree"][row.field] = Alike(inTree);
            if (row.kept.empty())
                continue;
            const auto [name, mask] = Masked(row.kept);
            std::string kept;
            if (object == "core setting") {
                kept = Setting("vxcore.ini", "Config", name);
            } else if (object == "adapter setting") {
                if (state.IsObject() && state.HasMember("adapters"))
                    for (const rapidjson::Value& property :
                         state["adapters"][0]["properties"].GetArray()) {
                        if (!property["id"].IsInt() ||
                            std::to_string(property["id"].GetInt()) != name)
                            continue;
                        if (property.HasMember("range"))
                            kept = std::to_string(property["range"][0].GetInt());
                        else if (property.HasMember("choice"))
                            kept = property["choice"]["value"].GetString();
                    }
            } else {
                kept = Attribute(keptText, name);
                // A password is kept in its stored form alone, which decrypts to it.
                if (name == "Password" && !kept.empty()) {
                    std::string password = "not stored: " + kept;
                    if (kept.rfind("ENC1(", 0) == 0)
                        TLX::Crypt::CAES().Decrypt(kept, password);
                    kept = password;
                }
            }
            shown["kept"][row.field] = Alike(Bits(kept, mask));
        }
        return shown;
    }

    // Makes the row's change through REST or the command line; whether it was answered done, and
    // the answer.
    bool Change(const std::string& object, const TableRow& row, bool rest, std::string& answer) {
        return rest ? ChangeThroughRest(object, row, row.rest.back(), answer)
                    : ChangeThroughTheCommandLine(object, row.shell.at(0), answer);
    }

    // The change of the row's field to the REST value given (a member, or a setting's body).
    bool ChangeThroughRest(const std::string& object, const TableRow& row, const std::string& value,
                           std::string& answer, std::string* status = nullptr) {
        Reply reply;
        if (object == "remote host")
            reply = Rest("PUT", "/hosts/" + std::to_string(RestId("/hosts", HOST)),
                         std::string(R"({"hostname":")") + HOST + "\"," + value + "}");
        else if (object == "task")
            reply = Rest("PUT", "/tasks/" + std::to_string(RestId("/tasks", "start_patrol_read")),
                         "{" + value + "}");
        else if (object == "core setting")
            reply = Rest("PUT", "/manager/" + row.rest.at(0), value);
        else
            reply = Rest("PUT", "/adapters/" + AdapterNumber() + "/" + row.rest.at(0), value);
        answer = reply.status + " " + reply.body;
        if (status != nullptr)
            *status = reply.status;
        return reply.status == "200" && reply.body.find("\"DONE\"") != std::string::npos;
    }

    // The change of the object through the command line with the words given; status takes its
    // exit code.
    bool ChangeThroughTheCommandLine(const std::string& object, const std::string& text,
                                     std::string& answer, int* code = nullptr) {
        std::vector<std::string> args;
        std::istringstream words(text);
        std::vector<std::string> given;
        for (std::string word; words >> word;)
            given.push_back(word);
        if (object == "remote host") {
            args = {"-e", "21/0", "modify_server", std::string("name=") + HOST};
        } else if (object == "task") {
            args = {"-e", Address("Task, 'Start Patrol Read'"), "modify_task"};
        } else {
            args = {"-s", object == "core setting" ? "21/0" : Address("SAS adapter")};
        }
        args.insert(args.end(), given.begin(), given.end());
        if (object != "remote host")
            args.push_back("-quiet");
        int status = -1;
        answer = ShellOutput(args, &status) + " (exit " + std::to_string(status) + ")";
        if (code != nullptr)
            *code = status;
        return status == 0;
    }

    // The new value the row's change gives the field, as the paths show it; empty where the
    // table's value is not the one shown (the bits of a task's schedule).
    static std::string Given(const std::string& object, const TableRow& row) {
        if (object == "task")
            return {};
        const std::string word = row.shell.at(0);
        const std::size_t at = word.find_first_of("= ");
        return Alike(word.substr(at + 1));
    }

    std::string m_Token;
};

class ModifyTableTest : public ModifyServiceTest,
                        public ::testing::WithParamInterface<ModifyCase> {};

TEST_P(ModifyTableTest, AChangeNamingOneFieldKeepsEveryOtherFieldOnEveryPathAcrossAKill) {
    const std::string object = GetParam().object;
    std::vector<TableRow> rows;
    StartWithRows(object, rows);
    if (HasFatalFailure())
        return;
    // Every path that shows a field shows it alike.
    const auto alike = [&](const Showing& shown, const std::string& when) {
        for (const TableRow& row : rows) {
            std::vector<std::pair<std::string, std::string>> values;
            for (const auto& [path, fields] : shown)
                if (fields.count(row.field))
                    values.emplace_back(path, fields.at(row.field));
            for (const auto& [path, value] : values)
                EXPECT_EQ(value, values.front().second) << when << ": " << row.field << " on "
                                                        << path << " and " << values.front().first;
        }
    };
    Showing before = Fields(object, rows);
    alike(before, "prepared");
    // By turns, a change through the command line and at once one through REST, before any read:
    // the second finds the first in what it changes.
    const std::size_t group = GetParam().how == Way::BY_TURNS ? 2 : 1;
    for (std::size_t n = 0; n < rows.size(); n += group) {
        std::vector<std::string> changed;
        std::string made;
        for (std::size_t k = n; k < std::min(rows.size(), n + group); ++k) {
            const bool rest =
                GetParam().how == Way::REST || (GetParam().how == Way::BY_TURNS && k % 2 == 1);
            made += rows[k].field + (rest ? " through REST; " : " through the command line; ");
            std::string answer;
            ASSERT_TRUE(Change(object, rows[k], rest, answer)) << made << answer;
            changed.push_back(rows[k].field);
        }
        SCOPED_TRACE(made);
        const Showing after = Fields(object, rows);
        for (const auto& [path, fields] : after) {
            for (const auto& [field, value] : fields) {
                const auto row = std::find_if(rows.begin(), rows.end(),
                                              [&](const TableRow& r) { return r.field == field; });
                if (std::find(changed.begin(), changed.end(), field) != changed.end()) {
                    EXPECT_NE(value, before[path][field]) << field << " on " << path;
                    if (!Given(object, *row).empty()) {
                        EXPECT_EQ(value, Given(object, *row)) << field << " on " << path;
                    }
                } else {
                    EXPECT_EQ(value, before[path][field]) << field << " on " << path;
                }
            }
        }
        alike(after, "after the change");
        KillAndStart();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(Fields(object, rows), after) << "after a kill at once";
        before = after;
    }
}

// Every object of the table through each path, and the remote host and the task through both by
// turns.
const ModifyCase MODIFY_CASES[] = {
    {"RemoteHostThroughRest", "remote host", Way::REST},
    {"RemoteHostThroughTheCommandLine", "remote host", Way::SHELL},
    {"RemoteHostThroughBothByTurns", "remote host", Way::BY_TURNS},
    {"TaskThroughRest", "task", Way::REST},
    {"TaskThroughTheCommandLine", "task", Way::SHELL},
    {"TaskThroughBothByTurns", "task", Way::BY_TURNS},
    {"CoreSettingThroughRest", "core setting", Way::REST},
    {"CoreSettingThroughTheCommandLine", "core setting", Way::SHELL},
    {"AdapterSettingThroughRest", "adapter setting", Way::REST},
    {"AdapterSettingThroughTheCommandLine", "adapter setting", Way::SHELL},
};

INSTANTIATE_TEST_SUITE_P(Table, ModifyTableTest, ::testing::ValuesIn(MODIFY_CASES),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The values the README's table says a field does not take, of another kind or outside its
// range, through REST and through the command line: each is refused, naming the field (REST: 400
// with the member or the setting in the answer; the command line: a code other than 0 and a
// line), and nothing of the object changed on any path, also after a kill at once (a port of 0 or
// 65536 was kept as 5989, 70000 through the command line kept as it was, a poll interval of 7.5 as
// 7, a rebuild rate off its step of 10 taken).
class RefusedTableTest : public ModifyServiceTest,
                         public ::testing::WithParamInterface<ModifyCase> {
protected:
    void SetUp() override {
        ModifyServiceTest::SetUp();
        // The adapter's rebuild rate goes in steps of ten, as a controller's may.
        ChangeMachine(R"("range": [30, 0, 100, 1])", R"("range": [30, 0, 100, 10])");
    }
};

TEST_P(RefusedTableTest, AValueOutsideItsRangeOrOfAnotherKindIsRefusedAndNothingIsKept) {
    const std::string object = GetParam().object;
    std::vector<TableRow> rows;
    StartWithRows(object, rows);
    if (HasFatalFailure())
        return;
    const Showing before = Fields(object, rows);
    std::size_t tried = 0;
    for (const TableRow& row : rows) {
        const bool rest = GetParam().how == Way::REST;
        for (const std::string& value : rest ? row.restRefused : row.shellRefused) {
            SCOPED_TRACE(row.field + ": " + value);
            ++tried;
            std::string answer;
            if (rest) {
                std::string status;
                EXPECT_FALSE(ChangeThroughRest(object, row, value, answer, &status)) << answer;
                EXPECT_EQ(status, "400") << answer;
                // The answer names the member or the setting.
                std::string lower = answer, named = Masked(row.restShows).first;
                if (object == "remote host" || object == "task")
                    named = value.substr(1, value.find('"', 1) - 1);
                else
                    named = row.rest.at(0);
                for (std::string* text : {&lower, &named})
                    std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) {
                        return static_cast<char>(std::tolower(c));
                    });
                EXPECT_NE(lower.find(named), std::string::npos) << answer;
            } else {
                int code = 0;
                EXPECT_FALSE(ChangeThroughTheCommandLine(object, value, answer, &code)) << answer;
                EXPECT_NE(code, 0) << answer;
                EXPECT_GT(answer.find(" (exit"), 0u) << answer;
            }
        }
        EXPECT_EQ(Fields(object, rows), before) << "after the refusals of " << row.field;
    }
    EXPECT_GT(tried, 0u);
    // A change that names no field changes nothing, and says so (REST answered DONE to a body of
    // an unknown member, modify_task without a word exited 0).
    if (object == "remote host" || object == "task") {
        std::string answer;
        if (GetParam().how == Way::REST) {
            std::string status;
            for (const char* nothing : {R"("bogus":1)", R"("other":"x")"}) {
                EXPECT_FALSE(ChangeThroughRest(object, rows.front(), nothing, answer, &status))
                    << answer;
                EXPECT_EQ(status, "400") << answer;
                EXPECT_NE(answer.find("no field to change given"), std::string::npos) << answer;
            }
        } else {
            int code = 0;
            EXPECT_FALSE(ChangeThroughTheCommandLine(object, "", answer, &code)) << answer;
            EXPECT_EQ(code, 2) << answer;
            EXPECT_NE(answer.find("No field of the "), std::string::npos) << answer;
        }
        EXPECT_EQ(Fields(object, rows), before) << "after a change that names no field";
    }
    KillAndStart();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Fields(object, rows), before) << "after a kill at once";
}

// The cases of one path each.
std::vector<ModifyCase> OnePathCases() {
    std::vector<ModifyCase> cases;
    for (const ModifyCase& tested : MODIFY_CASES)
        if (tested.how != Way::BY_TURNS)
            cases.push_back(tested);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedTableTest, ::testing::ValuesIn(OnePathCases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Two administrators change one object at the same moment, through REST and the command line in
// each combination, a hundred rounds: two fields at once (a task's recurrence and start time, a
// host's comment and user name), then one field by both. Every change answered done is kept:
// after each round both fields hold what their changes gave, and a field changed by both holds
// one of the two, alike through REST and in the snapshot, also after a kill (two modify_task at
// once lost one field in 98 of 100 rounds; root's modify_server was refused "Write access
// denied." while another ran).
enum class Pair { REST_AND_REST, REST_AND_THE_COMMAND_LINE, THE_COMMAND_LINE_TWICE };

using AtOnceCase = TableCase<Pair>;

class AtOnceTest : public ModifyServiceTest, public ::testing::WithParamInterface<AtOnceCase> {
protected:
    bool Task() const { return GetParam().object == std::string("task"); }

    // The field's change through one path: a task's recurrence ("every") or start time ("start"),
    // a host's comment or user name. The answer, empty when it was answered done.
    std::string Set(bool rest, const std::string& field, const std::string& value) {
        if (rest) {
            Reply reply;
            if (Task()) {
                const std::string member = field == "every"
                                               ? R"("recurrence":)" + value
                                               : R"("startTime":")" + value + R"( 00:00")";
                reply = Rest("PUT", "/tasks/" + std::to_string(m_Id), "{" + member + "}");
            } else {
                reply = Rest("PUT", "/hosts/" + std::to_string(m_Id),
                             std::string(R"({"hostname":")") + HOST + R"(",")" + field + R"(":")" +
                                 value + "\"}");
            }
            return reply.status == "200" && reply.body.find("\"DONE\"") != std::string::npos
                       ? std::string()
                       : reply.status + " " + reply.body;
        }
        std::vector<std::string> args;
        if (Task())
            args = {"-e", m_Address, "modify_task",
                    field == "every" ? "recurrence=" + value : "starttime=" + value + "T00:00",
                    "-quiet"};
        else
            args = {"-e", "21/0", "modify_server", std::string("name=") + HOST,
                    field + "=" + value};
        int status = -1;
        const std::string output = ShellOutput(args, &status);
        return status == 0 ? std::string() : output + " (exit " + std::to_string(status) + ")";
    }

    // The fields as REST reads them and as the snapshot keeps them.
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> Read() {
        const Reply read = Rest("GET", (Task() ? "/tasks/" : "/hosts/") + std::to_string(m_Id));
        const std::string kept = Task() ? Kept("<Task Name=\"Start Patrol Read\"")
                                        : Kept(std::string("<Host Name=\"") + HOST + "\"");
        std::map<std::string, std::string> rest, snapshot;
        for (const auto& [field, attribute] :
             Task() ? std::vector<std::pair<std::string, std::string>>{{"every", "Every"},
                                                                       {"start", "Starttime"}}
                    : std::vector<std::pair<std::string, std::string>>{{"comment", "Comment"},
                                                                       {"username", "Username"}}) {
            rest[field] = JsonText(read.json, field);
            snapshot[field] = Attribute(kept, attribute);
        }
        return {rest, snapshot};
    }

    // Runs both changes at once; their answers.
    std::pair<std::string, std::string> AtOnce(const std::function<std::string()>& first,
                                               const std::function<std::string()>& second) {
        std::latch start(2);
        std::string one, two;
        std::thread other([&] {
            start.arrive_and_wait();
            two = second();
        });
        start.arrive_and_wait();
        one = first();
        other.join();
        return {one, two};
    }

    int m_Id = -1;
    std::string m_Address;
};

TEST_P(AtOnceTest, EveryChangeAnsweredDoneOfTwoAdministratorsAtOnceIsKept) {
    Start();
    Prepare(Task() ? "task" : "remote host");
    if (HasFatalFailure())
        return;
    m_Id = Task() ? RestId("/tasks", "start_patrol_read") : RestId("/hosts", HOST);
    m_Address = Task() ? Address("Task, 'Start Patrol Read'") : "";
    ASSERT_NE(m_Id, -1);
    const std::string a = Task() ? "every" : "comment";
    const std::string b = Task() ? "start" : "username";
    // The start time as REST shows it: milliseconds of the local midnight of that day.
    const auto startOf = [](const std::string& day) {
        std::tm local{};
        std::sscanf(day.c_str(), "%d-%d-%d", &local.tm_year, &local.tm_mon, &local.tm_mday);
        local.tm_year -= 1900;
        local.tm_mon -= 1;
        local.tm_isdst = -1;
        return std::to_string(static_cast<long long>(std::mktime(&local)) * 1000);
    };
    const auto valueOf = [&](const std::string& field, int round, int which) {
        if (field == "every")
            return std::to_string(2 + (round * 2 + which) % 90);
        if (field == "start") {
            char day[16];
            std::snprintf(day, sizeof day, "2033-%02d-%02d", 1 + round % 12, 1 + round % 28);
            return std::string(day);
        }
        return field.substr(0, 1) + std::to_string(round) + "-" + std::to_string(which);
    };
    const auto shown = [&](const std::string& field, const std::string& value) {
        return field == "start" ? startOf(value) : value;
    };
    const Pair pair = GetParam().how;
    constexpr int ROUNDS = 100;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first client's path, the second's: in the mixed pair each path takes each field in
        // turn.
        const bool firstRest =
            pair != Pair::THE_COMMAND_LINE_TWICE && (pair == Pair::REST_AND_REST || round % 2 == 0);
        const bool secondRest = pair == Pair::REST_AND_REST ||
                                (pair == Pair::REST_AND_THE_COMMAND_LINE && round % 2 == 1);
        // Two fields at once.
        const std::string valueA = valueOf(a, round, 0), valueB = valueOf(b, round, 0);
        const auto [one, two] = AtOnce([&] { return Set(firstRest, a, valueA); },
                                       [&] { return Set(secondRest, b, valueB); });
        ASSERT_EQ(one, "") << a;
        ASSERT_EQ(two, "") << b;
        auto [rest, kept] = Read();
        ASSERT_EQ(rest[a], shown(a, valueA)) << "the change of " << b << " lost the one of " << a;
        ASSERT_EQ(rest[b], shown(b, valueB)) << "the change of " << a << " lost the one of " << b;
        ASSERT_EQ(kept, rest);
        // One field by both: one of the two is kept, and the other field stays.
        const std::string first = valueOf(a, round, 1), second = valueOf(a, round, 2);
        const auto [three, four] = AtOnce([&] { return Set(firstRest, a, first); },
                                          [&] { return Set(secondRest, a, second); });
        ASSERT_EQ(three, "");
        ASSERT_EQ(four, "");
        std::tie(rest, kept) = Read();
        ASSERT_TRUE(rest[a] == shown(a, first) || rest[a] == shown(a, second)) << rest[a];
        ASSERT_EQ(rest[b], shown(b, valueB));
        ASSERT_EQ(kept, rest);
        if (round % 50 == 49) {
            KillAndStart();
            if (HasFatalFailure())
                return;
            ASSERT_EQ(Read().first, rest) << "after a kill";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtOnceTest,
    ::testing::Values(
        AtOnceCase{"TaskRestAndRest", "task", Pair::REST_AND_REST},
        AtOnceCase{"TaskRestAndTheCommandLine", "task", Pair::REST_AND_THE_COMMAND_LINE},
        AtOnceCase{"TaskTheCommandLineTwice", "task", Pair::THE_COMMAND_LINE_TWICE},
        AtOnceCase{"RemoteHostRestAndRest", "remote host", Pair::REST_AND_REST},
        AtOnceCase{"RemoteHostRestAndTheCommandLine", "remote host",
                   Pair::REST_AND_THE_COMMAND_LINE},
        AtOnceCase{"RemoteHostTheCommandLineTwice", "remote host", Pair::THE_COMMAND_LINE_TWICE}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The kinds of object whose ids the service numbers itself, as the README's table of ids lists
// them: the object, its REST resource and its command-line address.
std::vector<std::vector<std::string>> IdTable() {
    return ReadmeTable("| Object | REST id |");
}

enum class Stop { SIGTERM_STOP, KILL };

using IdCase = TableCase<Stop>;

class IdTableTest : public ModifyServiceTest, public ::testing::WithParamInterface<IdCase> {
protected:
    void SetUp() override {
        ModifyServiceTest::SetUp();
        // A task of another object beside the adapter's patrol read.
        ScheduleTheChecksCancel();
    }

    // One object of the kind: its name as its REST list names it, the kind as the command line's
    // listing shows it, and the two ids a client is given.
    struct Named {
        std::string name, listed;
        int rest = -1;
        std::string address;
    };

    std::string List() const {
        return GetParam().object == std::string("remote host") ? "/hosts" : "/tasks";
    }

    // Makes the object through REST or the command line; its ids as they are read now. (Both
    // tasks are made through REST, and the command line changes one through its address.)
    Named Make(const std::string& name, bool rest) {
        Named made;
        made.name = name;
        int status = -1;
        const std::set<std::string> listedBefore = TaskLines();
        std::string answer;
        if (List() == "/hosts") {
            made.listed = "Host, '" + name + "'";
            if (rest) {
                const Reply added =
                    Rest("POST", "/hosts",
                         R"({"hostname":")" + name + R"(","comment":"c-)" + name + "\"}");
                answer = added.body;
                status = added.status == "200" ? 0 : 1;
            } else {
                answer = ShellOutput(
                    {"-e", "21/0", "add_server", "name=" + name, "comment=c-" + name}, &status);
            }
        } else {
            if (rest || name == "cancel_consistency_check") {
                const std::string object = name == "cancel_consistency_check"
                                               ? R"("objectType":"ld","ldID":0,)"
                                               : R"("objectType":"adapter",)";
                const Reply added =
                    Rest("POST", "/tasks",
                         "{" + object + R"("adapterID":)" + AdapterNumber() + R"(,"operation":")" +
                             name + R"(","recurrence":2,"startTime":"2030-01-01 10:00"})");
                answer = added.body;
                status = added.status == "200" ? 0 : 1;
            } else {
                answer =
                    ShellOutput({"-e", Address("SAS adapter"), "create_task", "operation=" + name,
                                 "recurrence=2", "starttime=2030-01-01T10:00", "-quiet"},
                                &status);
            }
        }
        EXPECT_EQ(status, 0) << name << ": " << answer;
        if (List() == "/tasks")
            for (const std::string& line : TaskLines())
                if (listedBefore.count(line) == 0)
                    made.listed = line;
        made.rest = RestId(List(), name);
        made.address = Address(made.listed);
        return made;
    }

    // The listing's kind and name of every task ("Task, 'Start Patrol Read'").
    std::set<std::string> TaskLines() const {
        std::set<std::string> lines;
        const std::string listing = ShellOutput({"-l"});
        const std::regex task("Task, '[^']*'");
        for (auto it = std::sregex_iterator(listing.begin(), listing.end(), task);
             it != std::sregex_iterator(); ++it)
            lines.insert(it->str());
        return lines;
    }

    // Whether both ids name the object still: REST reads it under its id, the command line's
    // listing shows it at its address.
    void ExpectNamed(const Named& object, const std::string& when) {
        const Reply read = Rest("GET", List() + "/" + std::to_string(object.rest));
        EXPECT_EQ(read.status, "200") << when << ": " << object.name;
        EXPECT_EQ(JsonText(read.json, List() == "/hosts" ? "hostname" : "name"), object.name)
            << when << ": " << object.name << " " << read.body;
        EXPECT_EQ(RestId(List(), object.name), object.rest) << when << ": " << object.name;
        EXPECT_EQ(Address(object.listed), object.address) << when << ": " << object.name;
        EXPECT_NE(ShellOutput({"-l", object.address}).find(object.listed), std::string::npos)
            << when << ": " << object.name;
    }

    // The field a change through an id writes: the host's comment, the task's recurrence.
    std::string Field(const Named& object) {
        const Reply read = Rest("GET", List() + "/" + std::to_string(object.rest));
        return JsonText(read.json, List() == "/hosts" ? "comment" : "every");
    }

    Reply ChangeThroughId(const Named& object, const std::string& value) {
        return List() == "/hosts"
                   ? Rest("PUT", "/hosts/" + std::to_string(object.rest),
                          R"({"hostname":")" + object.name + R"(","comment":")" + value + "\"}")
                   : Rest("PUT", "/tasks/" + std::to_string(object.rest),
                          R"({"recurrence":)" + value + "}");
    }

    void Restart() {
        if (GetParam().how == Stop::KILL)
            KillAndStart();
        else
            StopAndStart();
    }
};

// Two objects of the kind, the first made through REST and the second through the command line
// and named so that a start that numbered them in name order would swap their ids: after a stop
// and a start, each id still reaches the object it named when it was read (GET, the listing at
// the address, a change, a removal), and after a kill the one left keeps its ids and a new object
// gets none that was given before (a DELETE through the id of the host removed answered DONE and
// removed the other).
TEST_P(IdTableTest, AnIdReadBeforeAStopNamesItsObjectAfterIt) {
    const std::vector<std::vector<std::string>> table = IdTable();
    ASSERT_TRUE(std::any_of(table.begin(), table.end(),
                            [](const std::vector<std::string>& row) {
                                return !row.empty() && row[0] == GetParam().object;
                            }))
        << "the README's table of ids lists no " << GetParam().object;
    Start();
    const bool hosts = List() == "/hosts";
    const Named first = Make(hosts ? "zz-a.example" : "start_patrol_read", true);
    const Named second = Make(hosts ? "aa-b.example" : "cancel_consistency_check", false);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(first.rest, -1);
    ASSERT_NE(second.rest, -1);
    ASSERT_NE(first.rest, second.rest);
    ASSERT_FALSE(first.address.empty()) << ShellOutput({"-l"});
    ASSERT_FALSE(second.address.empty()) << ShellOutput({"-l"});
    ExpectNamed(first, "before");
    ExpectNamed(second, "before");

    Restart();
    if (HasFatalFailure())
        return;
    ExpectNamed(first, "after the start");
    ExpectNamed(second, "after the start");
    std::string secondField = Field(second);
    const Reply changed = ChangeThroughId(first, hosts ? "changed" : "7");
    EXPECT_EQ(changed.status, "200") << changed.body;
    EXPECT_EQ(Field(first), hosts ? "changed" : "7");
    EXPECT_EQ(Field(second), secondField);
    if (!hosts) {
        // The command line's address of the other task reaches that task alone.
        int status = -1;
        const std::string answer =
            ShellOutput({"-e", second.address, "modify_task", "recurrence=9", "-quiet"}, &status);
        EXPECT_EQ(status, 0) << answer;
        EXPECT_EQ(Field(second), "9");
        EXPECT_EQ(Field(first), "7");
        secondField = "9";
    }
    const Reply removed = Rest("DELETE", List() + "/" + std::to_string(first.rest));
    EXPECT_EQ(removed.status, "200") << removed.body;
    ASSERT_TRUE(Await([&] { return RestId(List(), first.name) == -1; }))
        << Rest("GET", List()).body;
    ExpectNamed(second, "after the removal of the other");

    KillAndStart();
    if (HasFatalFailure())
        return;
    ExpectNamed(second, "after a kill");
    EXPECT_EQ(RestId(List(), first.name), -1);
    EXPECT_EQ(Field(second), secondField);
    // The removed object's id names nothing: a change or removal through it is never served.
    EXPECT_NE(Rest("DELETE", List() + "/" + std::to_string(first.rest)).status, "200");
    EXPECT_NE(ChangeThroughId(first, hosts ? "again" : "8").status, "200");
    ExpectNamed(second, "after writes through the removed id");
    // A new object gets an id of its own.
    const Named third = Make(hosts ? "mm-c.example" : "start_patrol_read", !hosts);
    EXPECT_NE(third.rest, -1);
    EXPECT_NE(third.rest, first.rest);
    EXPECT_NE(third.rest, second.rest);
    EXPECT_NE(third.address, first.address);
    EXPECT_NE(third.address, second.address);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdTableTest,
    ::testing::Values(IdCase{"RemoteHostAcrossAStop", "remote host", Stop::SIGTERM_STOP},
                      IdCase{"RemoteHostAcrossAKill", "remote host", Stop::KILL},
                      IdCase{"TaskAcrossAStop", "task", Stop::SIGTERM_STOP},
                      IdCase{"TaskAcrossAKill", "task", Stop::KILL}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A host added with its name alone, through REST and through the command line: the fields it was
// not given show as before on every path after a kill (a user name it never had came back as
// "root", and REST and the command line showed no port before the kill and 5989 after it).
TEST_F(ModifyServiceTest, AHostAddedWithItsNameAloneKeepsItsOtherFieldsAcrossAKill) {
    Start();
    ASSERT_EQ(Rest("POST", "/hosts", R"({"hostname":"esx2.example.com"})").status, "200");
    int status = -1;
    ShellOutput({"-e", "21/0", "add_server", "name=esx3.example.com"}, &status);
    ASSERT_EQ(status, 0);
    const auto shown = [&](const std::string& name) {
        const Reply read = Rest("GET", "/hosts/" + std::to_string(RestId("/hosts", name)));
        const std::string list = ShellOutput({"-e", "21/0", "show_server_list"});
        const std::size_t at = list.find("<Server Name=\"" + name + "\"");
        const std::string server =
            at == std::string::npos ? "?" : list.substr(at, list.find('>', at) - at);
        const std::string kept = Kept("<Host Name=\"" + name + "\"");
        return std::vector<std::string>{
            JsonText(read.json, "username"), JsonText(read.json, "port"),
            JsonText(read.json, "comment"),  Attribute(server, "UserName"),
            Attribute(server, "Port"),       Attribute(kept, "Username"),
            Attribute(kept, "Portnumber")};
    };
    for (const char* name : {"esx2.example.com", "esx3.example.com"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> before = shown(name);
        EXPECT_EQ(before, (std::vector<std::string>{"", "5989", "", "", "5989", "", "5989"}));
    }
    KillAndStart();
    for (const char* name : {"esx2.example.com", "esx3.example.com"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shown(name), (std::vector<std::string>{"", "5989", "", "", "5989", "", "5989"}));
    }
}

} // namespace
namespace {

// A write whose last word names no property or operation of an existing object is answered as
// the objects' settings answer a property they lack, 400 naming the word, on every kind of
// object and method (a drive's, a task's, a host's and a plugin's words answered 404 as for a
// path that names nothing, PUT /adapters/0/pds/N/name among them); a word through the path of a
// missing drive is answered as that drive's own words are.
TEST_F(ModifyServiceTest, AWordAnObjectLacksIsAnswered400AsOnEveryObject) {
    Start();
    Prepare("task");
    Prepare("remote host");
    if (HasFatalFailure())
        return;
    const std::string a = "/adapters/" + AdapterNumber();
    const std::string t = "/tasks/" + std::to_string(RestId("/tasks", "start_patrol_read"));
    const std::string h = "/hosts/" + std::to_string(RestId("/hosts", HOST));
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"PUT", a + "/nosuch"},
        {"PUT", a + "/lds/0/nosuch"},
        {"PUT", a + "/pds/0/name"},
        {"PUT", a + "/pds/0/nosuch"},
        {"PUT", "/hosts/-1" + a + "/pds/0/name"},
        {"POST", a + "/pds/0/nosuch"},
        {"POST", a + "/lds/0/nosuch"},
        {"POST", a + "/nosuch"},
        {"DELETE", a + "/pds/0/nosuch"},
        {"DELETE", a + "/lds/0/nosuch"},
        {"DELETE", a + "/nosuch"},
        {"PATCH", a + "/lds/0/nosuch"},
        {"PATCH", a + "/pds/0/nosuch"},
        {"PUT", "/manager/nosuch"},
        {"POST", "/manager/nosuch"},
        {"PUT", "/system/nosuch"},
        {"POST", "/system/nosuch"},
        {"PUT", "/logs/file/nosuch"},
        {"PUT", "/plugins/1/nosuch"},
        {"PUT", t + "/nosuch"},
        {"PUT", h + "/nosuch"},
    };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method + " " + path);
        const Reply answer = Rest(method, path, R"({"value":"x"})");
        EXPECT_EQ(answer.status, "400") << answer.body;
        const std::string word = path.substr(path.rfind('/') + 1);
        std::string lower = answer.body;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_NE(lower.find(word + " not supported for object id"), std::string::npos)
            << answer.body;
    }
    // A missing drive is answered alike whatever word its path ends in.
    for (const char* method : {"POST", "DELETE"}) {
        SCOPED_TRACE(method);
        const std::string known = std::string(method) == "POST" ? "/locate" : "/location";
        EXPECT_EQ(Rest(method, a + "/pds/99/nosuch", "{}").status,
                  Rest(method, a + "/pds/99" + known, "{}").status);
    }
}

} // namespace
