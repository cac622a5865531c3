// The writer of the configuration documents (see MpxSnapshot.h) and the small pieces both its
// writer and its readers use: the English scope, the value parsers and the host record.
#include "MpxSnapshot.h"

#include "MpxHosts.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "PiKeptIdentities.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxSystemTime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

constexpr const char* DOCUMENT_VERSION = "7.10.2";
constexpr const char* ROOT_ELEMENT = "VelmarisCorvane";

std::string English(std::int32_t id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text, true);
    return text;
}

std::string XmlName(std::int32_t id) {
    return PI::CPluginHelper::GenXMLNodeConformantString(English(id));
}

// Whether the text can name an XML attribute: a property the catalogue has no text for gives
// "?: There is no information available!", whose letters "?" and "!" would leave a document that
// no restore can read.
bool IsXmlName(const std::string& name) {
    const auto letter = [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    return !name.empty() && letter(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) {
               return letter(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' ||
                      c == '.';
           });
}

bool TextOf(const PI::CObject& object, std::int32_t propertyId, std::string& text) {
    const PI::CProperty* property = object.FindProperty(propertyId);
    return property != nullptr && property->GetType() == PI::TYPE_STRING &&
           property->GetValue(text) == PI::ERR_SUCCESS;
}

// The four summaries the core carries twice: the copy for the one client kind is left out.
bool IsClientOnlySummary(const PI::CProperty& property) {
    const std::int32_t id = property.GetID();
    return id >= PI::PROP_OVERALL_STATUS && id <= PI::PROP_OVERALL_STATUS + 3 &&
           property.GetSupportedClients() == 0x20;
}

std::string FloatText(float value, std::int32_t subType) {
    const char* format = "%g";
    if (subType == PI::SUBTYPE_ONE_DECIMAL) {
        format = "%.1f";
    } else if (subType == PI::SUBTYPE_TWO_DECIMALS) {
        format = "%.2f";
    } else if (subType == PI::SUBTYPE_THREE_DECIMALS) {
        format = "%.3f";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
    return buffer;
}

// The attribute text of a property; false when it gets no attribute.
bool AttributeText(const PI::CProperty& property, std::string& text) {
    text.clear();
    switch (property.GetType()) {
    case PI::TYPE_STRING:
    case PI::TYPE_MULTI_STRING:
        if (property.GetValue(text) != PI::ERR_SUCCESS) {
            return false;
        }
        break;
    case PI::TYPE_CHOICE: {
        int value = 0;
        std::vector<int> choices;
        if (property.GetValue(value, choices) != PI::ERR_SUCCESS) {
            return false;
        }
        text = English(value);
        break;
    }
    case PI::TYPE_BOOLEAN: {
        bool value = false;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            return false;
        }
        text = value ? "true" : "false";
        break;
    }
    case PI::TYPE_LONG: {
        std::uint64_t value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            return false;
        }
        text = std::to_string(value);
        break;
    }
    case PI::TYPE_SIGNED_LONG: {
        std::int64_t value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            return false;
        }
        text = std::to_string(value);
        break;
    }
    case PI::TYPE_RANGE: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (property.GetValue(value, minimum, maximum, step) != PI::ERR_SUCCESS) {
            return false;
        }
        text = std::to_string(value);
        break;
    }
    case PI::TYPE_MULTIPLE_CHOICE: {
        std::vector<int> values, choices;
        if (property.GetValue(values, choices) != PI::ERR_SUCCESS) {
            return false;
        }
        for (int value : values) {
            text += (text.empty() ? "" : ",") + English(value);
        }
        break;
    }
    case PI::TYPE_FLOAT: {
        float value = 0;
        if (property.GetValue(value) != PI::ERR_SUCCESS) {
            return false;
        }
        text = FloatText(value, property.GetSubType());
        break;
    }
    case PI::TYPE_MULTI_LONG: {
        std::vector<std::uint64_t> values;
        if (property.GetValue(values) != PI::ERR_SUCCESS) {
            return false;
        }
        for (std::uint64_t value : values) {
            text += (text.empty() ? "" : ",") + std::to_string(value);
        }
        break;
    }
    default:
        return false;
    }
    if (property.GetUnits() != PI::NO_UNITS) {
        text += " " + English(property.GetUnits());
    }
    return true;
}

