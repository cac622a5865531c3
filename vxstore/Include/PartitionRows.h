// The rows of table "Partition" that a plugin keeps for the disk of one of its physical drives
// (REST's /adapters/{aid}/pds/{pid}/partitions): one row per volume of the disk, found again by
// its volume path, each naming its drive by the drive's unique id. Every plugin whose drives are
// disks of the operating system (SATA disks behind AHCI, NVMe namespaces) keeps them here alike.
//
// The functions throw what the database throws; the caller traces it and goes on with its scan.
// Only plugins include this header: it needs the system services' partition records (vxbasex).
#pragma once

#include "RaidDataModels.h"
#include "Storage.h"

#include "TlxxSystemRecords.h"

#include <algorithm>
#include <string>
#include <vector>

namespace PartitionRows {

inline constexpr const char* LOCALHOST = "localhost";

// The row of one volume of the drive's disk.
inline RaidDataModels::Partition Row(int globalAdapterNumber, const std::string& pdUniqueId,
                                     const TLXX::CSystemPartition& partition) {
    RaidDataModels::Partition record;
    record.id = -1;
    record.globalAdapterNumber = globalAdapterNumber;
    record.hostId = -1;
    record.hostname = LOCALHOST;
    record.pdUniqueId = pdUniqueId;
    record.type = partition.m_Type;
    record.signature = partition.m_Signature;
    record.guid = partition.m_Guid;
    record.partitionStyle = partition.m_PartitionStyle;
    record.offset = partition.m_Offset;
    record.length = partition.m_Length;
    record.partitionLetter = partition.m_PartitionLetter;
    record.mountPoint = partition.m_MountPoint;
    record.label = partition.m_Label;
    record.volumePath = partition.m_VolumePath;
    return record;
}

// The volumes of a disk of the system's numbering ("Disk N"); none for any other name.
inline std::vector<TLXX::CSystemPartition> OfDisk(const std::string& diskName) {
    std::vector<TLXX::CSystemPartition> partitions;
    TLXX::CSystemPartitionTable(diskName).GetPartitions(partitions);
    return partitions;
}

// The drive's stored rows become the volumes its disk holds now: a volume already stored takes
// the values that changed, a new one is inserted, and a stored one the disk no longer holds is
// deleted. Nothing is written when nothing changed.
inline void Keep(DatabaseORM::storage_t& storage, int globalAdapterNumber,
                 const std::string& pdUniqueId,
                 const std::vector<TLXX::CSystemPartition>& partitions) {
    using RaidDataModels::Partition;
    const auto ofDrive = DatabaseORM::is_equal(&Partition::pdUniqueId, pdUniqueId);
    std::vector<Partition> stored = storage.getAll<Partition>(ofDrive);
    const auto take = [](auto& field, const auto& value) {
        if (field == value) {
            return false;
        }
        field = value;
        return true;
    };
    for (const TLXX::CSystemPartition& partition : partitions) {
        auto match = std::find_if(stored.begin(), stored.end(), [&](const Partition& row) {
            return row.volumePath == partition.m_VolumePath;
        });
        if (match == stored.end()) {
            storage.insert(Row(globalAdapterNumber, pdUniqueId, partition));
            continue;
        }
        bool changed = take(match->label, partition.m_Label);
        changed |= take(match->partitionLetter, partition.m_PartitionLetter);
        changed |= take(match->type, partition.m_Type);
        changed |= take(match->offset, partition.m_Offset);
        changed |= take(match->length, partition.m_Length);
        changed |= take(match->signature, partition.m_Signature);
        changed |= take(match->guid, partition.m_Guid);
        changed |= take(match->partitionStyle, partition.m_PartitionStyle);
        changed |= take(match->mountPoint, partition.m_MountPoint);
        if (changed) {
            storage.update(*match);
        }
    }
    for (const Partition& row : stored) {
        const bool present =
            std::any_of(partitions.begin(), partitions.end(), [&](const TLXX::CSystemPartition& p) {
                return p.m_VolumePath == row.volumePath;
            });
        if (!present) {
            storage.remove<Partition>(
                DatabaseORM::is_equal(&Partition::globalAdapterNumber, row.globalAdapterNumber) &&
                DatabaseORM::is_equal(&Partition::hostname, row.hostname) &&
                DatabaseORM::is_equal(&Partition::volumePath, row.volumePath));
        }
    }
}

// The drive's rows go with the drive: no key ties them to its row.
inline void Remove(DatabaseORM::storage_t& storage, const std::string& pdUniqueId) {
    using RaidDataModels::Partition;
    storage.remove<Partition>(DatabaseORM::is_equal(&Partition::pdUniqueId, pdUniqueId) &&
                              DatabaseORM::is_equal(&Partition::hostname, std::string(LOCALHOST)));
}

} // namespace PartitionRows
