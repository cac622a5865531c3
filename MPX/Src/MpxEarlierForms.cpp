// The earlier forms of what the core keeps (see MpxEarlierForms.h).
#include "MpxEarlierForms.h"

#include "MpxCoreSettings.h"
#include "MpxModule.h"
#include "Scb.h"

#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxxAdminReport.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace MPX {

namespace {

// A kind of a plugin's objects whose unique id an earlier release formed otherwise: the present
// id is the adapter's with the mark and the object's number, the earlier one the adapter's with
// the earlier mark and the number, or the object's name.
struct CEarlierUniqueIdForm {
    std::uint32_t module;
    std::int32_t type;
    const char* present;
    const char* earlier;
    bool byName;
};

constexpr std::uint32_t VROC_MODULE_ID = 314;

constexpr CEarlierUniqueIdForm EARLIER_UNIQUE_IDS[] = {
    // A VROC volume was its adapter's id with "&ID=" and its number: the id of the disk at the
    // port of that number.
    {VROC_MODULE_ID, PI::OBJ_LOGICAL_DRIVE, "&Volume=", "&ID=", false},
    // A VROC array was its adapter's id with "&ID=" and its name, which the tool gives a new
    // array again.
    {VROC_MODULE_ID, PI::OBJ_ARRAY, "&Array=", "&ID=", true},
};

// The controllers and cards known by their serials ("NVMe:Serial=...", the NVMe controllers; the
// PCIe SSD and Fusion-io cards likewise), and their drives with "&ID=0" after it: an earlier
// release knew each by its PCI function, and its drive by the function with "&ID=0".
struct CSerialForm {
    std::uint32_t module;
    const char* present;
};
constexpr CSerialForm SERIAL_FORMS[] = {
    {313, "NVMe:Serial="},
    {309, "PCIeSSD:Serial="},
    {304, "IoMemory:Serial="},
};

std::string TextOf(const PI::CObject& object, std::int32_t id);

// The unique id an earlier release gave the controller at its PCI function now.
std::string PlaceForm(const PI::CObject& adapter) {
    std::uint64_t part[4] = {0, 0, 0, 0};
    const std::int32_t ids[] = {PI::PROP_PCI_SEGMENT, PI::PROP_PCI_BUS, PI::PROP_PCI_DEVICE,
                                PI::PROP_PCI_FUNCTION};
    for (std::size_t i = 0; i < 4; ++i) {
        const PI::CProperty* property = adapter.FindProperty(ids[i]);
        if (property == nullptr || property->GetValue(part[i]) != PI::ERR_SUCCESS) {
            return {};
        }
    }
    return std::string("PCI:") + (part[0] != 0 ? "Segment=" + std::to_string(part[0]) + "&" : "") +
           "Bus=" + std::to_string(part[1]) + "&Device=" + std::to_string(part[2]) +
           "&Function=" + std::to_string(part[3]);
}

// The earlier unique id of a controller or drive known by its serial; empty for any other
// object. The caller holds m_CurrentObjectsLock.
std::string EarlierSerialUniqueId(const PI::CObject& object) {
    const std::uint32_t module = PI::ModuleOfObject(object.GetID());
    const std::string uniqueId = TextOf(object, PI::PROP_UNIQUE_ID);
    if (std::none_of(std::begin(SERIAL_FORMS), std::end(SERIAL_FORMS), [&](const CSerialForm& f) {
            return f.module == module && uniqueId.rfind(f.present, 0) == 0;
        })) {
        return {};
    }
    if (object.GetType() != PI::OBJ_PHYSICAL_DRIVE) {
        return PlaceForm(object);
    }
    for (const std::uint64_t parent : object.GetParents()) {
        for (const PI::CObject& adapter : gEcb.m_CurrentObjects) {
            if (adapter.GetID() == parent) {
                const std::string place = PlaceForm(adapter);
                return place.empty() ? place : place + "&ID=0";
            }
        }
    }
    return {};
}

std::string TextOf(const PI::CObject& object, std::int32_t id) {
    std::string text;
    const PI::CProperty* property = object.FindProperty(id);
    if (property == nullptr || property->GetValue(text) != PI::ERR_SUCCESS) {
        text.clear();
    }
    return text;
}

// What the start took in each file, in the order noted.
std::mutex gTakenLock;
std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> gTaken;
// The hosts whose passwords each file held in the clear (true) or in the older stored form.
std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> gPasswords;

// A character no password holds: the control characters of ISO 8859-1. The bytes of a password
// in the clear read as the older form are random, and almost never all text.
bool Control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
}

