// Known solid-state drive models with their rated write endurance, in three fixed lists: NVMe, SAS
// and SATA. The NVMe readers (the NVMe, PCIe SSD and VROC plug-ins) use the rated endurance of a
// drive's model to work out how much of it the drive's writes have used. The lists are kept as
// they are, in their order and with their repeated SATA entries, since the lookup's answer depends
// on the order. Every module holds its own constant copy; nothing is built at load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace DriveModelList {

// An entry of the NVMe and SATA lists.
struct DriveModel {
    std::string_view vendor;
    std::string_view model;
    // How many leading characters of the model text identify the model.
    std::int32_t matchLength;
    // Terabytes written.
    std::uint64_t ratedEndurance;
    // 1 in ten INNODISK entries of the SATA list, 0 elsewhere; no reader gives it a meaning.
    std::int32_t flag;
};

// An entry of the SAS list, which has no match length.
struct SasDriveModel {
    std::string_view vendor;
    std::string_view model;
    std::uint64_t ratedEndurance;
    std::int32_t flag;
};

inline constexpr DriveModel Nvme[] = {
    {"DUVUZ", "SSDPEDMD800G4C", 14, 14600, 0},
    {"DUVUZ", "SSDPEDMD016T4C", 14, 29200, 0},
    {"DUVUZ", "SSDPEDMD020T4C", 14, 36500, 0},
    {"DUVUZ", "SSDPE2MD800G4C", 14, 14600, 0},
    {"DUVUZ", "SSDPE2MD016T4C", 14, 29200, 0},
    {"DUVUZ", "SSDPE2MD020T4C", 14, 36500, 0},
    {"DUVUZ", "SSDPEDKE020T7C1", 13, 10490, 0},
    {"DUVUZ", "SSDPEDKE040T7C1", 13, 21690, 0},
    {"DUVUZ", "SSDPECKE064T7C1", 13, 33560, 0},
    {"DUVUZ", "SSDPE2KE016T7C1", 13, 8520, 0},
    {"DUVUZ", "SSDPE2KE032T7C1", 13, 17050, 0},
    {"DUVUZ", "SSDPE2KE064T7C1", 13, 34610, 0},
    {"DUVUZ", "SSDPE7KX500G7C1", 13, 670, 0},
    {"DUVUZ", "SSDPE7KX010T7C1", 13, 1850, 0},
    {"DUVUZ", "SSDPE7KX020T7C1", 13, 2290, 0},
    {"DUVUZ", "SSDPE7KX040T7C1", 13, 4990, 0},
    {"DUVUZ", "SSDPE2KX010T8C1", 13, 1920, 0},
    {"DUVUZ", "SSDPE2KX020T8C1", 13, 2610, 0},
    {"DUVUZ", "SSDPE2KX040T8C1", 13, 6300, 0},
    {"DUVUZ", "SSDPELKX010T8", 13, 980, 0},
    {"DUVUZ", "SSDPELKX020T8", 13, 1950, 0},
    {"DUVUZ", "SSDPEYKX040T8", 13, 3330, 0},
    {"DUVUZ", "SSDPE2KE016T8C1", 13, 12250, 0},
    {"DUVUZ", "SSDPE2KE032T8C1", 13, 21850, 0},
    {"DUVUZ", "SSDPE2KE064T8C1", 13, 36540, 0},
    {"DUVUZ", "SSDPECKE064T8", 13, 26630, 0},
    {"DUVUZ", "SSDPED1K375GACF", 13, 20500, 0},
    {"DUVUZ", "SSDPED1K750GACF", 13, 41000, 0},
    {"DUVUZ", "SSDPE21K750GACF", 13, 41000, 0},
    {"DUVUZ", "SSDPF21Q400GB", 13, 73000, 0},
    {"DUVUZ", "SSDPF21Q800GB", 13, 146000, 0},
    {"DUVUZ", "SSDPF21Q016TB", 13, 292000, 0},
    {"DUVUZ", "SSDPF21Q032TB", 13, 584000, 0},
    {"SAMSUNG", "MZPLL1T6HAJQ-00005", 10, 8760, 0},
    {"SAMSUNG", "MZPLL3T2HAJQ-00005", 10, 17520, 0},
    {"SAMSUNG", "MZPLL6T4HMLA-00005", 10, 35040, 0},
    {"SAMSUNG", "MZPLL12THMLA-00005", 10, 70080, 0},
    {"SAMSUNG", "MZWLL1T6HAJQ-00005", 10, 8760, 0},
    {"SAMSUNG", "MZWLL3T2HAJQ-00005", 10, 17520, 0},
    {"SAMSUNG", "MZWLL6T4HMLA-00005", 10, 35040, 0},
    {"SAMSUNG", "MZWLL12THMLA-00005", 10, 70080, 0},
    {"KIOXIA", "KCM61RUL960G", 12, 5256, 0},
    {"KIOXIA", "KCM61RUL1T92", 12, 10512, 0},
    {"KIOXIA", "KCM61RUL3T84", 12, 21024, 0},
    {"KIOXIA", "KCM61RUL7T68", 12, 42048, 0},
    {"KIOXIA", "KCM61RUL15T3", 12, 84096, 0},
    {"KIOXIA", "KCM61VUL1T60", 12, 8760, 0},
    {"KIOXIA", "KCM61VUL3T20", 12, 17520, 0},
    {"KIOXIA", "KCM61VUL6T40", 12, 35040, 0},
    {"KIOXIA", "KCM61VUL12T8", 12, 70080, 0},
};

