// The bridge object of the management agents: one per agent session (VxBridge.h) and one per
// service-data request of the REST module. It holds a client interface of the core, reads the
// core's object tree before every command and answers with XML documents. The tree is one the
// bridge objects of the library share while the core's tree stays as it was (MPX::CLatestTopology):
// nothing here changes it.
//   - the object list (CmdList.cpp): one element per object below the system object, the numbers
//     and states the agents key on, array and logical-drive layouts and, in the full form, every
//     property flagged for the agents; each adapter's RAID capabilities (RaidCapabilities.cpp);
//   - the event document (Events.cpp): the forwarded events the core queued for the client.
// A document is written with tab indentation, the XML declaration first (CXmlAnswer::Text).
//
// The object uses only its own members and takes no lock: one thread at a time drives it. Secrets
// never leave it: a property of the password subtype, whatever its value type, and the password,
// key and pass-phrase properties are left out of every document.
#pragma once

#include "MPX.h"
#include "PiObjects.h"

#include "TlxModule.h"
#include "TlxXml.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace TLX::Sockets {
class CTlxSocket;
}

namespace VXBRIDGE {

extern TLX::Misc::CModuleInfo moduleInfo;

inline constexpr unsigned MODULE_ID = 290;

// Trace bits of the module ("trace.ini", key vxbridge).
inline constexpr unsigned TRC_SESSION = 0x1;
inline constexpr unsigned TRC_SESSIONS = 0x2;
inline constexpr unsigned TRC_SERVICE_DATA = 0x8;
inline constexpr unsigned TRC_ERROR_LOG = 0x40000000;

// How many trees the bridge objects of this library have had the core make. The sessions share
// the latest one while the core's tree stays as it was.
extern std::atomic<unsigned> gTreesMade;

// The supported-clients bit of the agent bridge.
inline constexpr std::uint32_t CLIENT_AGENT = 0x20;

// A document on its way to the agent, with the status number written after its text (always 0
// here) and a note that this module does not fill.
struct CXmlAnswer {
    TLX::XML::xml_document m_Document;
    std::uint32_t m_Status = 0;
    std::string m_Note;

    void Clear() { m_Document.reset(); }
    // The document as the agent receives it: tab indentation, UTF-8, the declaration first; an
    // empty document is the declaration alone.
    std::string Text() const;
    // Text, and the document is given up: a session keeps no answer once it is sent, and the
    // full list of a large machine holds tens of megabytes.
    std::string TakeText();
    void CopyXmlDocumentRecord(const CXmlAnswer& other);
};

// The agent's command as received, and the command document made of it.
struct CXmlCmd {
    TLX::XML::xml_document m_Document;
    std::string m_Received;
    std::string m_Inner;

    // Reads one string item and takes it (Take); 1.
    unsigned Read(TLX::Sockets::CTlxSocket& socket);
    // The inner text of a received text: what lies between its first ">" and its last "<" (the
    // word of a command wrapped in one element of any name), the whole text when it has no
    // element. The command document is one element VLMCmd whose text the inner text is; the text
    // is set through the XML library, so nothing an agent sends becomes markup.
    void Take(const std::string& received);
    // The text of the VLMCmd element.
    std::string Command() const;
};

// A physical drive used by a listed array or logical drive.
struct LDMembership {
    std::uint64_t DeviceNumber = 0;
    std::string LDName;
    std::uint64_t LDNumber = 0;
    std::uint64_t Container = 0;
    std::uint64_t AdapterNr = 0;
};

// The order of the adapters in a listing: PCI segment, bus, function, device.
struct AdapterSortKey {
    std::uint64_t Segment = ~std::uint64_t{0};
    std::uint64_t Bus = ~std::uint64_t{0};
    std::uint64_t Device = ~std::uint64_t{0};
    std::uint64_t Function = ~std::uint64_t{0};
    std::uint64_t ID = 0;
};

// Results of the adapter row look-up.
enum class RowLookup { FOUND, NONE, DATABASE_ERROR };

// Where the bridge reaches the core and the object database: the core's two exports and the
// global adapter number of the first adapter row of this machine with that unique id. Tests give
// a core of their own.
struct CoreAccess {
    PI::_ERROR_CODE (*Create)(MPX::IMPX** instance, bool unlimited);
    void (*Release)(MPX::IMPX** instance);
    RowLookup (*GlobalAdapterNumber)(const std::string& uniqueId, std::int32_t& number);
};
// The core's exports and the object database; takes the database's storage for the life of the
// library (the module takes it while it loads).
CoreAccess DefaultCoreAccess();

class CHublink {
public:
    CHublink();
    explicit CHublink(const CoreAccess& access);
    CHublink(const CHublink&) = delete;
    CHublink& operator=(const CHublink&) = delete;
    // Gives back a client interface still held.
    ~CHublink();

    // A new client interface ("vxbridge", 290, events wanted) and the first topology; 1, or 0
    // with no interface held.
    unsigned OpenMPX();
    // The topology again through the held interface; on a failure the interface is given back.
    unsigned GetMPXTopology();
    // OpenMPX unless an interface is held.
    unsigned Initialize();
    // The topology for a command: read again through the held interface, or, when a failed read
    // gave the interface back, through a new one (reopened then set); 1 or 0.
    unsigned RefreshTopology(bool& reopened);
    // The full object list under the root "vxbridge" as text; the text is left as it was when the
    // core cannot be read.
    void GetSDT(std::string& text);
    void ReleaseMPX();
    bool HoldsMPX() const { return m_pMPX != nullptr; }

