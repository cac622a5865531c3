// Everything a plugin, the core or a client of the core includes from the plug-in interface.
#pragma once

#include "PiConfigFile.h"
#include "PiConfigurationXml.h"
#include "PiIds.h"
#include "PiObjects.h"
#include "PiPluginApi.h"
#include "PiPluginHelper.h"
#include "PiSmartValues.h"
#include "PiTypes.h"
#include "PiVendorLayer.h"
