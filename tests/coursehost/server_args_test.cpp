/*
 * Checks that ParseServerArgs takes exactly one -port=:N and one -path=DIR, in either order, and
 * returns either ServerArgs or an ArgsError with a reason. The list holds the arguments alone,
 * without the program name.
 */
#include "coursehost/server_args.h"

#include <gtest/gtest.h>

#include <vector>

namespace coursehost {
namespace {

std::variant<ServerArgs, ArgsError> Parse(std::vector<const char*> args) {
  return ParseServerArgs(args);
}

TEST(ServerArgs, AcceptsBothArgumentsInEitherOrder) {
  for (const auto& args : {std::vector<const char*>{"-port=:35217", "-path=/data/courseware/"},
                           std::vector<const char*>{"-path=/data/courseware/", "-port=:35217"}}) {
    auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<ServerArgs>(parsed));
    EXPECT_EQ(std::get<ServerArgs>(parsed).port, 35217);
    EXPECT_EQ(std::get<ServerArgs>(parsed).root, "/data/courseware/");
  }
}

// The path is kept as given: no slash is added and a relative one is accepted.
TEST(ServerArgs, AcceptsPortBoundsAndPathWithoutSlash) {
  auto low = Parse({"-port=:1", "-path=dir"});
  ASSERT_TRUE(std::holds_alternative<ServerArgs>(low));
  EXPECT_EQ(std::get<ServerArgs>(low).port, 1);
  EXPECT_EQ(std::get<ServerArgs>(low).root, "dir");
  auto high = Parse({"-port=:65535", "-path=dir"});
  ASSERT_TRUE(std::holds_alternative<ServerArgs>(high));
  EXPECT_EQ(std::get<ServerArgs>(high).port, 65535);
}

// Ports outside 1 to 65535 fail, as do signs, trailing letters and a host before the colon. A
// repeated argument is an error too, rather than the last one winning, and a value must be joined
// to its name by the equals sign.
TEST(ServerArgs, RefusesEverythingElse) {
  const std::vector<std::vector<const char*>> refused = {
      {},
      {"-port=:35217"},
      {"-path=/d/"},
      {"-port=:35217", "-path=/d/", "extra"},
      {"-port=:35217", "-path=/d/", "-port=:35218"},
      {"-port=:35217", "-path=/d/", "-path=/e/"},
      {"-port=:0", "-path=/d/"},
      {"-port=:65536", "-path=/d/"},
      {"-port=:99999999999", "-path=/d/"},
      {"-port=:-1", "-path=/d/"},
      {"-port=:+80", "-path=/d/"},
      {"-port=:80x", "-path=/d/"},
      {"-port=:", "-path=/d/"},
      {"-port=35217", "-path=/d/"},
      {"-port=0.0.0.0:35217", "-path=/d/"},
      {"--port=:35217", "-path=/d/"},
      {"-port=:35217", "-path="},
      {"-port", ":35217", "-path", "/d/"},
  };
  for (const auto& args : refused) {
    std::string joined;
    // Rebuilds the command line so that a failure shows which row it came from.
    for (const char* arg : args) joined += std::string(arg) + " ";
    auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<ArgsError>(parsed)) << joined;
    EXPECT_FALSE(std::get<ArgsError>(parsed).reason.empty()) << joined;
  }
}

}  // namespace
}  // namespace coursehost
