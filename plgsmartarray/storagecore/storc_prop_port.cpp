// The controller's connectors, from the SENSE SUBSYSTEM INFORMATION reply (BMIC 0x66): its PHY
// map table, connector records and connector names, internal tables first and the external ones
// after them, 8 entries each; and the discovery configuration buffers (BMIC 0x83).
#include "storc_prop_port.h"

#include "storc_cda_main.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_physicaldrive.h"
#include "storc_utils.h"
#include "sysc_debug.h"

#include <cstring>

namespace {

constexpr SA_DWORD PHY_MAPS_INTERNAL = 496;
constexpr SA_DWORD PHY_MAPS_EXTERNAL = 592;
constexpr SA_DWORD PHY_MAP_ENTRY = 12;
constexpr SA_DWORD RECORDS_INTERNAL = 708;
constexpr SA_DWORD RECORDS_EXTERNAL = 964;
constexpr SA_DWORD RECORD_ENTRY = 32;
constexpr SA_DWORD NAMES_INTERNAL = 1584;
constexpr SA_DWORD NAMES_EXTERNAL = 1648;
constexpr SA_DWORD NAME_ENTRY = 8;
constexpr SA_DWORD TABLE_ENTRIES = 8;
constexpr SA_BYTE ALLOWED_PROTOCOLS_MASK = 0xC7;

SA_BYTE LaneCount(SA_QWORD phyMap) {
    return static_cast<SA_BYTE>(_SA_CountSetBits32(static_cast<SA_DWORD>(phyMap)) +
                                _SA_CountSetBits32(static_cast<SA_DWORD>(phyMap >> 32)));
}

bool Mode(PCDA cda, SA_WORD index, bool configured, SA_BYTE mode) {
    SA_CONNECTOR_INFO info{};
    if (!SA_GetControllerConnectorInfo(cda, index, &info)) {
        return false;
    }
    return (configured ? info.configured_mode : info.current_mode) == mode;
}

bool FetchActive(PCDA cda) {
    return SA_RequestActiveDiscoveryConfigurationBuffer(cda);
}
bool FetchPending(PCDA cda) {
    return SA_RequestPendingDiscoveryConfigurationBuffer(cda);
}
bool FetchDefault(PCDA cda) {
    return SA_RequestDefaultDiscoveryConfigurationBuffer(cda);
}

} // namespace

bool _SA_ControllerHasConnectorPortData(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const SA_BYTE* id = cda->identify_controller_buffer;
    return SA_RequestIdentifyControllerBuffer(cda) &&
           (SA_Read32(id, IdentifyController::FLAGS) & 0x100000) != 0 &&
           SA_Read32(id, IdentifyController::FIXED_LENGTH) > 286 && cda->controller_class > 4 &&
           (SA_Read16(id, IdentifyController::EXTENDED) & 0x1000) != 0;
}

