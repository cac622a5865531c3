// Helpers of the account tests: an account's group names, and the names `id -Gn` gives for the
// same user, both sorted so that they compare as sets.
#pragma once

#include "Linux/DpAccounts_Linux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace AccountTestSupport {

inline std::vector<std::string> GroupNames(const DP::Linux::Account& account) {
    std::vector<std::string> names;
    for (const DP::Linux::Group& group : account.groups) {
        names.push_back(group.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// `id` runs with this program's environment, so under the same name service wrappers.
inline std::vector<std::string> IdGroupNames(const std::string& user) {
    FILE* id = popen(("id -Gn -- '" + user + "'").c_str(), "r");
    if (id == nullptr) {
        ADD_FAILURE() << "popen id";
        return {};
    }
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, id) != nullptr) {
        output += buffer;
    }
    EXPECT_EQ(pclose(id), 0) << "id -Gn " << user;
    std::vector<std::string> names;
    std::istringstream words(output);
    for (std::string word; words >> word;) {
        names.push_back(word);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace AccountTestSupport
