/*
 * Tests the settings file format and the functions that build, parse, save and load it. A file is
 * a record of numbered entries (number, 32-bit little-endian length, value) followed by a 16-byte
 * digest made in chained or summed mode. The helpers Entry, Utf16Le, Concat and Seal build the
 * expected bytes on their own, so tests can compare QORBuildSettingsFile output byte for byte. The
 * format tests cover history text splitting and joining, the digest check, lenient record reading
 * and the size bounds. The fixture tests run QORSaveSettingsFile and QORLoadSettingsFile in a
 * fresh temporary directory and cover missing, altered, non-regular, read-only, linked and partly
 * written files.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/tagged_record.h"
#include "fs/tests/test_paths.h"
#include "platform/name_conversion.h"
#include "settings/digest.h"
#include "settings/settings_key.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Chooses which of QORCrypt's update methods Seal uses; the parser accepts a digest made either
// way.
enum class Mode { Chained, Summed };

// The payload followed by its digest in the given mode, under the built-in key.
Bytes Seal(Bytes payload, Mode mode) {
  QORCrypt crypt;
  QORSetupSettingsDigest(crypt);
  crypt.Prepare(16);
  if (mode == Mode::Chained)
    crypt.UpdateChained(payload);
  else
    crypt.UpdateSummed(payload);
  // Seal copies 16 bytes from Final, which is the trailer length the tests strip with file.end() -
  // 16.
  const auto digest = crypt.Final();
  // The digest follows the payload, so a sealed file is 16 bytes longer than its payload; for
  // example, a 10-byte record gives 26 bytes.
  payload.insert(payload.end(), digest.get(), digest.get() + 16);
  return payload;
}

// One serialised record entry: number, 32-bit little-endian length, value.
Bytes Entry(std::uint8_t number, const Bytes& value) {
  const auto length = static_cast<std::uint32_t>(value.size());
  // The length is written low byte first, so a 24-byte value gives {n, 24, 0, 0, 0}, and every
  // entry takes 5 bytes more than its value.
  Bytes entry = {number, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  entry.insert(entry.end(), value.begin(), value.end());
  return entry;
}

Bytes Utf16Le(std::u16string_view text) {
  Bytes bytes;
  for (const char16_t unit : text) {
    // Each code unit is written low byte first, so U+00E9 becomes E9 00; surrogates are written
    // unit by unit, with no pairing check.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::optional<QORSettingsContent> Parse(const Bytes& file) {
  return QORParseSettingsFile(file.data(), static_cast<std::int64_t>(file.size()));
}

// Each entry, even an empty one, ends in CRLF, and an empty list joins to empty text.
TEST(HistoryTextTest, JoinEndsEveryEntryWithCrLf) {
  EXPECT_EQ(QORJoinHistoryText({}), u"");
  EXPECT_EQ(QORJoinHistoryText({u""}), u"\r\n");
  EXPECT_EQ(QORJoinHistoryText({u"C:\\a\\", u"D:\\"}), u"C:\\a\\\r\nD:\\\r\n");
}

TEST(HistoryTextTest, SplitCutsAtEveryKindOfBreak) {
  const struct {
    std::u16string Text;
    QORHistory Entries;
  } cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\r\nb\r\n", {u"a", u"b"}},
      {u"a\rb\nc\u2028d", {u"a", u"b", u"c", u"d"}},
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"\r\n", {u""}},
      {u"\r\n\r\n", {u"", u""}},
      {u"a\u2028", {u"a"}},
      {u"a\r", {u"a"}},
      {std::u16string(u"a\r\nb\0c\r\n", 8), {u"a", u"b"}},
      {std::u16string(u"\0a", 2), {}},
      {u"\u00E9\xDC80\u2029x", {u"\u00E9\xDC80\u2029x"}},
  };
  // In these cases \r, \n, CRLF and U+2028 each end an entry. A trailing break adds no entry, but
  // a lone CRLF is one empty entry, and \n\r counts as two breaks. Text stops at the first NUL,
  // while U+2029 and a lone surrogate stay inside an entry.
  for (const auto& c : cases) EXPECT_EQ(QORSplitHistoryText(c.Text), c.Entries);
}

TEST(SettingsFileFormatTest, TwoEmptyHistoriesGiveTwentySixBytes) {
  const Bytes file = QORBuildSettingsFile({}, {});
  ASSERT_EQ(file.size(), 26u);
  // Fields 1 and 2 each take a 5-byte header with length zero: 10 bytes of record plus 16 of
  // digest make 26.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 10), (Bytes{1, 0, 0, 0, 0, 2, 0, 0, 0, 0}));
  // The builder's digest is the chained one.
  EXPECT_EQ(file, Seal(Bytes(file.begin(), file.begin() + 10), Mode::Chained));
  const auto content = Parse(file);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->Left, QORHistory{});
  EXPECT_EQ(content->Right, QORHistory{});
}

TEST(SettingsFileFormatTest, HistoryFieldHoldsEachEntryWithCrLfInUtf16Le) {
  const QORHistory left = {u"C:\\a\\", u"D:\\"};
  const QORHistory right = {u"/srv/mirror/"};
  const Bytes file = QORBuildSettingsFile(left, right);
  const Bytes leftValue = Utf16Le(u"C:\\a\\\r\nD:\\\r\n");
  // The left text is 5 + 2 + 3 + 2 = 12 code units, which is 24 bytes; the right text is 12 + 2 =
  // 14 units, which is 28 bytes.
  ASSERT_EQ(leftValue.size(), 24u);
  const Bytes payload = Concat({Entry(1, leftValue), Entry(2, Utf16Le(u"/srv/mirror/\r\n"))});
  EXPECT_EQ(file, Seal(payload, Mode::Chained));
  // The 26 bytes of headers and digest, plus the 24- and 28-byte values.
  EXPECT_EQ(file.size(), 26u + 24u + 28u);

  // Pinned: a change of the built-in key or of the digest's arithmetic makes
  // every settings file already written unreadable, so it must show here.
  // The value agrees with a model of the generator in exact rational arithmetic.
  const Bytes digest(file.end() - 16, file.end());
  EXPECT_EQ(digest, (Bytes{0x2A, 0xC3, 0x67, 0x97, 0x82, 0x76, 0x22, 0xF7, 0x2F, 0x08, 0x0E, 0xCF,
                           0x21, 0x14, 0xCF, 0x21}));
}

// Every case parses; the expected fields show what the record gave. Field 1 becomes Left and field
// 2 Right in either order, other numbers are skipped, and an absent field is nullopt rather than
// an empty history. A bad length after field 1 stops reading but keeps field 1, and an odd length
// drops the last byte.
TEST(SettingsFileFormatTest, ParserChecksDigestInEitherModeAndReadsRecordLeniently) {
  const Bytes left = Utf16Le(u"/a/\r\n/b/\r\n");
  const Bytes right = Utf16Le(u"/m/\r\n");
  const Bytes both = Concat({Entry(1, left), Entry(2, right)});
  const struct {
    const char* Name;
    Bytes File;
    std::optional<QORHistory> Left;
    std::optional<QORHistory> Right;
  } cases[] = {
      {"chained", Seal(both, Mode::Chained), QORHistory{u"/a/", u"/b/"}, QORHistory{u"/m/"}},
      {"summed", Seal(both, Mode::Summed), QORHistory{u"/a/", u"/b/"}, QORHistory{u"/m/"}},
      {"only field 1", Seal(Entry(1, left), Mode::Chained), QORHistory{u"/a/", u"/b/"},
       std::nullopt},
      {"only field 2, others ignored",
       Seal(Concat({Entry(0, left), Entry(2, right), Entry(7, left)}), Mode::Chained), std::nullopt,
       QORHistory{u"/m/"}},
      {"field 2 first", Seal(Concat({Entry(2, right), Entry(1, left)}), Mode::Chained),
       QORHistory{u"/a/", u"/b/"}, QORHistory{u"/m/"}},
      {"malformed entry after field 1",
       Seal(Concat({Entry(1, left), Bytes{2, 0xFF, 0xFF, 0xFF, 0xFF}, right}), Mode::Chained),
       QORHistory{u"/a/", u"/b/"}, std::nullopt},
      {"length beyond the end",
       Seal(Concat({Entry(1, left), Bytes{2, 200, 0, 0, 0}, right}), Mode::Chained),
       QORHistory{u"/a/", u"/b/"}, std::nullopt},
      {"odd length keeps whole code units",
       Seal(Entry(1, Concat({Utf16Le(u"/x/\r\n"), Bytes{0x41}})), Mode::Chained),
       QORHistory{u"/x/"}, std::nullopt},
      {"no record at all", Seal(Bytes{9}, Mode::Chained), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto content = Parse(c.File);
    // The digest is valid in every case, so the file is accepted even when its record yields
    // nothing.
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->Left, c.Left);
    EXPECT_EQ(content->Right, c.Right);
  }
}

TEST(SettingsFileFormatTest, AnyAlteredByteFailsTheWholeFile) {
  const Bytes file = QORBuildSettingsFile({u"/a/"}, {u"/b/"});
  ASSERT_TRUE(Parse(file).has_value());
  for (std::size_t k = 0; k < file.size(); ++k) {
    Bytes altered = file;
    // One bit flipped at each position in turn, across record and digest alike; every such file
    // must be refused.
    altered[k] ^= 0x04;
    EXPECT_FALSE(Parse(altered).has_value()) << "byte " << k;
  }
  // Not a digest of either mode: the other mode's digest with one bit changed.
  Bytes payload(file.begin(), file.end() - 16);
  Bytes summed = Seal(payload, Mode::Summed);
  summed.back() ^= 0x80;
  EXPECT_FALSE(Parse(summed).has_value());
}

TEST(SettingsFileFormatTest, SizeMustLieBetweenSeventeenBytesAndSixteenMebibytes) {
  EXPECT_FALSE(QORParseSettingsFile(nullptr, 0).has_value());
  EXPECT_FALSE(Parse(Bytes(16, 0)).has_value());  // the digest of nothing is zero
  // One record byte plus 16 digest bytes makes 17, the smallest size accepted.
  EXPECT_TRUE(Parse(Seal(Bytes{0}, Mode::Chained)).has_value());

  // Records of one field whose value fills the file up to the given size.
  auto sealedOfSize = [](std::size_t size) {
    // Subtracting 16 for the digest and 5 for the entry header makes the sealed file exactly size
    // bytes long.
    Bytes value(size - 16 - 5, 0x20);
    return Seal(Entry(1, value), Mode::Chained);
  };
  // 16 MiB minus one byte is the largest size accepted; one byte more is refused below.
  const Bytes largest = sealedOfSize(16 * 1024 * 1024 - 1);
  const auto content = Parse(largest);
  ASSERT_TRUE(content.has_value());
  ASSERT_TRUE(content->Left.has_value());
  // The value holds no line break, so the field splits into a single entry.
  EXPECT_EQ(content->Left->size(), 1u);
  EXPECT_FALSE(Parse(sealedOfSize(16 * 1024 * 1024)).has_value());
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Each test gets its own directory, named with two random numbers, which TearDown removes with
    // everything in it.
    directory_ = fs::temp_directory_path() /
                 ("qor_settings_" + std::to_string(random()) + "_" + std::to_string(random()));
    // create_directory returns false when the name already exists, so a clash fails the setup
    // instead of sharing a directory.
    ASSERT_TRUE(fs::create_directory(directory_));
    // path_ is the UTF-16 form passed to the functions under test; NativePath names the same file
    // for raw reads and writes.
    path_ = (directory_ / "Options.cfg").u16string();
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path NativePath() const { return directory_ / "Options.cfg"; }

  void WriteRaw(const Bytes& bytes) const {
    // Truncating means a shorter write leaves no bytes of an earlier one behind.
    std::ofstream out(NativePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  Bytes ReadRaw() const {
    std::ifstream in(NativePath(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path directory_;
  std::u16string path_;
};

TEST_F(SettingsFileTest, SavedHistoriesLoadBackInTheSameOrder) {
  // Accented text, a lone surrogate and an empty entry must all survive a save and load unchanged.
  const QORHistory left = {u"/home/u/src/", u"/mnt/\u00E9t\u00E9/", u"/x/\xDC80/", u""};
  const QORHistory right = {u"/backup/", u"/media/disk/"};
  QORSaveSettingsFile(path_, left, right);
  EXPECT_EQ(ReadRaw(), QORBuildSettingsFile(left, right));
  const auto content = QORLoadSettingsFile(path_);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->Left, left);
  EXPECT_EQ(content->Right, right);
  // No Options.cfg.tmp may remain beside the file after a successful save.
  EXPECT_FALSE(fs::exists(directory_ / "Options.cfg.tmp"));
}

TEST_F(SettingsFileTest, EntryWithALineBreakComesBackAsTwoEntries) {
  QORSaveSettingsFile(path_, {u"/a\nb/", u"/c/"}, {});
  const auto content = QORLoadSettingsFile(path_);
  ASSERT_TRUE(content.has_value());
  // The join writes the entry's \n as it is, and the split then cuts there.
  EXPECT_EQ(content->Left, (QORHistory{u"/a", u"b/", u"/c/"}));
}

TEST_F(SettingsFileTest, FilesThatFailACheckAreIgnored) {
  // A missing file and an empty path each give nullopt, not an error.
  EXPECT_FALSE(QORLoadSettingsFile(path_).has_value());  // missing
  EXPECT_FALSE(QORLoadSettingsFile(u"").has_value());

  const Bytes good = QORBuildSettingsFile({u"/a/"}, {u"/b/"});
  Bytes altered = good;
  altered.back() ^= 1;
  const Bytes tooBig = [] {
    // A value of 16 MiB minus 21, plus a 5-byte header and a 16-byte digest, is exactly 16 MiB,
    // one byte over the limit.
    Bytes value(16 * 1024 * 1024 - 21, 0x20);
    return Seal(Entry(1, value), Mode::Chained);
  }();
  for (const Bytes& bytes :
       {Bytes{}, Bytes(16, 0), altered, Bytes(good.begin(), good.end() - 1), tooBig}) {
    WriteRaw(bytes);
    EXPECT_FALSE(QORLoadSettingsFile(path_).has_value()) << bytes.size() << " bytes";
  }
  // Load accepts a summed digest as the parser does, and the missing field 2 stays absent.
  WriteRaw(Seal(Entry(1, Utf16Le(u"/a/\r\n")), Mode::Summed));
  const auto summed = QORLoadSettingsFile(path_);
  ASSERT_TRUE(summed.has_value());
  EXPECT_EQ(summed->Left, QORHistory{u"/a/"});
  EXPECT_EQ(summed->Right, std::nullopt);
}

TEST_F(SettingsFileTest, NonRegularFilesAreIgnoredWithoutBlocking) {
#ifndef _WIN32
  // Opening a FIFO for reading waits for a writer, so this load has to return without doing that.
  ASSERT_EQ(mkfifo(NativePath().c_str(), 0600), 0);
  EXPECT_FALSE(QORLoadSettingsFile(path_).has_value());
  fs::remove(NativePath());
#endif
  // A directory in the file's place is refused as well.
  fs::create_directory(NativePath());
  EXPECT_FALSE(QORLoadSettingsFile(path_).has_value());
}

TEST_F(SettingsFileTest, ReadOnlyFileLosesItsMarkOnLoadAndIsReplacedOnSave) {
  QORSaveSettingsFile(path_, {u"/old/"}, {});
  // Removing owner write makes the file read-only before the load.
  fs::permissions(NativePath(), fs::perms::owner_read | fs::perms::group_read);
  const auto content = QORLoadSettingsFile(path_);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->Left, QORHistory{u"/old/"});
  EXPECT_NE(fs::status(NativePath()).permissions() & fs::perms::owner_write, fs::perms::none);

  // Made read-only again, so the save has to replace a file it cannot write to.
  fs::permissions(NativePath(), fs::perms::owner_read | fs::perms::group_read);
  QORSaveSettingsFile(path_, {u"/new/"}, {u"/m/"});
  EXPECT_EQ(ReadRaw(), QORBuildSettingsFile({u"/new/"}, {u"/m/"}));
  EXPECT_NE(fs::status(NativePath()).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A write that fails part-way needs a file size limit, which only POSIX gives
// a single process.
#ifndef _WIN32
TEST_F(SettingsFileTest, FailedWriteKeepsThePreviousFile) {
  QORSaveSettingsFile(path_, {u"/kept/"}, {u"/kept too/"});
  const Bytes before = ReadRaw();
  ASSERT_FALSE(before.empty());

  // A child whose file size limit stops the write part-way through.
  const QORHistory large(20, std::u16string(100, u'x'));
  // The size limit is set in a child process so that the test process keeps writing normally.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would kill the child; with it ignored, the
    // write fails with an error that the save must handle.
    signal(SIGXFSZ, SIG_IGN);
    // Each field of the large save is 20 entries of 102 units, 4080 bytes, far over 256; the
    // earlier 66-byte file fits under the limit.
    const rlimit limit{256, 256};
    setrlimit(RLIMIT_FSIZE, &limit);
    QORSaveSettingsFile(path_, large, large);
    // _exit leaves out the atexit handlers and test teardown that belong to the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Only a normal exit counts; a signal death would mean the save never faced a failed write.
  ASSERT_TRUE(WIFEXITED(status));

  EXPECT_EQ(ReadRaw(), before);
  EXPECT_FALSE(fs::exists(directory_ / "Options.cfg.tmp"));
  const auto content = QORLoadSettingsFile(path_);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->Left, QORHistory{u"/kept/"});
}

#endif

TEST_F(SettingsFileTest, WithNoRoomForANewFileBesideItTheFileIsRewrittenInPlace) {
  QORSaveSettingsFile(path_, {u"/old/"}, {});
  fs::create_directory(directory_ / "Options.cfg.tmp");  // blocks the file written beside it
  // With the .tmp name taken, the save must still leave the new content readable at the path.
  QORSaveSettingsFile(path_, {u"/new/"}, {});
  const auto content = QORLoadSettingsFile(path_);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->Left, QORHistory{u"/new/"});
}

TEST_F(SettingsFileTest, ASymbolicLinkIsNeitherReplacedNorWrittenThrough) {
  QOR_SKIP_WITHOUT_LINKS();
  const fs::path target = directory_ / "elsewhere.cfg";
  { std::ofstream(target) << "kept"; }
  fs::create_symlink(target, NativePath());
  QORSaveSettingsFile(path_, {u"/new/"}, {});
  // The link stays a link and its target keeps "kept", so the save neither replaced the link nor
  // wrote through it.
  EXPECT_TRUE(fs::is_symlink(NativePath()));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST(SettingsFilePathTest, IsOptionsCfgBesideTheExecutable) {
#ifdef _WIN32
  // 32768 wide characters is the longest extended Windows path; length returns the count written.
  wchar_t image[32768];
  DWORD length = 32768;
  ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), 0, image, &length));
  const fs::path executable(std::wstring(image, length));
  EXPECT_EQ(QORSettingsFilePath(), (executable.parent_path() / "Options.cfg").u16string());
#else
  // /proc/self/exe names the running executable on Linux; QORFromNativeName turns the narrow path
  // into the UTF-16 form the function returns.
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(QORSettingsFilePath(),
            QORFromNativeName((executable.parent_path() / "Options.cfg").string()));
#endif
}

}  // namespace
