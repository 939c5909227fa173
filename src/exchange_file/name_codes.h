// The bodies of the table hold their commonest entity names as one byte.
// A body that starts with a name of kCommonEntityNames and "(", or that
// name and "('',", is stored with that head replaced by the head's code;
// merging hashes, compares and rewrites the stored bodies as they are
// (equal texts have equal stored forms, and rewriting, which never
// touches a head, keeps each), and whatever reads a body as text (the
// output, the check, a message) takes body_text() of it.
//
// The codes are bytes that no body of valid UTF-8 starts with (0x80-0xC1,
// 0xF5-0xFF), so none is mistaken for STEP syntax. An input taken without
// the UTF-8 check may still have a body that starts with one: that body
// is stored behind kEscape, a code whose head is empty. Every statement
// holds at least "#n=" before its body, so its closed-up place has room
// for the one byte more.
#ifndef P21DEDUP_NAME_CODES_H
#define P21DEDUP_NAME_CODES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange_file/common_entity_names.h"

namespace p21dedup {

namespace name_codes {

inline constexpr unsigned char kEscape = 0xFF;

constexpr bool is_code(unsigned char byte) { return (byte >= 0x80 && byte <= 0xC1) || byte >= 0xF5; }

// Name i has two codes: for "NAME(" the i-th byte of the code range, for
// "NAME('','" the next.
inline constexpr std::string_view kAfterName = "('',";
constexpr unsigned char code_of(size_t name, bool with_empty_label) {
  const size_t place = 2 * name + (with_empty_label ? 1 : 0);  // 0x80-0xC1 hold 66, then 0xF5 on
  return static_cast<unsigned char>(place < 66 ? 0x80 + place : 0xF5 + (place - 66));
}
static_assert(code_of(kCommonEntityNames.size() - 1, true) < kEscape, "every name has its two codes");

// Each name with "('',", once: a head is a prefix of its name's text.
struct HeadTexts {
  static constexpr size_t kLongest = 40;
  std::array<std::array<char, kLongest>, kCommonEntityNames.size()> texts{};
};
constexpr HeadTexts make_head_texts() {
  HeadTexts heads;
  for (size_t name = 0; name < kCommonEntityNames.size(); ++name) {
    const std::string_view text = kCommonEntityNames[name];
    for (size_t i = 0; i < text.size(); ++i) heads.texts[name][i] = text[i];
    for (size_t i = 0; i < kAfterName.size(); ++i) heads.texts[name][text.size() + i] = kAfterName[i];
  }
  return heads;
}
inline constexpr HeadTexts kHeadTexts = make_head_texts();

// The head of each byte that is a code; empty for any other byte and for
// kEscape.
constexpr std::array<std::string_view, 256> make_heads() {
  std::array<std::string_view, 256> heads{};
  heads.fill(std::string_view("", 0));  // never a null pointer: the output copies from it
  for (size_t name = 0; name < kCommonEntityNames.size(); ++name) {
    const size_t size = kCommonEntityNames[name].size();
    heads[code_of(name, false)] = std::string_view(kHeadTexts.texts[name].data(), size + 1);
    heads[code_of(name, true)] = std::string_view(kHeadTexts.texts[name].data(), size + kAfterName.size());
  }
  return heads;
}
inline constexpr std::array<std::string_view, 256> kHeads = make_heads();

}  // namespace name_codes

// The text a stored body stands for: `head` and then `rest`.
struct BodyText {
  std::string_view head;  // the name and "(" or "('',", or nothing
  std::string_view rest;
  size_t size() const { return head.size() + rest.size(); }
};

// Inline: the output asks it twice for every row it writes.
inline BodyText body_text(std::string_view stored) {
  if (stored.empty() || !name_codes::is_code(static_cast<unsigned char>(stored[0])))
    return {name_codes::kHeads[0], stored};
  return {name_codes::kHeads[static_cast<unsigned char>(stored[0])], stored.substr(1)};
}

// The whole text, in a string of its own.
std::string decoded_body(std::string_view stored);

// Whether the commonest names are coded. The check of an output parses its
// input without the codes, so that a fault of the coding (two names sharing
// a code, a head written back wrong) cannot hide behind the same fault on
// both sides of its comparison; an escape still stands before a body that
// starts with a code byte, so that body_text() reads either form.
enum class NameCoding { kCommonNames, kNone };

// Writes the stored form of `body` (a normalised body) at `to`, which is
// before body.data(), or at it when the body starts with no code byte;
// the two may overlap. Returns its size, which is at most body.size() + 1
// (only for a body that starts with a code byte) and mostly far less.
size_t store_body(char* to, std::string_view body, NameCoding coding = NameCoding::kCommonNames);

// The stored form, in a string of its own.
std::string stored_body(std::string_view body);

}  // namespace p21dedup

#endif
