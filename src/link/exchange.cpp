#include "link/exchange.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "api.h"

namespace quomc {

void exchange(Command command, std::span<const std::uint8_t> payload,
              std::span<std::uint8_t> reply) {
  const CommandInfo &info = command_info(command);
  if (payload.size() + 1 > static_cast<std::size_t>(info.bytes_sent) ||
      reply.size() != static_cast<std::size_t>(info.reply_bytes)) {
    std::abort();  // a caller that disagrees with the registry is a library bug
  }
  std::array<std::uint8_t, 9> packet{};
  packet[0] = static_cast<std::uint8_t>(command);
  std::copy(payload.begin(), payload.end(), packet.begin() + 1);
  rSend(packet.data(), info.bytes_sent, info.echo, info.state_block);
  rReceive(reply.data(), info.reply_bytes);
}

}  // namespace quomc
