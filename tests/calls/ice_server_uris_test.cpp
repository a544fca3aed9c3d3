#include "calls/rtc/ice_server_uris.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

TEST(IceServerUris, FirstStunAndEveryTurnWithCredentialsInside) {
  const std::vector<IceServer> servers = {
      {{"stun:stun-a.invalid:3478", "stun:stun-b.invalid"}, "", ""},
      {{"turn:relay-a.invalid:3478?transport=udp", "turns:relay.invalid:443?transport=tcp",
        "stuns:stun-d.invalid"},
       "user@office",
       "p:ss/w%rd"},
      {{"turn://relay-c.invalid"}, "", ""},
      {{"bogus", "http:x", "turn:"}, "a", "b"},
  };
  const IceServerUris uris = ice_server_uris(servers);
  EXPECT_EQ(uris.stun, "stun://stun-a.invalid:3478");
  EXPECT_EQ(uris.turn,
            (std::vector<std::string>{
                "turn://user%40office:p%3Ass%2Fw%25rd@relay-a.invalid:3478?transport=udp",
                "turns://user%40office:p%3Ass%2Fw%25rd@relay.invalid:443?transport=tcp",
                "turn://:@relay-c.invalid",
            }));
}

TEST(IceServerUris, NoServersGiveNoUris) {
  const IceServerUris uris = ice_server_uris({});
  EXPECT_FALSE(uris.stun.has_value());
  EXPECT_TRUE(uris.turn.empty());
}

}  // namespace
}  // namespace ruvovi::rtc
