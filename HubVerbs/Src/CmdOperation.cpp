// The pending queue: adding entries, the session's check with its retries, and running one entry.
#include "HubVerbs.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxXml.h"
#include "TlxxAdminReport.h"

#include <boost/format.hpp>

#include <chrono>
#include <thread>

namespace HUBVERBS {

namespace {

constexpr int CHECK_REPEATS = 3;
constexpr auto CHECK_PAUSE = std::chrono::milliseconds(500);

std::string Number(std::uint64_t value, int subType) {
    return (boost::format((subType & 0x2) != 0 ? "0x%X" : "%d") % value).str();
}

// The decimals a float's display sub type asks for.
const char* FloatFormat(int subType) {
    return subType == 8 ? "%.1f" : subType == 16 ? "%.2f" : subType == 17 ? "%.3f" : "%g";
}

// An XML table with its cells resolved, indented with tabs.
std::string ResolvedTable(TLX::XML::xml_document& document) {
    CScb::ResolveXMLTable(document);
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer, "\t");
    return text;
}

// The list of an adapter's advanced software options; the shared name tables have no row for it.
constexpr std::int32_t OP_SHOW_OPTIONS = 50116;

// Operations whose text result is an XML table.
bool ReturnsTable(std::int32_t operationId) {
    return operationId == PI::OP_NVRAM_LOG || operationId == PI::OP_BADBLOCK_LOG ||
           operationId == PI::OP_SENSE_LOG || operationId == OP_SHOW_OPTIONS;
}

} // namespace

void PrintResult(const PI::CProperty& property, std::int32_t operationId, std::string& output) {
    switch (property.GetType()) {
    case 2: {
        std::string text;
        TLX::XML::xml_document table;
        if (property.GetValue(text) != PI::ERR_SUCCESS)
            output = "invalid string";
        else if (property.GetSubType() == 4)
            output = "**********";
        else if (ReturnsTable(operationId) && table.load_string(text.c_str()))
            output = ResolvedTable(table);
        else
            output = text;
        break;
    }
    case 3: {
        int value = 0;
        std::vector<int> choices;
        if (property.GetValue(value, choices) != PI::ERR_SUCCESS)
            output = "invalid choice";
        else
            output += CatalogueText(value) + "\n";
        break;
    }
    case 4: {
        bool value = false;
        if (property.GetValue(value) != PI::ERR_SUCCESS)
            output = "invalid boolean";
        else
            output += value ? "1\n" : "0\n";
        break;
    }
    case 5: {
        std::uint64_t value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS)
            output = "invalid unsigned long";
        else
            output += Number(value, property.GetSubType());
        break;
    }
    case 6: {
        std::int64_t value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS)
            output = "invalid long";
        else
            output += Number(static_cast<std::uint64_t>(value), property.GetSubType());
        break;
    }
    case 7: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (property.GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS)
            output = "invalid range";
        else
            output += (boost::format("%d [%d..%d,%d]") % value % minimum % maximum % step).str();
        break;
    }
    case 8: {
        std::vector<int> values, choices;
        if (property.GetValue(values, choices) != PI::ERR_SUCCESS) {
            output = "invalid multiple choice";
        } else {
            for (std::size_t i = 0; i < values.size(); ++i)
                output += (i ? ", " : "") + std::to_string(values[i]);
        }
        break;
    }
    case 9: {
        float value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            output = "invalid float";
            break;
        }
        output += (boost::format(FloatFormat(property.GetSubType())) % value).str();
        break;
    }
    case 10: {
        std::vector<std::uint64_t> values;
        if (property.GetValue(values) != PI::ERR_SUCCESS) {
            output = "invalid multi long";
        } else {
            for (std::size_t i = 0; i < values.size(); ++i)
                output += (i ? ", " : "") + std::to_string(values[i]);
        }
        break;
    }
    case 11: {
        TLX::XML::xml_document document;
        if (property.GetValue(document) != PI::ERR_SUCCESS)
            output = "invalid xml";
        else
            output = ResolvedTable(document);
        break;
    }
    default:
        output = "invalid value type";
        break;
    }
    output += "\n";
}

void PrintReadValue(const PI::CProperty& property, std::string& output) {
    switch (property.GetType()) {
    case 2: {
        std::string text;
        if (property.GetValue(text) != PI::ERR_SUCCESS)
            output = "invalid string";
        else
            output = property.GetSubType() == 4 ? "**********" : text;
        break;
    }
    case 3: {
        int value = 0;
        std::vector<int> choices;
        if (property.GetValue(value, choices) != PI::ERR_SUCCESS)
            output = "invalid choice";
        else
            output += CatalogueText(value);
        break;
    }
    case 4: {
        bool value = false;
        if (property.GetValue(value) != PI::ERR_SUCCESS)
            output = "invalid boolean";
        else
            output += value ? "true" : "false";
        break;
    }
    case 5: {
        std::uint64_t value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS)
            output = "invalid unsigned long";
        else
            output += Number(value, property.GetSubType());
        break;
    }
    case 6: {
        std::int64_t value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS)
            output = "invalid long";
        else
            output += Number(static_cast<std::uint64_t>(value), property.GetSubType());
        break;
    }
    case 7: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (property.GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS)
            output = "invalid range";
        else
            output += std::to_string(value);
        break;
    }
    case 8: {
        std::vector<int> values, choices;
        if (property.GetValue(values, choices) != PI::ERR_SUCCESS) {
            output = "invalid multiple choice";
        } else {
            for (std::size_t i = 0; i < values.size(); ++i)
                output += (i ? ", " : "") + CatalogueText(values[i]);
        }
        break;
    }
    case 9: {
        float value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS)
            output = "invalid float";
        else
            output += (boost::format(FloatFormat(property.GetSubType())) % value).str();
        break;
    }
    case 10: {
        std::vector<std::uint64_t> values;
        if (property.GetValue(values) != PI::ERR_SUCCESS) {
            output = "invalid multi long";
        } else {
            for (std::size_t i = 0; i < values.size(); ++i)
                output += (i ? ", " : "") + std::to_string(values[i]);
        }
        break;
    }
    case 12: {
        std::vector<std::string> values;
        std::uint64_t selection = 0;
        if (property.GetValue(values, selection) != PI::ERR_SUCCESS) {
            output = "invalid multi string";
        } else {
            output.clear();
            for (std::size_t i = 0; i < values.size(); ++i)
                output += (i ? ", " : "") + values[i];
        }
        break;
    }
    default:
        output = "invalid value type";
        break;
    }
    if (property.GetUnits() != PI::NO_UNITS)
        output += " " + ConvertTo7Bit(CatalogueText(property.GetUnits()));
    output += "\n";
}

