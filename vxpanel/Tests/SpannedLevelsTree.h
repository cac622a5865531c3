// The test plugin's rich fixture as its first adapter stands once its mirror "System" is gone:
// three free SAS disks (Disks 0, 1 and 6) and the free SATA SSD (Disk 7), beside the degraded
// RAID-5 over the failed disk, and the global hot spare. The adapter also offers RAID-6 and
// RAID-10, which four free disks reach when the SSD is counted with the SAS disks: the tree in
// which the Actions menu once greyed Create while the command line created a RAID-5 on Disks 0, 1
// and 6.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <sstream>
#include <string>

namespace RuiTests {

inline std::string SpannedLevelsTree(bool logicalDrivesBelowAdapter) {
    std::ifstream fixture(PLGTEST_FIXTURES "/rich.json");
    std::stringstream text;
    text << fixture.rdbuf();
    rapidjson::Document state;
    state.Parse(text.str().c_str());
    auto& allocator = state.GetAllocator();
    state.AddMember("logicalDrivesBelowAdapter", logicalDrivesBelowAdapter, allocator);
    rapidjson::Value& adapter = state["adapters"][0];
    for (const char* level : {R"({"level": "VAL_RAID6", "minDrives": 4, "maxDrives": 8})",
                              R"({"level": "VAL_RAID10", "minDrives": 4, "maxDrives": 8})"}) {
        rapidjson::Document entry(&allocator);
        entry.Parse(level);
        adapter["levels"].PushBack(rapidjson::Value(entry, allocator), allocator);
    }
    auto without = [](rapidjson::Value& list, int id) {
        for (auto it = list.Begin(); it != list.End(); ++it)
            if ((*it)["id"].GetInt() == id) {
                list.Erase(it);
                return;
            }
    };
    without(adapter["logicalDrives"], 21);
    without(adapter["arrays"], 20);
    for (rapidjson::Value& disk : adapter["physicalDrives"].GetArray())
        if (disk["id"].GetInt() == 10 || disk["id"].GetInt() == 11)
            disk.RemoveMember("status");
    rapidjson::StringBuffer written;
    rapidjson::Writer<rapidjson::StringBuffer> writer(written);
    state.Accept(writer);
    return written.GetString();
}

} // namespace RuiTests