bool SA_GetControllerConnectorInfo(PCDA cda, SA_WORD index, SA_CONNECTOR_INFO* info) {
    if (info == nullptr) {
        return false;
    }
    *info = SA_CONNECTOR_INFO{};
    info->current_mode = kConnectorModeUnknown;
    info->configured_mode = kConnectorModeUnknown;
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_RequestIdentifyControllerBuffer(cda) ||
        !SA_RequestSenseSubsystemParametersBuffer(cda) ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        return false;
    }
    const SA_BYTE* ssp = cda->sense_subsystem_parameters_buffer;
    const SA_BYTE internal = ssp[492];
    const SA_BYTE external = ssp[493];
    if (internal == 0 && external == 0) {
        SC_REPORT_ASSERTION("cda->sense_subsystem_parameters_buffer.bInternalPortCount > 0 || "
                            "cda->sense_subsystem_parameters_buffer.bExternalPortCount > 0",
                            "No controller ports found\n");
    }
    SA_DWORD position = index;
    SA_DWORD phyMaps = PHY_MAPS_INTERNAL;
    SA_DWORD records = RECORDS_INTERNAL;
    SA_DWORD names = NAMES_INTERNAL;
    if (index >= internal) {
        info->is_external = 1;
        position = static_cast<SA_DWORD>(index - internal);
        if (position >= external) {
            _SC_DebugPrint(1, 0, "Requested port (index:%u) does not exist\n", 65535u);
            return false;
        }
        phyMaps = PHY_MAPS_EXTERNAL;
        records = RECORDS_EXTERNAL;
        names = NAMES_EXTERNAL;
    }
    if (position >= TABLE_ENTRIES) {
        return false;
    }
    const SA_BYTE* phyEntry = ssp + phyMaps + PHY_MAP_ENTRY * position;
    const SA_BYTE* record = ssp + records + RECORD_ENTRY * position;
    info->phy_map = SA_Read64(phyEntry, 0);
    if (SA_ControllerReportsConnectorFlag(cda)) {
        info->connector_value = SA_Read64(record, 13);
        info->connector_value_valid = 1;
    }
    if (SA_ControllerSupportsDriveFlagsFeature(cda)) {
        info->flag = record[12] & 0x1;
    }
    if (SA_ControllerReportsConnectorNames(cda)) {
        std::memcpy(info->name, ssp + names + NAME_ENTRY * position, NAME_ENTRY);
    } else {
        std::memcpy(info->name, phyEntry + 8, 2);
    }
    info->name[8] = 0;
    if (_SA_ControllerHasConnectorPortData(cda)) {
        if (record[9] < 3) {
            info->current_mode = record[9];
        }
        info->connector_number = record[8];
        const SA_DWORD configured = 207u + info->connector_number;
        if (configured < kControllerParametersLength) {
            info->configured_mode = cda->sense_controller_parameters_buffer[configured];
        }
        const SA_BYTE supported = record[10];
        info->raid_mode_supported = supported == 0 || (supported & 0x1) != 0 ? 1 : 0;
        info->hba_mode_supported = supported == 0 || (supported & 0x2) != 0 ? 1 : 0;
        info->mixed_mode_supported = supported == 0 || (supported & 0x4) != 0 ? 1 : 0;
    } else {
        const SA_WORD mode = SA_GetControllerModeInfo(cda);
        info->connector_number = static_cast<SA_BYTE>(index);
        switch (mode & 0x7) {
        case 2:
            info->current_mode = kConnectorModeRAID;
            break;
        case 3:
            info->current_mode = kConnectorModeHBA;
            break;
        case 4:
            info->current_mode = kConnectorModeMixed;
            break;
        default:
            break;
        }
        switch (mode & 0x38) {
        case 0x10:
            info->configured_mode = kConnectorModeRAID;
            break;
        case 0x18:
            info->configured_mode = kConnectorModeHBA;
            break;
        case 0x20:
            info->configured_mode = kConnectorModeMixed;
            break;
        default:
            break;
        }
        info->raid_mode_supported = 1;
        info->hba_mode_supported = (mode & 0xC0) != 0 ? 1 : 0;
        info->mixed_mode_supported = 0;
    }
    std::memcpy(info->sas_address, record, 8);
    info->link_rate_code = record[11];
    return true;
}

SA_BYTE _SA_GetConnectorNumberFromIndex(PCDA cda, SA_WORD index) {
    SA_CONNECTOR_INFO info{};
    SA_BYTE number = kInvalidConnectorNumber;
    if (SA_GetControllerConnectorInfo(cda, index, &info)) {
        number = info.connector_number;
    }
    if (number == kInvalidConnectorNumber) {
        SC_REPORT_ASSERTION("connector_number != kInvalidConnectorNumber",
                            "Connector index (%u) returned an invalid connector number\n", index);
    }
    return number;
}

SA_WORD SA_GetControllerConnectorIndex(PCDA cda, SA_BYTE number) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SA_WORD connectors = SA_GetControllerPortCount(cda);
    for (SA_WORD i = 0; i < connectors; ++i) {
        SA_CONNECTOR_INFO info{};
        if (SA_GetControllerConnectorInfo(cda, i, &info) && info.connector_number == number) {
            return i;
        }
    }
    return SA_NONE;
}

SA_WORD SA_GetControllerConnectorFlag(PCDA cda, SA_WORD index) {
    SA_CONNECTOR_INFO info{};
    return SA_GetControllerConnectorInfo(cda, index, &info) ? static_cast<SA_WORD>(info.flag) : 0;
}

