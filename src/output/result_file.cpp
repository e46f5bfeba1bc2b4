#include "output/result_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "output/digit_check.h"
#include "output/result_target.h"

namespace {

// The file is formatted into chunks of kResultBufferBytes (1 MiB) and each
// full chunk goes out in one write call: 512M decimals make a file of about
// 0.73 GB, so neither a formatted-output call per digit nor small writes are
// affordable.
constexpr size_t kChunkBytes = kResultBufferBytes;
// Most bytes one digit can add: an out-of-range digit in the line-ending
// form "%02ld  : %d\n%02ld" with " : %d\n\n" behind it stays below 80.
constexpr size_t kDigitRoom = 128;
// The header is well below this (two 25-byte stamps and short lines).
constexpr size_t kHeaderRoom = 4096;
// Room given to each time figure of the header beyond its zero form: "%.0f"
// and "%.2f" of anything below 10^15 seconds fit.
constexpr int64_t kTimeFigureRoom = 19;

constexpr char kDashes[] = "------------------------------------------------------------\n";
constexpr char kEquals[] = "============================================================\n";
static_assert(sizeof kDashes == 62 && sizeof kEquals == 62, "sixty characters and a newline");

// "00" .. "99" back to back: two decimal places per lookup.
constexpr std::array<char, 200> kPairs = [] {
  std::array<char, 200> pairs{};
  for (int v = 0; v < 100; ++v) {
    pairs[2 * v] = static_cast<char>('0' + v / 10);
    pairs[2 * v + 1] = static_cast<char>('0' + v % 10);
  }
  return pairs;
}();

inline char* put_pair(char* p, int v) {
  std::memcpy(p, &kPairs[2 * v], 2);
  return p + 2;
}

inline char* put_four(char* p, int v) { return put_pair(put_pair(p, v / 100), v % 100); }

inline char* put_text(char* p, const char* text, size_t length) {
  std::memcpy(p, text, length);
  return p + length;
}

// Decimal form of a non-negative count (at most 4 * 2^28, ten digits).
inline char* put_count(char* p, int64_t v) {
  char reversed[20];
  int length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (length > 0) *p++ = reversed[--length];
  return p;
}

char* put_format(char* p, char* limit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(p, static_cast<size_t>(limit - p), format, args);
  va_end(args);
  return written > 0 ? p + written : p;
}

// Report lines 1 to 16 of the file, up to "Pi = 3.".
char* put_header(char* p, char* limit, const ResultInputs& in) {
  const int64_t decimals = printed_decimals(in);
  const int L = in.top_level;
  p = put_format(p, limit, "Program : Quorvex_Pi version 1.0, by Tessaly Brennwick\n");
  p = put_format(p, limit, "Computation of %lld digits of Pi\n", static_cast<long long>(decimals));
  p = put_format(p, limit, "Method used : Gauss-Brent-Salamin AGM\n");
  p = put_format(p, limit, "Size of FFT : %s\n", fft_size_text(L).c_str());
  p = put_format(p, limit, "Physical memory used : ~ %d K\n", in.memory_kib);
  p = put_format(p, limit, "Disk memory used : ~ 0.00 Meg\n");
  p = put_format(p, limit, "%s", kDashes);
  p = put_format(p, limit, "Computation run information :\n\n");
  // ctime's text ends with its own newline; it has none for a year it cannot
  // show, which a stamp from time() never is.
  const char* start_text = std::ctime(&in.start);
  p = put_format(p, limit, "Start : %s", start_text ? start_text : "?\n");
  const char* end_text = std::ctime(&in.end);
  p = put_format(p, limit, "End   : %s", end_text ? end_text : "?\n");
  p = put_format(p, limit, "Duration : %.0f seconds elapsed\n", std::difftime(in.end, in.start));
  p = put_format(p, limit, "%s", kEquals);
  p = put_format(p, limit, "Total computation time : %.2f seconds\n", in.computing_time);
  p = put_format(p, limit, "%s", kEquals);
  p = put_format(p, limit, "Pi with %lld digits :\n", static_cast<long long>(decimals));
  p = put_format(p, limit, "Pi = 3.\n");
  return p;
}

// Digit i (i >= 1) with its separators. Digit 0 holds decimals 1..4 and
// digit i decimals 4i+1..4i+4, so a block of ten decimals is two and a half
// digits: digit i mod 5 = 2 is split around the blank between blocks, and a
// blank follows digit i mod 5 = 4. A line of fifty decimals is twelve and a
// half digits: it ends inside digit i mod 25 = 12 (count 4i + 2) and after
// digit i mod 25 = 24 (count 4i + 4); ten lines, 125 digits, make a
// paragraph. Digits outside 0..9999 cannot come from a finished run; they
// take the formatted-output path, which prints what the formats make of them.
inline char* put_digit(char* p, char* limit, int64_t i, int m5, int m25, int m125, int d) {
  const bool plain = static_cast<unsigned>(d) <= 9999u;
  if (m5 == 2) {
    if (m25 == 12) {
      if (plain) {
        p = put_pair(p, d / 100);
        p = put_text(p, "  : ", 4);
        p = put_count(p, 4 * i + 2);
        *p++ = '\n';
        p = put_pair(p, d % 100);
      } else {
        p = put_format(p, limit, "%02ld  : %lld\n%02ld", static_cast<long>(d / 100),
                       static_cast<long long>(4 * i + 2), static_cast<long>(d % 100));
      }
    } else if (plain) {
      p = put_pair(p, d / 100);
      *p++ = ' ';
      p = put_pair(p, d % 100);
    } else {
      p = put_format(p, limit, "%02ld %02ld", static_cast<long>(d / 100),
                     static_cast<long>(d % 100));
    }
  } else if (plain) {
    p = put_four(p, d);
    if (m5 == 4) *p++ = ' ';
  } else {
    p = put_format(p, limit, m5 == 4 ? "%04ld " : "%04ld", static_cast<long>(d));
  }
  if (m25 == 24) {
    p = put_text(p, " : ", 3);
    p = put_count(p, 4 * i + 4);
    *p++ = '\n';
  }
  if (m125 == 124) *p++ = '\n';
  return p;
}

// The text of one digit as "%04ld" makes it: four decimals for 0..9999.
inline char* put_decimals(char* p, char* limit, int d) {
  if (static_cast<unsigned>(d) <= 9999u) return put_four(p, d);
  return put_format(p, limit, "%04ld", static_cast<long>(d));
}

// What the layout puts after decimal `position` (counted from 1) of the
// report: a blank after a block of ten, "  : <position>" and a newline after
// a line of fifty, and an empty line after ten lines. put_digit does the same
// four decimals at a time; this serves the decimals of a digit cut short.
inline char* put_separator_after(char* p, int64_t position) {
  if (position % 50 == 0) {
    p = put_text(p, "  : ", 4);
    p = put_count(p, position);
    *p++ = '\n';
    if (position % 500 == 0) *p++ = '\n';
  } else if (position % 10 == 0) {
    *p++ = ' ';
  }
  return p;
}

// The first `rest` (0 to 3) decimals of digit `d`, the last ones of a file
// whose number of decimals is not a multiple of four: decimals `position` + 1
// onwards, each followed by its separator if `layout` is set.
inline char* put_cut_digit(char* p, int d, int rest, int64_t position, bool layout) {
  char text[32];
  put_decimals(text, text + sizeof text, d);
  for (int k = 0; k < rest; ++k) {
    *p++ = text[k];
    if (layout) p = put_separator_after(p, position + k + 1);
  }
  return p;
}

// Collects decimals for the digest: the report's chunk holds them between
// blanks and counts, and neither format's chunk holds those computed but not
// printed, so they are printed a second time, into a small buffer of their
// own, and handed over a few KiB at a time.
class DecimalsStage {
 public:
  explicit DecimalsStage(DecimalsDigest* digest) : digest_(digest) {}
  // Digit d's decimals, the first `skip` of them left out (already added).
  void put(int d, int skip = 0) {
    char* const from = p_;
    p_ = put_decimals(p_, text_ + sizeof text_, d);
    if (skip > 0) {
      std::memmove(from, from + skip, static_cast<size_t>(p_ - from - skip));
      p_ -= skip;
    }
    if (p_ >= text_ + sizeof text_ - kDigitRoom) flush();
  }
  void flush() {
    digest_->add(text_, static_cast<size_t>(p_ - text_));
    p_ = text_;
  }

