// The bridge object's core access, its command and answer records, the service data and the
// look-ups in the topology.
#include "Hublink.h"

#include "Storage.h"

#include "TlxSocketProtocol.h"
#include "TlxStrings.h"
#include "TlxTrace.h"

#include <algorithm>

namespace VXBRIDGE {

TLX::Misc::CModuleInfo moduleInfo(MODULE_ID, "vxbridge", "P:7.10.2 F:7.10.2", nullptr, nullptr);

std::atomic<unsigned> gTreesMade{0};

namespace {

constexpr std::int32_t OBJ_MULTIPLEXER = 19000;
constexpr std::int32_t OBJ_SYSTEM = 19033;
constexpr std::int32_t LOCAL_HOST_ID = -1;

// The tree of ListAll: every object with its operations and all its properties.
constexpr std::uint32_t TOPOLOGY_FLAGS = 4;

// The latest tree made for the bridge objects of this library, which the next read offers the
// core to keep.
MPX::CLatestTopology& LatestTree() {
    static MPX::CLatestTopology latest(TOPOLOGY_FLAGS, nullptr);
    return latest;
}

// The object database's storage, taken once and kept until the library goes.
std::shared_ptr<DatabaseORM::storage_t>& SharedStorage() {
    static std::shared_ptr<DatabaseORM::storage_t> storage = getDatabasePointer();
    return storage;
}

RowLookup DatabaseGlobalAdapterNumber(const std::string& uniqueId, std::int32_t& number) {
    const std::shared_ptr<DatabaseORM::storage_t>& storage = SharedStorage();
    if (!storage)
        return RowLookup::DATABASE_ERROR;
    try {
        const std::vector<RaidDataModels::Adapter> rows = storage->getAll<RaidDataModels::Adapter>(
            DatabaseORM::is_equal(&RaidDataModels::Adapter::uniqueId, uniqueId) &&
            DatabaseORM::is_equal(&RaidDataModels::Adapter::hostId, LOCAL_HOST_ID));
        if (rows.empty())
            return RowLookup::NONE;
        number = rows.front().globalAdapterNumber;
        return RowLookup::FOUND;
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_SESSION, "Adapter row look-up failed: %s", e.what());
        return RowLookup::DATABASE_ERROR;
    }
}

} // namespace

CoreAccess DefaultCoreAccess() {
    SharedStorage();
    return CoreAccess{createMPX, releaseMPX, DatabaseGlobalAdapterNumber};
}

TLX::XML::xml_node AppendText(TLX::XML::xml_node parent, const char* name,
                              const std::string& text) {
    TLX::XML::xml_node element = parent.append_child(name);
    if (!text.empty())
        element.text().set(text.c_str());
    return element;
}

// ---- records ------------------------------------------------------------------------------------

std::string CXmlAnswer::Text() const {
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    m_Document.save(writer, "\t", TLX::XML::format_indent, TLX::XML::encoding_utf8);
    return text;
}

std::string CXmlAnswer::TakeText() {
    std::string text = Text();
    Clear();
    return text;
}

void CXmlAnswer::CopyXmlDocumentRecord(const CXmlAnswer& other) {
    m_Document.reset(other.m_Document);
    m_Status = other.m_Status;
    m_Note = other.m_Note;
}

unsigned CXmlCmd::Read(TLX::Sockets::CTlxSocket& socket) {
    TLX::Strings::TString<128> received;
    socket >> received;
    Take(std::string(received.C_Str(), received.Length()));
    return 1;
}

void CXmlCmd::Take(const std::string& received) {
    m_Received = received;
    const std::size_t first = received.find('>');
    const std::size_t last = received.rfind('<');
    const std::size_t begin = first == std::string::npos ? 0 : first + 1;
    if (last == std::string::npos || (first != std::string::npos && last < first))
        m_Inner = received.substr(begin);
    else
        m_Inner = last >= begin ? received.substr(begin, last - begin) : std::string();
    m_Document.reset();
    m_Document.append_child("VLMCmd").text().set(m_Inner.c_str());
}