bool SA_IsConnectorInRAIDMode(PCDA cda, SA_WORD index) {
    return Mode(cda, index, false, kConnectorModeRAID);
}
bool SA_IsConnectorInHBAMode(PCDA cda, SA_WORD index) {
    return Mode(cda, index, false, kConnectorModeHBA);
}
bool SA_IsConnectorInMixedMode(PCDA cda, SA_WORD index) {
    return Mode(cda, index, false, kConnectorModeMixed);
}
bool SA_IsConnectorModeUnknown(PCDA cda, SA_WORD index) {
    return Mode(cda, index, false, kConnectorModeUnknown);
}
bool SA_IsConnectorConfiguredForRAIDMode(PCDA cda, SA_WORD index) {
    return Mode(cda, index, true, kConnectorModeRAID);
}
bool SA_IsConnectorConfiguredForHBAMode(PCDA cda, SA_WORD index) {
    return Mode(cda, index, true, kConnectorModeHBA);
}
bool SA_IsConnectorConfiguredForMixedMode(PCDA cda, SA_WORD index) {
    return Mode(cda, index, true, kConnectorModeMixed);
}
bool SA_IsConnectorConfiguredModeUnknown(PCDA cda, SA_WORD index) {
    return Mode(cda, index, true, kConnectorModeUnknown);
}

SA_BYTE SA_GetControllerConnectorLaneCount(PCDA cda, SA_WORD index) {
    SA_CONNECTOR_INFO info{};
    return SA_GetControllerConnectorInfo(cda, index, &info) ? LaneCount(info.phy_map) : 0;
}

SA_BYTE SA_GetControllerConnectorWidthSupport(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_ControllerSupportsSenseFeature(cda) || !SA_RequestSenseFeatureBuffer(cda)) {
        return 0;
    }
    return _SA_FeatureByte(cda, 0x0E, 0x07, 18) & 0x7;
}

SA_BYTE SA_GetConnectorDiscoveryProtocolSupport(PCDA cda, SA_WORD index) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE number = _SA_GetConnectorNumberFromIndex(cda, index);
    if (number == kInvalidConnectorNumber || !SA_ControllerSupportsSenseFeature(cda) ||
        !SA_RequestSenseFeatureBuffer(cda)) {
        return 0;
    }
    const SA_BYTE allowed = _SA_FeatureByte(cda, 0x0E, 0x07, number);
    if ((allowed & static_cast<SA_BYTE>(~ALLOWED_PROTOCOLS_MASK)) != 0) {
        SC_REPORT_ASSERTION(
            "!(~allowed_protocols_mask & "
            "cda->sense_feature.page_backplane_discovery_protocol.bAllowedProtocols[connector_"
            "number])",
            "No connector discovery protocols supported on connector %d/%d (index/number)\n", index,
            number);
    }
    return allowed & ALLOWED_PROTOCOLS_MASK;
}

SA_BYTE SA_GetConnectorSupportedDeviceCounts(PCDA cda, SA_WORD index) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if ((SA_GetConnectorDiscoveryProtocolSupport(cda, index) & 0x80) == 0) {
        return 0;
    }
    const SA_BYTE lanes = SA_GetControllerConnectorLaneCount(cda, index);
    if (lanes == 0) {
        return 0;
    }
    const SA_BYTE widths = SA_GetControllerConnectorWidthSupport(cda);
    const auto count = [](SA_DWORD devices) -> SA_BYTE {
        return devices == 1 || devices == 2 || devices == 4 || devices == 8
                   ? static_cast<SA_BYTE>(devices)
                   : 0;
    };
    SA_BYTE counts = 0;
    if ((widths & 0x4) != 0 && lanes % 4 == 0) {
        counts |= count(lanes / 4u);
    }
    if ((widths & 0x2) != 0 && lanes % 2 == 0) {
        counts |= count(lanes / 2u);
    }
    if ((widths & 0x1) != 0) {
        counts |= count(lanes);
    }
    return counts;
}

