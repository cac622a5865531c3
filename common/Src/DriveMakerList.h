// The makers whose name an ATA disk's model text begins with ("WDC WD40EFRX-68N32N0", "Samsung
// SSD 860 EVO 500GB", "TOSHIBA MG04ACA400E"). IDENTIFY DEVICE holds no vendor field: the model's
// first word names the vendor only when it is one of these, and a model that begins otherwise
// ("ST4000DM004-2CV104", "H5 Series 480GB", "VXE2E SATA DISK A") has no vendor it reports. The
// words are compared without regard to case; the makers of the drive model lists are among them.
#pragma once

#include <string_view>

namespace DriveMakerList {

inline constexpr std::string_view SataMakerWords[] = {
    // disks
    "ADATA",
    "Apacer",
    "Corsair",
    "Crucial",
    "DUVUZ",
    "FUJITSU",
    "HGST",
    "Hitachi",
    "INNODISK",
    "INTEL",
    "KINGSTON",
    "KIOXIA",
    "LITEON",
    "Maxtor",
    "Micron",
    "OCZ",
    "Patriot",
    "PNY",
    "QEMU",
    "Samsung",
    "SanDisk",
    "Seagate",
    "TEAM",
    "TOSHIBA",
    "Transcend",
    "WD",
    "WDC",
    // optical drives behind the same controllers
    "ASUS",
    "HL-DT-ST",
    "MATSHITA",
    "Optiarc",
    "PIONEER",
    "PLDS",
    "SONY",
    "TEAC",
    "TSSTcorp",
};

} // namespace DriveMakerList
