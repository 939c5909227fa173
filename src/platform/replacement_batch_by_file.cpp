// A batch of replacements where no whole file system can be flushed at
// once (Windows, whose volumes a user may not flush; Node): each new file
// is flushed as it joins the batch, and closed.
#include "platform/file_replacement.h"
#include "platform/file_system.h"

namespace p21dedup {

Status ReplacementBatch::add(FileReplacement replacement) {
  if (const int failed = flush_to_disk(replacement.fd_); failed != 0) return os_error(failed);
  if (Status closed = replacement.close_file(); !closed.ok()) return closed;
  replacements_.push_back(std::move(replacement));
  return {};
}

// Each new file was flushed as it joined the batch.
std::optional<Error> ReplacementBatch::flush_all() { return std::nullopt; }

}  // namespace p21dedup
