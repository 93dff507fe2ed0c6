/*
 * Builds what an unattended run writes about itself: the header line that opens its log and the
 * one-line JSON summary printed at its end. Both texts name the job, the master, the mirror and
 * the options as given. The summary also carries how the run ended, the tally counts, the byte
 * total, the seconds and the exit code. Every text field goes through QORPrintableUtf8 first and
 * is then escaped for JSON.
 */
#include "cli/run_record.h"

#include <array>
#include <cstdio>

#include "control/printable_text.h"

namespace {

// Any job other than append or compare is named as a full mirror.
std::u16string_view JobName(JobType job) {
  switch (job) {
    case JobMirrorAppend:
      return u"Mirror (append)";
    case JobCompare:
      return u"Compare";
    default:
      return u"Mirror (full)";
  }
}

const char* JobKey(JobType job) {
  switch (job) {
    case JobMirrorAppend:
      return "append";
    case JobCompare:
      return "compare";
    default:
      return "full";
  }
}

// Widens byte by byte, so it is meant only for ASCII text such as the version and the time stamp.
std::u16string Ascii(const char* text) {
  std::u16string wide;
  for (; *text != '\0'; ++text) wide.push_back(static_cast<char16_t>(*text));
  return wide;
}

// A JSON string of the printable text: quotes and backslashes escaped, and
// any control character left (there is none after QORPrintableUtf8) too.
std::string JsonString(std::u16string_view text) {
  std::string json = "\"";
  for (const char byte : QORPrintableUtf8(text)) {
    // Quotes and backslashes get a backslash in front: a name holding "q" becomes \"q\".
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += byte;
    } else if (static_cast<unsigned char>(byte) < 0x20) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(byte));
      json += escaped.data();
    } else {
      json += byte;
    }
  }
  json += '"';
  return json;
}

}  // namespace

const char* QORJobEndingName(QORJobEnding ending) {
  switch (ending) {
    case QORJobEnding::Finished:
      return "finished";
    case QORJobEnding::Refused:
      return "refused";
    case QORJobEnding::Canceled:
      return "cancelled";
    case QORJobEnding::InternalError:
      return "internal error";
  }
  // Reached only for a value outside the enumerators.
  return "finished";
}

std::u16string QORRunHeaderLine(const QORCommandLine& line, std::u16string_view master,
                                std::u16string_view mirror, const QORLocalTime& started) {
  std::array<char, 64> stamp{};
  // Each field is zero-padded, so month 3 prints as 03.
  std::snprintf(stamp.data(), stamp.size(), "%04u-%02u-%02u %02u:%02u:%02u",
                static_cast<unsigned>(started.Year), static_cast<unsigned>(started.Month),
                static_cast<unsigned>(started.Day), static_cast<unsigned>(started.Hour),
                static_cast<unsigned>(started.Minute), static_cast<unsigned>(started.Second));
  // QOR_MIRROR_VERSION is a string literal joined to the text at compile time.
  std::u16string text = Ascii("qormirror " QOR_MIRROR_VERSION " - ");
  text += JobName(line.Job);
  text += u" - ";
  text += master;
  text += u" onto ";
  text += mirror;
  text += u" - options";
  if (line.Options.empty()) text += u" none";
  // Each option gets a space in front and stays exactly as given.
  for (const std::u16string& option : line.Options) text += u" " + option;
  text += u" - started ";
  text += Ascii(stamp.data());
  return text;
}

std::string QORRunSummaryJson(const QORCommandLine& line, std::u16string_view master,
                              std::u16string_view mirror, const QORRunResult& result) {
  std::string json = "{\"job\":\"";
  // The job key is a fixed ASCII word, so it needs no escaping.
  json += JobKey(line.Job);
  json += "\",\"master\":" + JsonString(master);
  json += ",\"mirror\":" + JsonString(mirror);
  json += ",\"options\":[";
  for (std::size_t i = 0; i < line.Options.size(); ++i) {
    if (i > 0) json += ',';
    json += JsonString(line.Options[i]);
  }
  json += "],\"result\":\"";
  json += QORJobEndingName(result.Ending);
  json += '"';
  const QORJobTally& tally = result.Tally;
  // The counts are written in a fixed order under fixed keys.
  for (const auto& [key, count] :
       {std::pair{"copied", tally.Copied}, std::pair{"deleted", tally.Deleted},
        std::pair{"created", tally.Created}, std::pair{"changed", tally.Changed},
        std::pair{"failed", tally.Failed}}) {
    json += ",\"";
    json += key;
    json += "\":";
    json += std::to_string(count);
  }
  json += ",\"bytes\":" + std::to_string(tally.Bytes);
  std::array<char, 32> seconds{};
  // Seconds are written with three decimals, so 0.52 prints as 0.520.
  std::snprintf(seconds.data(), seconds.size(), "%.3f", result.Seconds);
  json += ",\"seconds\":";
  json += seconds.data();
  json += ",\"exit_code\":" + std::to_string(result.ExitCode);
  // The closing newline ends the single line that the object takes up.
  json += "}\n";
  return json;
}