// The keys of a unique id that decide the address order, in the order they are compared.
struct AddressKeys {
    std::int64_t segment = -1, bus = -1, device = -1, function = -1;
    std::string server;
    std::int64_t port = -1, channel = -1, target = -1, lun = -1, enclosure = -1, slot = -1, id = -1;
};

std::int64_t KeyNumber(const std::string& text) {
    std::size_t k = text.find_first_not_of(' ');
    if (k == std::string::npos || k == text.size()) {
        return -1;
    }
    std::size_t digits = k;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == k || digits != text.size() || digits - k > 18) {
        return -1;
    }
    return std::stoll(text.substr(k));
}

AddressKeys KeysOf(const std::string& uniqueId) {
    AddressKeys keys;
    const std::pair<const char*, std::int64_t AddressKeys::*> numeric[] = {
        {"Segment=", &AddressKeys::segment}, {"Bus=", &AddressKeys::bus},
        {"Device=", &AddressKeys::device},   {"Function=", &AddressKeys::function},
        {"Port=", &AddressKeys::port},       {"Channel=", &AddressKeys::channel},
        {"Target=", &AddressKeys::target},   {"LUN=", &AddressKeys::lun},
        {"ID=", &AddressKeys::id},           {"Enclosure=", &AddressKeys::enclosure},
        {"Slot=", &AddressKeys::slot}};
    std::size_t start = 0;
    while (start <= uniqueId.size()) {
        const std::size_t end = uniqueId.find_first_of(":&", start);
        const std::string token =
            uniqueId.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (token.rfind("Server=", 0) == 0) {
            keys.server = token.substr(7);
        }
        for (const auto& [key, member] : numeric) {
            const std::string prefix = key;
            if (token.rfind(prefix, 0) == 0) {
                keys.*member = KeyNumber(token.substr(prefix.size()));
            }
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return keys;
}

// The host record of the adapter's host, encrypted; every field empty when no host matches.
std::string VerifyName(const std::string& hostName) {
    std::vector<PI::CObject> hosts;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ServerLock, sg, "WriteConfiguration()", "gEcb.m_ServerLock");
        CSyncGuard hostsGuard;
        EnterLock(gEcb.m_HostsLock, hostsGuard, "WriteConfiguration()", "gEcb.m_HostsLock");
        PI::CObject container;
        ShownHosts(hosts, container);
    }
    std::vector<std::string> fields(8);
    for (const PI::CObject& host : hosts) {
        std::string name;
        if (!TextOf(host, PI::PROP_NAME, name) || name != hostName) {
            continue;
        }
        std::string password;
        TextOf(host, PI::PROP_USERNAME, fields[0]);
        if (TextOf(host, PI::PROP_PASSWORD, password) && !password.empty()) {
            // A password that does not decrypt goes into the record empty.
            TLX::Threading::CThrowState ts;
            try {
                if (password.compare(0, 5, "ENC1(") == 0) {
                    TLX::Crypt::CAES().Decrypt(password, fields[1]);
                } else {
                    TLX::Crypt::CRijndael().Decrypt(password, fields[1]);
                }
            } catch (unsigned) {
                TLX_END_EXCEPTION(ts);
                fields[1].clear();
            }
        }
        if (const PI::CProperty* port = host.FindProperty(PI::PROP_PORT_NUMBER)) {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            if (port->GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS) {
                fields[2] = std::to_string(value);
            }
        }
        TextOf(host, PI::PROP_HOST_CERTIFICATE, fields[3]);
        TextOf(host, PI::PROP_CLIENT_CERTIFICATE, fields[4]);
        TextOf(host, PI::PROP_CLIENT_KEY_FILE, fields[5]);
        TextOf(host, PI::HEADING_COMMENT, fields[6]);
        TextOf(host, PI::PROP_FQDN, fields[7]);
        break;
    }
    std::string encrypted;
    TLX::Crypt::CAES().Encrypt(JoinHostRecord(fields), std::to_string(TLX::Misc::now()), encrypted);
    return encrypted;
}

