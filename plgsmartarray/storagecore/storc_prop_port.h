// The ports (connectors) of a controller: internal or external, name, SAS address, PHY lanes and
// link rate, the port mode in force and the one configured, and the backplane discovery protocol.
// Connector indexes count the internal connectors first, then the external ones; connector
// numbers are the controller's own (255 none). Every call holds the controller lock.
#pragma once

#include "storc_cda.h"

inline constexpr SA_BYTE kInvalidConnectorNumber = 255;
inline constexpr SA_BYTE kConnectorModeRAID = 0;
inline constexpr SA_BYTE kConnectorModeHBA = 1;
inline constexpr SA_BYTE kConnectorModeMixed = 2;
inline constexpr SA_BYTE kConnectorModeUnknown = 3;

struct SA_CONNECTOR_INFO {
    SA_DWORD is_external;
    SA_DWORD flag;
    SA_QWORD phy_map;
    SA_BYTE sas_address[8];
    SA_BYTE connector_number;
    char name[9];
    SA_BYTE current_mode;
    SA_BYTE configured_mode;
    SA_DWORD raid_mode_supported;
    SA_DWORD hba_mode_supported;
    SA_DWORD mixed_mode_supported;
    SA_BYTE link_rate_code;
    SA_QWORD connector_value;
    SA_DWORD connector_value_valid;
};

bool SA_GetControllerConnectorInfo(PCDA cda, SA_WORD index, SA_CONNECTOR_INFO* info);
SA_BYTE _SA_GetConnectorNumberFromIndex(PCDA cda, SA_WORD index);
SA_WORD SA_GetControllerConnectorIndex(PCDA cda, SA_BYTE number);
SA_WORD SA_GetControllerConnectorFlag(PCDA cda, SA_WORD index);
bool SA_IsConnectorInRAIDMode(PCDA cda, SA_WORD index);
bool SA_IsConnectorInHBAMode(PCDA cda, SA_WORD index);
bool SA_IsConnectorInMixedMode(PCDA cda, SA_WORD index);
bool SA_IsConnectorModeUnknown(PCDA cda, SA_WORD index);
bool SA_IsConnectorConfiguredForRAIDMode(PCDA cda, SA_WORD index);
bool SA_IsConnectorConfiguredForHBAMode(PCDA cda, SA_WORD index);
bool SA_IsConnectorConfiguredForMixedMode(PCDA cda, SA_WORD index);
bool SA_IsConnectorConfiguredModeUnknown(PCDA cda, SA_WORD index);
SA_BYTE SA_GetControllerConnectorLaneCount(PCDA cda, SA_WORD index);
SA_BYTE SA_GetControllerConnectorWidthSupport(PCDA cda);
SA_BYTE SA_GetConnectorDiscoveryProtocolSupport(PCDA cda, SA_WORD index);
SA_BYTE SA_GetConnectorSupportedDeviceCounts(PCDA cda, SA_WORD index);

// Discovery configuration kinds.
inline constexpr SA_BYTE kDiscoveryActive = 1;
inline constexpr SA_BYTE kDiscoveryPending = 2;
inline constexpr SA_BYTE kDiscoveryDefault = 8;
// result[0] the protocol code, result[1] the number of devices per connector. 0 success; 1 no
// result buffer; 2 kind not supported; 3 no connector number; 4 the buffer cannot be read.
using SA_DISCOVERY_FETCH = bool (*)(PCDA cda);
SA_BYTE __SA_GetConnectorDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2], SA_BYTE kind,
                                           SA_DISCOVERY_FETCH fetch, const SA_BYTE* buffer);
SA_BYTE SA_GetConnectorActiveDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2]);
SA_BYTE SA_GetConnectorPendingDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2]);
SA_BYTE SA_GetConnectorDefaultDiscoveryProtocol(PCDA cda, SA_WORD index, SA_BYTE result[2]);
// (bandwidth x 65536) + 1, in tenths of a Gbit/s; 0 when 0 or the kind is above 2.
SA_DWORD SA_GetControllerConnectorBandwidth(PCDA cda, SA_WORD index, SA_BYTE kind);
SA_DWORD _SA_SumConnectorLinkRates(PCDA cda, SA_WORD index, SA_BYTE kind);
// Whether the controller supplies its port data per connector.
bool _SA_ControllerHasConnectorPortData(PCDA cda);
