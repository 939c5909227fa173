/*
 * Merges rows with equal bodies by brute force. Each cycle marks the later row of the first equal
 * pair removed with id -1, then sends all bodies and the trailer through the rewriter, which turns
 * references to the lost id into the kept one. The search then starts over, since a rewrite can
 * make earlier rows equal: once #2 becomes #1, G(#1) and G(#2) are a pair. It ends when no pair is
 * left.
 */
#include "merge/literal_merge.h"

#include <algorithm>
#include <cstdint>

namespace p21dedup::testing {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool holds_keyword(const std::string& body) {
  return body.find("PRODUCT_DEFINITION") != std::string::npos || body.find("SHAPE_REPRESENTATION") != std::string::npos;
}

}  // namespace

std::string literal_rewrite(const std::string& body, int32_t dup_id, int32_t keep_id) {
  std::string out;
  size_t i = 0;
  const size_t n = body.size();
  while (i < n) {
    if (body[i] == '\'') {  // a string, '' inside it included
      size_t k = i + 1;
      while (k < n) {
        if (body[k] == '\'' && k + 1 < n && body[k + 1] == '\'') {
          k += 2;
        } else if (body[k] == '\'') {
          ++k;
          break;
        } else {
          ++k;
        }
      }
      if (k > n) k = n;
      out += body.substr(i, k - i);
      i = k;
      continue;
    }
    if (body.compare(i, 2, "/*") == 0) {
      const size_t close = body.find("*/", i + 2);
      const size_t k = close == std::string::npos ? n : close + 2;
      out += body.substr(i, k - i);
      i = k;
      continue;
    }
    if (body[i] != '#') {
      out += body[i++];
      continue;
    }
    size_t k = i + 1;
    std::string number;
    if (k < n && body[k] == '-') number += body[k++];
    const size_t digits_begin = k;
    while (k < n && is_digit(body[k])) number += body[k++];
    if (k == digits_begin) {
      out += body[i++];
      continue;
    }
    size_t after = k;
    while (after < n && (body[after] == ' ' || body[after] == '\t')) ++after;
    const bool is_name = after < n && body[after] == '=';
    const bool negative = number[0] == '-';
    std::string digits = number.substr(negative ? 1 : 0);
    // Keeps one digit even when all are zeros: "002" gives "2", and "000" gives "0", as npos is
    // capped at the last digit.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // More than 10 digits could overflow stoll, so they become a value that fails the range check.
    const long long value = digits.size() > 10 ? INT64_MAX : std::stoll(digits) * (negative ? -1 : 1);
    const bool fits = value >= INT32_MIN && value <= INT32_MAX;
    if (!is_name && fits && value == dup_id) {
      out += "#" + std::to_string(keep_id);
    } else {
      out += body.substr(i, k - i);
    }
    i = k;
  }
  return out;
}

void literal_merge(LiteralTable& table) {
  const size_t n = table.ids.size();
  for (;;) {
    bool found = false;
    size_t l = 0, m = 0;
    for (l = 0; l < n && !found; ++l) {
      if (holds_keyword(table.bodies[l])) continue;
      for (m = l + 1; m < n; ++m) {
        // Row m needs no keyword check, since a body equal to row l's holds no keyword either.
        if (table.ids[l] != -1 && table.ids[m] != -1 && table.bodies[l].size() == table.bodies[m].size() &&
            table.bodies[l] == table.bodies[m]) {
          found = true;
          break;
        }
      }
      // Leaves before ++l runs, so that l still names the row to keep.
      if (found) break;
    }
    if (!found) return;
    const int32_t keep_id = table.ids[l];
    const int32_t dup_id = table.ids[m];
    table.ids[m] = -1;
    // Runs even when both ids are the same, which still turns "#002" into "#2".
    for (auto& body : table.bodies) body = literal_rewrite(body, dup_id, keep_id);
    table.trailer = literal_rewrite(table.trailer, dup_id, keep_id);
  }
}

}  // namespace p21dedup::testing