// Writes a document element by element as the walk opens and closes them, in the bytes the XML
// library's save of the whole document writes: each element's attributes are set on a node of a
// small scratch document and printed there by the library at the element's depth, so that the
// names, the escaping of the values and the indentation stay the library's own; only the element
// being made is held. An element's start tag waits for its first child: without one it is
// printed as the library prints an empty element.
class CElementPrinter {
public:
    explicit CElementPrinter(TLX::XML::xml_writer& output) : m_Output(output) {}

    // The declaration the library's save writes before the root.
    void Declaration() { TLX::XML::xml_document().save(m_Output, INDENT, FORMAT); }

    // Starts an element inside the open one; its attributes are set on the node returned, until
    // the next Open or Close.
    TLX::XML::xml_node Open(const char* name) {
        StartTag();
        m_Scratch.remove_children();
        m_Pending = m_Scratch.append_child(name);
        // The library writes an element without a name under this one.
        m_Open.emplace_back(*name != 0 ? name : ":anonymous");
        return m_Pending;
    }

    // Writes a copy of an element and its subtree inside the open one.
    void Copy(const TLX::XML::xml_node& element) {
        StartTag();
        element.print(m_Output, INDENT, FORMAT, TLX::XML::encoding_auto, Depth() + 1);
    }

    // Ends the element opened last.
    void Close() {
        const unsigned depth = Depth();
        if (m_Pending) {
            m_Pending.print(m_Output, INDENT, FORMAT, TLX::XML::encoding_auto, depth);
            m_Pending = TLX::XML::xml_node();
        } else {
            m_Line.assign(depth, '\t');
            m_Line.append("</").append(m_Open.back()).append(">\n");
            m_Output.write(m_Line.data(), m_Line.size());
        }
        m_Open.pop_back();
    }

private:
    static constexpr const char* INDENT = "\t";
    static constexpr unsigned FORMAT = TLX::XML::format_default;

    unsigned Depth() const { return static_cast<unsigned>(m_Open.size() - 1); }

    // The start tag of the element still waiting, now that a child comes: the library's empty
    // element ends " />" where one with children ends ">".
    void StartTag() {
        if (!m_Pending) {
            return;
        }
        m_Line.clear();
        TLX::XML::xml_writer_string line(m_Line);
        m_Pending.print(line, INDENT, FORMAT, TLX::XML::encoding_auto, Depth());
        const std::string_view empty = " />\n";
        if (m_Line.size() >= empty.size() &&
            m_Line.compare(m_Line.size() - empty.size(), empty.size(), empty) == 0) {
            m_Line.replace(m_Line.size() - empty.size(), empty.size(), ">\n");
        }
        m_Output.write(m_Line.data(), m_Line.size());
        m_Pending = TLX::XML::xml_node();
    }

    TLX::XML::xml_writer& m_Output;
    TLX::XML::xml_document m_Scratch;
    TLX::XML::xml_node m_Pending;
    // The names of the open elements, the root first.
    std::vector<std::string> m_Open;
    std::string m_Line;
};

// The attribute of a local snapshot's adapter that names its plugin.
constexpr const char* PLUGIN_ATTRIBUTE = "Plugin";

// The adapters of the last run's local snapshot whose plugins did not read them at this start,
// with their subtrees: written again at the end of the local snapshot's top element, among the
// adapters, each one unless an adapter of its unique id was read after all.
std::mutex gKeptLock;
TLX::XML::xml_document gKept; // gKeptLock
// The objects of the last run below adapters that were read but whose list of those objects was
// not: one element KEPT_INSIDE per such adapter, its unique id in KEPT_ADAPTER and the kept
// elements below it, written again inside that adapter's element, each unless an object of its
// unique id was written already.
TLX::XML::xml_document gKeptInside; // gKeptLock
constexpr const char* KEPT_INSIDE = "Inside";
constexpr const char* KEPT_ADAPTER = "Adapter";

const std::string& UniqueIdAttribute() {
    static const std::string name = XmlName(PI::PROP_UNIQUE_ID);
    return name;
}

