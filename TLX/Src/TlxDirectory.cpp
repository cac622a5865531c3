// Directory listings over Boost.Filesystem's directory iterator.
#include "TlxDirectory.h"

#include "TlxRegex.h"

#include <boost/filesystem.hpp>

#include <optional>

namespace TLX::FileSystem {

namespace {

constexpr unsigned int ALL_TYPES = ~0u;

bool IsSelected(boost::filesystem::file_type type, unsigned int types) {
    if (types == ALL_TYPES)
        return true;
    return ((types & CDirectory::TYPE_REGULAR_FILE) && type == boost::filesystem::regular_file) ||
           ((types & CDirectory::TYPE_DIRECTORY) && type == boost::filesystem::directory_file) ||
           ((types & CDirectory::TYPE_SYMLINK) && type == boost::filesystem::symlink_file);
}

} // namespace

CDirectory::CDirectory(const boost::filesystem::path& folder) {
    Collect(folder, nullptr, ALL_TYPES);
}

CDirectory::CDirectory(const boost::filesystem::path& folder, const std::string& pattern) {
    Collect(folder, &pattern, ALL_TYPES);
}

CDirectory::CDirectory(const boost::filesystem::path& folder, unsigned int types) {
    Collect(folder, nullptr, types);
}

CDirectory::CDirectory(const boost::filesystem::path& folder, const std::string& pattern,
                       unsigned int types) {
    Collect(folder, &pattern, types);
}

void CDirectory::Collect(const boost::filesystem::path& folder, const std::string* pattern,
                         unsigned int types) {
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(boost::filesystem::status(folder, error)))
        return;
    std::optional<Regex> expression;
    if (pattern)
        expression.emplace(pattern->empty() ? ".*" : *pattern);
    for (const boost::filesystem::directory_entry& entry :
         boost::filesystem::directory_iterator(folder)) {
        // The name first: an entry of another name is never looked at, and one whose type cannot
        // be had (a link that points at itself) is of none of the types asked for, so that neither
        // ends the listing.
        if (expression && !expression->MatchExact(entry.path().filename().string()))
            continue;
        if (types != ALL_TYPES) {
            boost::system::error_code statusError;
            const boost::filesystem::file_status status = entry.status(statusError);
            if (statusError || !IsSelected(status.type(), types))
                continue;
        }
        m_Entries.push_back(entry.path());
    }
}

void CDirectory::List(std::vector<boost::filesystem::path>& out) const {
    if (&out != &m_Entries)
        out = m_Entries;
}

} // namespace TLX::FileSystem
