#include "link/exchange.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/units.h"

namespace quomc {

Status exchange(Link &link, const CommandInfo &info, std::span<const std::uint8_t> payload,
                std::span<std::uint8_t> reply) {
  if (payload.size() + 1 > static_cast<std::size_t>(info.bytes_sent) ||
      reply.size() != static_cast<std::size_t>(info.reply_bytes)) {
    std::abort();  // a caller that disagrees with the registry is a library bug
  }
  std::array<std::uint8_t, 9> packet{};
  packet[0] = static_cast<std::uint8_t>(info.command);
  std::copy(payload.begin(), payload.end(), packet.begin() + 1);
  // A beep plays before the robot answers: its reads may wait that much longer.
  const long long extra = info.timed ? big_endian_u16(&packet[1]) : 0;
  return link.command(packet.data(), info.bytes_sent, info.echo, info.state_block, extra,
                      reply.data(), info.reply_bytes);
}

Status exchange(Link &link, Command command, std::span<const std::uint8_t> payload,
                std::span<std::uint8_t> reply) {
  return exchange(link, command_info(command), payload, reply);
}

}  // namespace quomc
