// A master and a mirror directory, made empty in a temporary directory of
// their own, with the requests that name them and the paths log lines give.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/protocol.h"
#include "engine/tests/worker_harness.h"
#include "fs/path.h"

namespace qor_test {

class MasterMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(master_);
    std::filesystem::create_directories(mirror_);
  }

  QORJobRequest Request(std::int32_t compareType = CompareSize, bool caseSensitive = true) const {
    return Request(compareType, mirror_, caseSensitive);
  }
  QORJobRequest Request(std::int32_t compareType, const std::filesystem::path& mirror,
                        bool caseSensitive = true) const {
    return {.MasterDir = RootOf(master_),
            .MirrorDir = RootOf(mirror),
            .CompareType = compareType,
            .CaseSensitive = caseSensitive,
            .DosTime = false,
            .Exclusions = {},
            .MaxDelete = {},
            .Keep = {},
            .Verify = false,
            .AskBeforeDeleting = {}};
  }
  // A master or mirror path as the log lines give it; name is written with '/'.
  std::string M(const std::string& name) const { return Utf8(RootOf(master_)) + Native(name); }
  std::string R(const std::string& name) const { return Utf8(RootOf(mirror_)) + Native(name); }
  static std::string Native(std::string name) {
    std::replace(name.begin(), name.end(), '/', static_cast<char>(kQORPathSeparator));
    return name;
  }

  TempDir temp_;
  const std::filesystem::path master_ = temp_ / "master";
  const std::filesystem::path mirror_ = temp_ / "mirror";
};

// The same with a directory beside both, which no job may touch, and a worker.
class MasterMirrorOutsideTest : public MasterMirrorTest {
 protected:
  void SetUp() override {
    MasterMirrorTest::SetUp();
    std::filesystem::create_directories(outside_);
  }

  const std::filesystem::path outside_ = temp_ / "outside";
  WorkerHarness worker_;
};

}  // namespace qor_test
