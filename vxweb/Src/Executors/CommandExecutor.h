// The REST module's one road into the core: a client instance of the core for one request, the
// objects it looks up (each read from the core alone, never a copy of the whole tree), look-ups by
// object id and by REST name, operations with their check retries and properties set from text.
// Every failure is a CommandExecutor::Error (kind, message, core code), which a handler answers
// with makeExecutorErrorResponse.
//
//     try {
//         CommandExecutor executor;                        // opens the client instance
//         PI::COperation done = executor.executeOperation(adapterId, PI::OP_START_PATROLREAD);
//         return makeDoneResponse(name, "");
//     } catch (const CommandExecutor::Error& error) {
//         return makeExecutorErrorResponse(name, error);   // the instance is released already
//     }
//
// An executor belongs to the request thread that made it and lives no longer than the request.
// Pointers it hands out (objects, their operations and properties) point into its own copies of
// the objects looked up and stay valid until the executor lets them go: after a change
// (executeOperation and setProperty as their last step) or at a refresh. Of the multiplexer
// object it keeps only what forcing write access takes, read when it opens. Write access is forced
// only for a change and is never given back: it ends with the client instance, when the executor is
// destroyed. The REST module's changes take turns: an executor that forces write access holds the
// module's turn until it is destroyed, so that another request's force cannot take the access away
// between this one's force and its change; a client outside the module (the command line, the GUI)
// can still take it, and the change is then refused.
#pragma once

#include "CommandExecutorError.h"

#include "MPX.h"
#include "PluginInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VXWEB {

class CommandExecutor {
public:
    using Error = CommandExecutorError;

    // Opens and introduces the client instance ("REST", module 311) and reads the multiplexer
    // object; kind 6 or 7 when it cannot, with no client instance left open.
    CommandExecutor();
    CommandExecutor(const CommandExecutor&) = delete;
    CommandExecutor& operator=(const CommandExecutor&) = delete;
    virtual ~CommandExecutor();

    // Drops the objects looked up, so that the next look-up reads them from the core again, and
    // reads the multiplexer object (with the remote hosts' topology afresh).
    void refreshObjects();
    // Lets the objects looked up go once a change has run: a look-up after it reads the object as
    // the change left it, and nothing is read from the core that no one asked for.
    void dropLookedObjects() { m_looked.clear(); }

    // The executor's copy of the object, read from the core at its first look-up; null when
    // absent or unreadable (traced); never throw.
    PI::CObject* findObject(uint64_t objectId);
    static PI::COperation* findOperation(PI::CObject& object, int32_t operationId);
    static PI::CProperty* findProperty(PI::CObject& object, int32_t propertyId);
    // The adapter object of that id; kind 1 when there is none or the object is no adapter.
    PI::CObject* getAdapter(uint64_t objectId);

    // Waits for the REST module's turn of changes (held until the executor ends) and takes the
    // core's write access from whoever holds it; kind 0 when the core refuses.
    void forceWriteAccess();
    // A change made once write access is forced (MPX::ChangeInForcedWriteAccess): refused for
    // write access alone, because another administrator's client forced it meanwhile, it forces
    // it again and is made then.
    PI::_ERROR_CODE inWriteAccess(const std::function<PI::_ERROR_CODE()>& change);
    // What the core said stands in the way of the change it refused last on this thread, as ":
    // <why>" to follow an error's text; empty when it said nothing (inWriteAccess forgets an
    // earlier one before the change).
    static std::string whyRefused();
    // False for the operations that only read (scan, PHY errors, disk information, TTY log, disk
    // security id, log sense).
    static bool needsWriteAccess(int32_t operationId);
    // The core's check, repeated up to three more times 0.5 s apart while it refuses; the last
    // result.
    PI::_ERROR_CODE checkOperation(uint64_t objectId, PI::COperation& operation);
    static std::string getMPXErrorString(int32_t code);

    // Runs the operation on the object with the input properties copied into it and returns the
    // executed operation (a copy, with its results); the object list is then refreshed.
    PI::COperation executeOperation(uint64_t objectId, int32_t operationId);
    PI::COperation executeOperation(uint64_t objectId, int32_t operationId,
                                    const std::vector<PI::CProperty>& inputs);
    // The first operation or property of the object whose REST name (normalizeName of its English
    // display text) is the name, byte for byte; null when none is.
    static PI::COperation* getOperation(PI::CObject& object, const std::string& name);
    static PI::CProperty* getProperty(PI::CObject& object, const std::string& name);
    // "Create logical drive..." gives create_logical_drive and createlogicaldrive.
    static void normalizeName(const std::string& text, std::string& underscored,
                              std::string& compact);
    // The text of the operation's result property (30115), an XML document as indented text.
    std::string getOperationResultString(const PI::COperation& operation) const;

    // Sets the object's property of that REST name (any letter case) from text.
    void setProperty(uint64_t objectId, const std::string& name, const std::string& value);
    // Checks the text against the property's type and limits and stores it in the property.
    static void convertPropertyValue(PI::CProperty& property, const std::string& name,
                                     const std::string& value);
    // Whether a choice property holds the value id, or a multiple choice has it among its values.
    static bool hasPropertyValue(const PI::CProperty& property, int32_t value);

    // What a new logical drive on the adapter may be, as JSON text: {"Adapter": its number, the
    // disk count, the SSD/HDD mix, "levels" and "segments"}. The array number (absent: none) and
    // the chosen drives matter only to adapters that describe themselves.
    std::string buildCreateLogicalDriveCapabilities(uint64_t adapterId,
                                                    std::optional<uint32_t> arrayNumber,
                                                    const std::vector<uint64_t>& drives);

    // The English display text of a catalogue id.
    static std::string displayText(int32_t id);

protected:
    // An executor over a client instance of the core that the caller made and gives back itself
    // (a test's stand-in for the core), introduced and read as the executor's own.
    explicit CommandExecutor(MPX::IMPX& client);

    MPX::IMPX& mpx() { return *m_mpx; }

private:
    // The client record the core's Initialize takes.
    MPX::ClientInfo clientRecord() const;
    // Introduces the client instance and reads the multiplexer object (refreshObjects).
    void open();
    // Reads the multiplexer object and keeps the operation that forces write access; kind 6 or 7
    // when the core does not give it.
    void readMultiplexer();

    std::string m_clientName;
    int32_t m_moduleId;
    int32_t m_clientFlags;
    MPX::IMPX* m_mpx = nullptr;
    // Whether the executor made the client instance and gives it back when it ends.
    bool m_ownsClient = true;
    // The objects looked up; a map, so that a look-up moves none of them.
    std::map<uint64_t, PI::CObject> m_looked;
    // The operation the multiplexer object offers for forcing write access; absent when it lists
    // none (the core still serves it by id).
    std::optional<PI::COperation> m_forceOffered;
    // One force of the core's write access; the core's answer.
    PI::_ERROR_CODE forceOnce();
    // The module's turn of changes, once this executor forced write access. Recursive: an
    // executor that a change makes on its own thread for a step of it waits for no one.
    std::unique_lock<std::recursive_mutex> m_changeTurn;
};

} // namespace VXWEB
