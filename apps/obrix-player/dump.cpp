/*
 * Prints a player file's records as a text table or as one JSON document. dump_players() checks
 * the file, splits its size into whole records and a tail, settles the range of records to show,
 * then reads them one at a time into a single buffer and hands each to one of the two writers.
 * Both writers walk the same player_layout() and share the functions that decode a field, so they
 * differ only in names, quoting and separators. A field type added to the layout needs a branch in
 * both writers or a case in number_of().
 */
#include "dump.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "player/record.h"
#include "player/record_file.h"

namespace player_tool {
namespace {

using obrix::FieldEntry;
using obrix::FieldType;
using obrix::kPlayerRecordSize;
using obrix::PlayerRecord;

// A text field's characters for the terminal: printable ASCII as it is,
// everything else (and the backslash) as \xNN, so no byte of the file can
// steer the terminal.
std::string plain_text(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash itself comes out as \x5c, so a shown \x1b can only stand for the one byte 27,
    // not for four characters stored in the file.
    if (c >= 32 && c < 127 && c != '\\') {
      out += ch;
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

// A JSON string; bytes above 127 are taken as Latin-1 characters.
std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 32 && c < 127) {
      out += ch;
    } else {
      out += fmt::format("\\u{:04x}", c);
    }
  }
  return out + "\"";
}

// The names the table gives the fields that the layout knows only by their
// offset: what the game's texts call them. JSON keeps the layout's names.
struct GameName {
  std::string_view field;
  std::string_view shown;
};
constexpr GameName kGameNames[] = {
    {"word_107", "grudges"},      // cleared at the Tumbling Falls
    {"flag_180", "sprite_mark"},  // the water-sprite's mark, 1 when borne
    {"word_210", "keepsakes"},    // a wish at the Wishing Ledge adds one
};

// Fields missing from kGameNames keep the layout's name. The match is on the exact name, so a
// field renamed in the layout has to be renamed in that table too, or its shown name is silently
// lost.
std::string_view table_name(const FieldEntry& f) {
  for (const GameName& g : kGameNames) {
    if (g.field == f.name) return g.shown;
  }
  return f.name;
}

// The returned view points into the record, so it must be used before the record is read over or
// goes away.
std::string_view text_of(const PlayerRecord& r, const FieldEntry& f) {
  if (f.type == FieldType::kNulPadded) {
    const char* start = reinterpret_cast<const char*>(r.bytes + f.offset);
    // The last byte is never counted as text: a field of width 10 with no NUL in it gives at most
    // 9 characters, and the search stays inside the field.
    return std::string_view(start, strnlen(start, f.width - 1u));
  }
  // The first byte holds the length, so the capacity is one less than the width: 21 bytes hold up
  // to 20 characters.
  return obrix::get_text(r, obrix::TextField{f.offset, static_cast<uint16_t>(f.width - 1)});
}

bool is_text(const FieldEntry& f) {
  return f.type == FieldType::kLengthPrefixed || f.type == FieldType::kNulPadded;
}

// Both writers take out text and kUInt8x3 fields before calling this; the default covers types
// that have no single number.
long long number_of(const PlayerRecord& r, const FieldEntry& f) {
  switch (f.type) {
    case FieldType::kInt16: return obrix::get(r, obrix::Int16Field{f.offset});
    // The same two bytes read without a sign: a stored -1 shows as 65535.
    case FieldType::kUInt16: return static_cast<uint16_t>(obrix::get(r, obrix::Int16Field{f.offset}));
    case FieldType::kInt32: return obrix::get(r, obrix::Int32Field{f.offset});
    case FieldType::kUInt8: return obrix::get(r, obrix::UInt8Field{f.offset});
    default: return 0;
  }
}

// Joins the field's bytes as unsigned decimals: 4, 0 and 9 give "4 0 9" for the table and "4,0,9"
// for the inside of a JSON array.
std::string counters_of(const PlayerRecord& r, const FieldEntry& f, std::string_view separator) {
  std::string out;
  for (uint16_t i = 0; i < f.width; ++i) {
    if (i > 0) out += separator;
    out += std::to_string(obrix::get(r, obrix::UInt8Field{static_cast<uint16_t>(f.offset + i)}));
  }
  return out;
}

void write_table_record(std::ostream& out, long long number, const PlayerRecord& r) {
  out << fmt::format("record {}\n", number);
  for (const FieldEntry& f : obrix::player_layout()) {
    std::string value;
    if (is_text(f)) {
      value = plain_text(text_of(r, f));
    } else if (f.type == FieldType::kUInt8x3) {
      value = counters_of(r, f, " ");
    } else {
      value = std::to_string(number_of(r, f));
    }
    out << fmt::format("  {:<16}{}\n", table_name(f), value);
  }
}

void write_json_record(std::ostream& out, long long number, const PlayerRecord& r) {
  out << fmt::format("{{\"record\":{}", number);
  for (const FieldEntry& f : obrix::player_layout()) {
    // Names go in without json_text(), so the layout's names must stay free of quotes, backslashes
    // and control characters.
    out << ",\"" << f.name << "\":";
    if (is_text(f)) {
      out << json_text(text_of(r, f));
    } else if (f.type == FieldType::kUInt8x3) {
      out << "[" << counters_of(r, f, ",") << "]";
    } else {
      out << number_of(r, f);
    }
  }
  out << "}";
}

}  // namespace

