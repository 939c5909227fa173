// The conversion as the library offers it: sections, entity table, merge,
// and the output text as it is read.
#include <algorithm>
#include <future>
#include <new>
#include <stdexcept>

#include "api/caught_failure.h"
#include "api/certificate_rows.h"
#include "exchange_file/exchange_file.h"
#include "exchange_file/white_space.h"
#include "merge/merge_duplicates.h"
#include "p21dedup/p21dedup.h"
#include "platform/thread_thresholds.h"
#include "platform/utf8.h"

namespace p21dedup {

struct ConvertedFile::State {
  SectionedFile file;
  EntityTable table;
  std::optional<OutputText> output;  // reads file and table, which stay put with the state
  ConvertCounts counts;
  KeptRows kept_rows;  // with ConvertOptions::verify
  unsigned threads = 1;
  // Pieces built side by side, in two sets: while the pieces of one,
  // [ready, filled), are handed out (and written), the next set is built
  // on other threads.
  std::vector<std::string> pieces;
  std::vector<std::string> next_pieces;
  size_t ready = 0;
  size_t filled = 0;
  bool all_built = false;
  // Last, so that it is waited for before what the building reads goes.
  std::future<bool> next_built;

  void start_building(size_t limit) {
    // The buffers stay from round to round (the caller's come back by the
    // swap in append_next), so that no round touches fresh memory.
    next_pieces.resize(threads);
    for (std::string& piece : next_pieces) {
      piece.clear();
      piece.reserve(limit + 4096);
    }
    next_built =
        std::async(std::launch::async, [this, limit] { return output->append_next_pieces(next_pieces, limit); });
  }
};

ConvertedFile::ConvertedFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConvertedFile::ConvertedFile(ConvertedFile&&) noexcept = default;
ConvertedFile& ConvertedFile::operator=(ConvertedFile&&) noexcept = default;
ConvertedFile::~ConvertedFile() = default;

bool ConvertedFile::append_next(std::string& out, size_t limit) {
  State& state = *state_;
  if (state.threads <= 1) return state.output->append_next(out, limit);
  // A round may give nothing at all (the rows it was given were all
  // removed): the text goes on with the next.
  while (state.ready == state.filled && !state.all_built) {
    if (!state.next_built.valid()) state.start_building(limit);
    const bool built = state.next_built.get();  // rethrows what the building threw
    std::swap(state.pieces, state.next_pieces);
    state.ready = 0;
    state.filled = 0;
    if (built) {
      while (state.filled < state.pieces.size() && !state.pieces[state.filled].empty()) ++state.filled;
      state.start_building(limit);
    } else {
      state.all_built = true;
    }
  }
  if (state.ready == state.filled) return !out.empty();
  std::string& piece = state.pieces[state.ready++];
  if (out.empty()) {
    out.swap(piece);
  } else {
    out.append(piece);
  }
  return true;
}

std::string ConvertedFile::whole() {
  State& state = *state_;
  // First the pieces not yet handed out, those of this round and those
  // being built, so that the text goes on where the last piece ended.
  std::string text;
  for (; state.ready < state.filled; ++state.ready) text += state.pieces[state.ready];
  if (state.next_built.valid() && state.next_built.get()) {
    for (const std::string& piece : state.next_pieces) text += piece;
  }
  state.all_built = true;
  text += state.output->whole();
  return text;
}
void ConvertedFile::restart() {
  State& state = *state_;
  if (state.next_built.valid()) state.next_built.get();  // nothing may be built while the text starts again
  state.ready = 0;
  state.filled = 0;
  state.all_built = false;
  state.output->restart();
}

const ConvertCounts& ConvertedFile::counts() const { return state_->counts; }

Certificate ConvertedFile::take_certificate() {
  auto rows = std::make_unique<Certificate::Rows>();
  rows->kept = std::move(state_->kept_rows);
  state_->kept_rows = {};
  return Certificate(std::move(rows));
}

namespace {

ConvertCounts count(uint64_t input_bytes, const EntityTable& table, const OutputText& output) {
  ConvertCounts counts;
  counts.input_bytes = input_bytes;
  counts.input_instances = table.ids.size();
  counts.output_instances =
      table.ids.size() - static_cast<uint64_t>(std::count(table.removed.begin(), table.removed.end(), 1));
  counts.output_bytes = output.size();
  return counts;
}

}  // namespace

bool is_exchange_file(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return trim_start(text).substr(0, kExchangeFileStart.size()) == kExchangeFileStart;
}

namespace {

Result<ConvertedFile> convert_or_throw(std::string input, const ConvertOptions& options, const MessageSink& messages) {
  // Below a few megabytes a thread costs more than it saves.
  const unsigned threads = input.size() < thread_thresholds::kConversionBytes ? 1 : std::max(1u, options.threads);
  if (!options.input_is_valid_utf8 && !options.accept_invalid_utf8 && !is_valid_utf8(input, threads))
    return Error{"stream did not contain valid UTF-8", ErrorCode::kNotUtf8};
  const uint64_t input_bytes = input.size();
  auto state = std::make_unique<ConvertedFile::State>();
  state->file = split_sections(std::move(input), threads);
  Result<EntityTable> table = parse_entities(state->file, messages, threads);
  if (!table.ok()) return table.error();
  state->table = std::move(table.value());
  merge_duplicates(state->table, threads, options.verify ? &state->kept_rows : nullptr);
  state->output.emplace(render_output(state->file, state->table, threads));
  state->counts = count(input_bytes, state->table, *state->output);
  state->threads = threads;
  return ConvertedFile(std::move(state));
}

}  // namespace

Result<ConvertedFile> convert(std::string input, const ConvertOptions& options, const MessageSink& messages) noexcept {
  try {
    return convert_or_throw(std::move(input), options, messages);
  } catch (...) {
    return caught_failure();
  }
}

}  // namespace p21dedup