unsigned CScb::RefuseWithoutRights() {
    m_Output = "No administration rights granted.\n";
    m_ExitCode = EXIT_NO_RIGHTS;
    return 0;
}

unsigned CScb::AddPendingOperation() {
    m_Pending.emplace_back();
    ++m_Current;
    return 1;
}

PI::_ERROR_CODE CScb::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    PI::_ERROR_CODE result = m_Mpx->CheckOperation(objectId, operation);
    for (int repeat = 0; result != PI::ERR_SUCCESS && repeat < CHECK_REPEATS; ++repeat) {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + CHECK_PAUSE);
        result = m_Mpx->CheckOperation(objectId, operation);
    }
    return result;
}

unsigned RunPendingEntry(PendingEntry& entry, CScb& session, MPX::IMPX* mpx, std::string& output) {
    TLX::Threading::CThrowState ts;
    try {
        session.m_ExitCode = EXIT_SUCCESS_CODE;
        if (entry.Skip)
            return 1;
        if (entry.Operation != nullptr) {
            const std::uint64_t id = entry.Object->GetID();
            // A restore's check reads only its text, which no retry changes: its execution,
            // which checks the same, answers why it failed, as an execution failure.
            const bool restore =
                entry.Operation->GetID() == PI::OP_RESTORE_CONFIGURATION_FROM_STRING;
            const PI::_ERROR_CODE checked =
                restore ? PI::ERR_SUCCESS : session.CheckOperation(id, *entry.Operation);
            if (checked != PI::ERR_SUCCESS) {
                // An operation that the core still refuses after the retries did not run: that is
                // reported, never passed over as a success.
                output += (boost::format("%s\n") % CatalogueText(checked)).str();
                session.m_ExitCode = EXIT_NOT_NOW;
                return 0;
            }
            TLXX::TakeWhyRefused();
            const PI::_ERROR_CODE executed =
                session.InWriteAccess([&] { return mpx->ExecuteOperation(id, *entry.Operation); });
            if (executed != PI::ERR_SUCCESS) {
                output += (boost::format("%s\n") % CatalogueText(executed)).str();
                // What stands in the way, where the core said it.
                if (const std::string why = TLXX::TakeWhyRefused(); !why.empty())
                    output += why + "\n";
                // The core gives a refused restore back with a text that names the drive that
                // cannot be made again.
                for (const PI::CProperty& property : entry.Operation->GetProperties()) {
                    std::string told;
                    if (restore && !property.GetIsSettable() &&
                        property.GetType() == PI::TYPE_STRING &&
                        property.GetValue(told) == PI::ERR_SUCCESS && !told.empty())
                        output += told + "\n";
                }
                session.m_ExitCode = EXIT_FAILED;
                return 0;
            }
            const int op = entry.Operation->GetID();
            if (op != PI::OP_CREATE_GLOBAL_HOTSPARE && op != PI::OP_CREATE_DEDICATED_HOTSPARE &&
                op != PI::OP_CREATE_ARRAY_HOTSPARE) {
                for (const PI::CProperty& property : entry.Operation->GetProperties()) {
                    if (!property.GetIsSettable())
                        PrintResult(property, op, output);
                }
            }
            return 1;
        }
        if (entry.Property != nullptr) {
            const std::uint64_t id = entry.Object->GetID();
            TLXX::TakeWhyRefused();
            const PI::_ERROR_CODE result =
                entry.IsSet != 0
                    ? session.InWriteAccess([&] { return mpx->SetProperty(id, *entry.Property); })
                    : mpx->GetProperty(id, *entry.Property);
            if (result != PI::ERR_SUCCESS) {
                // Which property was refused, and why: the code's text alone does not say.
                const std::string refused =
                    entry.Subject.empty()
                        ? std::string()
                        : entry.Subject + (entry.IsSet != 0 ? " was not set: " : " was not read: ");
                output += (boost::format("%s%s (%d)\n") % refused % CatalogueText(result) %
                           static_cast<int>(result))
                              .str();
                if (const std::string why = TLXX::TakeWhyRefused(); !why.empty())
                    output += why + "\n";
                session.m_ExitCode = EXIT_FAILED;
                return 0;
            }
            if (entry.IsSet == 0)
                PrintReadValue(*entry.Property, output);
            return 1;
        }
        return 1;
    } catch (...) {
        TLX_END_EXCEPTION(ts);
        output = "Internal Execute failed with exception.";
        session.m_ExitCode = EXIT_FAILED;
        return 0;
    }
}

std::string CatalogueText(std::int32_t id) {
    std::string text;
    TLX::Threading::CThrowState ts;
    try {
        TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text,
                                                               false);
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        text = std::to_string(id);
    }
    return text;
}

std::string ConvertTo7Bit(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 127)
            out += c;
    }
    return out;
}

} // namespace HUBVERBS
