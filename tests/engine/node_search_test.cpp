/*
 * Checks how a Node runtime is searched for, chosen and reported. The search looks through version
 * manager folders and PATH entries, the bundled runtime has its own fixed places, and the
 * selection rule weighs both against the saved preference and custom path. Runtimes are
 * placeholder files in a folder fixture, and their versions come from FakeProbe, so no real Node
 * is needed. The probe also records what it was asked, which lets the tests tell a runtime that
 * was skipped from one that was probed and turned down.
 */
#include "engine/node_search.hpp"

#include <gtest/gtest.h>

#include <map>

#include "engine/node_preference.hpp"
#include "engine/node_selection.hpp"
#include "engine/node_status.hpp"
#include "engine/support/folder_fixture.hpp"

namespace ruvovi::engine {
namespace {

using fixtures::FolderFixture;
namespace fs = std::filesystem;

// Answers versions from a table and counts the probes it was asked for.
struct FakeProbe {
  std::map<fs::path, std::string> versions;
  std::vector<fs::path> asked;
  // The returned function keeps a pointer to this object, so the object must outlive it. Versions
  // changed later are seen by functions already handed out.
  NodeVersionProbe function() {
    return [this](const fs::path& node) -> std::optional<std::string> {
      // Recorded before the lookup, so a path missing from the table counts as a probe too.
      asked.push_back(node);
      auto found = versions.find(node);
      if (found == versions.end()) return std::nullopt;
      return found->second;
    };
  }
};

class NodeSearch : public ::testing::Test {
 protected:
  // Gives only the home and source folders. The other places stay unset, so a search sees nothing
  // of the machine that runs the test until a test fills them in.
  NodeSearchPlaces places() const {
    return {tree / "home", std::nullopt, tree / "src", std::nullopt, std::nullopt};
  }
  // Creates a runtime in the version manager's layout, where the folder name states the version,
  // and returns the path of its node file.
  fs::path nvm_runtime(const std::string& version) const {
    return tree.file("home/.nvm/versions/node/" + version + "/bin/node", "", true);
  }

