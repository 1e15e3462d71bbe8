// Outside bytes (folder and host names, records quoted in a message) as text every format can
// carry: valid UTF-8 without control characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// The bytes as they are where they are printable UTF-8; a newline, a CR and a tab as \n, \r
// and \t; any other control byte, DEL, and each byte of a sequence that is not UTF-8 as \xHH
// ("caf\xE9", "bell\x07"). A backslash stays one (Windows paths hold them).
std::string ShownText(std::string_view bytes);

// The length of the UTF-8 sequence (RFC 3629) that starts `bytes` (not empty): 1 for an ASCII
// byte, 2 to 4 for a well-formed sequence, 0 for a byte that starts none (an overlong form, a
// surrogate, past U+10FFFF, a sequence cut short or broken).
std::size_t Utf8SequenceLength(std::string_view bytes);

// ShownText of at most the first `limit` bytes, cut between two characters, with "..." behind
// when anything was left off.
std::string ShownText(std::string_view bytes, std::size_t limit);

}  // namespace report