 private:
  DecimalsDigest* digest_;
  char text_[8192];
  char* p_ = text_;
};

// The four decimals of digit 0 after its integer part 3 (31415 - 30000),
// taken as a 16-bit value.
inline int first_decimals(const ResultInputs& in) {
  return static_cast<int16_t>(in.digits[0] - 30000);
}

// Sends the full chunk buffer[0..p) and counts it.
int send_chunk(ResultTarget& target, const char* buffer, const char* p, int64_t& bytes) {
  const int error = write_to_target(target, buffer, static_cast<size_t>(p - buffer));
  if (error == 0) bytes += p - buffer;
  return error;
}

// The printed decimals as `whole` digits in full and the first `rest`
// decimals of the next one.
struct PrintedDigits {
  int64_t whole;
  int rest;
};

PrintedDigits printed_digits(const ResultInputs& in) {
  const int64_t decimals = printed_decimals(in);
  return {decimals / 4, static_cast<int>(decimals % 4)};
}

// The report: header, then digit 0's decimals and every further printed
// digit with its separators. `kDigest` says whether the decimals, the
// unprinted ones included, also go to in.digest.
template <bool kDigest>
int write_report(ResultTarget& target, char* const buffer, const ResultInputs& in, int64_t& bytes) {
  char* const end = buffer + kChunkBytes;
  char* const flush_mark = end - kDigitRoom;
  DecimalsStage stage(in.digest);
  const PrintedDigits printed = printed_digits(in);

  char* p = put_header(buffer, end, in);
  p = put_decimals(p, end, first_decimals(in));
  if (kDigest) stage.put(first_decimals(in));

  int m5 = 1, m25 = 1, m125 = 1;  // i mod 5, 25, 125 for i = 1
  for (int64_t i = 1; i < printed.whole; ++i) {
    p = put_digit(p, end, i, m5, m25, m125, in.digits[i]);
    if (kDigest) stage.put(in.digits[i]);
    if (p >= flush_mark) {
      if (const int error = send_chunk(target, buffer, p, bytes)) return error;
      if (in.chunk_written != nullptr) in.chunk_written();
      p = buffer;
    }
    if (++m5 == 5) m5 = 0;
    if (++m25 == 25) m25 = 0;
    if (++m125 == 125) m125 = 0;
  }
  // The loop leaves p below flush_mark: room for a cut digit and its
  // separators.
  if (printed.rest > 0) {
    p = put_cut_digit(p, in.digits[printed.whole], printed.rest, 4 * printed.whole, true);
  }
  if (kDigest) {
    for (int64_t i = printed.whole; i < in.count; ++i) stage.put(in.digits[i]);
    stage.flush();
  }
  *p++ = '\n';
  return send_chunk(target, buffer, p, bytes);
}

// "3.", the printed decimals, a newline. The chunk holds nothing but
// decimals after its first two bytes, so the digest reads them from the
// chunk itself, and the unprinted ones from a stage of their own.
int write_plain(ResultTarget& target, char* const buffer, const ResultInputs& in, int64_t& bytes) {
  char* const end = buffer + kChunkBytes;
  char* const flush_mark = end - kDigitRoom;
  const PrintedDigits printed = printed_digits(in);
  char* p = put_text(buffer, "3.", 2);
  char* decimals_from = p;
  p = put_decimals(p, end, first_decimals(in));
  for (int64_t i = 1; i < printed.whole; ++i) {
    p = put_decimals(p, end, in.digits[i]);
    if (p >= flush_mark) {
      if (in.digest) in.digest->add(decimals_from, static_cast<size_t>(p - decimals_from));
      if (const int error = send_chunk(target, buffer, p, bytes)) return error;
      if (in.chunk_written != nullptr) in.chunk_written();
      p = decimals_from = buffer;
    }
  }
  if (printed.rest > 0) {
    p = put_cut_digit(p, in.digits[printed.whole], printed.rest, 4 * printed.whole, false);
  }
  if (in.digest) {
    in.digest->add(decimals_from, static_cast<size_t>(p - decimals_from));
    DecimalsStage stage(in.digest);
    for (int64_t i = printed.whole; i < in.count; ++i) {
      stage.put(in.digits[i], i == printed.whole ? printed.rest : 0);
    }
    stage.flush();
  }
  *p++ = '\n';
  return send_chunk(target, buffer, p, bytes);
}

// The decimals of write_plain, into the digest alone: formatted in `buffer`
// chunk by chunk, nothing written.
void digest_plain(char* const buffer, const ResultInputs& in) {
  char* const end = buffer + kChunkBytes;
  char* const flush_mark = end - kDigitRoom;
  char* p = put_decimals(buffer, end, first_decimals(in));
  for (int64_t i = 1; i < in.count; ++i) {
    p = put_decimals(p, end, in.digits[i]);
    if (p >= flush_mark) {
      in.digest->add(buffer, static_cast<size_t>(p - buffer));
      p = buffer;
    }
  }
  in.digest->add(buffer, static_cast<size_t>(p - buffer));
}

int write_contents(ResultTarget& target, const ResultInputs& in, int64_t& bytes) {
  char* const buffer = target.buffer;
  if (in.format == ResultFormat::plain) return write_plain(target, buffer, in, bytes);
  if (in.digest != nullptr) return write_report<true>(target, buffer, in, bytes);
  return write_report<false>(target, buffer, in, bytes);
}

// Characters of the decimal form of v > 0.
int64_t decimal_length(int64_t v) {
  int64_t length = 1;
  while (v >= 10) {
    v /= 10;
    ++length;
  }
  return length;
}

// Bytes of the digit part for `decimals` decimals: the decimals, a blank
// after every block of ten that does not end a line, "  : <count>\n" after
// each full line of fifty, an empty line after every tenth line, and the
// final newline.
int64_t digit_part_bytes(int64_t decimals) {
  const int64_t lines = decimals / 50;
  int64_t bytes = decimals + (decimals / 10 - lines) + 5 * lines + decimals / 500 + 1;
  // The line counts 50, 100, ... grouped by their number of characters.
  for (int64_t low = 1; low <= lines * 50; low *= 10) {
    const int64_t high = std::min(low * 10 - 1, lines * 50);
    const int64_t first_line = (low + 49) / 50;
    if (first_line * 50 <= high) bytes += (high / 50 - first_line + 1) * decimal_length(low);
  }
  return bytes;
}

}  // namespace

