// The check of a conversion's output, as the library offers it.
#include <new>

#include "api/caught_failure.h"
#include "api/certificate_rows.h"
#include "check/conversion_check.h"
#include "p21dedup/p21dedup.h"

namespace p21dedup {

// Starts with an empty Rows, not a null pointer, so a default certificate can be read as one of
// zero rows.
Certificate::Certificate() : rows_(std::make_unique<Rows>()) {}
Certificate::Certificate(const std::vector<uint32_t>& kept_rows) : rows_(std::make_unique<Rows>()) {
  rows_->kept.assign(kept_rows.begin(), kept_rows.end());
}
Certificate::Certificate(std::unique_ptr<Rows> rows) : rows_(std::move(rows)) {}
Certificate::Certificate(Certificate&&) noexcept = default;
Certificate& Certificate::operator=(Certificate&&) noexcept = default;
Certificate::~Certificate() = default;

// Moving a certificate away leaves rows_ null. The test here and the one in data() make such a
// certificate read as an empty span.
size_t Certificate::rows() const { return rows_ ? rows_->kept.size() : 0; }
// Unlike its neighbours this has no test: row must be below rows(), which also rules out a
// certificate that was moved from.
uint32_t Certificate::kept_row(size_t row) const { return rows_->kept[row]; }
const uint32_t* Certificate::data() const { return rows_ ? rows_->kept.data() : nullptr; }

Status verify_conversion(std::string input, const Certificate& certificate,
                         const std::function<bool(std::string& piece)>& next_piece,
                         const ConvertOptions& options) noexcept {
  // The function is noexcept, so an exception from next_piece or from the check itself would end
  // the program if it were not turned into a Status here.
  try {
    return checking::check_conversion(std::move(input),
                                      std::span<const uint32_t>(certificate.data(), certificate.rows()), next_piece,
                                      options.threads);
  } catch (...) {
    return caught_failure();
  }
}

Status verify_conversion(std::string input, const Certificate& certificate, std::string_view output,
                         const ConvertOptions& options) noexcept {
  // The first call hands over the whole text and returns true, even for an empty output; the
  // second adds nothing and returns false, which ends the reading loop.
  bool given = false;
  return verify_conversion(
      std::move(input), certificate,
      [&](std::string& piece) {
        if (given) return false;
        piece.append(output);
        given = true;
        return true;
      },
      options);
}

}  // namespace p21dedup