// One entry a line, as in the other lists.
// clang-format off
inline constexpr SasDriveModel Sas[] = {
    {"TOSHIBA", "PX02SMF020", 3700, 0},
    {"TOSHIBA", "PX02SMF040", 7300, 0},
    {"TOSHIBA", "PX02SMF080", 14600, 0},
    {"TOSHIBA", "PX02SMB160", 29200, 0},
    {"TOSHIBA", "PX04SMB320", 57600, 0},
    {"TOSHIBA", "PX04SMB160", 28800, 0},
    {"TOSHIBA", "PX04SMB080", 14400, 0},
    {"TOSHIBA", "PX04SMB040", 7200, 0},
    {"TOSHIBA", "PX04SMQ320", 57600, 0},
    {"TOSHIBA", "PX04SMQ160", 28800, 0},
    {"TOSHIBA", "PX04SMQ080", 14400, 0},
    {"TOSHIBA", "PX04SMQ040", 7200, 0},
    {"TOSHIBA", "PX04SVB384", 20736, 0},
    {"TOSHIBA", "PX04SVB192", 10368, 0},
    {"TOSHIBA", "PX04SVB096", 5184, 0},
    {"TOSHIBA", "PX04SVB048", 2592, 0},
    {"TOSHIBA", "PX04SVQ384", 20736, 0},
    {"TOSHIBA", "PX04SVQ192", 10368, 0},
    {"TOSHIBA", "PX04SVQ096", 5184, 0},
    {"TOSHIBA", "PX04SVQ048", 2592, 0},
    {"TOSHIBA", "PX04SRB384", 6912, 0},
    {"TOSHIBA", "PX04SRB192", 3456, 0},
    {"TOSHIBA", "PX04SRB096", 1728, 0},
    {"TOSHIBA", "PX04SRB048", 864, 0},
    {"TOSHIBA", "PX05SHB020", 8911, 0},
    {"TOSHIBA", "PX05SMB160", 29200, 0},
    {"TOSHIBA", "PX05SMB080", 14258, 0},
    {"TOSHIBA", "PX05SMB040", 7129, 0},
    {"TOSHIBA", "PX05SMQ040", 7129, 0},
    {"TOSHIBA", "PX05SMQ160", 29200, 0},
    {"TOSHIBA", "PX05SMQ080", 14258, 0},
    {"TOSHIBA", "PX05SVB096", 5133, 0},
    {"TOSHIBA", "PX05SVB048", 2566, 0},
    {"TOSHIBA", "PX05SVB160", 8760, 0},
    {"TOSHIBA", "PX05SVB080", 4277, 0},
    {"TOSHIBA", "PX05SVB040", 2139, 0},
    {"TOSHIBA", "PX05SVQ160", 8760, 0},
    {"TOSHIBA", "PX05SVQ080", 4277, 0},
    {"TOSHIBA", "PX05SRB384", 7008, 0},
    {"TOSHIBA", "PX05SRB192", 3504, 0},
    {"TOSHIBA", "PX05SRB096", 1711, 0},
    {"TOSHIBA", "PX05SRB048", 855, 0},
    {"TOSHIBA", "PX05SRQ384", 7008, 0},
    {"TOSHIBA", "PX05SRQ192", 3504, 0},
    {"TOSHIBA", "PX05SRQ384B", 7008, 0},
    {"TOSHIBA", "KPM51MUG400G", 7300, 0},
    {"TOSHIBA", "KPM51MUG800G", 14600, 0},
    {"TOSHIBA", "KPM51MUG1T60", 29200, 0},
    {"TOSHIBA", "KPM5VMUG400G", 7300, 0},
    {"TOSHIBA", "KPM5VMUG800G", 14600, 0},
    {"TOSHIBA", "KPM5VMUG1T60", 29200, 0},
    {"HGST", "SDLL1DLR400G5CF1", 2139, 0},
    {"HGST", "SDLL1DLR800G5CF1", 4277, 0},
    {"HGST", "SDLL1CLR016T5CF1", 8760, 0},
    {"HGST", "SDLL1MLR032T5CF1", 17520, 0},
    {"HGST", "SDLL1DLR480G5CF1", 855, 0},
    {"HGST", "SDLL1DLR960G5CF1", 1711, 0},
    {"HGST", "SDLL1CLR020T5CF1", 3504, 0},
    {"HGST", "SDLL1MLR038T5CF1", 7008, 0},
    {"HGST", "SDLL1HLR076T5CF1", 13870, 0},
    {"WDC", "WUSTR6440ASS204", 2190, 0},
    {"WDC", "WUSTR6480ASS204", 4380, 0},
    {"WDC", "WUSTR6416ASS204", 8760, 0},
    {"WDC", "WUSTR6432ASS204", 17520, 0},
    {"WDC", "WUSTR6464ASS204", 35040, 0},
    {"WDC", "WUSTR1548ASS204", 876, 0},
    {"WDC", "WUSTR1596ASS204", 1752, 0},
    {"WDC", "WUSTR1519ASS204", 3504, 0},
    {"WDC", "WUSTR1538ASS204", 7008, 0},
    {"WDC", "WUSTR1576ASS204", 14016, 0},
    {"WDC", "WUSTR1515ASS204", 28032, 0},
    {"SEAGATE", "XS400ME70084", 7300, 0},
    {"SEAGATE", "XS800ME70084", 14600, 0},
    {"SEAGATE", "XS1600ME70084", 29200, 0},
    {"SEAGATE", "XS400ME70094", 7300, 0},
    {"SEAGATE", "XS800ME70094", 14600, 0},
    {"SEAGATE", "XS1600ME70094", 29600, 0},
    {"SEAGATE", "XS800LE70084", 4380, 0},
    {"SEAGATE", "XS1600LE70084", 8760, 0},
    {"SEAGATE", "XS3200LE70084", 17520, 0},
    {"SEAGATE", "XS6400LE70084", 35040, 0},
    {"SEAGATE", "XS960SE70084", 1752, 0},
    {"SEAGATE", "XS1920SE70084", 3504, 0},
    {"SEAGATE", "XS3840SE70084", 7008, 0},
    {"SEAGATE", "XS7680SE70084", 14016, 0},
    {"SEAGATE", "XS15360SE70084", 28032, 0},
};
// clang-format on