int dump_players(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  const std::string name = options.file.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(options.file, ec)) {
    err << fmt::format("obrix-player: {}: {}\n", name,
                       std::filesystem::exists(options.file, ec) ? "not a regular file"
                                                                 : "no such file");
    return 1;
  }
  const auto size = std::filesystem::file_size(options.file, ec);
  const obrix::RecordFileReader in(options.file);
  // When file_size() fails it returns the largest value of its type, so ec has to be checked
  // before the size is split into records.
  if (ec || !in.is_open()) {
    err << fmt::format("obrix-player: {}: cannot be read\n", name);
    return 1;
  }
  const auto [count, tail] = obrix::count_records(size);

  long long first = 0;
  long long last = count;  // one past
  if (options.record) {
    // With 3 records, 0 to 2 are accepted, and asking for 2 gives first = 2 and last = 3. An empty
    // file refuses every number, and the message then leaves out the range.
    if (*options.record < 0 || *options.record >= count) {
      err << fmt::format("obrix-player: {}: no record {}: the file holds {} record{}{}\n", name,
                         *options.record, count, count == 1 ? "" : "s",
                         count > 0 ? fmt::format(", numbered 0 to {}", count - 1) : "");
      return 1;
    }
    first = *options.record;
    last = first + 1;
  }

  if (options.json) {
    // The counts describe the whole file, even when --record narrows the array to one record.
    out << fmt::format("{{\"file\":{},\"record_size\":{},\"record_count\":{},\"cut_short_bytes\":{},"
                       "\"records\":[",
                       json_text(name), kPlayerRecordSize, count, tail);
  } else {
    out << fmt::format("{}: {} record{} of {} bytes\n", name, count, count == 1 ? "" : "s",
                       kPlayerRecordSize);
  }
  PlayerRecord record;
  for (long long n = first; n < last; ++n) {
    if (!in.read(n, record)) {
      // Closes the document so that what was already written stays valid JSON. The comma is
      // written only after a successful read, so none is left dangling here.
      if (options.json) out << "]}\n";
      err << fmt::format("obrix-player: {}: record {} cannot be read\n", name, n);
      return 1;
    }
    if (options.json) {
      if (n > first) out << ",";
      write_json_record(out, n, record);
    } else {
      out << "\n";
      write_table_record(out, n, record);
    }
  }
  if (options.json) out << "]}\n";
  // The tail is reported even when a single whole record was asked for and shown, so the exit code
  // is 1 in that case too.
  if (tail != 0) {
    err << fmt::format(
        "obrix-player: {}: the last {} byte{} (from offset {}) are a cut-short record: a record "
        "is {} bytes\n",
        name, tail, tail == 1 ? "" : "s", count * static_cast<long long>(kPlayerRecordSize),
        kPlayerRecordSize);
    return 1;
  }
  return 0;
}

}  // namespace player_tool
