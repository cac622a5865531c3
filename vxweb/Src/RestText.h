// Texts the handlers of every method share: the names of the parameters they read from request
// bodies, the conversion of program texts into the HTTP library's strings, time stamps as the
// interface writes them, and JSON bodies as text with their members in name order.
#pragma once

#include <cpprest/asyncrt_utils.h>
#include <rapidjson/document.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

namespace VXWEB {

// A UTF-8 program text as the HTTP library's string.
utility::string_t toStringT(const char* text);

// The UTF time stamp as the machine's local time, "%Y-%m-%d %H:%M:%S", without fractions. Before
// 1970 throws std::out_of_range; a time the C library cannot convert, std::runtime_error.
std::string timeToString(const boost::posix_time::ptime& time);

// JSON text of a value; the members of every object in ascending order of their names, whatever
// the order in which they were set.
std::string toSortedJson(const rapidjson::Value& value);

// Names of request body parameters.
extern const std::string paramAdapterId, paramHostId, paramLdId, paramPdId, paramPdIds,
    paramArrayId, paramGuid, paramTargetId, paramStatus, paramCmd, paramSpareType, paramRaid,
    paramStripe, paramSpan, paramSize, paramFlags, paramRaidType, paramAdditionalPhysicalDisks,
    paramPhysicalDisks, paramDiskDeviceNumber, paramCommand, paramSourceDiskSlotNumber,
    paramVolumeNumber, paramVolumelist, paramObjectType, paramOperation, paramFrequency,
    paramRecurrence, paramMonth, paramWeekday, paramCardinalDay, paramOrdinal, paramOrdinalDay,
    paramStartTime, paramError, paramHostname, paramUsername, paramPassword, paramPort,
    paramComment, paramHostCertificate, paramClientCertificate, paramClientKeyFile, paramSecId,
    paramSeckey, paramSecPassword, paramOldSeckey, paramOptionsKey, paramCert, paramCertKey,
    paramIntermediateCert, paramFilename, paramValue, paramCrud, paramUri, paramData;

} // namespace VXWEB

// The date-time that many milliseconds after 1970-01-01 00:00:00, without time-zone conversion.
boost::posix_time::ptime ptimeFromEpochMilliseconds(uint64_t milliseconds);

namespace VXWEB {

// Decodes Base64 (RFC 4648): the standard alphabet with its padding, or with urlAlphabet the URL
// alphabet as the compact form of a signed token writes it: without padding, and with the unused
// bits of its last character zero, so that one text alone stands for the bytes. False for any
// other character, a misplaced "=" (any "=" in the URL alphabet), a last character that sets unused
// bits in the URL alphabet, or a cut-off text.
bool decodeBase64(const std::string& text, bool urlAlphabet, std::string& bytes);

} // namespace VXWEB