inline constexpr DriveModel Sata[] = {
    {"DUVUZ", "SSDSC2BB120G4C", 13, 70, 0},
    {"DUVUZ", "SSDSC2BB240G4C", 13, 140, 0},
    {"DUVUZ", "SSDSC2BB480G4C", 13, 275, 0},
    {"DUVUZ", "SSDSC2BB800G4C", 13, 450, 0},
    {"DUVUZ", "SSDSC2BA100G3C", 13, 1830, 0},
    {"DUVUZ", "SSDSC2BA200G3C", 13, 3650, 0},
    {"DUVUZ", "SSDSC2BA400G3C", 13, 7300, 0},
    {"DUVUZ", "SSDSC2BA800G3C", 13, 14600, 0},
    {"DUVUZ", "SSDSC2BA200G4C", 13, 3650, 0},
    {"DUVUZ", "SSDSC2BA400G4C", 13, 7300, 0},
    {"DUVUZ", "SSDSC2BA800G4C", 13, 14600, 0},
    {"DUVUZ", "SSDSC2BA012T4C", 13, 24300, 0},
    {"DUVUZ", "SSDSC2BB240G7C", 13, 600, 0},
    {"DUVUZ", "SSDSC2BB480G7C", 13, 946, 0},
    {"DUVUZ", "SSDSC2BB800G7C", 13, 1664, 0},
    {"DUVUZ", "SSDSC2BB960G7C", 13, 1752, 0},
    {"DUVUZ", "SSDSC2BB012T7C", 13, 2453, 0},
    {"DUVUZ", "SSDSC2BB016T7C", 13, 2920, 0},
    {"DUVUZ", "SSDSC2BB240G7", 13, 600, 0},
    {"DUVUZ", "SSDSC2BB480G7", 13, 946, 0},
    {"DUVUZ", "SSDSC2BB800G7", 13, 1664, 0},
    {"DUVUZ", "SSDSC2BB960G7", 13, 1752, 0},
    {"DUVUZ", "SSDSC2BB012T7", 13, 2453, 0},
    {"DUVUZ", "SSDSC2BB016T7", 13, 2920, 0},
    {"DUVUZ", "SSDSC2KG240G7", 13, 1283, 0},
    {"DUVUZ", "SSDSC2KG480G7", 13, 2566, 0},
    {"DUVUZ", "SSDSC2KG960G7", 13, 5133, 0},
    {"DUVUZ", "SSDSC2KG019T7", 13, 10266, 0},
    {"DUVUZ", "SSDPEDMD800G4C", 13, 14258, 0},
    {"DUVUZ", "SSDPEDMD016T4C", 13, 29200, 0},
    {"DUVUZ", "SSDPEDMD020T4C", 13, 36500, 0},
    {"DUVUZ", "SSDPE2MD800G4C", 13, 14258, 0},
    {"DUVUZ", "SSDPE2MD016T4C", 13, 29200, 0},
    {"DUVUZ", "SSDPE2MD020T4C", 13, 36500, 0},
    {"DUVUZ", "SSDSCKJB150G7", 13, 412, 0},
    {"INNODISK", "SATADOM-ML 3ME", 0, 3000, 0},
    {"INNODISK", "SATADOM-MH 3ME", 0, 3000, 0},
    {"INNODISK", "SATADOM-ML 3ME3", 0, 3000, 1},
    {"INNODISK", "SATADOM-MH 3ME3", 0, 3000, 1},
    {"INNODISK", "SATADOM-ML 3SE3", 0, 60000, 1},
    {"INNODISK", "SATADOM-MH 3SE3", 0, 60000, 1},
    {"INNODISK", "SATADOM-ML 3ME4", 0, 3000, 1},
    {"INNODISK", "SATADOM-MH 3ME4", 0, 3000, 1},
    {"INNODISK", "(S42) 3IE4", 0, 20000, 1},
    {"INNODISK", "M.2 (S42) 3IE4", 0, 20000, 1},
    {"INNODISK", "M.2 (S42) 3ME4", 0, 3000, 1},
    {"INNODISK", "(S42) 3ME4", 0, 3000, 1},
    {"SAMSUNG", "MZ7KM120HAFD-000FU", 10, 7593, 0},
    {"SAMSUNG", "MZ7KM240HAGR-000FU", 10, 15187, 0},
    {"SAMSUNG", "MZ7KM480HAHP-000FU", 10, 30375, 0},
    {"SAMSUNG", "MZ7KM960HAHP-000FU", 10, 60750, 0},
    {"SAMSUNG", "MZ7KM1T9HAJM-000FU", 10, 121500, 0},
    {"SAMSUNG", "MZ8KM240HAGR-000FU", 10, 15187, 0},
    {"SAMSUNG", "MZ8KM480HAHP-000FU", 10, 30375, 0},
    {"SAMSUNG", "MZ7KM240HMHQ-000FU", 10, 1540, 0},
    {"SAMSUNG", "MZ7KM480HMHQ-000FU", 10, 3080, 0},
    {"SAMSUNG", "MZ7KM960HMJP-000FU", 10, 6160, 0},
    {"SAMSUNG", "MZ7KM1T9HMJP-000FU", 10, 12320, 0},
    {"SAMSUNG", "MZ7KM240HMHQ-000FU", 10, 1540, 0},
    {"SAMSUNG", "MZ7KM480HMHQ-000FU", 10, 3080, 0},
    {"SAMSUNG", "MZ7KM960HMJP-000FU", 10, 6160, 0},
    {"SAMSUNG", "MZ7KM1T9HMJP-000FU", 10, 12320, 0},
    {"SAMSUNG", "MZ7KH240HAHQ-00005", 10, 1314, 0},
    {"SAMSUNG", "MZ7KH480HAHQ-00005", 10, 2628, 0},
    {"SAMSUNG", "MZ7KH960HAJR-00005", 10, 5256, 0},
    {"SAMSUNG", "MZ7KH1T9HAJR-00005", 10, 10512, 0},
    {"SAMSUNG", "MZ7KH3T8HALS-00005", 10, 21024, 0},
    {"SAMSUNG", "MZ7LH240HAHQ-00005", 10, 341, 0},
    {"SAMSUNG", "MZ7LH480HAHQ-00005", 10, 683, 0},
    {"SAMSUNG", "MZ7LH960HAJR-00005", 10, 1366, 0},
    {"SAMSUNG", "MZ7LH1T9HMLT-00005", 10, 2733, 0},
    {"SAMSUNG", "MZ7LH3T8HMLT-00005", 10, 5466, 0},
    {"SAMSUNG", "MZ7LH7T6HMLA-00005", 10, 10932, 0},
    {"MICRON", "MTFDDAV240TCB", 13, 650, 0},
    {"MICRON", "MTFDDAV480TCB", 13, 1300, 0},
    {"MICRON", "MTFDDAK240TCB", 13, 650, 0},
    {"MICRON", "MTFDDAK480TDC", 13, 870, 0},
    {"MICRON", "MTFDDAK960TDC", 13, 1750, 0},
    {"MICRON", "MTFDDAK1T9TDC", 13, 3500, 0},
    {"MICRON", "MTFDDAK3T8TDC", 13, 7700, 0},
    {"MICRON", "MTFDDAK7T6TDC", 13, 8400, 0},
    {"MICRON", "MTFDDAV240TDS", 13, 657, 0},
    {"MICRON", "MTFDDAV480TDS", 13, 1324, 0},
    {"MICRON", "MTFDDAK240TDS", 13, 657, 0},
    {"MICRON", "MTFDDAK480TDS", 13, 1324, 0},
    {"MICRON", "MTFDDAK960TDS", 13, 2628, 0},
    {"MICRON", "MTFDDAK1T9TDS", 13, 5256, 0},
    {"MICRON", "MTFDDAK3T8TDS", 13, 8410, 0},
    {"MICRON", "MTFDDAK7T6TDS", 13, 9110, 0},
    {"MICRON", "MTFDDAK240TDT", 13, 2190, 0},
    {"MICRON", "MTFDDAK480TDT", 13, 4380, 0},
    {"MICRON", "MTFDDAK960TDT", 13, 8760, 0},
    {"MICRON", "MTFDDAK1T9TDT", 13, 17520, 0},
    {"MICRON", "MTFDDAK3T8TDT", 13, 24528, 0},
    {"SAMSUNG", "MZ7L3240HCHQ-00A03", 10, 438, 0},
    {"SAMSUNG", "MZ7L3480HCHQ-00A03", 10, 876, 0},
    {"SAMSUNG", "MZ7L3960HCJR-00A03", 10, 1752, 0},
    {"SAMSUNG", "MZ7L31T9HBLT-00A03", 10, 3504, 0},
    {"SAMSUNG", "MZ7L33T8HBLT-00A03", 10, 7008, 0},
    {"SAMSUNG", "MZ7L37T6HBLA-00A03", 10, 14016, 0},
    {"SAMSUNG", "MZ7L3480HBLT-00A03", 10, 2628, 0},
    {"SAMSUNG", "MZ7L3960HBLT-00A03", 10, 5256, 0},
    {"SAMSUNG", "MZ7L31T9HBNA-00A03", 10, 10512, 0},
    {"SAMSUNG", "MZ7L33T8HBNA-00A03", 10, 21024, 0},
};

static_assert(std::size(Nvme) == 50 && std::size(Sas) == 86 && std::size(Sata) == 104);

// The rated endurance of a drive, from its model text as the drive reports it: the first entry of
// the NVMe list whose identifying characters occur anywhere in that text gives it (so a vendor
// name in front does no harm), the vendor not being compared; 1 when no entry matches.
constexpr std::uint64_t NvmeRatedEndurance(std::string_view driveModel) noexcept {
    for (const DriveModel& entry : Nvme) {
        const std::string_view key =
            entry.model.substr(0, static_cast<std::size_t>(entry.matchLength));
        if (driveModel.find(key) != std::string_view::npos) {
            return entry.ratedEndurance;
        }
    }
    return 1;
}

} // namespace DriveModelList
