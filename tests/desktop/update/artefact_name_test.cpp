#include "desktop/update/artefact_name.hpp"

#include <gtest/gtest.h>

namespace ruvovi::update {
namespace {

TEST(ArtefactNameTest, AcceptsOnlyPlainArchiveNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"app-1.2.3-linux.tar.gz", true},
      {"-linux.tar.gz", true},
      {"rovidarari-è-linux.tar.gz", true},
      {"", false},
      {"linux.tar.gz", false},
      {"app-1.2.3-Linux.tar.gz", false},
      {"app-1.2.3-linux.TAR.gz", false},
      {"app-1.2.3-setup.exe", false},
      {"app-1.2.3-linux.tar.gz.sig", false},
      {"app-1.2.3-linux.tar.gz?x=1", false},
      {"app-1.2.3-linux.tar.gz#x", false},
      {"sub/app-linux.tar.gz", false},
      {"..\\app-linux.tar.gz", false},
      {"app%2F-linux.tar.gz", false},
      {"app 1-linux.tar.gz", false},
      {"app\t1-linux.tar.gz", false},
      {"app\n1-linux.tar.gz", false},
      {"app\u00A01-linux.tar.gz", false},
      {"app\u20071-linux.tar.gz", false},
      {"app\u20281-linux.tar.gz", false},
      {"app\u30001-linux.tar.gz", false},
      {std::string("app\0-linux.tar.gz", 17), false},
      {"app\x1F-linux.tar.gz", false},
      {"app\x7F-linux.tar.gz", false},
      {"app\u0085-linux.tar.gz", false},
      {"app\u009F-linux.tar.gz", false},
      {"app\xFF-linux.tar.gz", false},
  };
  for (const auto& [name, accepted] : cases) {
    EXPECT_EQ(is_acceptable_artefact_name(name, std::nullopt), accepted) << name;
  }
}

TEST(ArtefactNameTest, AGivenFileNameMustBeTheSame) {
  const std::string name = "app-1.2.3-linux.tar.gz";
  EXPECT_TRUE(is_acceptable_artefact_name(name, name));
  EXPECT_FALSE(is_acceptable_artefact_name(name, "app-1.2.4-linux.tar.gz"));
  EXPECT_FALSE(is_acceptable_artefact_name(name, "APP-1.2.3-linux.tar.gz"));
  EXPECT_FALSE(is_acceptable_artefact_name("app 1-linux.tar.gz", "app 1-linux.tar.gz"));
}

}  // namespace
}  // namespace ruvovi::update
