// JSON written straight into a text, the one way the report writes JSON: its --format json, its
// plan, and MACHINE.json. Laid out as nlohmann::json's dump(2) lays it out, so that the library
// that reads the text reads what it would have written.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_folder.hpp"

namespace report {

// A member or an element a line, two blanks more at each level, "{}" and "[]" when empty, a
// double in the fewest digits that give it back. No tree is built and no value made a string of
// its own. The caller gives an object's keys in the order they are to be read; the report's
// documents give them sorted by their bytes, as a nlohmann::json object is. The text is handed on
// to `write` a megabyte at a time (HandOn), so that a fleet's document is never held whole.
struct JsonText {
  explicit JsonText(const std::function<void(const std::string&)>& write) : Write(write) {}

  const std::function<void(const std::string&)>& Write;
  std::string Out;
  std::string Indent = "\n";  // a line end and the blanks of the level written in
  bool Empty = true;         // the object or array opened last has no member yet

  // Hands on what is written, once there is a megabyte of it (or, with 0, all of it).
  void HandOn(std::size_t least = 1 << 20) {
    if (Out.size() >= least && !Out.empty()) {
      Write(Out);
      Out.clear();
    }
  }

  // The document's end: a line end after it, and everything handed on.
  void End() {
    Out += '\n';
    HandOn(0);
  }

  // Before each member or element: the comma after the one before, and its line.
  void Item() {
    if (!Empty) Out += ',';
    Out += Indent;
    Empty = false;
  }
  void Open(char bracket) {
    Out += bracket;
    Indent.append(2, ' ');
    Empty = true;
  }
  void Close(char bracket) {
    Indent.resize(Indent.size() - 2);
    if (!Empty) Out += Indent;
    Out += bracket;
    Empty = false;
  }
  JsonText& Key(std::string_view key) {  // a key of plain ASCII, as every key here
    // The comma, the line and the key put together first, and added in one piece.
    char text[128];
    const std::size_t size = (Empty ? 0 : 1) + Indent.size() + key.size() + 4;
    if (size > sizeof text) {
      Item();
      Out.append(1, '"').append(key).append("\": ");
      return *this;
    }
    char* at = text;
    if (!Empty) *at++ = ',';
    at = std::copy(Indent.begin(), Indent.end(), at);
    *at++ = '"';
    at = std::copy(key.begin(), key.end(), at);
    *at++ = '"';
    *at++ = ':';
    *at++ = ' ';
    Out.append(text, size);
    Empty = false;
    return *this;
  }
  void Null() { Out += "null"; }
  void Bool(bool value) { Out += value ? "true" : "false"; }
  template <typename Integer>
  void Whole(Integer value) {
    char text[24];
    Out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  }
  void Real(double value) {  // null for NaN and the infinities, as dump writes them
    if (!std::isfinite(value)) return Null();
    char text[64];
    Out.append(text, nlohmann::detail::to_chars(text, text + sizeof text, value));
  }
  void Count(const std::optional<std::int64_t>& value) { value ? Whole(*value) : Null(); }
  void String(const std::string& text) {
    // Printable ASCII without a quote or a backslash is written as it is; anything else as
    // nlohmann::json escapes it.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }))
      Out.append(1, '"').append(text).append(1, '"');
    else
      Out += nlohmann::json(text).dump();
  }
  void TextOrNull(const std::string& text) { text.empty() ? Null() : String(text); }
  void Reals(const std::vector<double>& values) {
    Open('[');
    for (double v : values) Item(), Real(v);
    Close(']');
  }
  void Strings(const std::vector<std::string>& texts) {
    Open('[');
    for (const std::string& text : texts) Item(), String(text);
    Close(']');
  }
  // A figure kept as thousandths, as dump writes the double nearest to it: the fewest digits
  // that give it back, and ".0" after a whole number; an infinite rate (the clock did not
  // advance) null, as JSON has no infinity.
  void Fixed(Fixed3 figure) {
    if (figure.Infinite) return Null();
    char text[32];
    char* at = std::to_chars(text, text + 24, figure.Thousandths / 1000).ptr;
    const std::int64_t decimals = figure.Thousandths % 1000;
    *at++ = '.';
    if (decimals == 0) {
      *at++ = '0';
    } else {
      *at++ = static_cast<char>('0' + decimals / 100);
      *at++ = static_cast<char>('0' + decimals / 10 % 10);
      *at++ = static_cast<char>('0' + decimals % 10);
      while (at[-1] == '0') --at;
    }
    Out.append(text, static_cast<std::size_t>(at - text));
  }
};

// A whole document in one text: what `body` writes, a line end after it.
inline std::string JsonDocument(const std::function<void(JsonText&)>& body) {
  std::string text;
  const std::function<void(const std::string&)> collect = [&](const std::string& out) {
    text += out;
  };
  JsonText json{collect};
  body(json);
  json.End();
  return text;
}

}  // namespace report
