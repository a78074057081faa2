// One whole line looked for in blocks of a file: candidates are the places
// where the line's first and last characters both stand, found a run of
// places at a time, and only those are compared whole.
#include "visit/line_search.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace obrix {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
// What is kept of one block for the next: room for a line.
constexpr std::size_t kKept = 80;

// The file's bytes as they are read: a block, behind what the block before
// left undecided.
char buffer[kKept + kBlock];

// Places are looked at a run at a time, for the line's first and last
// characters both; most runs of a log hold no such place.
constexpr std::size_t kRun = 64;

// The first run from `at` (runs of kRun places, the last ending by `to`)
// with a place where `first` stands and `closing` stands `last` bytes
// further; where the runs end when none has.
using FirstHit = std::size_t (*)(const char* bytes, std::size_t at, std::size_t to,
                                 std::size_t last, char first, char closing);

#if defined(__x86_64__)
// Sixteen places a step, as every x86-64 processor can.
std::size_t first_hit_sse2(const char* bytes, std::size_t at, std::size_t to, std::size_t last,
                           char first, char closing) {
  const __m128i firsts = _mm_set1_epi8(first);
  const __m128i closings = _mm_set1_epi8(closing);
  const auto places = [&](std::size_t from) {
    const auto* head = reinterpret_cast<const __m128i*>(bytes + from);
    const auto* tail = reinterpret_cast<const __m128i*>(bytes + from + last);
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(head), firsts),
                         _mm_cmpeq_epi8(_mm_loadu_si128(tail), closings));
  };
  for (; at + kRun <= to; at += kRun) {
    const __m128i any = _mm_or_si128(_mm_or_si128(places(at), places(at + 16)),
                                     _mm_or_si128(places(at + 32), places(at + 48)));
    if (_mm_movemask_epi8(any) != 0) return at;
  }
  return at;
}

// Thirty-two places a step, where the processor has the wider vectors.
[[gnu::target("avx2")]] std::size_t first_hit_avx2(const char* bytes, std::size_t at,
                                                   std::size_t to, std::size_t last, char first,
                                                   char closing) {
  const __m256i firsts = _mm256_set1_epi8(first);
  const __m256i closings = _mm256_set1_epi8(closing);
  for (; at + kRun <= to; at += kRun) {
    const auto* head = reinterpret_cast<const __m256i*>(bytes + at);
    const auto* tail = reinterpret_cast<const __m256i*>(bytes + at + last);
    const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(head), firsts),
                                         _mm256_cmpeq_epi8(_mm256_loadu_si256(tail), closings));
    const __m256i high =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(head + 1), firsts),
                         _mm256_cmpeq_epi8(_mm256_loadu_si256(tail + 1), closings));
    if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) return at;
  }
  return at;
}
#else
std::size_t first_hit_plain(const char* bytes, std::size_t at, std::size_t to, std::size_t last,
                            char first, char closing) {
  for (; at + kRun <= to; at += kRun) {
    for (std::size_t i = at; i < at + kRun; ++i) {
      if (bytes[i] == first && bytes[i + last] == closing) return at;
    }
  }
  return at;
}
#endif

FirstHit choose_first_hit() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? first_hit_avx2 : first_hit_sse2;
#else
  return first_hit_plain;
#endif
}

const FirstHit first_hit = choose_first_hit();

struct Search {
  const char* bytes;
  std::size_t size;       // bytes held
  bool starts_line;       // bytes[0] is the first of a line
  std::string_view body;  // the line without its line feed, 1 to 78 characters

  // Whether the line stands whole at `at`: after a line feed (or where a
  // line starts) and followed by its line feed.
  bool whole_at(std::size_t at) const {
    const std::size_t end = at + body.size();
    if (end >= size || bytes[end] != '\n') return false;
    if (at == 0 ? !starts_line : bytes[at - 1] != '\n') return false;
    return std::memcmp(bytes + at, body.data(), body.size()) == 0;
  }

  // Whether the line stands whole at a place in [from, to).
  bool found_in(std::size_t from, std::size_t to) const {
    const char first = body.front();
    const std::size_t last = body.size() - 1;  // the last character's offset
    std::size_t at = from;
    for (;;) {
      const std::size_t runs_end = size > last ? std::min(to, size - last) : 0;
      at = first_hit(bytes, at, runs_end, last, first, body.back());
      if (at + kRun > to || at + last + kRun > size) break;
      for (const std::size_t run_end = at + kRun; at < run_end; ++at) {
        if (bytes[at] == first && whole_at(at)) return true;
      }
    }
    for (; at < to; ++at) {
      if (bytes[at] == first && whole_at(at)) return true;
    }
    return false;
  }
};

}  // namespace

bool has_line(host::File file, std::string_view line) {
  if (line.size() < 2 || line.size() > kKept - 1) return false;
  Search search{buffer, 0, true, line.substr(0, line.size() - 1)};
  for (;;) {
    const std::size_t got = host::file_read(buffer + search.size, 1, kBlock, file);
    if (got == 0) return search.found_in(0, search.size);
    search.size += got;
    // Places whose line feed may still be to come are looked at again,
    // with the next block behind them.
    const std::size_t undecided = line.size() - 1;
    if (search.size <= undecided) continue;
    const std::size_t decided = search.size - undecided;
    if (search.found_in(0, decided)) return true;
    search.starts_line = buffer[decided - 1] == '\n';
    std::memmove(buffer, buffer + decided, undecided);
    search.size = undecided;
  }
}

}  // namespace obrix