std::string CXmlCmd::Command() const {
    const TLX::XML::xpath_node command = m_Document.select_node("VLMCmd");
    return command ? command.node().text().get() : std::string();
}

// ---- the core ----------------------------------------------------------------------------------

CHublink::CHublink() : CHublink(DefaultCoreAccess()) {}

CHublink::CHublink(const CoreAccess& access) : m_Access(access) {}

CHublink::~CHublink() {
    m_Tree.reset();
    ReleaseMPX();
}

const std::vector<PI::CObject>& CHublink::Objects() const {
    static const std::vector<PI::CObject> none;
    return m_Tree ? m_Tree->m_Objects : none;
}

void CHublink::ReleaseMPX() {
    if (m_pMPX != nullptr) {
        TLX_TRACE(TRC_SESSION, "releaseMPX()");
        m_Access.Release(&m_pMPX);
    }
    m_pMPX = nullptr;
}

bool CHublink::FindCoreObjects() {
    m_pMPXObject = nullptr;
    m_pSystemObject = nullptr;
    return FindObjectOfType(OBJ_MULTIPLEXER, m_pMPXObject) &&
           FindObjectOfType(OBJ_SYSTEM, m_pSystemObject);
}

unsigned CHublink::ReadTree(const char* caller) {
    m_pMPXObject = nullptr;
    m_pSystemObject = nullptr;
    bool made = false;
    const PI::_ERROR_CODE read = LatestTree().Read(*m_pMPX, m_Tree, made);
    if (made)
        ++gTreesMade;
    if (read != PI::ERR_SUCCESS && read != PI::ERR_INITIALIZATION_IN_PROGRESS) {
        m_Tree.reset();
        ReleaseMPX();
        TLX_TRACE(TRC_SESSION, "%s: Memory allocation or Database failed.", caller);
        return 0;
    }
    if (!FindCoreObjects()) {
        ReleaseMPX();
        TLX_TRACE(TRC_SESSION, "%s: Could not find MPX object!", caller);
        return 0;
    }
    return 1;
}

unsigned CHublink::OpenMPX() {
    m_Client = MPX::ClientInfo{"vxbridge", MODULE_ID, true, m_Receiver};
    m_pMPX = nullptr;
    m_pMPXObject = nullptr;
    m_pSystemObject = nullptr;
    m_Tree.reset();
    const PI::_ERROR_CODE created = m_Access.Create(&m_pMPX, true);
    TLX_TRACE(TRC_SESSION, "OpenMPX(), Ret = %d", static_cast<int>(created));
    if (created != PI::ERR_SUCCESS || m_pMPX == nullptr) {
        m_pMPX = nullptr;
        return 0;
    }
    if (m_pMPX->Initialize(m_Client) != PI::ERR_SUCCESS) {
        ReleaseMPX();
        TLX_TRACE(TRC_SESSION, "OpenMPX(): MPX initialization failed.");
        return 0;
    }
    return ReadTree("OpenMPX()");
}

unsigned CHublink::GetMPXTopology() {
    m_pMPXObject = nullptr;
    m_pSystemObject = nullptr;
    if (m_pMPX == nullptr) {
        m_Tree.reset();
        return 0;
    }
    return ReadTree("GetMPXTopology()");
}

unsigned CHublink::Initialize() {
    if (m_pMPX != nullptr) {
        TLX_TRACE(TRC_SERVICE_DATA,
                  "CHublink::Initialize(), MPX already initialized before, skipping");
        return 1;
    }
    const unsigned opened = OpenMPX();
    TLX_TRACE(TRC_SERVICE_DATA, "CHublink::OpenMPX(), Ret = %d", opened);
    if (opened != 1 || m_pMPX == nullptr) {
        TLX_TRACE(TRC_SERVICE_DATA,
                  "CHublink::Initialize(), MPX initialization failed, mpxRet = %d, MPX null after "
                  "OpenMPX = %d",
                  opened, m_pMPX == nullptr ? 1 : 0);
        return 0;
    }
    TLX_TRACE(TRC_SERVICE_DATA, "CHublink::Initialize(), MPX already initialized succesfuly!");
    return 1;
}