class CDocumentWriter {
public:
    CDocumentWriter(const CReadTree& tree, bool local, CElementPrinter& printer)
        : m_Tree(tree), m_Local(local), m_Printer(printer) {
        if (!m_Local) {
            return;
        }
        // The unique ids of the kept objects: only those are looked for among the objects
        // written, so that a large tree's save holds no more than a run that kept nothing.
        const std::lock_guard lock(gKeptLock);
        for (const TLX::XML::xml_node& kept : gKept.children()) {
            m_Kept.insert(kept.attribute(UniqueIdAttribute().c_str()).as_string());
        }
        for (const TLX::XML::xml_node& inside : gKeptInside.children(KEPT_INSIDE)) {
            for (const TLX::XML::xml_node& kept : inside.children()) {
                m_Kept.insert(kept.attribute(UniqueIdAttribute().c_str()).as_string());
            }
        }
    }

    // The host elements written so far.
    std::uint64_t Hosts() const { return m_Hosts; }

    // Writes the element of the object and its subtree inside the open element.
    void WriteObject(const PI::CObject& object, bool topLevel) {
        const std::int32_t type = object.GetType();
        if (type == PI::OBJ_HOST) {
            if (m_Local) {
                return;
            }
            ++m_Hosts;
            TLX_TRACE(TRC_DETAILS, "Host found 0x%x to write in snapshot file", object.GetID());
        } else if (type == PI::OBJ_TASK) {
            if (m_Local) {
                return;
            }
            TLX_TRACE(TRC_DETAILS, "Task found 0x%x to write in snapshot file", object.GetID());
        } else if (PI::CPluginHelper::IsAdapterType(type) && m_Local) {
            std::string host;
            if (TextOf(object, PI::PROP_HOSTNAME, host) && !host.empty()) {
                return;
            }
        }
        TLX::XML::xml_node element = m_Printer.Open(XmlName(type).c_str());
        for (const PI::CProperty& property : object.GetProperties()) {
            std::string text;
            if (IsClientOnlySummary(property) || !AttributeText(property, text)) {
                continue;
            }
            const std::string name = XmlName(property.GetID());
            if (!IsXmlName(name)) {
                TLX_TRACE(TRC_DETAILS, "Property %d of 0x%x has no name to write it under",
                          property.GetID(), object.GetID());
                continue;
            }
            element.append_attribute(name.c_str()) = text.c_str();
        }
        if (type == PI::OBJ_TASK) {
            WriteTaskNumbers(object, element);
        } else if (type == PI::OBJ_HOST) {
            element.append_attribute(HOST_NUMBER_ATTRIBUTE) =
                static_cast<unsigned long long>(object.GetID() & HOST_NUMBER_MASK);
        } else if (type == PI::OBJ_HOSTS && !m_Local) {
            std::uint64_t counter = 0;
            {
                CSyncGuard sg;
                EnterLock(gEcb.m_ServerLock, sg, "WriteObject()", "gEcb.m_ServerLock");
                counter = gEcb.m_HostIdCounter;
            }
            element.append_attribute(HOST_COUNTER_ATTRIBUTE) =
                static_cast<unsigned long long>(counter);
        }
        // The record of a remote host's adapter is its last attribute.
        if (topLevel && std::string(element.name()) == "SASadapter") {
            const std::string host = element.attribute("Hostname").as_string();
            if (!host.empty()) {
                element.append_attribute("VerifyName") = VerifyName(host).c_str();
            }
        }
        // The local snapshot names the plugin of each adapter, so that a start whose plugin
        // could not read its hardware keeps what it held (KeepUnreadPluginObjects).
        if (m_Local && PI::CPluginHelper::IsAdapterType(type)) {
            element.append_attribute(PLUGIN_ATTRIBUTE) =
                PI::PluginUniqueID(PI::ModuleOfObject(object.GetID())).c_str();
        }
        // And what the plugin's record of ids holds of each object, so that a start that finds
        // the record lost in every copy takes back the objects found as they were
        // (KeptIdentitiesOfLastRun).
        if (m_Local) {
            if (const std::string kept = PI::KeptIdentityOf(object.GetID()); !kept.empty()) {
                element.append_attribute(KEPT_IDENTITY_ATTRIBUTE) = kept.c_str();
            }
        }
        // Read before the children are written: the printer lets the element go with its start
        // tag.
        const std::string uniqueId =
            m_Local ? element.attribute(UniqueIdAttribute().c_str()).as_string() : "";
        if (m_Kept.count(uniqueId) != 0) {
            m_Written.insert(uniqueId);
        }
        if (type == PI::OBJ_LOGICAL_DRIVE) {
            WriteContainers(object);
        }
        // A child that already stands on the path would repeat the walk for ever: a broken
        // relation of a plugin's tree must not take the service down with it.
        m_Path.push_back(object.GetID());
        for (std::uint64_t child : object.GetChildren()) {
            const PI::CObject* found = nullptr;
            if (std::find(m_Path.begin(), m_Path.end(), child) != m_Path.end() ||
                (found = m_Tree.Find(child)) == nullptr) {
                continue;
            }
            WriteObject(*found, false);
        }
        m_Path.pop_back();
        if (!m_Kept.empty() && PI::CPluginHelper::IsAdapterType(type) && !uniqueId.empty()) {
            const std::lock_guard lock(gKeptLock);
            for (const TLX::XML::xml_node& inside : gKeptInside.children(KEPT_INSIDE)) {
                if (uniqueId == inside.attribute(KEPT_ADAPTER).as_string()) {
                    WriteKept(inside);
                }
            }
        }
        // The kept adapters of the last run that no adapter read now stands for, after the
        // adapters written.
        if (topLevel && !m_Kept.empty()) {
            const std::lock_guard lock(gKeptLock);
            WriteKept(gKept);
        }
        m_Printer.Close();
    }

private:
    // The task's own number and the count of numbers given so far: the next start gives the
    // task the same id again and no later task one that was given before, so that a client's
    // stored id never comes to name another task. And the time of its last run, its failed runs
    // in a row and the type of its object, which no property of the task carries and which the
    // next start gives back to it.
    static void WriteTaskNumbers(const PI::CObject& object, TLX::XML::xml_node& element) {
        std::uint64_t counter = 0;
        std::uint64_t last = 0;
        std::uint64_t errors = 0;
        std::int32_t type = 0;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_TasksLock, sg, "WriteObject()", "gEcb.m_TasksLock");
            counter = gEcb.m_TaskCounter;
            for (const PI::CTask& task : ShownTasks()) {
                if (task.GetID() == object.GetID()) {
                    last = task.GetLastTime();
                    errors = task.GetErrorCount();
                    type = task.GetObjectType();
                    break;
                }
            }
        }
        element.append_attribute(TASK_NUMBER_ATTRIBUTE) =
            static_cast<unsigned long long>(object.GetID() & TASK_NUMBER_MASK);
        element.append_attribute(TASK_COUNTER_ATTRIBUTE) = static_cast<unsigned long long>(counter);
        element.append_attribute(TASK_LAST_TIME_ATTRIBUTE) = static_cast<unsigned long long>(last);
        element.append_attribute(TASK_ERRORS_ATTRIBUTE) = static_cast<unsigned long long>(errors);
        if (type != 0) {
            element.append_attribute(TASK_OBJECT_TYPE_ATTRIBUTE) = type;
        }
    }

    void WriteContainers(const PI::CObject& object) {
        const PI::CProperty* configuration = object.FindProperty(PI::PROP_CONFIGURATION);
        TLX::XML::xml_document document;
        if (configuration == nullptr || configuration->GetValue(document) != PI::ERR_SUCCESS) {
            return;
        }
        const PI::CLogicalDrive layout(document);
        int containerId = 0;
        for (const PI::CContainer& container : layout.GetContainers()) {
            m_Printer.Open("Container").append_attribute("ID") = containerId++;
            int driveId = 0;
            for (const PI::CDrive& segment : container.GetDrives()) {
                TLX::XML::xml_node d = m_Printer.Open("Drive");
                d.append_attribute("ID") = driveId++;
                const PI::CObject* drive = m_Tree.Find(segment.GetID());
                std::string uniqueId;
                if (drive != nullptr && TextOf(*drive, PI::PROP_UNIQUE_ID, uniqueId)) {
                    d.append_attribute("UniqueID") = uniqueId.c_str();
                }
                d.append_attribute("Startaddress") =
                    std::to_string(segment.GetStartAddress()).c_str();
                d.append_attribute("Usedsize") = std::to_string(segment.GetUsedSize()).c_str();
                m_Printer.Close();
            }
            m_Printer.Close();
        }
    }

    // Writes the kept elements below the node whose unique ids were not written; gKeptLock held.
    void WriteKept(const TLX::XML::xml_node& kept) {
        for (const TLX::XML::xml_node& element : kept.children()) {
            const std::string id = element.attribute(UniqueIdAttribute().c_str()).as_string();
            if (m_Written.insert(id).second || id.empty()) {
                m_Printer.Copy(element);
            }
        }
    }

    const CReadTree& m_Tree;
    bool m_Local;
    CElementPrinter& m_Printer;
    std::uint64_t m_Hosts = 0;
    std::vector<std::uint64_t> m_Path;
    // The unique ids of the kept objects, and those of them written into the local snapshot so
    // far.
    std::set<std::string> m_Kept;
    std::set<std::string> m_Written;
};

