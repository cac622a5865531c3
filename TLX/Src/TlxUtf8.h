// UTF-8 forms of standard strings and wide text, character counts of UTF-8 text, a hexadecimal dump
// into a string stream, and splitting and joining of standard strings. The 8-bit text of the base
// library is ISO 8859-1 here: each byte is the code point of the same value. The members of the
// string classes that convert (CopyAsUTF8, CopyFromUTF8, UTF8Length) are declared in TlxStrings.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace TLX::Strings {

// out = the UTF-8 form of in up to its first NUL, each byte taken as a code point 0 to 255.
void ToUTF8(const std::string& in, std::string& out);
// out = the UTF-8 form of the wide text; surrogate pairs are joined, lone surrogates dropped.
void ToUTF8(const wchar_t* in, std::string& out);
// The text as valid UTF-8: every byte sequence that is not well-formed UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a code point above U+10FFFF) is replaced by
// U+FFFD, one for each maximal ill-formed part, as Unicode recommends. Texts that devices and
// vendor libraries supply pass through here before any client sees them, so that no answer of the
// service (REST, the bridge's XML, SNMP, the command line) carries bytes a parser rejects.
std::string ValidUTF8(std::string_view text);
// The service's 8-bit text as UTF-8, up to its first NUL: each well-formed UTF-8 sequence stands
// for its own character, and any other byte for the ISO 8859-1 character of its value. The service
// holds the texts of devices and of its message tables as UTF-8 and its older texts as ISO 8859-1,
// so both read as the characters they were written as, and a text that is already UTF-8 is never
// encoded a second time.
std::string SystemTextAsUTF8(std::string_view text);
// Whether the text is well-formed UTF-8 as ValidUTF8 takes it (it would come back unchanged).
bool IsValidUTF8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts the text, 0 when none does.
std::size_t ValidUTF8Prefix(std::string_view text);
// The number of characters of UTF-8 text (lead bytes of up to six-byte forms accepted), or
// CSubStringRef::POSERR when the text is not UTF-8.
uint64_t UTF8length(const std::string& text);

// Appends a hexadecimal dump of len bytes, perLine (> 0) to a line; lines get a header
// "0xSTART - 0xEND: " only when the data take more than one line. The stream is left in
// hexadecimal mode with fill character '0'.
void ByteStreamAppend(const char* data, size_t len, std::stringstream& out, size_t perLine);

// The parts from index first on, concatenated without separator.
std::string joinString(const std::vector<std::string>& parts, size_t first);
// The pieces between any of the delimiter characters; adjacent delimiters give empty pieces.
std::vector<std::string> tokenizeString(const std::string& text, const char* delimiters);
std::vector<std::string> tokenizeString(const char* text, const char* delimiters);

} // namespace TLX::Strings