unsigned CHublink::RefreshTopology(bool& reopened) {
    reopened = false;
    if (m_pMPX != nullptr)
        return GetMPXTopology();
    // A failed read gave the interface back; without a new one every later command would be
    // answered empty and no event could come again.
    if (OpenMPX() != 1)
        return 0;
    TLX_TRACE(TRC_SESSION, "The core was opened again");
    reopened = true;
    return 1;
}

void CHublink::GetSDT(std::string& text) {
    Initialize();
    CXmlAnswer answer;
    const unsigned read = GetMPXTopology();
    if (read != 1) {
        TLX_TRACE(TRC_SERVICE_DATA, "CHublink::GetSDT, error, GetMPXTopology() ret = %d", read);
        return;
    }
    TLX::XML::xml_node root = AppendRoot(answer.m_Document);
    TLX_TRACE(TRC_SERVICE_DATA, "CHublink::GetSDT, call List, bAll = %d", 1);
    List(root, true);
    TLX_TRACE(TRC_SERVICE_DATA, "CHublink::GetSDT, call List -> DONE!");
    text = answer.Text();
}

TLX::XML::xml_node CHublink::AppendRoot(TLX::XML::xml_document& document) {
    TLX::XML::xml_node root = document.append_child("vxbridge");
    root.append_attribute("Version") = 2;
    root.append_attribute("ReadSocket") = "permanent";
    return root;
}

void CHublink::AnswerCommand(const std::string& command) {
    m_XMLAnswer.Clear();
    if (command == "ListAll" || command == "List") {
        List(AppendRoot(m_XMLAnswer.m_Document), command == "ListAll");
    } else if (command == "ReadSocket") {
        AppendRoot(m_XMLAnswer.m_Document);
    }
}

// ---- look-ups -----------------------------------------------------------------------------------

bool CHublink::FindObject(std::uint64_t id, const PI::CObject*& object) const {
    object = nullptr;
    const std::vector<PI::CObject>& objects = Objects();
    if (objects.empty() || id < objects.front().GetID() || id > objects.back().GetID())
        return false;
    const auto found = std::lower_bound(objects.begin(), objects.end(), id,
                                        [](const PI::CObject& candidate, std::uint64_t wanted) {
                                            return candidate.GetID() < wanted;
                                        });
    if (found == objects.end() || found->GetID() != id)
        return false;
    object = &*found;
    return true;
}

bool CHublink::FindObjectOfType(std::int32_t type, const PI::CObject*& object) const {
    for (const PI::CObject& candidate : Objects()) {
        if (candidate.GetType() == type) {
            object = &candidate;
            return true;
        }
    }
    object = nullptr;
    return false;
}

bool CHublink::FindProperty(const PI::CObject& object, std::int32_t id,
                            const PI::CProperty*& property) {
    property = object.FindProperty(id);
    return property != nullptr;
}

bool CHublink::FindOperation(const PI::CObject& object, std::int32_t id,
                             const PI::COperation*& operation) {
    for (const PI::COperation& candidate : object.GetOperations()) {
        if (candidate.GetID() == id) {
            operation = &candidate;
            return true;
        }
    }
    operation = nullptr;
    return false;
}

void CHublink::StripNonAscii(std::string& text) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return static_cast<unsigned char>(c) >= 127; }),
               text.end());
}

bool CHublink::IsSecret(const PI::CProperty& property) {
    switch (property.GetID()) {
    case PI::PROP_PASSWORD:
    case PI::PROP_KEY:
    case PI::PROP_EVO_RAIL_PASSWORD:
        return true;
    default:
        return property.GetSubType() == PI::SUBTYPE_PASSWORD;
    }
}

} // namespace VXBRIDGE