struct ChoiceTable {
    std::int32_t property;
    std::vector<std::int32_t> values;
};

const std::vector<ChoiceTable>& ChoiceTables() {
    static const std::vector<ChoiceTable> tables = [] {
        std::vector<ChoiceTable> t;
        t.push_back({PI::PROP_RAID_LEVEL,
                     {40007, 40008, 40009, 40010, 40018, 40012, 40013, 40014, 40019, 40015,
                      40016, 40017, 40020, 40021, 40022, 40289, 40375, 40376, 40378, 40377}});
        ChoiceTable stripe{PI::PROP_STRIPESIZE, {}};
        for (std::int32_t v = 40046; v <= 40061; ++v) {
            stripe.values.push_back(v);
        }
        t.push_back(stripe);
        t.push_back({PI::PROP_READ_MODE, {40086, 40087, 40006}});
        t.push_back({PI::PROP_WRITE_MODE, {40158, 40159}});
        t.push_back({PI::PROP_CACHE_MODE, {40088, 40089}});
        return t;
    }();
    return tables;
}

} // namespace

void KeepUnreadPluginObjects(const TLX::XML::xml_document& saved,
                             const std::vector<std::string>& plugins,
                             const std::vector<std::pair<std::string, PI::CUnreadPart>>& parts) {
    const std::lock_guard lock(gKeptLock);
    gKept.reset();
    gKeptInside.reset();
    const std::string& uniqueId = UniqueIdAttribute();
    for (const TLX::XML::xpath_node& node : saved.select_nodes("//*[@Plugin]")) {
        const TLX::XML::xml_node element = node.node();
        const std::string plugin = element.attribute(PLUGIN_ATTRIBUTE).as_string();
        bool inner = false;
        for (TLX::XML::xml_node above = element.parent(); above && !inner; above = above.parent()) {
            inner = !above.attribute(PLUGIN_ATTRIBUTE).empty();
        }
        if (inner) {
            continue;
        }
        bool whole = std::find(plugins.begin(), plugins.end(), plugin) != plugins.end();
        const std::string adapter = element.attribute(uniqueId.c_str()).as_string();
        TLX::XML::xml_node inside;
        for (const auto& [owner, part] : parts) {
            if (owner != plugin || whole) {
                continue;
            }
            if (part.adapter.empty() || (part.adapter == adapter && part.type == 0)) {
                whole = true;
                continue;
            }
            if (part.adapter != adapter) {
                continue;
            }
            if (!inside) {
                inside = gKeptInside.append_child(KEPT_INSIDE);
                inside.append_attribute(KEPT_ADAPTER) = adapter.c_str();
            }
            // The part's objects anywhere below the adapter (a disk may stand below its logical
            // drive too), each once.
            std::set<std::string> taken;
            for (const TLX::XML::xml_node& kept : inside.children()) {
                taken.insert(kept.attribute(uniqueId.c_str()).as_string());
            }
            const std::string name = XmlName(part.type);
            for (const TLX::XML::xpath_node& below : element.select_nodes((".//" + name).c_str())) {
                const std::string id = below.node().attribute(uniqueId.c_str()).as_string();
                if (taken.insert(id).second) {
                    inside.append_copy(below.node());
                }
            }
        }
        if (whole) {
            gKept.append_copy(element);
        }
    }
}

