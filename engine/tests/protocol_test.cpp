/*
 * Tests how job requests and reports cross a QORChannel. SendJobRequest posts a request, and
 * ReadJobRequest or ReadMirrorDir decodes it over a QORJobOptions that may already hold values.
 * QORReporter posts log lines, flags, progress and current items, which DecodeReport turns back
 * into Report values. QORDeletionLimit::Exceeded is checked against counts and shares, and the
 * tests also pin down which reporter calls throw QORUserCancel. Each message is taken with Take
 * and then handed back with MarkConsumed.
 */
#include "engine/protocol.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/channel.h"
#include "core/tagged_record.h"
#include "engine/tests/worker_harness.h"

namespace {

using qor_test::DecodeReport;
using qor_test::Report;

// Decodes the one pending message over options, so fields the message leaves out keep the values
// passed in. With no message, the test fails and options come back unchanged. mirrorDirOnly
// chooses ReadMirrorDir instead of ReadJobRequest.
QORJobOptions ReadBack(QORChannel& channel, bool mirrorDirOnly, QORJobOptions options = {}) {
  QORChannelData* const message = channel.Take();
  EXPECT_NE(message, nullptr);
  if (message == nullptr) return options;
  if (mirrorDirOnly) {
    ReadMirrorDir(*message, options);
  } else {
    ReadJobRequest(*message, options);
  }
  channel.MarkConsumed(message);
  return options;
}

// A request with no exclusions, no deletion limit, default keep options and verify off, so each
// test sets only the fields it checks.
QORJobRequest RequestOf(std::u16string master, std::u16string mirror, std::int32_t compareType,
                        bool caseSensitive, bool dosTime) {
  return {.MasterDir = std::move(master),
          .MirrorDir = std::move(mirror),
          .CompareType = compareType,
          .CaseSensitive = caseSensitive,
          .DosTime = dosTime,
          .Exclusions = {},
          .MaxDelete = {},
          .Keep = {},
          .Verify = false,
          .AskBeforeDeleting = {}};
}

// The options a reader already holds, used as the starting point of ReadBack.
QORJobOptions OptionsOf(std::u16string master, std::u16string mirror, std::int32_t compareType,
                        bool caseSensitive, bool dosTime) {
  QORJobOptions options;
  options.MasterRoot = std::move(master);
  options.MirrorRoot = std::move(mirror);
  options.CompareType = compareType;
  options.CaseSensitive = caseSensitive;
  options.DosTime = dosTime;
  return options;
}

TEST(JobRequestTest, CarriesAllFields) {
  QORChannel channel;
  QORJobRequest request =
      RequestOf(u"/m/\u00e9/", u"/r/\xDCFF/", CompareSizeTimeBinary, true, true);
  // Patterns with '!', a space, a trailing '/' and a backslash, all expected back exactly as sent.
  request.Exclusions = {u"*.tmp", u"!keep.tmp", u"a b/", u"\\#x"};
  request.MaxDelete = {.Value = 25, .Percent = true};
  request.Keep = {.Place = EntriesToVersions, .VersionsFolder = u"/v/\u00e9 x/", .KeepDays = 0};
  request.Verify = true;
  request.CallsInFlight = 12;
  SendJobRequest(channel, JobCompare, request);
  const QORJobOptions options = ReadBack(channel, false);
  EXPECT_EQ(options.MasterRoot, u"/m/\u00e9/");
  EXPECT_EQ(options.MirrorRoot, u"/r/\xDCFF/");
  EXPECT_EQ(options.CompareType, CompareSizeTimeBinary);
  EXPECT_TRUE(options.CaseSensitive);
  EXPECT_TRUE(options.DosTime);
  EXPECT_EQ(options.Exclusions, request.Exclusions);
  EXPECT_EQ(options.MaxDelete, request.MaxDelete);
  EXPECT_EQ(options.Keep, request.Keep);
  EXPECT_TRUE(options.Verify);
  EXPECT_EQ(options.CallsInFlight, 12);
}

// A request that carries no patterns and no limit, as every older one, has
// none: those of the request before do not carry over.
TEST(JobRequestTest, ARequestWithoutPatternsOrLimitHasNone) {
  QORChannel channel;
  QORJobOptions kept = OptionsOf(u"/m/", u"/r/", CompareSize, true, false);
  kept.Exclusions = {u"*.o"};
  kept.MaxDelete = {.Value = 3, .Percent = false};
  kept.Keep = {.Place = EntriesToTrash, .VersionsFolder = u"/v/", .KeepDays = 3};
  kept.Verify = true;
  kept.CallsInFlight = 5;
  SendJobRequest(channel, JobMirrorFull, RequestOf(u"/m/", u"/r/", CompareSize, true, false));
  // Every field of kept is set to something other than its default, so each expectation below
  // shows the read cleared that field rather than leaving it as it was.
  const QORJobOptions options = ReadBack(channel, false, kept);
  EXPECT_TRUE(options.Exclusions.empty());
  EXPECT_FALSE(options.MaxDelete.Set());
  EXPECT_EQ(options.Keep, QORKeepOptions{});  // deleted, as before these fields
  EXPECT_FALSE(options.Verify);
  EXPECT_EQ(options.CallsInFlight, 0);  // chosen
}

// Exceeded weighs the entries to delete against the limit, either as a count or as a share of
// MirrorEntries, with no rounding. 2 of 19 is 10.5%, which is above 10%, so it is exceeded; 1 of
// 10 is exactly 10%, so it is not. A default limit is never exceeded. A count of 0 allows no
// deletion, while 0 of 0 passes even at 0%.
TEST(DeletionLimitTest, ACountOrAShareOfTheMirrorWithoutRounding) {
  const struct {
    QORDeletionLimit Limit;
    std::uint64_t Entries;
    std::uint64_t MirrorEntries;
    bool Exceeded;
  } kCases[] = {
      {{}, 1'000'000, 1'000'000, false},
      {{.Value = 0, .Percent = false}, 0, 10, false},
      {{.Value = 0, .Percent = false}, 1, 10, true},
      {{.Value = 10, .Percent = false}, 10, 10, false},
      {{.Value = 10, .Percent = true}, 1, 10, false},  // exactly 10%
      {{.Value = 10, .Percent = true}, 2, 19, true},   // 10.5%
      {{.Value = 33, .Percent = true}, 1, 3, true},    // 33.3%
      {{.Value = 100, .Percent = true}, 7, 7, false},
      {{.Value = 0, .Percent = true}, 0, 0, false},
  };
  for (const auto& c : kCases) {
    // Labels a failure with its case, e.g. "10%: 2 of 19".
    SCOPED_TRACE(::testing::Message() << c.Limit.Value << (c.Limit.Percent ? "%: " : ": ")
                                      << c.Entries << " of " << c.MirrorEntries);
    EXPECT_EQ(c.Limit.Exceeded(c.Entries, c.MirrorEntries), c.Exceeded);
  }
}

// A job applying a kept compare result takes the new mirror and how to write
// it (the deletion limit, versions, verify) from its own request.
TEST(JobRequestTest, MirrorDirOnlyLeavesTheOtherOptions) {
  QORChannel channel;
  QORJobRequest request = RequestOf(u"/new-master/", u"/new-mirror/", CompareSize, true, true);
  request.Exclusions = {u"*.new"};
  request.MaxDelete = {.Value = 4, .Percent = false};
  request.Keep = {.Place = EntriesToTrash, .VersionsFolder = {}, .KeepDays = -1};
  request.Verify = true;
  request.CallsInFlight = 64;
  SendJobRequest(channel, JobAfterCompareFull, request);
  QORJobOptions kept = OptionsOf(u"/m/", u"/r/", CompareSizeBinary, false, false);
  kept.Exclusions = {u"*.o"};
  const QORJobOptions options = ReadBack(channel, true, kept);
  // The request's *.new is ignored; the kept *.o stays.
  EXPECT_EQ(options.Exclusions, kept.Exclusions);
  EXPECT_EQ(options.MaxDelete, request.MaxDelete);
  EXPECT_EQ(options.Keep, request.Keep);
  EXPECT_TRUE(options.Verify);
  EXPECT_EQ(options.CallsInFlight, 64);
  EXPECT_EQ(options.MirrorRoot, u"/new-mirror/");
  EXPECT_EQ(options.MasterRoot, u"/m/");
  EXPECT_EQ(options.CompareType, CompareSizeBinary);
  EXPECT_FALSE(options.CaseSensitive);
}

TEST(JobRequestTest, MissingFieldsKeepTheirValues) {
  QORChannel channel;
  // The reset message carries neither root, so both keep the values of kept.
  SendResetRequest(channel);
  QORJobOptions kept = OptionsOf(u"/m/", u"/r/", CompareSizeTime, true, false);
  QORJobOptions options = ReadBack(channel, false, kept);
  EXPECT_EQ(options.MasterRoot, u"/m/");
  EXPECT_EQ(options.MirrorRoot, u"/r/");

  // A payload cut short keeps the fields read before the cut.
  QOROptTiny record;
  record.Add(MasterDir).SetWideString(u"/cut/");
  record.Add(MirrorDir).SetWideString(u"/lost/");
  const QORMem bytes = record.SaveToMem();
  // The last 3 bytes are dropped, cutting the record short. MasterDir, read before the cut, is
  // taken; MirrorDir keeps /r/, and the read as a whole does not fail.
  channel.Post(JobMirrorFull, bytes.Data.get(), bytes.Length - 3);
  options = ReadBack(channel, false, kept);
  EXPECT_EQ(options.MasterRoot, u"/cut/");
  EXPECT_EQ(options.MirrorRoot, u"/r/");
}

// Takes, decodes and releases every pending message in the order taken; an empty channel gives an
// empty vector.
std::vector<Report> Drain(QORChannel& channel) {
  std::vector<Report> reports;
  while (QORChannelData* const message = channel.Take()) {
    reports.push_back(DecodeReport(*message));
    channel.MarkConsumed(message);
  }
  return reports;
}

TEST(ReporterTest, EncodesEveryReportType) {
  QORChannel channel;
  std::atomic<std::uint8_t> cancel{0};
  QORReporter reporter(channel, cancel);
  // The prefix and the path arrive joined as one Text.
  reporter.SendLogLine(u"File is copied - ", u"/r/\u00e9", LogGreen);
  reporter.SendLogLine(u"", LogWhite);
  reporter.SendCurrentItem(u"a/b");
  reporter.SendFlag(ReportCompareHeld, true);
  reporter.SendFlag(ReportRunning, false);
  reporter.SendProgress(ReportOverallProgress, 0.1);
  // Compared exactly below, so the fraction must cross the channel without loss.
  reporter.SendProgress(ReportItemProgress, 1.0 / 3);

  const std::vector<Report> reports = Drain(channel);
  ASSERT_EQ(reports.size(), 7u);
  EXPECT_EQ(reports[0].Type, ReportLogLine);
  EXPECT_EQ(reports[0].Text, u"File is copied - /r/\u00e9");
  EXPECT_EQ(reports[0].Colour, LogGreen);
  EXPECT_EQ(reports[1].Text, u"");
  EXPECT_EQ(reports[1].Colour, LogWhite);
  EXPECT_EQ(reports[2].Type, ReportCurrentItem);
  EXPECT_EQ(reports[2].Text, u"a/b");
  EXPECT_EQ(reports[3].Type, ReportCompareHeld);
  EXPECT_EQ(reports[3].Flag, 1);
  EXPECT_EQ(reports[4].Type, ReportRunning);
  EXPECT_EQ(reports[4].Flag, 0);
  EXPECT_EQ(reports[5].Type, ReportOverallProgress);
  EXPECT_EQ(reports[5].Fraction, 0.1);
  EXPECT_EQ(reports[6].Type, ReportItemProgress);
  EXPECT_EQ(reports[6].Fraction, 1.0 / 3);
}

// The lines a caller counts say what they record; the others carry no kind.
TEST(ReporterTest, CountedLinesCarryTheirKindAndBytes) {
  QORChannel channel;
  std::atomic<std::uint8_t> cancel{0};
  QORReporter reporter(channel, cancel);
  // Only a line given a kind carries it, along with its byte count. A line sent without one
  // decodes as LineOther with Bytes 0.
  reporter.SendLogLine(u"File is copied - ", u"/r/a", LogGreen, LineFileCopied, 4096);
  reporter.SendLogLine(u"Directory is deleted - ", u"/r/d", LogPink, LineDirectoryDeleted);
  reporter.SendLogLine(u"Error writing file - ", u"/r/b", LogRed);
  // A refusal is marked by Refusal alone; its kind stays LineOther.
  reporter.SendRefusal(u"Master and Mirror directories are identical - ", u"/r/");
  reporter.PostLogLine(u"Process canceled", LogGrey, LineJobCanceled);

  const std::vector<Report> reports = Drain(channel);
  ASSERT_EQ(reports.size(), 5u);
  const struct {
    LogLineKind Kind;
    std::uint64_t Bytes;
    bool Refusal;
  } kExpected[] = {{LineFileCopied, 4096, false},
                   {LineDirectoryDeleted, 0, false},
                   {LineOther, 0, false},
                   {LineOther, 0, true},
                   {LineJobCanceled, 0, false}};
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].Kind, kExpected[i].Kind);
    EXPECT_EQ(reports[i].Bytes, kExpected[i].Bytes);
    EXPECT_EQ(reports[i].Refusal, kExpected[i].Refusal);
  }
}

// With the flag already set, the three Send calls that test it throw QORUserCancel and post
// nothing. SendFlag and the Post calls go through regardless, so the cleared progress and item and
// the "Process canceled" line still reach the channel.
TEST(ReporterTest, CancelStopsTheThreeTestingSendsOnly) {
  QORChannel channel;
  std::atomic<std::uint8_t> cancel{1};
  QORReporter reporter(channel, cancel);
  EXPECT_THROW(reporter.SendLogLine(u"x", LogWhite), QORUserCancel);
  EXPECT_THROW(reporter.SendCurrentItem(u"x"), QORUserCancel);
  EXPECT_THROW(reporter.SendProgress(ReportOverallProgress, 0.5), QORUserCancel);
  EXPECT_TRUE(Drain(channel).empty());

  reporter.SendFlag(ReportRunning, false);
  reporter.PostProgress(ReportItemProgress, 0);
  reporter.PostCurrentItem(u"");
  reporter.PostLogLine(u"Process canceled", LogGrey);
  // One message from each of the four calls that do not test the flag.
  EXPECT_EQ(Drain(channel).size(), 4u);
}

}  // namespace