SA_BYTE __SA_GetConnectorDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2], SA_BYTE kind,
                                           SA_DISCOVERY_FETCH fetch, const SA_BYTE* buffer) {
    if (result == nullptr) {
        return 1;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    const SA_BYTE number = _SA_GetConnectorNumberFromIndex(cda, index);
    if (number == kInvalidConnectorNumber) {
        return 3;
    }
    if ((SA_GetControllerDiscoveryConfigurationSupport(cda) & kind) == 0) {
        return 2;
    }
    if (fetch == nullptr || buffer == nullptr || !fetch(cda)) {
        return 4;
    }
    if (index >= buffer[0]) {
        SC_REPORT_ASSERTION("connector_index < request_buffer->bConnectorCount",
                            "Connector index (%u) does not match discovery configuration buffer "
                            "connector count (%u)\n",
                            index, buffer[0]);
    }
    const SA_DWORD codeAt = 6u * number + 2;
    const SA_DWORD lanesAt = 6u * number + 4;
    const SA_BYTE code = codeAt < kDiscoveryConfigurationLength ? buffer[codeAt] : 255;
    const SA_BYTE perDevice = lanesAt < kDiscoveryConfigurationLength ? buffer[lanesAt] : 0;
    result[0] = code == 0 || code == 1 || code == 2 || code == 6 || code == 7 ? code : 255;
    result[1] = 0;
    if (result[0] == 7 && perDevice != 0 && kind != kDiscoveryDefault) {
        const SA_DWORD devices = SA_GetControllerConnectorLaneCount(cda, index) / perDevice;
        result[1] = devices == 1 || devices == 2 || devices == 4 || devices == 8
                        ? static_cast<SA_BYTE>(devices)
                        : 255;
    }
    return 0;
}

SA_BYTE SA_GetConnectorActiveDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2]) {
    if (!_SA_IsCDA(cda)) {
        return result == nullptr ? 1 : 4;
    }
    return __SA_GetConnectorDiscoveryProtocol(cda, index, result, kDiscoveryActive, FetchActive,
                                              cda->active_discovery_configuration);
}

SA_BYTE SA_GetConnectorPendingDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2]) {
    if (!_SA_IsCDA(cda)) {
        return result == nullptr ? 1 : 4;
    }
    return __SA_GetConnectorDiscoveryProtocol(cda, index, result, kDiscoveryPending, FetchPending,
                                              cda->pending_discovery_configuration);
}

SA_BYTE SA_GetConnectorDefaultDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2]) {
    if (!_SA_IsCDA(cda)) {
        return result == nullptr ? 1 : 4;
    }
    return __SA_GetConnectorDiscoveryProtocol(cda, index, result, kDiscoveryDefault, FetchDefault,
                                              cda->default_discovery_configuration);
}

SA_DWORD SA_GetControllerConnectorBandwidth(PCDA cda, SA_WORD index, SA_BYTE kind) {
    if (kind > 2) {
        return 0;
    }
    SA_DWORD value = 0;
    if (kind < 2) {
        value = _SA_SumConnectorLinkRates(cda, index, kind);
    } else {
        SA_CONNECTOR_INFO info{};
        if (SA_GetControllerConnectorInfo(cda, index, &info)) {
            static const SA_DWORD rates[] = {15, 30, 60, 120, 225};
            const SA_BYTE code = info.link_rate_code;
            const SA_DWORD rate = code >= 8 && code <= 12 ? rates[code - 8] : 0;
            value = rate * LaneCount(info.phy_map);
        }
    }
    return value != 0 ? value * 65536 + 1 : 0;
}

SA_DWORD _SA_SumConnectorLinkRates(PCDA cda, SA_WORD index, SA_BYTE kind) {
    static const SA_DWORD pcie[] = {25, 50, 80, 160, 320};
    static const SA_DWORD sas[] = {15, 30, 60, 120, 225};
    SA_DWORD sum = 0;
    for (SA_WORD pd = SA_EnumeratePhysicalDrives(cda, SA_NONE); pd != SA_NONE;
         pd = SA_EnumeratePhysicalDrives(cda, pd)) {
        if (SA_GetPhysicalDriveConnector(cda, pd) != index) {
            continue;
        }
        const SA_WORD phys = SA_GetPhysicalDrivePhyCount(cda, pd);
        for (SA_WORD phy = 0; phy < phys && phy < 256; ++phy) {
            if (_SA_GetPhysicalDevicePhyConnectedDeviceType(cda, pd, phy) != 7) {
                continue;
            }
            const SA_DWORD packed = SA_GetPhysicalDevicePhyLinkRate(cda, pd, phy);
            const SA_DWORD code = kind == 0 ? (packed >> 8) & 0xFF : kind == 1 ? packed & 0xFF : 0;
            if (code < 8 || code > 12) {
                continue;
            }
            const SA_DWORD protocol = packed >> 28;
            if (protocol == 2) {
                sum += pcie[code - 8];
            } else if (protocol == 1) {
                sum += sas[code - 8];
            }
        }
    }
    return sum;
}