std::vector<PI::CLastRunAdapter> PluginAdapters(const TLX::XML::xml_document& saved) {
    // The plugin's unique id without its module id ("Plugin:ID=").
    const std::string named = PI::PluginUniqueID(0).substr(0, PI::PluginUniqueID(0).find('=') + 1);
    const std::string serial = XmlName(PI::PROP_SERIAL_NUMBER);
    const std::string name = XmlName(PI::PROP_NAME);
    std::vector<PI::CLastRunAdapter> adapters;
    for (const TLX::XML::xpath_node& node : saved.select_nodes("//*[@Plugin]")) {
        const TLX::XML::xml_node element = node.node();
        const std::string plugin = element.attribute(PLUGIN_ATTRIBUTE).as_string();
        PI::CLastRunAdapter adapter;
        if (plugin.rfind(named, 0) != 0) {
            continue;
        }
        const char* last = plugin.c_str() + plugin.size();
        const auto [end, error] =
            std::from_chars(plugin.c_str() + named.size(), last, adapter.moduleId);
        if (error != std::errc() || end != last) {
            continue;
        }
        adapter.serial = element.attribute(serial.c_str()).as_string();
        adapter.name = element.attribute(name.c_str()).as_string();
        if (!adapter.serial.empty()) {
            adapters.push_back(std::move(adapter));
        }
    }
    return adapters;
}