std::string fft_size_text(int32_t top_level) {
  // 2^t complex points, in units, K (2^10) or M (2^20).
  const int t = top_level - 1;
  if (t < 10) return std::to_string(1 << t);
  if (t < 20) return std::to_string(1 << (t - 10)) + " K";
  return std::to_string(1 << (t - 20)) + " M";
}

int64_t printed_decimals(const ResultInputs& inputs) {
  return inputs.decimals > 0 ? inputs.decimals : int64_t{4} * inputs.count;
}

int64_t result_decimal_text_bytes(int64_t decimals, ResultFormat format) {
  if (format == ResultFormat::plain) return 2 + decimals + 1;
  return digit_part_bytes(decimals);
}

int64_t result_digit_text_bytes(int32_t count, ResultFormat format) {
  return result_decimal_text_bytes(int64_t{4} * count, format);
}

int64_t result_file_bytes(int32_t count, int32_t top_level, int32_t memory_kib,
                          ResultFormat format, int64_t decimals) {
  ResultInputs in;
  in.count = count;
  in.decimals = decimals;
  in.top_level = top_level;
  in.memory_kib = memory_kib;
  if (format == ResultFormat::plain) return result_decimal_text_bytes(printed_decimals(in), format);
  // The header with times of zero, and room for the widest time figures.
  char header[kHeaderRoom];
  const int64_t header_bytes = put_header(header, header + sizeof header, in) - header;
  return header_bytes + 2 * kTimeFigureRoom + digit_part_bytes(printed_decimals(in));
}

