// The replies of the GET resources as a client sees them, for the read handlers' tests: a request
// walked through the GET tables, its body as sent, and the reply checker that compares bodies with
// the resources' JSON schemas (python3-jsonschema) and checks the order of their members.
#pragma once

#include "RequestFrame.h"
#include "RestText.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace VxWebTest {

struct Answer {
    int status = 0;
    std::string body; // as sent: members in name order
    rapidjson::Document json;
};

inline Answer get(const std::string& path) {
    web::http::http_request request(web::http::methods::GET);
    request.set_request_uri(web::uri(path));
    VXWEB::HandlerResult result = VXWEB::walkGetRoutes(request);
    Answer answer;
    answer.status = std::get<0>(result);
    answer.body = VXWEB::toSortedJson(std::get<1>(result));
    answer.json.Parse(answer.body.c_str());
    return answer;
}

// Runs the reply checker on the files and waits at most a minute for it; its output on failure.
inline std::string validate(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<std::string> all{"python3", VX_VALIDATE_REPLIES, VX_REPLY_SCHEMAS};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return "python3 not started";
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "the checker did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream file(output);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return text.empty() ? "the checker failed" : text;
    return "";
}

// A resource read and the schema its reply must pass.
struct SchemaCase {
    std::string schema;
    std::string path;
};

// Reads each path, which must answer 200, writes the bodies into the folder and runs the checker on
// them all, which must find nothing.
inline void ExpectRepliesPassTheirSchemas(const std::vector<SchemaCase>& cases,
                                          const std::filesystem::path& folder) {
    std::vector<std::string> arguments;
    int number = 0;
    for (const SchemaCase& reply : cases) {
        const Answer answer = get(reply.path);
        ASSERT_EQ(answer.status, 200) << reply.path;
        const std::string file = (folder / ("reply" + std::to_string(number++) + ".json")).string();
        std::ofstream(file) << answer.body;
        arguments.push_back(reply.schema + "=" + file);
    }
    EXPECT_EQ(validate(arguments, (folder / "checker.txt").string()), "");
}

} // namespace VxWebTest
