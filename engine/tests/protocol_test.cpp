#include "engine/protocol.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/channel.h"
#include "core/tagged_record.h"
#include "engine/tests/worker_harness.h"

namespace {

using qor_test::DecodeReport;
using qor_test::Report;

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

TEST(JobRequestTest, CarriesAllFiveFields) {
  QORChannel channel;
  SendJobRequest(channel, JobCompare,
                 {u"/m/\u00e9/", u"/r/\xDCFF/", CompareSizeTimeBinary, true, true});
  const QORJobOptions options = ReadBack(channel, false);
  EXPECT_EQ(options.MasterRoot, u"/m/\u00e9/");
  EXPECT_EQ(options.MirrorRoot, u"/r/\xDCFF/");
  EXPECT_EQ(options.CompareType, CompareSizeTimeBinary);
  EXPECT_TRUE(options.CaseSensitive);
  EXPECT_TRUE(options.DosTime);
}

TEST(JobRequestTest, MirrorDirOnlyLeavesTheOtherOptions) {
  QORChannel channel;
  SendJobRequest(channel, JobSubtract, {u"/new-master/", u"/new-mirror/", CompareSize, true, true});
  QORJobOptions kept{u"/m/", u"/r/", CompareSizeBinary, false, false};
  const QORJobOptions options = ReadBack(channel, true, kept);
  EXPECT_EQ(options.MirrorRoot, u"/new-mirror/");
  EXPECT_EQ(options.MasterRoot, u"/m/");
  EXPECT_EQ(options.CompareType, CompareSizeBinary);
  EXPECT_FALSE(options.CaseSensitive);
}

TEST(JobRequestTest, MissingFieldsKeepTheirValues) {
  QORChannel channel;
  SendResetRequest(channel);
  QORJobOptions kept{u"/m/", u"/r/", CompareSizeTime, true, false};
  QORJobOptions options = ReadBack(channel, false, kept);
  EXPECT_EQ(options.MasterRoot, u"/m/");
  EXPECT_EQ(options.MirrorRoot, u"/r/");

  // A payload cut short keeps the fields read before the cut.
  QOROptTiny record;
  record.Add(MasterDir).SetWideString(u"/cut/");
  record.Add(MirrorDir).SetWideString(u"/lost/");
  const QORMem bytes = record.SaveToMem();
  channel.Post(JobMirrorFull, bytes.Data.get(), bytes.Length - 3);
  options = ReadBack(channel, false, kept);
  EXPECT_EQ(options.MasterRoot, u"/cut/");
  EXPECT_EQ(options.MirrorRoot, u"/r/");
}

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
  reporter.SendLogLine(u"File is copied - ", u"/r/\u00e9", LogGreen);
  reporter.SendLogLine(u"", LogWhite);
  reporter.SendCurrentItem(u"a/b");
  reporter.SendFlag(ReportCompareHeld, true);
  reporter.SendFlag(ReportRunning, false);
  reporter.SendProgress(ReportOverallProgress, 0.1);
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
  reporter.SendLogLine(u"File is copied - ", u"/r/a", LogGreen, LineFileCopied, 4096);
  reporter.SendLogLine(u"Directory is deleted - ", u"/r/d", LogPink, LineDirectoryDeleted);
  reporter.SendLogLine(u"Error writing file - ", u"/r/b", LogRed);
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
  EXPECT_EQ(Drain(channel).size(), 4u);
}

}  // namespace
