#include "calls/rtc/ice_server_uris.hpp"

#include <gtest/gtest.h>

namespace ruvovi::rtc {
namespace {

using Stun = std::vector<std::pair<std::string, std::string>>;

Stun stun_of(const IceServerUris& uris) {
  Stun out;
  for (const StunServer& server : uris.stun) out.emplace_back(server.host, server.port);
  return out;
}

TEST(IceServerUris, EveryStunAndTurnInOrderWithCredentialsInside) {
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
  // "stuns:" is asked over UDP at its own port, 5349 when none is given.
  EXPECT_EQ(
      stun_of(uris),
      (Stun{{"stun-a.invalid", "3478"}, {"stun-b.invalid", "3478"}, {"stun-d.invalid", "5349"}}));
  EXPECT_EQ(uris.turn,
            (std::vector<std::string>{
                "turn://user%40office:p%3Ass%2Fw%25rd@relay-a.invalid:3478?transport=udp",
                "turns://user%40office:p%3Ass%2Fw%25rd@relay.invalid:443?transport=tcp",
                "turn://:@relay-c.invalid",
            }));
}

TEST(IceServerUris, StunAddressForms) {
  const std::vector<IceServer> servers = {
      {{"stun:10.0.0.1:19302?transport=udp", "stun://[fd00::1]:3479", "stun:[fd00::2]",
        "stuns:stun-e.invalid:443", "stun:[fd00::3", "stun::3478", "stun:host:port",
        "stun:h:123456", "stun:"},
       "",
       ""},
  };
  const IceServerUris uris = ice_server_uris(servers);
  EXPECT_EQ(stun_of(uris), (Stun{{"10.0.0.1", "19302"},
                                 {"fd00::1", "3479"},
                                 {"fd00::2", "3478"},
                                 {"stun-e.invalid", "443"}}));
  EXPECT_EQ(stun_server_uri(uris.stun[0]), "stun://10.0.0.1:19302");
  EXPECT_EQ(stun_server_uri(uris.stun[1]), "stun://[fd00::1]:3479");
}

TEST(IceServerUris, NoServersGiveNoUris) {
  const IceServerUris uris = ice_server_uris({});
  EXPECT_TRUE(uris.stun.empty());
  EXPECT_TRUE(uris.turn.empty());
}

}  // namespace
}  // namespace ruvovi::rtc