    // The answer to a command word in m_XMLAnswer (emptied first): "ListAll", "List",
    // "ReadSocket"; any other word leaves it empty. The caller has read the topology.
    void AnswerCommand(const std::string& command);
    // The root element "vxbridge" (Version 2, ReadSocket "permanent") of an answer document.
    static TLX::XML::xml_node AppendRoot(TLX::XML::xml_document& document);

    // The object list below root: full (all) or short. 1.
    unsigned List(TLX::XML::xml_node root, bool all);

    // The forwarded events the core queued for this client since the last call, into
    // m_XMLEvents (which the caller emptied): 1, else 0 or the core's result code.
    unsigned ReadEvents();
    // The events of the last ReadEvents (those dropped too) reached the agent: the receiver's
    // kept position in the event log file moves past them.
    void EventsAnswered();

    // Look-ups in the topology and in one object.
    bool FindObject(std::uint64_t id, const PI::CObject*& object) const;
    bool FindObjectOfType(std::int32_t type, const PI::CObject*& object) const;
    static bool FindProperty(const PI::CObject& object, std::int32_t id,
                             const PI::CProperty*& property);
    static bool FindOperation(const PI::CObject& object, std::int32_t id,
                              const PI::COperation*& operation);
    // Removes every byte of value 127 or above.
    static void StripNonAscii(std::string& text);
    // Whether a property never leaves the service: the password subtype, or one of the password,
    // key and pass-phrase properties.
    static bool IsSecret(const PI::CProperty& property);

    CXmlCmd m_XMLCmd;
    CXmlAnswer m_XMLAnswer;
    CXmlAnswer m_XMLEvents;

    std::int32_t m_ChannelCount = 0;
    std::int32_t m_ChannelsLeft = 0;
    std::int32_t m_PortCount = 0;
    std::int32_t m_PortsLeft = 0;
    std::vector<LDMembership> m_LDMembers;

    // The objects of the tree last read, in ascending id; empty without one.
    const std::vector<PI::CObject>& Objects() const;

    MPX::IMPX* m_pMPX = nullptr;
    // The shared tree last read.
    MPX::SharedTopology m_Tree;
    MPX::ClientInfo m_Client;
    // The receiver whose kept position the client of an agent's session serves (empty for none:
    // the service data's bridge object); the highest record id the last ReadEvents read.
    std::string m_Receiver;
    std::uint64_t m_LastRead = 0;
    const PI::CObject* m_pMPXObject = nullptr;
    const PI::CObject* m_pSystemObject = nullptr;

private:
    // The groups of channels and ports of one walk.
    struct Groups {
        TLX::XML::xml_node Channels;
        TLX::XML::xml_node Ports;
    };

    bool FindCoreObjects();
    // The shared tree through the held interface, with the core's objects found in it; 1, else 0
    // with the interface given back.
    unsigned ReadTree(const char* caller);
    void ListTree(TLX::XML::xml_node parent, const PI::CObject& system, bool all);
    TLX::XML::xml_node ListObject(TLX::XML::xml_node parent, Groups& groups,
                                  const PI::CObject& object, bool all, bool recurse,
                                  std::uint64_t& adapterNumber);
    TLX::XML::xml_node AppendElement(TLX::XML::xml_node parent, Groups& groups,
                                     const PI::CObject& object);
    void WriteAttributes(TLX::XML::xml_node element, const PI::CObject& object,
                         std::uint64_t& adapterNumber);
    void WriteAdapterNumber(TLX::XML::xml_node element, const PI::CObject& adapter,
                            std::uint64_t& adapterNumber);
    void WriteLayouts(TLX::XML::xml_node element, const PI::CObject& object,
                      std::uint64_t adapterNumber);
    void WriteContainers(TLX::XML::xml_node layout, const PI::CObject& owner,
                         const std::vector<PI::CContainer>& containers,
                         std::uint64_t adapterNumber);
    TLX::XML::xml_node WriteDrive(TLX::XML::xml_node parent, const PI::CObject& drive, bool& named);
    void ListDrives(const char* name, TLX::XML::xml_node parent,
                    const std::vector<std::uint64_t>& ids);
    void WriteProperties(TLX::XML::xml_node element, const PI::CObject& object,
                         std::uint64_t adapterNumber);
    void ListRaidCapabilities(TLX::XML::xml_node adapterElement, const PI::CObject& adapter);

    CoreAccess m_Access;
};

// Appends the element name with the text (an element without text when the text is empty).
TLX::XML::xml_node AppendText(TLX::XML::xml_node parent, const char* name, const std::string& text);

// The number of bytes a size text names ("512B", "64K", "1M"); 0 when it names none.
std::uint32_t SizeFromText(const std::string& text);
// The choices of a choice property, each value text in quotation marks, joined by ", "; empty for
// another kind of property or one that cannot be read.
std::string ChoiceListText(const PI::CProperty& property);
// The texts in the set's order, joined by ", ".
std::string JoinTexts(const std::set<std::string>& texts);

} // namespace VXBRIDGE
