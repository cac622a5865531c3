// Directory listings: the entries of one folder, optionally only those of selected types and those
// whose whole file name matches a regular expression (TlxRegex.h). The listing is taken once, when
// the object is built; the object is then a plain list, in the order the system gave the entries.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace TLX::FileSystem {

class CDirectory {
public:
    // Type selectors; an entry's type is its status with symbolic links followed.
    enum : unsigned int {
        TYPE_REGULAR_FILE = 0x1,
        TYPE_DIRECTORY = 0x2,
        TYPE_SYMLINK = 0x4,
    };

    // A folder that does not exist, or a path that is no folder, gives an empty list. An error
    // while reading the folder passes on as boost::filesystem::filesystem_error. An empty pattern
    // stands for ".*".
    explicit CDirectory(const boost::filesystem::path& folder);
    CDirectory(const boost::filesystem::path& folder, const std::string& pattern);
    CDirectory(const boost::filesystem::path& folder, unsigned int types);
    CDirectory(const boost::filesystem::path& folder, const std::string& pattern,
               unsigned int types);

    // Replaces out with a copy of the list.
    void List(std::vector<boost::filesystem::path>& out) const;

private:
    void Collect(const boost::filesystem::path& folder, const std::string* pattern,
                 unsigned int types);

    std::vector<boost::filesystem::path> m_Entries;
};

} // namespace TLX::FileSystem
