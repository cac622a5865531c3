// The physical-drive collection formatters.
#include "CommandExecutorPD.h"

#include "HTTPHandlers.h"
#include "RestText.h"

#include "DatabaseException.h"

#include <boost/format.hpp>
#include <rapidjson/document.h>

#include <algorithm>

namespace VXWEB {

namespace {

using Error = CommandExecutor::Error;
using Allocator = rapidjson::Document::AllocatorType;

std::string serialized(const rapidjson::Document& document) {
    return toSortedJson(document);
}

Error failure(const PI::COperation& operation, const char* what, const std::string& more = "") {
    return Error(Error::KIND_INTERNAL,
                 (boost::format("Unable to get result for operation: '%s', %s%s") %
                  CommandExecutor::displayText(operation.GetID()) % what % more)
                     .str());
}

rapidjson::Value text(const std::string& value, Allocator& allocator) {
    return rapidjson::Value(value.c_str(), static_cast<rapidjson::SizeType>(value.size()),
                            allocator);
}

rapidjson::Value driveObject(uint64_t id, Allocator& allocator) {
    const RaidDataModels::PD row = getPD(id);
    rapidjson::Value drive(rapidjson::kObjectType);
    drive.AddMember("id", row.device, allocator);
    drive.AddMember("name", text(row.name, allocator), allocator);
    return drive;
}

rapidjson::Value ldObject(uint64_t id, Allocator& allocator) {
    const RaidDataModels::LD row = getLD(id);
    rapidjson::Value ld(rapidjson::kObjectType);
    ld.AddMember("logicalDriveNumber", row.logicalDriveNumber, allocator);
    ld.AddMember("name", text(row.name, allocator), allocator);
    ld.AddMember("raidLevel", text(row.raidLevel, allocator), allocator);
    return ld;
}

// Builds the document, turning a failed look-up or any other failure into the formatter's error.
template <class Build>
std::string built(const PI::COperation& operation, Build build) {
    rapidjson::Document document;
    try {
        build(document);
    } catch (const Error&) {
        throw;
    } catch (const DBEXCEPTION::DatabaseException& error) {
        throw failure(operation, "object not found in database ", error.what());
    } catch (const std::exception& error) {
        throw failure(operation, "json creation failed ", error.what());
    }
    return serialized(document);
}

} // namespace

std::string
CommandExecutorPD::getArrayHotspareCollectionString(const PI::COperation* operation) const {
    std::vector<int64_t> dedicated, autoReplace;
    for (const PI::CLogicalDrive& entry : operation->GetLogicalDrives()) {
        std::vector<int64_t>* list = entry.GetRAIDLevel() == PI::VAL_RAID0   ? &dedicated
                                     : entry.GetRAIDLevel() == PI::VAL_RAID1 ? &autoReplace
                                                                             : nullptr;
        const int64_t array = static_cast<int32_t>(entry.GetID());
        if (list != nullptr && std::find(list->begin(), list->end(), array) == list->end())
            list->push_back(array);
    }
    rapidjson::Document document(rapidjson::kObjectType);
    Allocator& allocator = document.GetAllocator();
    const auto listed = [&](const std::vector<int64_t>& list) {
        rapidjson::Value value;
        if (!list.empty()) {
            value.SetArray();
            for (int64_t array : list)
                value.PushBack(array, allocator);
        }
        return value;
    };
    document.AddMember("dedicatedSparableArrays", listed(dedicated), allocator);
    document.AddMember("autoReplaceSparableArrays", listed(autoReplace), allocator);
    return serialized(document);
}

std::string CommandExecutorPD::getCopyBackCollectionString(const PI::COperation* operation) const {
    return built(*operation, [&](rapidjson::Document& document) {
        Allocator& allocator = document.GetAllocator();
        for (const PI::CProperty& property : operation->GetProperties()) {
            if (property.GetType() != PI::TYPE_MULTI_LONG)
                throw failure(*operation, "unsupported result property type");
            std::vector<uint64_t> ids;
            property.GetValue(ids);
            if (!document.IsObject())
                document.SetObject();
            rapidjson::Value drives;
            if (!ids.empty()) {
                const auto existing = document.FindMember("pdsCollection");
                if (existing != document.MemberEnd() && existing->value.IsArray())
                    drives = existing->value;
                else
                    drives.SetArray();
                for (uint64_t id : ids)
                    drives.PushBack(driveObject(id, allocator), allocator);
            }
            document.RemoveMember("pdsCollection");
            document.AddMember("pdsCollection", drives, allocator);
        }
    });
}

std::string
CommandExecutorPD::getDedicatedHotspareCollectionString(const PI::COperation* operation) const {
    return built(*operation, [&](rapidjson::Document& document) {
        Allocator& allocator = document.GetAllocator();
        rapidjson::Value lds(rapidjson::kArrayType);
        for (const PI::CLogicalDrive& entry : operation->GetLogicalDrives()) {
            for (uint64_t id : entry.GetAssociatedLogicalDrives())
                lds.PushBack(ldObject(id, allocator), allocator);
        }
        if (!lds.Empty()) {
            document.SetObject();
            document.AddMember("ldsCollection", lds, allocator);
        }
    });
}

std::string
CommandExecutorPD::getReplaceMissingCollectionString(const PI::COperation* operation) const {
    return built(*operation, [&](rapidjson::Document& document) {
        Allocator& allocator = document.GetAllocator();
        rapidjson::Value lds(rapidjson::kArrayType);
        for (const PI::CLogicalDrive& entry : operation->GetLogicalDrives()) {
            if (entry.GetAssociatedLogicalDrives().empty())
                throw failure(*operation, "logical drive id not found");
            for (uint64_t id : entry.GetAssociatedLogicalDrives()) {
                rapidjson::Value ld = ldObject(id, allocator);
                rapidjson::Value slots(rapidjson::kArrayType);
                for (const PI::CContainer& container : entry.GetContainers()) {
                    for (const PI::CDrive& drive : container.GetDrives()) {
                        if (drive.GetID() != 0) {
                            rapidjson::Value slot = driveObject(drive.GetID(), allocator);
                            slot.AddMember("replaceable", 0, allocator);
                            slots.PushBack(slot, allocator);
                        } else {
                            rapidjson::Value slot(rapidjson::kObjectType);
                            slot.AddMember("id", rapidjson::Value(), allocator);
                            slot.AddMember("name", "--", allocator);
                            slot.AddMember("replaceable", 1, allocator);
                            slots.PushBack(slot, allocator);
                        }
                    }
                }
                ld.AddMember("PDs", slots, allocator);
                lds.PushBack(ld, allocator);
            }
        }
        if (!lds.Empty()) {
            document.SetObject();
            document.AddMember("ldsCollection", lds, allocator);
        }
    });
}

} // namespace VXWEB
