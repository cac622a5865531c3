// The partitions the operating system has on a disk and the foreign-configuration indices an
// object offers: queries of the client interface that keep no state and take none of the core's
// locks.
#include "MPX.h"

#include "MpxModule.h"

#include "TlxTrace.h"
#include "TlxxSystemRecords.h"

namespace MPX {

namespace {

// The foreign configurations merged into one.
constexpr std::uint64_t ALL_MERGED = 255;

} // namespace

PI::_ERROR_CODE IMPX_IMPL::GetPartitionInformation(const std::string& diskName,
                                                   std::vector<PI::CPartition>& partitions) {
    partitions.clear();
    if (diskName.empty()) {
        return PI::ERR_GENERAL;
    }
    std::vector<TLXX::CSystemPartition> pieces;
    TLXX::CSystemPartitionTable(diskName).GetPartitions(pieces);
    for (const TLXX::CSystemPartition& piece : pieces) {
        PI::CPartition partition;
        partition.SetOffset(static_cast<std::uint64_t>(piece.m_Offset));
        partition.SetLength(static_cast<std::uint64_t>(piece.m_Length));
        partition.SetUnits(PI::UNITS_BLOCK);
        partition.SetMountPoint(!piece.m_PartitionLetter.empty() ? piece.m_PartitionLetter
                                                                 : piece.m_MountPoint);
        partition.SetLabel(piece.m_Label);
        partitions.push_back(partition);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::GetPartitionInformation(const TLX::Strings::CStringRef& diskName,
                                                   std::vector<PI::CPartition>& partitions) {
    const char* text = diskName.C_Str();
    return GetPartitionInformation(std::string(text != nullptr ? text : ""), partitions);
}

PI::_ERROR_CODE IMPX_IMPL::GetGUIDIndexInformation(std::vector<PI::CObject>& objects,
                                                   std::uint64_t objectId,
                                                   PI::_OPERATION_ID operation,
                                                   std::vector<std::uint64_t>& indices) {
    indices.clear();
    PI::CObject* object = nullptr;
    const PI::_ERROR_CODE found = FindObject(objectId, objects, object);
    if (found != PI::ERR_SUCCESS) {
        // The caller's list does not hold the object: a failure the caller sees, not a raise that
        // would end its thread.
        TLX_TRACE(TRC_ERRORS, "GetGUIDIndexInformation() Err=0x%08X", found);
        return PI::ERR_GENERAL;
    }
    const PI::CProperty* guids = object->FindProperty(PI::PROP_FOREIGN_GUID);
    if (guids == nullptr) {
        TLX_TRACE(TRC_ERRORS,
                  "GetGUIDIndexInformation() can't find property PI::PROP_FOREIGN_GUID");
        return PI::ERR_SUCCESS;
    }
    std::vector<std::uint64_t> all;
    guids->GetValue(all);
    for (std::uint64_t index : all) {
        if (operation != PI::OP_READ_FOREIGN_CONFIGURATION || index != ALL_MERGED) {
            indices.push_back(index);
        }
    }
    return PI::ERR_SUCCESS;
}

} // namespace MPX