int write_result_contents(ResultTarget& target, const ResultInputs& inputs, int64_t* file_bytes) {
  static_assert(kHeaderRoom + kDigitRoom < kChunkBytes);
  int64_t bytes = 0;
  int error = write_contents(target, inputs, bytes);
  if (error == 0) error = seal_result_target(target, bytes);
  if (error != 0) {
    discard_result_target(target);
    return error;
  }
  if (file_bytes != nullptr) *file_bytes = bytes;
  return 0;
}

int write_result(ResultTarget& target, const ResultInputs& inputs, int64_t* file_bytes) {
  int64_t bytes = 0;
  int error = write_result_contents(target, inputs, &bytes);
  if (error == 0) error = commit_result_target(target);
  if (error == 0 && file_bytes != nullptr) *file_bytes = bytes;
  return error;
}

int write_result_file(const char* path, const ResultInputs& inputs, int64_t* file_bytes) {
  ResultTarget target;
  const int error = open_result_target(
      path,
      result_file_bytes(inputs.count, inputs.top_level, inputs.memory_kib, inputs.format,
                        inputs.decimals),
      target);
  if (error != 0) return error;
  if (!reserve_result_buffer(target)) {
    discard_result_target(target);
    return ENOMEM;
  }
  return write_result(target, inputs, file_bytes);
}

void digest_result_decimals(const ResultTarget& target, const ResultInputs& inputs) {
  if (inputs.digest != nullptr && target.buffer != nullptr) digest_plain(target.buffer, inputs);
}
