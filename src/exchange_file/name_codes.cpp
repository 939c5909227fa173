#include "exchange_file/name_codes.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace p21dedup {
namespace {

using name_codes::kAfterName;

constexpr size_t kNames = kCommonEntityNames.size();
constexpr size_t kLongestName = 31;

// The names by their length, so that a body's name is compared whole with
// the few of its length only (four at most).
struct ByLength {
  std::array<uint8_t, kNames> names{};                      // in order of length
  std::array<uint8_t, kLongestName + 2> first_of_length{};  // where names of each length start in `names`
};
constexpr ByLength make_by_length() {
  ByLength table;
  size_t at = 0;
  for (size_t length = 0; length <= kLongestName; ++length) {
    table.first_of_length[length] = static_cast<uint8_t>(at);
    for (size_t name = 0; name < kNames; ++name) {
      if (kCommonEntityNames[name].size() == length) table.names[at++] = static_cast<uint8_t>(name);
    }
  }
  table.first_of_length[kLongestName + 1] = static_cast<uint8_t>(at);
  return table;
}
constexpr ByLength kByLength = make_by_length();
static_assert(kByLength.first_of_length[kLongestName + 1] == kNames, "every name is no longer than kLongestName");

// The code of the body's head, and the head's size; {0, 0} when it has none.
// Asked once a row as parsing closes the bodies up, so kept cheap: the
// first byte, a search for the "(" among the next few, then the name
// compared whole with the few of its length.
struct Head {
  unsigned char code;
  size_t size;
};
Head head_of(std::string_view body) {
  // Every name starts with a capital: a complex instance, an empty body or
  // one of bytes that are codes goes at once.
  if (body.empty() || body[0] < 'A' || body[0] > 'Z') return {0, 0};
  const char* const open = bytes::find_byte(body.data(), std::min(body.size(), kLongestName + 1), '(');
  if (open == nullptr) return {0, 0};
  const size_t length = static_cast<size_t>(open - body.data());  // at most kLongestName
  const std::string_view name = body.substr(0, length);
  for (size_t at = kByLength.first_of_length[length]; at < kByLength.first_of_length[length + 1]; ++at) {
    const size_t listed = kByLength.names[at];
    const std::string_view text = kCommonEntityNames[listed];
    if (text[0] != name[0] || !bytes::same_bytes(text, name)) continue;
    if (body.substr(length, kAfterName.size()) == kAfterName) {
      return {name_codes::code_of(listed, true), length + kAfterName.size()};
    }
    return {name_codes::code_of(listed, false), length + 1};
  }
  return {0, 0};
}

}  // namespace

std::string decoded_body(std::string_view stored) {
  const BodyText text = body_text(stored);
  std::string out;
  out.reserve(text.size());
  out.append(text.head);
  out.append(text.rest);
  return out;
}

size_t store_body(char* to, std::string_view body, NameCoding coding) {
  if (body.empty()) return 0;
  const Head head = coding == NameCoding::kCommonNames ? head_of(body) : Head{};
  if (head.size != 0) {
    const size_t rest = body.size() - head.size;
    std::memmove(to + 1, body.data() + head.size, rest);
    to[0] = static_cast<char>(head.code);
    return rest + 1;
  }
  if (name_codes::is_code(static_cast<unsigned char>(body[0]))) {
    std::memmove(to + 1, body.data(), body.size());  // `to` lies before the body: its byte is free
    to[0] = static_cast<char>(name_codes::kEscape);
    return body.size() + 1;
  }
  std::memmove(to, body.data(), body.size());
  return body.size();
}

std::string stored_body(std::string_view body) {
  std::string out(body.size() + 1, '\0');
  out.resize(store_body(out.data(), body));
  return out;
}

}  // namespace p21dedup