CEnglishScope::CEnglishScope() {
    TLX::Threading::CCurrentThread current;
    m_Saved = current.GetLngId();
    current.SetLngId(TLX::LNG_ID_ENGLISH);
    TLX_TRACE(TRC_DETAILS, "Set language from %d to %d", m_Saved, TLX::LNG_ID_ENGLISH);
}

CEnglishScope::~CEnglishScope() {
    TLX::Threading::CCurrentThread current;
    TLX_TRACE(TRC_DETAILS, "Set language from %d back to %d", current.GetLngId(), m_Saved);
    current.SetLngId(m_Saved);
}

bool AddressBefore(const PI::CObject& a, const PI::CObject& b) {
    std::string ua, ub;
    if (a.GetType() != b.GetType() || !TextOf(a, PI::PROP_UNIQUE_ID, ua) ||
        !TextOf(b, PI::PROP_UNIQUE_ID, ub)) {
        return false;
    }
    const AddressKeys ka = KeysOf(ua), kb = KeysOf(ub);
    const auto tie = [](const AddressKeys& k) {
        return std::tie(k.segment, k.bus, k.device, k.function, k.server, k.port, k.channel,
                        k.target, k.lun, k.enclosure, k.slot, k.id);
    };
    return tie(ka) < tie(kb);
}

