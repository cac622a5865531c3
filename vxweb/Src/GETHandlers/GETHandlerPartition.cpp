// The partition resource: the operating system's volumes on a logical or a physical drive, one
// partition, one member of a partition. A partition row names its drive by the drive's unique id,
// so a request first finds the unique id of the drive its path names, on the path's host.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

#include <stdexcept>

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow PARTITION_ROWS[] = {
    objectOnly("id", "ID"),
    decimalField("id", "ID"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("hostname", "HOSTNAME"),
    member("hostId", "HOST_ID"),
    member("partitionLetter", "PARTITION_LETTER"),
    member("type", "TYPE"),
    member("offset", "OFFSET"),
    member("length", "LENGTH"),
    member("signature", "SIGNATURE"),
    member("guid", "GUID"),
    member("partitionStyle", "PARTITION_STYLE"),
    member("mountPoint", "MOUNT_POINT"),
    member("label", "LABEL"),
};
constexpr ReadResource<Partition> PARTITION{"Partition", PARTITION_ROWS, "ID", "PARTITION_LETTER"};

// The partitions of the drive the path names; std::runtime_error when the path's host has no such
// drive. The drive is looked up on the path's host: the same adapter and drive numbers on another
// host are another drive.
std::vector<Partition> drivePartitions(const CReadPath& path, const int* partition) {
    const int adapter = path.id(1);
    const std::string& word = path.word(2);
    const int drive = path.id(3);
    const int host = path.hostId();
    const auto storage = readStorage();
    std::vector<std::string> unique;
    if (word == "lds") {
        unique =
            storage->selectColumn(&LD::uniqueId, is_equal(&LD::globalAdapterNumber, adapter) &&
                                                     is_equal(&LD::logicalDriveNumber, drive) &&
                                                     is_equal(&LD::hostId, host));
    } else if (word == "pds") {
        unique = storage->selectColumn(&PD::uniqueId, is_equal(&PD::globalAdapterNumber, adapter) &&
                                                          is_equal(&PD::device, drive) &&
                                                          is_equal(&PD::hostId, host));
    }
    if (unique.empty())
        throw std::runtime_error("no drive " + std::to_string(drive) + " on adapter " +
                                 std::to_string(adapter) + ", host " + std::to_string(host));
    auto onDrive = word == "lds" ? is_equal(&Partition::ldUniqueId, unique.front())
                                 : is_equal(&Partition::pdUniqueId, unique.front());
    if (partition == nullptr)
        return storage->readAll<Partition>(onDrive && is_equal(&Partition::hostId, host));
    return storage->readAll<Partition>(onDrive && is_equal(&Partition::hostId, host) &&
                                       is_equal(&Partition::id, *partition));
}

std::vector<Partition> partitionRows(const CReadPath& path) {
    const int partition = path.id(5);
    return drivePartitions(path, &partition);
}

} // namespace

HandlerResult GET_handle_partition(const web::http::http_request& request) {
    return readObject(request, PARTITION, partitionRows);
}

HandlerResult GET_handle_partition_field(const web::http::http_request& request) {
    return readField(request, PARTITION, partitionRows);
}

HandlerResult GET_handle_all_partitions(const web::http::http_request& request) {
    return readList(
        request, PARTITION, [](const CReadPath& path) { return drivePartitions(path, nullptr); },
        true);
}

RouterFunction& partitionGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/lds/{lid}/partitions/{partid}"),
                       GET_handle_partition)
            .route(makeGetRouteKey("/adapters/{aid}/lds/{lid}/partitions/{partid}/{field}"),
                   GET_handle_partition_field)
            .route(makeGetRouteKey("/adapters/{aid}/lds/{lid}/partitions"),
                   GET_handle_all_partitions)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/lds/{lid}/partitions/{partid}"),
                   GET_handle_partition)
            .route(makeGetRouteKey(
                       "/hosts/{hid}/adapters/{aid}/lds/{lid}/partitions/{partid}/{field}"),
                   GET_handle_partition_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/lds/{lid}/partitions"),
                   GET_handle_all_partitions)
            .route(makeGetRouteKey("/adapters/{aid}/pds/{pid}/partitions/{partid}"),
                   GET_handle_partition)
            .route(makeGetRouteKey("/adapters/{aid}/pds/{pid}/partitions/{partid}/{field}"),
                   GET_handle_partition_field)
            .route(makeGetRouteKey("/adapters/{aid}/pds/{pid}/partitions"),
                   GET_handle_all_partitions)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/pds/{pid}/partitions/{partid}"),
                   GET_handle_partition)
            .route(makeGetRouteKey(
                       "/hosts/{hid}/adapters/{aid}/pds/{pid}/partitions/{partid}/{field}"),
                   GET_handle_partition_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/pds/{pid}/partitions"),
                   GET_handle_all_partitions);
    return routes;
}

} // namespace VXWEB
