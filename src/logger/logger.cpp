/*
 * Formats log records as a text key=value line or a JSON line and writes them to standard output
 * and then to an optional log file. newLogger picks the form from the quiet flag and whether a
 * file is open, and builds one State that every copy of the Logger shares. Logger::log drops Debug
 * records and the None form, reads the clock, and formats the whole line before taking the lock.
 * Under the lock it writes to standard output, and to the file only if that write succeeded. JSON
 * attribute values go through json::appendString with htmlSafe off.
 */
#include "logger/logger.h"

#include <mutex>

#include "json/writer.h"
#include "os/local_time.h"
#include "os/log_file.h"
#include "text/text.h"

namespace gridmill::logger {

namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Pads the decimal form on the left with zeros up to width; a longer number is written whole. For
// example, 7 at width 2 gives 07, and 12345 at width 4 gives 12345.
void appendDigits(std::string& out, int64_t v, int width) {
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// RFC 3339 local time: 2024-05-06T07:08:09, the fraction, then Z or +hh:mm / -hh:mm.
// fractionDigits 3: exactly three digits, truncated; 9: up to nine, trailing zeros removed, no
// fraction at all when it is zero.
void appendTime(std::string& out, const Timestamp& ts, int fractionDigits) {
  // Adding the offset before splitting makes the date and the clock fields local. floor rounds
  // toward the past, so an instant before 1970 still gets a time of day from zero up.
  const auto local = ts.time + ts.utcOffset;
  const auto day = floor<days>(local);
  const std::chrono::year_month_day date{day};
  const auto sinceMidnight = local - day;
  const auto secondsOfDay = floor<seconds>(sinceMidnight).count();
  // The part below one second, from 0 up to 999,999,999 nanoseconds.
  const int64_t nanos = (sinceMidnight - floor<seconds>(sinceMidnight)).count();

  appendDigits(out, static_cast<int>(date.year()), 4);
  out += '-';
  appendDigits(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  appendDigits(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  appendDigits(out, secondsOfDay / 3600, 2);
  out += ':';
  appendDigits(out, secondsOfDay / 60 % 60, 2);
  out += ':';
  appendDigits(out, secondsOfDay % 60, 2);

  if (fractionDigits == 3) {
    out += '.';
    // Truncated, not rounded: 123,999,999 ns gives 123.
    appendDigits(out, nanos / 1'000'000, 3);
  } else if (nanos != 0) {
    std::string fraction;
    appendDigits(fraction, nanos, 9);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }

  const int64_t offset = ts.utcOffset.count();
  if (offset == 0) {
    out += 'Z';
    return;
  }
  // Whole minutes only; the sign is that of the minutes, so an offset of under a minute west
  // reads +00:00.
  int64_t minutes = offset / 60;
  if (minutes < 0) {
    out += '-';
    minutes = -minutes;
  } else {
    out += '+';
  }
  // For example, 7200 s gives 120 minutes and +02:00; -19800 s gives -330 minutes and -05:30.
  appendDigits(out, minutes / 60, 2);
  out += ':';
  appendDigits(out, minutes % 60, 2);
}

std::string_view levelText(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Error:
      return "ERROR";
  }
  // Reached only by a value outside the three named levels.
  return "INFO";
}

// For example, {"a","b"} gives [a b] and an empty list gives []. The caller quotes the result as
// one text.
std::string joinList(const AttrValue::TextList& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += list[i];
  }
  out += ']';
  return out;
}

// Texts, error messages and joined lists go through text::appendLogText; booleans and integers are
// written bare.
void appendTextValue(std::string& out, const AttrValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          text::appendLogText(out, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, AttrValue::ErrorText>) {
          text::appendLogText(out, v.message);
        } else {
          text::appendLogText(out, joinList(v));
        }
      },
      value.get());
}

void appendJSONValue(std::string& out, const AttrValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          json::appendString(out, v, /*htmlSafe=*/false);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, AttrValue::ErrorText>) {
          json::appendString(out, v.message, /*htmlSafe=*/false);
        } else {
          // A list becomes a JSON array of strings, so its elements stay separate, unlike the text
          // form.
          out += '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            json::appendString(out, v[i], /*htmlSafe=*/false);
          }
          out += ']';
        }
      },
      value.get());
}

