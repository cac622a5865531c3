// The adapter resource: the adapters of a host, one adapter, one member of it.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow ADAPTER_ROWS[] = {
    member("internalID", "INTERNAL_ID"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("name", "NAME"),
    member("vendor", "VENDOR"),
    member("product", "PRODUCT"),
    member("status", "STATUS"),
    member("sasAddress", "SAS_ADDRESS"),
    member("serialNumber", "SERIAL_NUMBER"),
    member("memorySize", "MEMORY_SIZE"),
    member("flashSize", "FLASH_SIZE"),
    member("nvramSize", "NVRAM_SIZE"),
    member("firmwarePackageVersion", "FIRMWARE_PACKAGE_VERSION"),
    member("firmwareVersion", "FIRMWARE_VERSION"),
    member("firmwareBuildTime", "FIRMWARE_BUILD_TIME"),
    member("biosVersion", "BIOS_VERSION"),
    member("biosBuildTime", "BIOS_BUILD_TIME"),
    member("uefiDriverVersion", "UEFI_DRIVER_VERSION"),
    member("driverName", "DRIVER_NAME"),
    member("driverVersion", "DRIVER_VERSION"),
    member("chipTemperature", "CHIP_TEMPERATURE"),
    member("completedPatrolReadIterations", "COMPLETED_PATROL_READ_ITERATIONS"),
    member("nextExecution", "NEXT_EXECUTIONS"),
    member("segment", "SEGMENT"),
    member("device", "DEVICE"),
    member("bus", "BUS"),
    member("function", "FUNCTION"),
    member("number", "NUMBER"),
    member("maxDiskCount", "MAX_DISK_COUNT"),
    member("maxDriveCount", "MAX_DRIVE_COUNT"),
    member("protocol", "PROTOCOL"),
    member("abortMdcOnError", "ABORT_MDC_ON_ERROR"),
    member("activity", "ACTIVITY"),
    member("additionalStatus", "ADDITIONAL_STATUS"),
    member("alarmControl", "ALARM_CONTROL"),
    member("alarmPresent", "ALARM_PRESENT"),
    member("autoFlushInterval", "AUTO_FLUSH_INTERVAL"),
    member("autoInconsistencyHandling", "AUTO_INCONSISTENCY_HANDLIG"),
    member("autoRebuild", "AUTO_REBUILD"),
    member("bgiRate", "BGI_RATE"),
    member("biosBootMode", "BIOS_CONTINUE_ON_ERROR"),
    member("biosStatus", "BIOS_STATUS"),
    member("bootFrom", "BOOT_FORM"),
    member("bootId", "BOOT_ID"),
    member("chipset", "CHIPSET"),
    member("chipRevision", "CHIP_REVISION"),
    member("clusterActive", "CLUSTER_ACTIVE"),
    member("clusterEnable", "CLUSTER_ENABLE"),
    member("coercionMode", "COERCION_MODE"),
    member("consistencyCheckRate", "CONSISTENCY_CHECK_RATE"),
    member("continuousPatrolling", "CONTINOUS_PATROLLING"),
    member("copyback", "COPYBACK"),
    member("copybackOnSmartError", "COPYBACK_ON_SMART_ERROR"),
    member("copybackOnSsdSmartError", "COPYBACK_ON_SSD_SMART_ERROR"),
    member("correctMediaErrorsDuringPatrolRead", "CORRECT_MEDIA_ERRORS_DURING_PATROL_READ"),
    member("correctableErrors", "CORRECTABLE_ERRORS"),
    member("uncorrectableErrors", "UNCORRECTABLE_ERRORS"),
    member("currentCachecadeSize", "CURRENT_CACHECADE_SIZE"),
    member("maxCachecadeSize", "MAX_CACHECADE_SIZE"),
    member("exposeEnclosureDevices", "EXPOSE_ENCLOSURE_DEVICES"),
    member("foreignGuid", "FOREIGN_GUID"),
    member("spindownHotspare", "SPINDOWN_HOTSPARE"),
    member("initMode", "INIT_MODE"),
    member("jbodMode", "JBOD_MODE"),
    member("hardwareType", "HARDWARE_TYPE"),
    member("hardwareVersion", "HARDWARE_VERSION"),
    member("logicalDriveNumberForBoot", "LOGICAL_DRIVE_NUMBER_FOR_BOOT"),
    member("mdcScheduleFrequency", "MDC_SCHEDULE_FREQUENCY"),
    member("mdcScheduleContinuousScheduling", "MDC_SCHEDULE_CONTINOUS_SCHEDULING"),
    member("mdcScheduleMode", "MDC_SCHEDULE_MODE"),
    member("mdcScheduleStartTime", "MDC_SCHEDULE_START_TIME"),
    member("migrationRate", "MIGRATION_RATE"),
    member("nvdataVersion", "NVDATA_VERSION"),
    member("offlineOnSmartError", "OFFLINE_ON_SMART_ERROR"),
    member("offlineOnError", "OFFLINE_ON_ERROR"),
    member("patrolReadDelay", "PATROL_READ_DELAY"),
    member("patrolReadMode", "PATROL_READ_MODE"),
    member("patrolReadOnSsd", "PATROL_READ_ON_SSD"),
    member("patrolReadRate", "PATROL_READ_RATE"),
    member("rebuildRate", "REBUILD_RATE"),
    member("smartPollInterval", "SMART_POLL_INTERVAL"),
    member("smartSupport", "SMART_SUPPORT"),
    member("slot", "SLOT"),
    member("spindownDelay", "SPINDOWN_DELAY"),
    member("spindownConfiguredDisks", "SPINDOWN_CONFIGURED_DISKS"),
    member("spindownUnconfiguredDisks", "SPINDOWN_UNCONFIGURED_DISKS"),
    member("spindownMode", "SPINDOWN_MODE"),
    member("patrolReadMaxPD", "PATROL_READ_MAX_PD"),
    member("driverName1", "DRIVER_NAME_1"),
    member("driverVersion1", "DRIVER_VERSION_1"),
    member("driverName2", "DRIVER_NAME_2"),
    member("driverVersion2", "DRIVER_VERSION_2"),
    member("temperature", "TEMPERATURE"),
    member("availableForEmergency", "AVAILABLE_FOR_EMERGENCY"),
    member("globalHotSpareForEmergency", "GLOBAL_HOT_SPARE_FOR_EMERGENCY"),
    member("emergencyForSmartError", "EMERGENCY_FOR_SMART_ERROR"),
    member("uniqueId", "UNIQUE_ID"),
    member("type", "TYPE"),
    member("adapterNumber", "ADAPTER_NUMBER"),
    member("internalAdapterNumber", "INTERNAL_NUMBER"),
    member("internalName", "INTERNAL_NAME"),
    member("portCount", "PORT_COUNT"),
    member("currentPhysicalDevices", "CURRENT_PHYSICAL_DEVICES"),
    member("currentLogicalDevices", "CURRENT_LOGICAL_DEVICES"),
    member("busType", "BUS_TYPE"),
    member("ncq", "NCQ"),
    objectOnly("remainingMdcIds", "REMAINING_MDC_IDS"),
    fieldOnly("remainingMDCIds", "REMAINING_MDC_IDS"),
    member("spinupDriveCount", "SPINUP_DRIVE_COUNT"),
    member("spinupDelay", "SPINUP_DELAY"),
    member("noRaidLevelMix", "NO_RAID_LEVEL_MIX"),
    member("fullArrays", "FULL_ARRAYS"),
    member("maxSegmentsPerPhysicalDrive", "MAX_SEGMENTS_PER_PHYSICAL_DRIVE"),
    member("vendorId", "VENDOR_ID"),
    member("subVendorId", "SUBVENDOR_ID"),
    member("deviceId", "DEVICE_ID"),
    member("subDeviceId", "SUBDEVICE_ID"),
    member("bbuPresent", "BBU_PRESENT"),
    member("hostPortCount", "HOST_PORT_COUNT"),
    member("nvramPresent", "NVRAM_PRESENT"),
    member("mixInLd", "MIX_IN_LD"),
    member("mixSsdInLd", "MIX_SSD_IN_LD"),
    member("mixInEnclosure", "MIX_IN_ENCLOSURE"),
    member("mixSsdHddinLd", "MIX_SSD_HDD_IN_LD"),
    member("sedNoSedMixInLd", "SED_NOSED_MIX_IN_LD"),
    member("evenPdCountIn1e", "EVEN_PD_COUNT_IN_1E"),
    member("raid664k3Hdd", "RAID6_64K_3HDD"),
    member("offlineOnErrorCount", "OFFLINE_ON_ERROR_COUNT"),
    member("offlineOnErrorTime", "OFFLINE_ON_ERROR_TIME"),
    member("bootloaderVersion", "BOOTLOADER_VERSION"),
    // The object database keeps no upgrade key version: always null.
    member("upgradeKeyVersion", {}),
    member("driveWriteCacheConfigured", "DRIVE_WRITE_CACHE_CONFIGURED"),
    member("driveWriteCacheUnconfigured", "DRIVE_WRITE_CACHE_UNCONFIGURED"),
    member("driveWriteCacheHBA", "DRIVE_WRITE_CACHE_HBA"),
    member("health", "HEALTH"),
    member("healthRollup", "HEALTH_ROLLUP"),
    member("parallelSurfaceScanCurrentCount", "PARALLER_SURFACE_SCAN_COUNT"),
    member("rebuildPriority", "REBUILD_PRIORITY"),
    member("surfaceAnalysisPriority", "SURFACE_ANALYSIS_PRIORITY"),
    member("partNumber", "PART_NUMBER"),
    member("controllerMode", "CONTROLLER_MODE"),
    member("family", "FAMILY"),
    member("controllerFamily", "CONTROLLER_FAMILY"),
    member("spareActivationMode", "SPARE_ACTIVATION_MODE"),
    jsonMember("adapterOperations", "ADAPTER_OPERATIONS", "operations"),
    jsonMember("adapterTasks", "ADAPTER_OPERATIONS", "tasks"),
    member("supportedRaidLevels", "SUPPORTED_RAID_LEVELS"),
    jsonMember("foreignConfigurations", "FOREIGN_CONFIGURATIONS", "foreignConfs"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
    fieldOnly("uartPresent", "UART_PRESENT"),
};
constexpr ReadResource<Adapter> ADAPTER{"Adapter", ADAPTER_ROWS, "GLOBAL_ADAPTER_NUMBER", "NAME"};

std::vector<Adapter> adapterRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int host = path.hostId();
    return readStorage()->readAll<Adapter>(is_equal(&Adapter::globalAdapterNumber, adapter) &&
                                           is_equal(&Adapter::hostId, host));
}

} // namespace

