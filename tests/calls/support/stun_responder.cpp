#include "support/stun_responder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ruvovi::testing {
namespace {

constexpr std::uint32_t kMagicCookie = 0x2112A442;
constexpr std::size_t kHeader = 20;

int bound_socket(sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no UDP socket");
  address = {};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, kStunAddress, &address.sin_addr);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    throw std::runtime_error("the STUN address cannot be bound");
  }
  return fd;
}

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

// STUN's FINGERPRINT: the CRC-32 of what precedes it, XOR 0x5354554e.
std::uint32_t fingerprint(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc ^ 0x5354554E;
}

bool is_binding_request(const std::uint8_t* packet, ssize_t size) {
  return size >= static_cast<ssize_t>(kHeader) && packet[0] == 0x00 && packet[1] == 0x01;
}

// Without the magic cookie the request is of the older STUN, which has neither the XOR'd
// address nor the fingerprint.
bool has_magic_cookie(const std::uint8_t* packet) {
  std::uint32_t cookie = 0;
  std::memcpy(&cookie, packet + 4, 4);
  return ntohl(cookie) == kMagicCookie;
}

}  // namespace

StunResponder::StunResponder(Mode mode, int port_shift) : mode_(mode), port_shift_(port_shift) {
  sockaddr_in address{};
  fd_ = bound_socket(address);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

StunResponder::~StunResponder() {
  stop_ = true;
  thread_.join();
  close(fd_);
}

std::string StunResponder::url(const std::string& scheme) const {
  return scheme + ":" + kStunAddress + ":" + std::to_string(port_);
}

void StunResponder::serve() {
  while (!stop_) {
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, 50) <= 0) continue;
    std::uint8_t packet[1500];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t got =
        recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (!is_binding_request(packet, got)) continue;
    ++requests_;
    if (mode_ == Mode::Silent) continue;
    // Binding success with one (XOR-)MAPPED-ADDRESS, and a FINGERPRINT where the request has
    // the cookie.
    const bool current = has_magic_cookie(packet);
    const std::uint32_t mask = current ? kMagicCookie : 0;
    std::uint8_t reply[kHeader + 12 + 8] = {};
    put16(reply, 0x0101);
    put16(reply + 2, current ? 12 + 8 : 12);
    std::memcpy(reply + 4, packet + 4, 16);  // cookie and transaction id
    put16(reply + 20, current ? 0x0020 : 0x0001);
    put16(reply + 22, 8);
    reply[25] = 0x01;  // IPv4
    const auto mapped_port = static_cast<std::uint16_t>(ntohs(from.sin_port) + port_shift_);
    put16(reply + 26, static_cast<std::uint16_t>(mapped_port ^ (mask >> 16)));
    const std::uint32_t mapped = ntohl(from.sin_addr.s_addr) ^ mask;
    put16(reply + 28, static_cast<std::uint16_t>(mapped >> 16));
    put16(reply + 30, static_cast<std::uint16_t>(mapped));
    std::size_t size = kHeader + 12;
    if (current) {
      put16(reply + 32, 0x8028);
      put16(reply + 34, 4);
      const std::uint32_t check = fingerprint(reply, 32);
      put16(reply + 36, static_cast<std::uint16_t>(check >> 16));
      put16(reply + 38, static_cast<std::uint16_t>(check));
      size += 8;
    }
    sendto(fd_, reply, size, 0, reinterpret_cast<sockaddr*>(&from), from_size);
  }
}

int closed_stun_port() {
  sockaddr_in address{};
  const int fd = bound_socket(address);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace ruvovi::testing