// The password of a text in the older stored form; false when the text is none.
bool OlderStoredForm(const std::string& text, std::string& password) {
    std::string read, again;
    TLX::Crypt::CWipeOnExit wipe(read);
    TLX::Threading::CThrowState ts;
    try {
        const TLX::Crypt::CRijndael older;
        older.Decrypt(text, read);
        older.Encrypt(read, again);
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        return false;
    }
    if (read.empty() || again != text || std::any_of(read.begin(), read.end(), Control)) {
        return false;
    }
    password = read;
    return true;
}

} // namespace

std::string EarlierUniqueId(const PI::CObject& object) {
    if (std::string serial = EarlierSerialUniqueId(object); !serial.empty()) {
        return serial;
    }
    const std::uint32_t module = PI::ModuleOfObject(object.GetID());
    for (const CEarlierUniqueIdForm& form : EARLIER_UNIQUE_IDS) {
        if (form.module != module || form.type != object.GetType()) {
            continue;
        }
        const std::string uniqueId = TextOf(object, PI::PROP_UNIQUE_ID);
        const std::string mark = form.present;
        const std::size_t at = uniqueId.rfind(mark);
        if (at == std::string::npos) {
            continue;
        }
        return uniqueId.substr(0, at) + form.earlier +
               (form.byName ? TextOf(object, PI::PROP_NAME) : uniqueId.substr(at + mark.size()));
    }
    return {};
}

const PI::CObject* ObjectOfEarlierUniqueId(const std::string& uniqueId, std::int32_t type,
                                           std::int32_t operation) {
    if (uniqueId.empty()) {
        return nullptr;
    }
    for (const PI::CObject& object : gEcb.m_CurrentObjects) {
        const auto& operations = object.GetOperations();
        const bool kind =
            type != 0
                ? object.GetType() == type
                : std::any_of(operations.begin(), operations.end(),
                              [&](const PI::COperation& o) { return o.GetID() == operation; });
        if (kind && EarlierUniqueId(object) == uniqueId) {
            return &object;
        }
    }
    return nullptr;
}

void NoteEarlierUniqueId(const std::string& file, const std::string& earlier,
                         const std::string& present) {
    const std::lock_guard lock(gTakenLock);
    auto entry = std::find_if(gTaken.begin(), gTaken.end(),
                              [&](const auto& taken) { return taken.first == file; });
    if (entry == gTaken.end()) {
        entry = gTaken.insert(gTaken.end(), {file, {}});
    }
    if (std::find(entry->second.begin(), entry->second.end(), std::make_pair(earlier, present)) ==
        entry->second.end()) {
        entry->second.emplace_back(earlier, present);
    }
}

std::string PresentPassword(const std::string& written, bool& earlier, bool& clear) {
    earlier = false;
    clear = false;
    if (written.empty() || written.rfind("ENC1(", 0) == 0) {
        return written;
    }
    earlier = true;
    std::string password;
    TLX::Crypt::CWipeOnExit wipe(password);
    clear = !OlderStoredForm(written, password);
    return StoredPassword(clear ? written : password);
}

void NoteEarlierPassword(const std::string& file, const std::string& host, bool clear) {
    const std::lock_guard lock(gTakenLock);
    auto entry = std::find_if(gPasswords.begin(), gPasswords.end(),
                              [&](const auto& taken) { return taken.first == file; });
    if (entry == gPasswords.end()) {
        entry = gPasswords.insert(gPasswords.end(), {file, {}});
    }
    if (std::find(entry->second.begin(), entry->second.end(), std::make_pair(host, clear)) ==
        entry->second.end()) {
        entry->second.emplace_back(host, clear);
    }
}

bool TellEarlierPasswords() {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> passwords;
    {
        const std::lock_guard lock(gTakenLock);
        passwords.swap(gPasswords);
    }
    for (const auto& [file, hosts] : passwords) {
        std::string named;
        for (const auto& [host, clear] : hosts) {
            named += (named.empty() ? "" : ", ") + host +
                     (clear ? " in the clear" : " in the older stored form");
        }
        TLXX::ReportToAdministrator(file +
                                    " holds the passwords of remote hosts as an earlier release "
                                    "wrote them (" +
                                    named +
                                    "); they are taken up into the stored form, and the file is "
                                    "written with it");
    }
    return !passwords.empty();
}

bool TellEarlierForms() {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> taken;
    {
        const std::lock_guard lock(gTakenLock);
        taken.swap(gTaken);
    }
    for (const auto& [file, ids] : taken) {
        std::string pairs;
        for (const auto& [earlier, present] : ids) {
            pairs += (pairs.empty() ? "" : ", ") + earlier + " as " + present;
        }
        TLXX::ReportToAdministrator(file +
                                    " names objects by the unique ids an earlier release "
                                    "gave them; they are taken as the ids this release "
                                    "gives the same objects (" +
                                    pairs + "), and the file is written with these");
    }
    return !taken.empty();
}

} // namespace MPX
