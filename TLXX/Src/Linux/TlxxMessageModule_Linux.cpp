// The event message table in vxbasex's own ELF section, and reading such a section from a
// library file. The file is outside input: every header, offset and size is checked against the
// file before it is used, and a section is read only up to a bound.
#include "TlxxMessageModule_Linux.h"

#include "TlxxEventLogSettings_Linux.h"
#include "TlxxNativeHandle_Linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TLXX::Platform {
namespace {

// Kept in the library by "used", read from the file by name.
[[gnu::used, gnu::section(".vx_message_table")]] constexpr auto gEventMessageTable =
    BuildEventMessageTable();

// No message table comes near this; it bounds what a damaged file can make us read.
constexpr uint64_t MaxSectionSize = 16 * 1024 * 1024;
constexpr uint64_t MaxSectionNamesSize = 1024 * 1024;

int ReadExact(int fd, void* buffer, uint64_t size, uint64_t offset) {
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<uint8_t*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EBADMSG;
        }
        done += static_cast<uint64_t>(n);
    }
    return 0;
}

bool Within(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

} // namespace

std::string ModuleFilePath(const std::string& name) {
    std::string path = name;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool hasEnding = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasEnding) {
        path += ".so";
    } else if (::strcasecmp(path.c_str() + dot, ".dll") == 0) {
        path.replace(dot, std::string::npos, ".so");
    }
    if (slash == std::string::npos) {
        path = LibraryFolder() + "/" + path;
    }
    return path;
}

int LoadMessageTable(const std::string& path, CMessageTable& table) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    CNativeHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return EBADMSG;
    }
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    Elf64_Ehdr header{};
    if (fileSize < sizeof header || ReadExact(fd, &header, sizeof header, 0) != 0 ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx == SHN_UNDEF ||
        header.e_shstrndx >= header.e_shnum ||
        !Within(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize)) {
        return EBADMSG;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (ReadExact(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff) != 0) {
        return EBADMSG;
    }
    const Elf64_Shdr& namesSection = sections[header.e_shstrndx];
    if (namesSection.sh_type != SHT_STRTAB || namesSection.sh_size > MaxSectionNamesSize ||
        !Within(namesSection.sh_offset, namesSection.sh_size, fileSize)) {
        return EBADMSG;
    }
    std::vector<char> names(namesSection.sh_size + 1, '\0');
    if (ReadExact(fd, names.data(), namesSection.sh_size, namesSection.sh_offset) != 0) {
        return EBADMSG;
    }
    const auto found = std::find_if(sections.begin(), sections.end(), [&](const Elf64_Shdr& s) {
        return s.sh_name < namesSection.sh_size &&
               std::strcmp(names.data() + s.sh_name, MESSAGE_TABLE_SECTION) == 0;
    });
    if (found == sections.end() || found->sh_type == SHT_NOBITS) {
        return ENOMSG;
    }
    if (found->sh_size > MaxSectionSize || !Within(found->sh_offset, found->sh_size, fileSize)) {
        return EBADMSG;
    }
    std::vector<uint8_t> bytes(found->sh_size);
    if (ReadExact(fd, bytes.data(), bytes.size(), found->sh_offset) != 0 ||
        !table.Parse(bytes.data(), bytes.size())) {
        return EBADMSG;
    }
    return 0;
}

} // namespace TLXX::Platform
