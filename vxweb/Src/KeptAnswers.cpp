// The kept answers of the database's reads.
#include "KeptAnswers.h"

#include <mutex>

namespace VXWEB {

std::optional<CKeptAnswers::Answer>
CKeptAnswers::find(const std::string& target, const DatabaseWrapper::DatabaseDAO* dao,
                   const DatabaseWrapper::DatabaseDAO::DataVersion& version) const {
    std::shared_lock lock(m_sync);
    const auto found = m_answers.find(target);
    if (found == m_answers.end() || found->second.dao.get() != dao ||
        !(found->second.version == version))
        return std::nullopt;
    return found->second.answer;
}

void CKeptAnswers::keep(const std::string& target,
                        std::shared_ptr<DatabaseWrapper::DatabaseDAO> dao,
                        const DatabaseWrapper::DatabaseDAO::DataVersion& version, Answer answer) {
    const std::size_t size = answer.body ? answer.body->size() : 0;
    std::unique_lock lock(m_sync);
    const auto found = m_answers.find(target);
    if (found != m_answers.end()) {
        m_bytes -= found->second.answer.body ? found->second.answer.body->size() : 0;
        m_answers.erase(found);
    }
    // Ids in paths are the caller's to choose: past a bound, what is kept starts anew.
    if (m_answers.size() >= MAX_TARGETS || m_bytes + size > MAX_BYTES) {
        m_answers.clear();
        m_bytes = 0;
    }
    if (!answer.body || size > MAX_BYTES)
        return;
    m_bytes += size;
    m_answers.emplace(target, Kept{std::move(dao), version, std::move(answer)});
}

} // namespace VXWEB
