#include "calls/rtc/ice_server_uris.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

TEST(IceServerUris, FirstStunAndEveryTurnWithCredentialsInside) {
  const std::vector<IceServer> servers = {
      {{"stun:10.0.0.1:3478", "stun:10.0.0.2"}, "", ""},
      {{"turn:10.0.0.1:3478?transport=udp", "turns:relay.test:443?transport=tcp", "stuns:x"},
       "user@office",
       "p:ss/w%rd"},
      {{"turn://10.0.0.9"}, "", ""},
      {{"bogus", "http:x", "turn:"}, "a", "b"},
  };
  const IceServerUris uris = ice_server_uris(servers);
  EXPECT_EQ(uris.stun, "stun://10.0.0.1:3478");
  EXPECT_EQ(uris.turn, (std::vector<std::string>{
                           "turn://user%40office:p%3Ass%2Fw%25rd@10.0.0.1:3478?transport=udp",
                           "turns://user%40office:p%3Ass%2Fw%25rd@relay.test:443?transport=tcp",
                           "turn://:@10.0.0.9",
                       }));
}

TEST(IceServerUris, NoServersGiveNoUris) {
  const IceServerUris uris = ice_server_uris({});
  EXPECT_FALSE(uris.stun.has_value());
  EXPECT_TRUE(uris.turn.empty());
}

}  // namespace
}  // namespace ruvovi::rtc
