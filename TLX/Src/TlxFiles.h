// Files replaced whole. A settings or secret file is never rewritten in place: its new content goes
// into a temporary file of the same folder, which is synced and then renamed over the old name, so
// that a reader (or a crash) sees the old file or the whole new one, never a part of either.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TLX::Files {

// Writes all n bytes at the descriptor's position, repeating short and interrupted writes. false
// with errno when a write fails.
bool WriteAll(int fd, const void* data, size_t n);

// Makes the content written to fd, the open temporary file temp, the file named target: syncs it,
// renames it over target and syncs the folder's entry. false with errno; target is then unchanged
// and temp left for the caller to remove. fd stays open.
bool MoveIntoPlace(int fd, const std::string& temp, const std::string& target);

// Replaces the file whole with content, readable and writable by the owner only (mode 0600, the
// mode of every settings and secret file). false with errno; the old file is then untouched and no
// temporary file is left.
bool ReplaceFileWhole(const std::string& file, std::string_view content);

} // namespace TLX::Files
