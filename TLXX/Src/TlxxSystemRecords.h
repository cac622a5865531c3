// Value records that the system services hand to their callers: the partitions of a disk, the
// table that lists them, and one record of the system event log. Each record owns only standard
// strings and vectors, so copies are independent and nothing is released twice.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TLXX {

// One partition (volume extent) of a disk. Offset and length count 512-byte sectors; mount point
// and label are UTF-8.
class CSystemPartition {
public:
    CSystemPartition() = default;
    // Copies copy every field. No move operations are declared: a moved-from partition keeps its
    // values, as callers that copy and compare these records expect.
    CSystemPartition(const CSystemPartition&) = default;
    CSystemPartition& operator=(const CSystemPartition&) = default;
    ~CSystemPartition() = default;

    // Equal when all ten fields are equal, compared in field order.
    bool operator==(const CSystemPartition&) const = default;

    // The input as UTF-8: unchanged when it is well-formed UTF-8, else converted by the base
    // library, each byte up to the first NUL taken as one ISO 8859-1 character. The output may be
    // the input itself.
    static void ConvertToUTF8(const std::string& input, std::string& output);

    std::string m_Type;
    int64_t m_Offset = 0;
    int64_t m_Length = 0;
    std::string m_Signature;
    std::string m_Guid;
    int32_t m_PartitionStyle = 1;
    std::string m_PartitionLetter;
    std::string m_MountPoint;
    std::string m_Label;
    std::string m_VolumePath;
};

// Keeps the disk numbers ("Disk N") in the file from one run of the service to the next, so that
// after a restart every disk has the number it had, and a disk of the last run that is not there
// leaves its number free for its return. Set before the first disk is numbered; ranBefore: the
// service ran there before, so that a file found in no copy was lost (told, and every disk takes
// a number past any it can have held).
void KeepDiskNumbersIn(const std::string& file, bool ranBefore = false);

// What still vouches for the disk numbers of the last runs where their file is lost in every copy
// or damaged: each disk's identity (the kernel's world wide id, as a numbered disk carries it) with
// its number, and the highest floor the numbers were given from.
struct CVouchedDiskNumbers {
    std::map<std::string, uint32_t> numbers;
    uint32_t floor = 0;
};
using VouchedDiskNumbers = std::function<CVouchedDiskNumbers()>;
// The same with what rebuilds the numbers then (asked at the first look that finds the file so):
// every disk it vouches for keeps its number, and a disk numbered then takes one past any the
// service can have given before, also after a second loss. ForgetVouchedDiskNumbers lets go of
// it, the file kept (the function may be the code of a module that is unloaded).
void KeepDiskNumbersIn(const std::string& file, bool ranBefore, VouchedDiskNumbers vouched);
void ForgetVouchedDiskNumbers();

// The partitions of one disk, named "Disk N" by the disk number.
class CSystemPartitionTable {
public:
    explicit CSystemPartitionTable(const std::string& diskName);
    CSystemPartitionTable(const CSystemPartitionTable&) = default;
    // A move takes the name and leaves the source's name empty.
    CSystemPartitionTable(CSystemPartitionTable&& other) noexcept;
    CSystemPartitionTable& operator=(const CSystemPartitionTable&) = default;
    CSystemPartitionTable& operator=(CSystemPartitionTable&& other) noexcept;
    ~CSystemPartitionTable() = default;

    // Empties the list and fills it with the volumes of the disk, one record per volume in
    // partition order: offset and length in 512-byte sectors, the mount point (or what else uses
    // the volume, such as "[SWAP]"; see the disk layer), the label and the device node as the
    // volume path. Type, signature and GUID stay empty, the partition style 1. The name must be
    // "Disk " followed by a decimal disk number; any other name, an unknown disk, a removable
    // disk and any failure give an empty list.
    void GetPartitions(std::vector<CSystemPartition>& partitions) const;

    std::string m_DiskName;

private:
    CSystemPartitionTable() = default;
};

// One record of the system event log. m_EventID holds the low 16 bits of the event id; the time
// counts seconds since 1970-01-01 UTC.
struct CSystemEvent_Win {
    CSystemEvent_Win() = default;
    CSystemEvent_Win(const CSystemEvent_Win&) = default;
    // A move copies the four numbers and takes the arguments and the message, leaving the
    // source's empty.
    CSystemEvent_Win(CSystemEvent_Win&& other) noexcept;
    CSystemEvent_Win& operator=(const CSystemEvent_Win&) = default;
    CSystemEvent_Win& operator=(CSystemEvent_Win&& other) noexcept;
    ~CSystemEvent_Win() = default;

    // The record as one line: "Event: record number (12) eventID (4135) eventType (4) args: ld1
    // message: 'LD ld1'", each argument followed by a blank; the time is not printed.
    std::string str() const;

    uint32_t m_RecordNumber = 0;
    uint32_t m_TimeGenerated = 0;
    uint32_t m_EventID = 0;
    uint32_t m_EventType = 0;
    std::vector<std::string> m_Args;
    std::string m_Message;
};

} // namespace TLXX