PI::_ERROR_CODE WriteConfiguration(IMPX& instance, TLX::XML::xml_writer& output,
                                   std::uint64_t objectId, bool local, std::uint64_t* hosts) {
    TLX_TRACE(TRC_ENTRY, "ENTER WriteConfiguration ()");
    CEnglishScope english;
    // The tree is walked, never changed: the plugins' objects are read where the core publishes
    // them, since a copy of them all is one more copy of the whole tree while the file is written.
    CReadTree tree;
    TLX_TRACE(TRC_PLUGIN_CALLS, "WriteConfiguration: Before GetReadTree ()");
    const PI::_ERROR_CODE read = instance.GetReadTree(tree, 0x4);
    TLX_TRACE(TRC_PLUGIN_CALLS, "WriteConfiguration: After GetReadTree () ret=%d", read);
    // The tree the start-up has built so far is a document; a read that failed (a core ending its
    // run) gives none: written, its empty document would replace the snapshot and its hosts.
    if (read != PI::ERR_SUCCESS && read != PI::ERR_INITIALIZATION_IN_PROGRESS) {
        if (hosts != nullptr) {
            *hosts = 0;
        }
        TLX_TRACE(TRC_ENTRY, "LEAVE WriteConfiguration () -> %d", read);
        return read;
    }

    std::vector<std::uint64_t> selection;
    if (objectId != 0) {
        if (tree.Find(objectId) != nullptr) {
            selection.push_back(objectId);
        }
    } else {
        // Every adapter, CAS and LDAP server object is among the linked ones.
        std::vector<const PI::CObject*> top;
        for (const PI::CObject& object : tree.m_Linked) {
            const std::int32_t type = object.GetType();
            if (PI::CPluginHelper::IsAdapterType(type) || type == PI::OBJ_CAS_SERVER ||
                type == PI::OBJ_LDAP_SERVER) {
                top.push_back(&object);
            }
        }
        // Insertion sort: the order is partial (only objects of one type with unique ids are
        // ordered), so a sort that needs a strict weak order cannot be used; the lists are short.
        for (std::size_t i = 1; i < top.size(); ++i) {
            const PI::CObject* item = top[i];
            std::size_t k = i;
            while (k > 0 && AddressBefore(*item, *top[k - 1])) {
                top[k] = top[k - 1];
                --k;
            }
            top[k] = item;
        }
        for (const PI::CObject* object : top) {
            selection.push_back(object->GetID());
        }
    }

    CElementPrinter printer(output);
    printer.Declaration();
    TLX::XML::xml_node root = printer.Open(ROOT_ELEMENT);
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(TLX::Misc::now(), date);
    char text[32];
    root.append_attribute("Version") = DOCUMENT_VERSION;
    std::snprintf(text, sizeof text, "%4u/%02u/%02u", date.m_Year, date.m_Month, date.m_Day);
    root.append_attribute("Date") = text;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", date.m_Hour, date.m_Minute, date.m_Second);
    root.append_attribute("Time") = text;

    CDocumentWriter writer(tree, local, printer);
    for (std::uint64_t id : selection) {
        if (const PI::CObject* object = tree.Find(id)) {
            writer.WriteObject(*object, true);
        }
    }
    printer.Close();
    if (hosts != nullptr) {
        *hosts = writer.Hosts();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE WriteConfiguration ()");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE WriteConfiguration(IMPX& instance, std::string& output, std::uint64_t objectId,
                                   bool local, std::uint64_t* hosts) {
    std::string document;
    TLX::XML::xml_writer_string sink(document);
    const PI::_ERROR_CODE result = WriteConfiguration(instance, sink, objectId, local, hosts);
    output = std::move(document);
    return result;
}

PI::_ERROR_CODE ParseChoiceValue(std::int32_t propertyId, const std::string& text,
                                 std::int32_t& value) {
    value = 0;
    for (const ChoiceTable& table : ChoiceTables()) {
        if (table.property != propertyId) {
            continue;
        }
        for (std::int32_t candidate : table.values) {
            if (PI::CPluginHelper::MatchNLS(text, candidate, false)) {
                value = candidate;
                return PI::ERR_SUCCESS;
            }
        }
    }
    return PI::ERR_PARSE_ERROR;
}

std::string JoinHostRecord(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            record += ':';
        }
        for (char c : fields[i]) {
            if (c == '%') {
                record += "%25";
            } else if (c == ':') {
                record += "%3A";
            } else {
                record += c;
            }
        }
    }
    return record;
}

bool SplitHostRecord(const std::string& record, std::vector<std::string>& fields) {
    fields.assign(1, std::string());
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (c == ':') {
            fields.emplace_back();
        } else if (c == '%' && record.compare(i, 3, "%25") == 0) {
            fields.back() += '%';
            i += 2;
        } else if (c == '%' &&
                   (record.compare(i, 3, "%3A") == 0 || record.compare(i, 3, "%3a") == 0)) {
            fields.back() += ':';
            i += 2;
        } else {
            fields.back() += c;
        }
    }
    return fields.size() == 8;
}

} // namespace MPX
