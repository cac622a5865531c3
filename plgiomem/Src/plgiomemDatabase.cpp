// The drives' write-through: each drive's row is written with the stored adapter of its serial
// number, whose global number keys the row and whose device gives the wear columns.
#include "plgiomemDatabase.h"

namespace NAMESPACE_plgiomem {

void IPLUGINAPI_IMPL::InsertDrive(CFusionIOPhysicalDrive& drive) {
    for (const CFusionIOAdapter& adapter : m_Adapters) {
        if (adapter.m_SerialNumber == drive.m_SerialNumber) {
            drive.m_AdapterNumber = adapter.m_AdapterNumber;
            CFusionIODriveRow row(drive, adapter);
            m_Database->InsertPDToDatabase(row);
        }
    }
}

void IPLUGINAPI_IMPL::UpdateDrive(CFusionIOPhysicalDrive& drive) {
    for (const CFusionIOAdapter& adapter : m_Adapters) {
        if (adapter.m_SerialNumber == drive.m_SerialNumber) {
            CFusionIODriveRow row(drive, adapter);
            m_Database->UpdatePDInDatabase(row);
        }
    }
}

} // namespace NAMESPACE_plgiomem
