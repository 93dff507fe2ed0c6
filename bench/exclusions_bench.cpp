// What exclusion patterns cost a scan: the test of every entry against a
// typical list of 20 patterns, and a whole walk of a source-like tree (each
// directory entered once, each entry tested), with and without case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/exclusions.h"

namespace {

const std::vector<std::u16string> kTypicalList{
    u"node_modules/",  u"*.tmp",     u"*.o",        u"*.pyc",
    u"__pycache__/",   u".git/",     u"/build/",    u"/dist",
    u"*.log",          u".DS_Store", u"Thumbs.db",  u"*~",
    u"*.sw[op]",       u".cache/",   u"**/target/", u"logs/**",
    u"!logs/keep.log", u"coverage",  u"*.[oa]",     u"/src/**/generated/",
};

struct Entry {
  std::uint32_t Parent;  // index of the directory in Tree::Directories, 0 the root
  std::u16string Name;
  bool IsDirectory;
};

// A tree as a scan lists it, breadth first: directories with their entries.
struct Tree {
  std::vector<Entry> Entries;
  std::size_t DirectoryCount = 1;  // the root
};

Tree MakeTree(std::size_t entries) {
  static const std::u16string_view kDirs[] = {u"src",  u"lib",   u"include", u"test", u"docs",
                                              u"util", u"core",  u"net",     u"ui",   u"logs",
                                              u"data", u"build", u"target",  u"gen"};
  static const std::u16string_view kExtensions[] = {u".c",   u".h",   u".cpp", u".txt",  u".md",
                                                    u".jpg", u".png", u".py",  u".json", u".o",
                                                    u".log", u".tmp", u""};
  std::mt19937 random(42);
  Tree tree;
  std::vector<std::uint32_t> open{0};
  while (tree.Entries.size() < entries) {
    const std::uint32_t parent = open[random() % open.size()];
    if (random() % 8 == 0) {
      // Now and then a directory a pattern names: "build", "target", "logs".
      std::u16string name(kDirs[random() % std::size(kDirs)]);
      if (random() % 4 != 0) name.push_back(static_cast<char16_t>(u'a' + random() % 26));
      tree.Entries.push_back({parent, std::move(name), true});
      open.push_back(static_cast<std::uint32_t>(tree.DirectoryCount++));
    } else {
      tree.Entries.push_back({parent,
                              u"file_" +
                                  std::u16string(1, static_cast<char16_t>(u'a' + random() % 26)) +
                                  std::u16string(1, static_cast<char16_t>(u'0' + random() % 10)) +
                                  std::u16string(kExtensions[random() % std::size(kExtensions)]),
                              false});
    }
  }
  return tree;
}

QORExclusions Typical(bool caseSensitive) {
  QORExclusions exclusions;
  QORExclusionError error;
  if (!exclusions.Compile(kTypicalList, caseSensitive, &error)) std::abort();
  return exclusions;
}

// The test of one entry in a directory already entered: the scan's cost per entry.
void BmExcludesEntry(benchmark::State& state) {
  const QORExclusions exclusions = Typical(state.range(0) != 0);
  const Tree tree = MakeTree(4096);
  const QORExclusions::Directory directory =
      exclusions.Enter(exclusions.Enter(exclusions.Root(), u"src"), u"net");
  std::size_t excluded = 0;
  for (auto _ : state) {
    for (const Entry& entry : tree.Entries) {
      excluded += exclusions.Excludes(directory, entry.Name, entry.IsDirectory) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(excluded);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.Entries.size()));
}
BENCHMARK(BmExcludesEntry)->ArgName("caseSensitive")->Arg(1)->Arg(0);

// A walk of a whole tree: each directory entered once, every entry tested,
// nothing below an excluded directory.
void BmWalk(benchmark::State& state) {
  const QORExclusions exclusions = Typical(state.range(0) != 0);
  const Tree tree = MakeTree(200000);
  std::vector<QORExclusions::Directory> directories(tree.DirectoryCount);
  std::vector<bool> left(tree.DirectoryCount);
  std::size_t tested = 0;
  for (auto _ : state) {
    directories[0] = exclusions.Root();
    std::size_t nextDirectory = 1;
    tested = 0;
    for (const Entry& entry : tree.Entries) {
      const std::size_t self = entry.IsDirectory ? nextDirectory++ : 0;
      if (left[entry.Parent] && entry.Parent != 0) {
        if (self != 0) left[self] = true;
        continue;
      }
      ++tested;
      const bool excluded =
          exclusions.Excludes(directories[entry.Parent], entry.Name, entry.IsDirectory);
      if (self != 0) {
        left[self] = excluded;
        if (!excluded) directories[self] = exclusions.Enter(directories[entry.Parent], entry.Name);
      }
    }
  }
  benchmark::DoNotOptimize(tested);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.Entries.size()));
  state.counters["entries_tested"] = static_cast<double>(tested);
}
BENCHMARK(BmWalk)->ArgName("caseSensitive")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same walk with no pattern: what a scan pays when nothing is excluded.
void BmWalkWithoutPatterns(benchmark::State& state) {
  const QORExclusions exclusions;
  const Tree tree = MakeTree(200000);
  const QORExclusions::Directory root = exclusions.Root();
  std::size_t excluded = 0;
  for (auto _ : state) {
    for (const Entry& entry : tree.Entries) {
      excluded += exclusions.Excludes(root, entry.Name, entry.IsDirectory) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(excluded);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.Entries.size()));
}
BENCHMARK(BmWalkWithoutPatterns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
