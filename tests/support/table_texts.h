// The texts of a table's bodies, as the output writes them: the table holds
// each body in its stored form (common entity names as a code), and a test
// that reads a body reads it through these.
#ifndef P21DEDUP_TESTS_TABLE_TEXTS_H
#define P21DEDUP_TESTS_TABLE_TEXTS_H

#include <string>
#include <vector>

#include "exchange_file/exchange_file.h"
#include "exchange_file/name_codes.h"

namespace p21dedup::testing {

inline std::string body_text_of(const EntityTable& table, size_t row) { return decoded_body(table.bodies[row]); }

inline std::vector<std::string> body_texts(const EntityTable& table) {
  std::vector<std::string> texts;
  for (size_t row = 0; row < table.bodies.size(); ++row) texts.push_back(body_text_of(table, row));
  return texts;
}

}  // namespace p21dedup::testing

#endif