// Standard output or the log file, written through the os module.
class FileWriter final : public Writer {
 public:
  explicit FileWriter(os::OutputFile file) : file_(std::move(file)) {}
  Status write(std::string_view record) override { return file_.write(record); }

 private:
  os::OutputFile file_;
};

}  // namespace

Clock systemClock() {
  // The UTC offset is looked up for the whole second of the instant, so it follows the zone's
  // rules at that moment.
  return [] {
    const auto now = std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
    return Timestamp{now, os::localUTCOffset(floor<seconds>(now))};
  };
}

std::string formatText(const Timestamp& ts, Level level, std::string_view msg,
                       std::span<const Attr> attrs) {
  std::string out = "time=";
  appendTime(out, ts, 3);
  out += " level=";
  out += levelText(level);
  out += " msg=";
  text::appendLogText(out, msg);
  for (const Attr& attr : attrs) {
    out += ' ';
    text::appendLogText(out, attr.key);
    out += '=';
    appendTextValue(out, attr.value);
  }
  out += '\n';
  return out;
}

std::string formatJSON(const Timestamp& ts, Level level, std::string_view msg,
                       std::span<const Attr> attrs) {
  std::string out = R"({"time":")";
  appendTime(out, ts, 9);
  out += R"(","level":")";
  out += levelText(level);
  out += R"(","msg":)";
  json::appendString(out, msg, /*htmlSafe=*/false);
  for (const Attr& attr : attrs) {
    out += ',';
    json::appendString(out, attr.key, /*htmlSafe=*/false);
    out += ':';
    appendJSONValue(out, attr.value);
  }
  out += "}\n";
  return out;
}

enum class Form { None, Text, JSON };

struct Logger::State {
  Form form = Form::None;
  Clock clock;
  std::shared_ptr<Writer> standardOutput;
  std::unique_ptr<Writer> file;  // null without a log file
  bool quiet = false;
  bool logReads = false;
  std::string logFile;
  std::mutex mu;  // keeps records whole and in one order across both destinations
};

Result<Logger> newLogger(bool quiet, bool logReads, std::string logFile, Options options) {
  auto state = std::make_shared<Logger::State>();
  // The file is opened before anything else is set; if the open fails, its error is returned and
  // no Logger is made.
  if (!logFile.empty()) {
    auto file = os::OutputFile::openForAppend(logFile);
    if (!file) return fail(file.error());
    state->file = std::make_unique<FileWriter>(std::move(*file));
  }
  if (quiet) {
    // Quiet with no file gives None, so log() returns before it reads the clock or formats
    // anything.
    state->form = state->file ? Form::JSON : Form::None;
  } else {
    state->form = Form::Text;
  }
  // Empty options are replaced by the real clock and standard output.
  state->clock = options.clock ? std::move(options.clock) : systemClock();
  state->standardOutput = options.standardOutput
                              ? std::move(options.standardOutput)
                              : std::make_shared<FileWriter>(os::OutputFile::standardOutput());
  state->quiet = quiet;
  state->logReads = logReads;
  state->logFile = std::move(logFile);
  return Logger(std::move(state));
}

void Logger::log(Level level, std::string_view msg, std::span<const Attr> attrs) const {
  // Debug is the lowest enumerator, so this test drops only Debug records.
  if (level < Level::Info || state_->form == Form::None) return;
  const Timestamp ts = state_->clock();
  // Formatting outside the lock keeps the critical section to the two writes.
  const std::string record = state_->form == Form::JSON ? formatJSON(ts, level, msg, attrs)
                                                        : formatText(ts, level, msg, attrs);
  std::lock_guard lock(state_->mu);
  if (!state_->standardOutput->write(record)) return;  // the file does not get it either
  // A failed write to the log file is ignored; standard output already holds the record.
  if (state_->file) (void)state_->file->write(record);
}

bool Logger::quiet() const { return state_->quiet; }
bool Logger::logReads() const { return state_->logReads; }
const std::string& Logger::logFile() const { return state_->logFile; }

}  // namespace gridmill::logger
