// The gzip writer through zlib (native builds, Windows included): blocks
// deflated side by side on the writer's threads into one member.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "platform/gzip.h"
#include "platform/gzip_member.h"
#include "platform/parallel.h"

namespace p21dedup {
namespace {

// One block deflated on its own, primed with the 32 KiB before it; ends in
// a full flush, or for the last block the end of the deflate stream.
Status deflate_block(std::string_view before, std::string_view block, int level, bool last, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return Error{"out of memory", ErrorCode::kOutOfMemory};
  Status status;
  // At the default level the search suits the short, repetitive lines of
  // an exchange file: a longer lazy match and a shorter chain than zlib's
  // own level 6 make the file about 1 % smaller in 30 % less time.
  if (level == GzipSettings::kDefaultGzipLevel && deflateTune(&z, 8, 32, 128, 32) != Z_OK) {
    status = Error{"compression failed"};
  }
  if (status.ok() && !before.empty() &&
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(before.data()), static_cast<uInt>(before.size())) !=
          Z_OK) {
    status = Error{"compression failed"};
  }
  try {
    out.resize(deflateBound(&z, static_cast<uLong>(block.size())) + 16);
  } catch (const std::bad_alloc&) {
    deflateEnd(&z);
    return Error{"out of memory", ErrorCode::kOutOfMemory};
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
  z.avail_in = static_cast<uInt>(block.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int flushed = status.ok() ? deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH) : Z_STREAM_ERROR;
  if (flushed != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || z.avail_out == 0) {
    status = Error{"compression failed"};
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return status;
}

// A round of blocks deflated: their bytes, and the CRC and size of their text.
struct Deflated {
  std::string bytes;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  Status status;
};

// Deflates `blocks` blocks of `text` after its first `window` bytes (the
// last block may be short when `last`), side by side.
Deflated deflate_round(const std::string& text, size_t window, size_t blocks, bool last, const GzipSettings& settings) {
  std::vector<std::string> made(blocks);
  std::vector<uLong> crcs(blocks);
  std::vector<Status> outcomes(blocks);
  const std::string_view all(text);
  const auto block_at = [&](size_t b) {
    const size_t begin = window + b * kGzipBlockBytes;
    return all.substr(begin, std::min(kGzipBlockBytes, all.size() - begin));
  };
  for_each_chunk(blocks, std::min<unsigned>(settings.threads, static_cast<unsigned>(blocks)),
                 [&](size_t begin, size_t end, unsigned) {
                   for (size_t b = begin; b < end; ++b) {
                     const std::string_view block = block_at(b);
                     const size_t at = window + b * kGzipBlockBytes;
                     const size_t back = std::min(kGzipWindowBytes, at);
                     outcomes[b] = deflate_block(all.substr(at - back, back), block, settings.level,
                                                 last && b + 1 == blocks, made[b]);
                     crcs[b] = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
                   }
                 });
  Deflated round;
  for (size_t b = 0; b < blocks; ++b) {
    if (!outcomes[b].ok()) {
      round.status = outcomes[b];
      return round;
    }
    const size_t length = block_at(b).size();
    round.crc = crc32_combine(round.crc, crcs[b], static_cast<z_off_t>(length));
    round.size += length;
    round.bytes += made[b];
  }
  return round;
}

}  // namespace

struct GzipWriter::Stream {
  GzipSettings settings;
  std::optional<ZipEntryFrame> zip_entry;
  std::string pending;  // text not yet deflated: the window before it, then what came since
  size_t window = 0;    // how much of `pending` is only the window
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  uint64_t packed = 0;  // deflate data made
  bool started = false;
  // With several threads, one round is deflated while the next one's text
  // is made and the one before is written.
  std::future<Deflated> in_flight;

  Status take(Deflated round, std::string& out) {
    if (!round.status.ok()) return round.status;
    crc = crc32_combine(crc, round.crc, static_cast<z_off_t>(round.size));
    size += round.size;
    packed += round.bytes.size();
    out += round.bytes;
    return {};
  }

  Status collect(std::string& out) {
    if (!in_flight.valid()) return {};
    return take(in_flight.get(), out);
  }

  // Deflates the whole round that `pending` holds; the next one starts with
  // its window.
  Status deflate_full_round(std::string& out) {
    if (Status collected = collect(out); !collected.ok()) return collected;
    std::string text = std::move(pending);
    const size_t keep = std::min(kGzipWindowBytes, text.size());
    pending.assign(text, text.size() - keep, keep);
    const size_t text_window = window;
    window = keep;
    if (settings.threads <= 1) return take(deflate_round(text, text_window, 1, false, settings), out);
    const auto round = std::make_shared<const std::string>(std::move(text));
    try {
      in_flight = std::async(std::launch::async, [round, text_window, this] {
        return deflate_round(*round, text_window, settings.threads, false, settings);
      });
      return {};
    } catch (const std::system_error&) {
      // No thread to be had (an address-space limit, say): the round is
      // deflated here.
      return take(deflate_round(*round, text_window, settings.threads, false, settings), out);
    }
  }
};

GzipWriter::GzipWriter(GzipSettings settings, std::optional<ZipEntryFrame> zip_entry)
    : stream_(std::make_unique<Stream>()) {
  stream_->settings = settings;
  stream_->zip_entry = std::move(zip_entry);
  if (stream_->settings.threads == 0) stream_->settings.threads = 1;
}

GzipWriter::~GzipWriter() = default;

Status GzipWriter::compress(std::string_view piece, bool last, std::string& out) {
  Stream& stream = *stream_;
  try {
    if (!stream.started) {
      append_frame_start(out, stream.settings.level, stream.zip_entry);
      stream.started = true;
    }
    // Blocks wait until every thread can take one, so that each round of
    // deflating keeps them all busy; a large piece goes a round at a time.
    const size_t round = kGzipBlockBytes * stream.settings.threads;
    do {
      const std::string_view now = piece.substr(0, round - (stream.pending.size() - stream.window));
      piece.remove_prefix(now.size());
      stream.pending.append(now);
      const bool full = stream.pending.size() - stream.window == round;
      if (full && !(last && piece.empty())) {
        if (Status made = stream.deflate_full_round(out); !made.ok()) return made;
      }
    } while (!piece.empty());
    if (!last) return {};
    if (Status collected = stream.collect(out); !collected.ok()) return collected;
    const size_t rest = stream.pending.size() - stream.window;
    const size_t blocks = std::max<size_t>(1, (rest + kGzipBlockBytes - 1) / kGzipBlockBytes);
    if (Status made = stream.take(deflate_round(stream.pending, stream.window, blocks, true, stream.settings), out);
        !made.ok()) {
      return made;
    }
    if (Status ended = append_frame_end(out, stream.settings.level, stream.zip_entry, static_cast<uint32_t>(stream.crc),
                                        stream.size, stream.packed);
        !ended.ok()) {
      return ended;
    }
  } catch (const std::bad_alloc&) {
    return Error{"out of memory", ErrorCode::kOutOfMemory};
  }
  return {};
}

}  // namespace p21dedup
