// The answers of GET reads that came from the database alone, as their bytes, by the request's
// target (its path after the prefix is cut, the query too; a Redfish target as received) and the
// state of the database they were read at. A read finds the answer kept for the state it sees and
// sends those bytes; any commit to the file, by this process or another, is a new state, so a read
// after a write never gets the bytes read before it. The state is read before the rows: a commit
// between the two makes the kept answer count as older than it is, which costs a read, never a
// stale answer. Each target keeps one answer, and the number of targets is bounded.
//
// Every read of the service looks here, so readers share the table's lock and take a body by its
// pointer: a body kept is never changed, and one that is replaced or dropped lives on with the
// reads still sending it.
#pragma once

#include "DatabaseDAO.h"

#include <cpprest/http_msg.h>

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace VXWEB {

class CKeptAnswers {
public:
    struct Answer {
        web::http::status_code status = 0;
        std::shared_ptr<const std::string> body;
    };

    // The answer kept for the target at this state of this database, if any.
    std::optional<Answer> find(const std::string& target, const DatabaseWrapper::DatabaseDAO* dao,
                               const DatabaseWrapper::DatabaseDAO::DataVersion& version) const;
    // Keeps the answer read at the state given, in place of the target's answer before.
    void keep(const std::string& target, std::shared_ptr<DatabaseWrapper::DatabaseDAO> dao,
              const DatabaseWrapper::DatabaseDAO::DataVersion& version, Answer answer);

    static constexpr std::size_t MAX_TARGETS = 4096;
    static constexpr std::size_t MAX_BYTES = 64u << 20;

private:
    struct Kept {
        // Held so that the address is never another database's while the answer is kept.
        std::shared_ptr<DatabaseWrapper::DatabaseDAO> dao;
        DatabaseWrapper::DatabaseDAO::DataVersion version;
        Answer answer;
    };
    mutable std::shared_mutex m_sync;
    std::unordered_map<std::string, Kept> m_answers;
    std::size_t m_bytes = 0;
};

} // namespace VXWEB
