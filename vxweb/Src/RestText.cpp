// Parameter names, text conversions, time stamps and sorted JSON text.
#include "RestText.h"

#include "TlxUtf8.h"

#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

namespace VXWEB {

const std::string paramAdapterId = "adapterID", paramHostId = "hostID", paramLdId = "ldID",
                  paramPdId = "pdID", paramPdIds = "pdIDs", paramArrayId = "arrayid",
                  paramGuid = "guID", paramTargetId = "targetID", paramStatus = "status",
                  paramCmd = "cmd", paramSpareType = "spare_type", paramRaid = "raid",
                  paramStripe = "stripe", paramSpan = "span", paramSize = "size",
                  paramFlags = "flags", paramRaidType = "RAIDType",
                  paramAdditionalPhysicalDisks = "AdditionalPhysicalDisks",
                  paramPhysicalDisks = "PhysicalDisks", paramDiskDeviceNumber = "DiskDeviceNumber",
                  paramCommand = "Command", paramSourceDiskSlotNumber = "SourceDiskSlotNumber",
                  paramVolumeNumber = "VolumeNumber", paramVolumelist = "Volumelist",
                  paramObjectType = "objectType", paramOperation = "operation",
                  paramFrequency = "frequency", paramRecurrence = "recurrence",
                  paramMonth = "month", paramWeekday = "weekday", paramCardinalDay = "cardinalDay",
                  paramOrdinal = "ordinal", paramOrdinalDay = "ordinalDay",
                  paramStartTime = "startTime", paramError = "error", paramHostname = "hostname",
                  paramUsername = "username", paramPassword = "password", paramPort = "port",
                  paramComment = "comment", paramHostCertificate = "hostCertificate",
                  paramClientCertificate = "clientCertificate",
                  paramClientKeyFile = "clientKeyFile", paramSecId = "secID",
                  paramSeckey = "seckey", paramSecPassword = "password",
                  paramOldSeckey = "oldseckey", paramOptionsKey = "key", paramCert = "cert",
                  paramCertKey = "key", paramIntermediateCert = "intermediateCert",
                  paramFilename = "filename", paramValue = "value", paramCrud = "CRUD",
                  paramUri = "URI", paramData = "DATA";

utility::string_t toStringT(const char* text) {
    return utility::conversions::to_string_t(std::string(text));
}

std::string timeToString(const boost::posix_time::ptime& time) {
    using Adjustor = boost::date_time::c_local_adjustor<boost::posix_time::ptime>;
    const boost::posix_time::ptime local = Adjustor::utc_to_local(time);
    std::ostringstream text;
    text.imbue(std::locale(std::locale::classic(),
                           new boost::posix_time::time_facet("%Y-%m-%d %H:%M:%S")));
    text << local;
    return text.str();
}

namespace {

void writeSorted(const rapidjson::Value& value, rapidjson::Writer<rapidjson::StringBuffer>& out) {
    if (value.IsObject()) {
        std::vector<const rapidjson::Value::Member*> members;
        for (const auto& member : value.GetObject())
            members.push_back(&member);
        std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
            return std::string_view(a->name.GetString(), a->name.GetStringLength()) <
                   std::string_view(b->name.GetString(), b->name.GetStringLength());
        });
        out.StartObject();
        for (const auto* member : members) {
            const std::string name = TLX::Strings::ValidUTF8(
                std::string_view(member->name.GetString(), member->name.GetStringLength()));
            out.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
            writeSorted(member->value, out);
        }
        out.EndObject();
    } else if (value.IsArray()) {
        out.StartArray();
        for (const auto& element : value.GetArray())
            writeSorted(element, out);
        out.EndArray();
    } else if (value.IsString()) {
        // The database keeps device texts byte for byte; an answer is UTF-8 that a parser takes.
        const std::string text =
            TLX::Strings::ValidUTF8(std::string_view(value.GetString(), value.GetStringLength()));
        out.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    } else if (value.IsDouble() && !std::isfinite(value.GetDouble())) {
        // JSON has no such number; the writer would stop and leave a cut-off text.
        out.Null();
    } else {
        value.Accept(out);
    }
}

} // namespace

std::string toSortedJson(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeSorted(value, writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace VXWEB

boost::posix_time::ptime ptimeFromEpochMilliseconds(uint64_t milliseconds) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return epoch + boost::posix_time::microseconds(static_cast<int64_t>(milliseconds) * 1000);
}

namespace VXWEB {

bool decodeBase64(const std::string& text, bool urlAlphabet, std::string& bytes) {
    // A second text for the same bytes would let a token's signature be written in two ways.
    if (urlAlphabet && text.find('=') != std::string::npos)
        return false;
    if (urlAlphabet && text.size() % 4 >= 2) {
        static const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        const size_t last = alphabet.find(text.back());
        const size_t unused = text.size() % 4 == 2 ? 0x0F : 0x03;
        if (last != std::string::npos && (last & unused) != 0)
            return false;
    }
    std::string standard = text;
    size_t padding = 0;
    while (!standard.empty() && standard.back() == '=' && padding < 2) {
        standard.pop_back();
        ++padding;
    }
    for (char& c : standard) {
        const bool common =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (urlAlphabet && c == '-')
            c = '+';
        else if (urlAlphabet && c == '_')
            c = '/';
        else if (!common && (urlAlphabet || (c != '+' && c != '/')))
            return false;
    }
    if (standard.size() % 4 == 1 ||
        (!urlAlphabet && padding > 0 && (standard.size() + padding) % 4))
        return false;
    if (!urlAlphabet && padding == 0 && standard.size() % 4 != 0)
        return false;
    padding = (4 - standard.size() % 4) % 4;
    standard.append(padding, '=');
    std::string decoded(standard.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(standard.data()),
                                  static_cast<int>(standard.size()));
    if (n < 0 || static_cast<size_t>(n) < padding)
        return false;
    decoded.resize(static_cast<size_t>(n) - padding);
    bytes = std::move(decoded);
    return true;
}

} // namespace VXWEB