HandlerResult GET_handle_adapter(const web::http::http_request& request) {
    return readObject(request, ADAPTER, adapterRows);
}

HandlerResult GET_handle_adapter_field(const web::http::http_request& request) {
    return readField(request, ADAPTER, adapterRows);
}

HandlerResult GET_handle_all_adapters(const web::http::http_request& request) {
    // A host id that is not a number is not answered here: the dispatcher answers it 500.
    return readList(
        request, ADAPTER,
        [](const CReadPath& path, ListColumns columns) {
            const int host = path.hostId();
            return readStorage()->readColumns<Adapter>(columns, is_equal(&Adapter::hostId, host));
        },
        false);
}

RouterFunction& adapterGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{id}"), GET_handle_adapter)
            .route(makeGetRouteKey("/adapters/{id}/{field}"), GET_handle_adapter_field)
            .route(makeGetRouteKey("/adapters"), GET_handle_all_adapters)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{id}"), GET_handle_adapter)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{id}/{field}"), GET_handle_adapter_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters"), GET_handle_all_adapters)
            .route(makeGetRouteKey("/adapters/{id}/getRaidLevelInformation"),
                   GET_handle_adapter_data_collections)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{id}/getRaidLevelInformation"),
                   GET_handle_adapter_data_collections);
    static const bool operations = [] {
        for (const char* word :
             {"options", "phyErrors", "diskInformation", "diskSecurityId", "ttyLog"}) {
            routes
                .route(makeGetRouteKey((std::string("/adapters/{id}/") + word).c_str()),
                       GET_handle_execute_adapter_operation)
                .route(makeGetRouteKey((std::string("/hosts/{hid}/adapters/{id}/") + word).c_str()),
                       GET_handle_execute_adapter_operation);
        }
        return true;
    }();
    (void)operations;
    return routes;
}

} // namespace VXWEB
