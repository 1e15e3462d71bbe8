// Outside bytes as text: UTF-8 checked sequence by sequence (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), every other byte escaped.
#include "report/shown_text.hpp"

#include <algorithm>

namespace report {

// Turns outside bytes into text by walking them one sequence at a time. Utf8SequenceLength judges
// the sequence at the front; the ShownText with a limit copies it whole or, on a length of 0,
// escapes a single byte and moves on by one. The one-argument form passes npos, so nothing is cut.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                       : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                      : 0;
  if (length == 0 || bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xc0) != 0x80) return 0;
  const unsigned char second = byte(1);
  if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
      (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
    return 0;
  return length;
}

std::string ShownText(std::string_view bytes, std::size_t limit) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  // Most names are printable ASCII, shown as they are.
  if (bytes.size() <= limit &&
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
    return std::string(bytes);
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    std::size_t length = Utf8SequenceLength(bytes.substr(at));
    // The limit counts input bytes, not printed ones, and is tested before anything is added: with
    // limit 3, "ab" and a two-byte character give 2 + 2 > 3, so the text is "ab...".
    if (at + (length ? length : 1) > limit) return text.append("...");
    if (c == '\n') text += "\\n";
    else if (c == '\r') text += "\\r";
    else if (c == '\t') text += "\\t";
    else if (length == 0 || c < 0x20 || c == 0x7f) text += {'\\', 'x', Hex[c >> 4], Hex[c & 15]};
    else text.append(bytes.substr(at, length));
    // A broken sequence costs one byte, and the bytes behind it are judged anew: E2 82 41 becomes
    // \xE2\x82A.
    at += length ? length : 1;
  }
  return text;
}

std::string ShownText(std::string_view bytes) { return ShownText(bytes, std::string_view::npos); }

}  // namespace report