  FolderFixture tree;
  FakeProbe probe;
};

TEST_F(NodeSearch, VersionManagerDefaultComesFirstWithoutProbes) {
  nvm_runtime("v18.20.0");
  auto v22 = nvm_runtime("v22.3.0");
  auto v20 = nvm_runtime("v20.19.1");
  // The default is trimmed and followed to a second alias file, lts/iron, which holds "20". That
  // picks v20.19.1 although v22.3.0 is installed.
  tree.file("home/.nvm/alias/default", " lts/iron \n");
  tree.file("home/.nvm/alias/lts/iron", "20");
  EXPECT_EQ(discover_node_candidates(places(), probe.function()), v20);
  EXPECT_TRUE(probe.asked.empty());

  // Without a default alias the highest installed version wins.
  fs::remove(tree / "home/.nvm/alias/default");
  EXPECT_EQ(discover_node_candidates(places(), probe.function()), v22);
  EXPECT_TRUE(probe.asked.empty());
}

TEST_F(NodeSearch, AliasPrefixPicksTheHighestMatchingFolder) {
  nvm_runtime("v20.1.0");
  auto newest = nvm_runtime("v20.19.2");
  tree.folder("home/.nvm/versions/node/v20.99.0");  // no runtime inside
  nvm_runtime("v200.0.0");                          // "v20" but not "v20."
  // "20" has to match as "v20.", with the dot. Of the folders that match, v20.99.0 would be the
  // highest but holds no runtime, so v20.19.2 is the answer.
  tree.file("home/.nvm/alias/default", "20");
  auto list_first = discover_node_candidates(places(), probe.function());
  EXPECT_EQ(list_first, newest);
}

TEST_F(NodeSearch, AnOldVersionManagerFolderIsSkippedWithoutAProbe) {
  nvm_runtime("v18.20.0");
  // Being the default does not save a version that is too old, and the folder name alone is enough
  // to turn it down.
  tree.file("home/.nvm/alias/default", "v18.20.0");
  EXPECT_EQ(discover_node_candidates(places(), probe.function()), std::nullopt);
  EXPECT_TRUE(probe.asked.empty());
}

TEST_F(NodeSearch, NvmDirAndAFolderThatStatesTheVersionNeedNoRun) {
  // The contents could never run, so finding this file shows that the folder name was taken as the
  // version. It lies outside the home folder and is reached only through nvm_dir.
  auto runtime = tree.file("nvm/versions/node/v22.0.0/bin/node", "not a program", true);
  auto with_nvm = places();
  with_nvm.nvm_dir = (tree / "nvm").string();
  EXPECT_EQ(discover_node_candidates(with_nvm, probe.function()), runtime);
  EXPECT_TRUE(probe.asked.empty());
}

TEST_F(NodeSearch, AtMostSixProbes) {
  std::string path;
  std::vector<fs::path> runtimes;
  for (int i = 1; i <= 7; ++i) {
    runtimes.push_back(tree.file("p" + std::to_string(i) + "/node", "", true));
    path += (i > 1 ? ":" : "") + runtimes.back().parent_path().string();
    // At first only the seventh runtime is new enough. Finding nothing after six probes shows that
    // the search gives up rather than going on to it.
    probe.versions[runtimes.back()] = i == 7 ? "v22.0.0" : "v18.0.0";
  }
  auto search = places();
  search.path = path;
  EXPECT_EQ(discover_node_candidates(search, probe.function()), std::nullopt);
  EXPECT_EQ(probe.asked.size(), 6u);

  // Now the sixth and last allowed probe succeeds, which shows that the limit is not reached one
  // too early.
  probe.versions[runtimes[5]] = "v20.19.0";
  probe.asked.clear();
  EXPECT_EQ(discover_node_candidates(search, probe.function()), runtimes[5]);
}

TEST_F(NodeSearch, PathCandidatesSkipRemoteRelativeOwnAndRepeatedEntries) {
  auto good = tree.file("good/node", "", true);
  auto cloud = tree.file("x/CloudStorage/node", "", true);
  auto own = tree.file("home/.rovidarari/runtime/node/bin/node", "", true);
  auto dev = tree.file("src/runtime/node/bin/node", "", true);
  tree.file("rel/node", "", true);
  // Every runtime to be skipped has a higher version than the good one, so a skipping rule that
  // failed would show in the result or in the list of probes.
  probe.versions = {{good, "v20.19.0"}, {cloud, "v22.0.0"}, {own, "v22.0.0"}, {dev, "v22.0.0"}};
  auto search = places();
  // The path starts with an empty entry and two relative ones. The good folder comes twice, once
  // with a trailing slash, and both spellings must lead to a single probe.
  search.path = ":rel:.:" + cloud.parent_path().string() + ":" + own.parent_path().string() + ":" +
                dev.parent_path().string() + ":" + good.parent_path().string() +
                "/:" + good.parent_path().string();
  // Relative entries would resolve against the current folder, which holds rel/node.
  const fs::path before = fs::current_path();
  fs::current_path(tree.root());
  auto found = discover_node_candidates(search, probe.function());
  // The current folder belongs to the whole process, so it is put back before anything is checked.
  fs::current_path(before);
  EXPECT_EQ(found, good);
  EXPECT_EQ(probe.asked, std::vector<fs::path>{good});
}

TEST(NodeSearchRules, RemoteVolumes) {
  for (const char* path : {"/Volumes/x/node", "/net/h/node", "/Network/n", "/a/CloudStorage/b"}) {
    EXPECT_TRUE(is_remote_volume_path(path)) << path;
  }
  // Near misses: the wrong case, a folder on the system disk, no leading slash, and CloudStorage
  // with nothing below it.
  for (const char* path : {"/volumes/x", "/usr/bin/node", "Volumes/x", "/CloudStorage"}) {
    EXPECT_FALSE(is_remote_volume_path(path)) << path;
  }
}

// Files are added from the least preferred place to the most preferred, so each new one must take
// over from the one before. The order is the resource folder, its _up_ folder, then bin/node and
// last node in the home's runtime folder.
TEST_F(NodeSearch, BundledRuntimePlacesInOrder) {
  auto search = places();
  search.resource_dir = tree / "res";
  EXPECT_EQ(bundled_node_binary(search), std::nullopt);
  auto home_flat = tree.file("home/.rovidarari/runtime/node/node", "", true);
  EXPECT_EQ(bundled_node_binary(search), home_flat);
  auto home_bin = tree.file("home/.rovidarari/runtime/node/bin/node", "", true);
  EXPECT_EQ(bundled_node_binary(search), home_bin);
  auto up = tree.file("res/_up_/runtime/node/bin/node", "", true);
  EXPECT_EQ(bundled_node_binary(search), up);
  tree.folder("res/runtime/node/bin/node");  // a folder does not count
  EXPECT_EQ(bundled_node_binary(search), up);
  // The folder has to go before a file can be made at the same path.
  fs::remove(tree / "res/runtime/node/bin/node");
  auto resource = tree.file("res/runtime/node/bin/node", "", true);
  EXPECT_EQ(bundled_node_binary(search), resource);
  // The files under the resource folder still exist but no longer count, so the answer falls back
  // to the home folder.
  search.resource_dir.reset();
  EXPECT_EQ(bundled_node_binary(search), home_bin);
}

TEST_F(NodeSearch, PreferenceFileRoundTrip) {
  const fs::path home = tree / "home";
  EXPECT_EQ(read_node_preference(home).path, std::nullopt);
  // Saving no path means choosing the bundled runtime, and the file then has no "path" key at all.
  ASSERT_TRUE(save_node_path_preference(home, std::nullopt));
  auto read_file = [&] {
    std::ifstream in(node_preference_file(home));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read_file(), "{\n  \"preference\": \"bundled\"\n}");
  // A given path is trimmed and turns the preference to "system".
  ASSERT_TRUE(save_node_path_preference(home, "  /opt/node/bin/node \n"));
  EXPECT_EQ(read_file(), "{\n  \"path\": \"/opt/node/bin/node\",\n  \"preference\": \"system\"\n}");
  // An empty preference removes the file, and doing so again when there is none still succeeds.
  ASSERT_TRUE(write_node_preference(home, {}));
  EXPECT_FALSE(fs::exists(node_preference_file(home)));
  EXPECT_TRUE(write_node_preference(home, {}));

  struct Case {
    const char* contents;
    std::optional<std::string> path;
    std::optional<std::string> preference;
  };
  // Each field is read on its own, so a bad path does not lose the preference. Blank or non-string
  // values count as unset. Text is trimmed but keeps its case, and "~" is not expanded here.
  // Contents that are no JSON object give two empty fields instead of an error.
  const Case cases[] = {
      {R"({"path":"   ","preference":"system"})", std::nullopt, "system"},
      {R"({"path":5,"preference":" Bundled "})", std::nullopt, "Bundled"},
      {R"(["path","x"])", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
      {R"({"path":" ~/n ","other":1})", "~/n", std::nullopt},
  };
  for (const auto& c : cases) {
    tree.file("home/.rovidarari/zoz/node.json", c.contents);
    auto read = read_node_preference(home);
    EXPECT_EQ(read.path, c.path) << c.contents;
    EXPECT_EQ(read.preference, c.preference) << c.contents;
  }
}

TEST_F(NodeSearch, NormalizePath) {
  const fs::path home = tree / "home";
  EXPECT_EQ(normalize_node_path(home, " ~ "), home);
  EXPECT_EQ(normalize_node_path(home, "~/n/node"), home / "n/node");
  // Only "~" alone or before a slash means the home folder; "~x" is left as it is.
  EXPECT_EQ(normalize_node_path(home, "~x"), fs::path("~x"));
  EXPECT_EQ(normalize_node_path(home, ""), fs::path());
  tree.file("dir/node", "", true);
  auto inner = tree.file("dir/bin/node", "", true);
  // For a folder, bin/node inside it is preferred to node directly in it. When neither exists the
  // path comes back unchanged, as the last check shows.
  EXPECT_EQ(normalize_node_path(home, (tree / "dir").string()), inner);
  fs::remove(inner);
  EXPECT_EQ(normalize_node_path(home, (tree / "dir").string()), tree / "dir/node");
  EXPECT_EQ(normalize_node_path(home, (tree / "home").string()), home);
}

TEST(NodeSelectionRule, ChoosesByPreference) {
  const fs::path custom = "/c", bundled = "/b", detected = "/d";
  struct Case {
    std::optional<std::string> preference;
    std::optional<fs::path> custom, bundled, detected;
    Result<std::string> expected;  // "source:path" or the failure text
  };
  const std::string bundled_missing =
      "Node di Rovidarari non trovato. Installalo da questa schermata.";
  const std::string system_missing =
      "Node.js non trovato sul computer. Installalo oppure scegli Node di Rovidarari.";
  const std::string none =
      "Ambiente locale non trovato. Impostalo in Rovidarari Ruvovi oppure reinstalla l’app.";
  // "bundled" fails without a bundled runtime, even when others were found. "system" takes the
  // custom path, then the detected one, and would rather fail than use the bundled one. Any other
  // value, like none at all, rules nothing out: the custom path comes first and the detected one
  // is used when it is all there is.
  const Case cases[] = {
      {"bundled", custom, bundled, detected, "bundled:/b"},
      {"bundled", custom, std::nullopt, detected, fail(bundled_missing)},
      {"system", custom, bundled, detected, "custom:/c"},
      {"system", std::nullopt, bundled, detected, "detected:/d"},
      {"system", std::nullopt, bundled, std::nullopt, fail(system_missing)},
      {"Bundled", std::nullopt, bundled, detected, "bundled:/b"},
      {std::nullopt, custom, bundled, detected, "custom:/c"},
      {"other", std::nullopt, std::nullopt, detected, "detected:/d"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, fail(none)},
  };
  for (const auto& c : cases) {
    auto chosen = select_node_runtime(c.preference, c.custom, c.bundled, c.detected);
    // Source and path are joined into one text, such as "detected:/d", so that choices and
    // failures can be compared in the same way.
    Result<std::string> shown =
        chosen ? Result<std::string>(chosen->source + ":" + chosen->path.string())
               : fail(chosen.error());
    EXPECT_EQ(shown, c.expected) << c.preference.value_or("(none)");
  }
}

TEST_F(NodeSearch, StatusWithoutAnyRuntime) {
  auto search = places();
  // The status finds the bundled runtime itself and hands its path to this callback, which does
  // the probing. That is where the fake probe comes in.
  auto status = node_runtime_status(search, [&](const std::optional<fs::path>& bundled) {
    return probe_node_environment(search, bundled, probe.function());
  });
  EXPECT_EQ(status, (Json{{"preference", nullptr},
                          {"customPath", nullptr},
                          {"bundledPath", nullptr},
                          {"bundledVersion", nullptr},
                          {"detectedPath", nullptr},
                          {"detectedVersion", nullptr},
                          {"path", nullptr},
                          {"version", nullptr},
                          {"source", "missing"},
                          {"error",
                           "Ambiente locale non trovato. Impostalo in Rovidarari Ruvovi "
                           "oppure reinstalla l’app."}}));
}

TEST_F(NodeSearch, StatusProbesEachRuntimeOnceAndHasNoErrorWhenChosen) {
  auto bundled = tree.file("home/.rovidarari/runtime/node/bin/node", "", true);
  auto detected = tree.file("sys/node", "", true);
  probe.versions = {{bundled, "v22.20.0"}, {detected, "v20.19.0"}};
  // The saved custom path does not exist. It is still reported as customPath, but the choice
  // passes over it to the detected runtime.
  tree.file("home/.rovidarari/zoz/node.json", R"({"path":"/no/such/node","preference":"system"})");
  auto search = places();
  search.path = detected.parent_path().string();
  auto status = node_runtime_status(search, [&](const std::optional<fs::path>& own) {
    return probe_node_environment(search, own, probe.function());
  });
  // The whole object is compared, so this also checks that there is no "error" key once a runtime
  // is chosen.
  EXPECT_EQ(status, (Json{{"preference", "system"},
                          {"customPath", "/no/such/node"},
                          {"bundledPath", bundled.string()},
                          {"bundledVersion", "v22.20.0"},
                          {"detectedPath", detected.string()},
                          {"detectedVersion", "v20.19.0"},
                          {"path", detected.string()},
                          {"version", "v20.19.0"},
                          {"source", "detected"}}));
  // One probe while searching, one per reported runtime; none again for the choice.
  EXPECT_EQ(probe.asked.size(), 3u);
}

}  // namespace
}  // namespace ruvovi::engine
