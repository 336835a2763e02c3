// The virtual robot's protocol table and the library's command registry are written apart, so
// that each checks the other; here they must agree on every byte a packet can start with.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "link/registry.h"
#include "wire/protocol.h"

namespace {

// The common form into which rows of both tables are brought, so that one comparison covers them
// although their types and field names differ.
struct Framing {
  int packet_length;
  bool echo;
  bool state_block;
  int reply_length;
  bool timed;
  bool operator==(const Framing &) const = default;
};

// Returns the first row with this code, or nothing if no command starts with the byte.
std::optional<Framing> library_framing(std::uint8_t code) {
  for (const quomc::CommandInfo &row : quomc::command_registry()) {
    if (static_cast<std::uint8_t>(row.command) == code) {
      return Framing{row.bytes_sent, row.echo, row.state_block, row.reply_bytes, row.timed};
    }
  }
  return std::nullopt;
}

std::optional<Framing> sim_framing(std::uint8_t code) {
  const sim::CommandFraming *row = sim::find_command(code);
  if (row == nullptr) {
    return std::nullopt;
  }
  // Filled by position: two neighbouring fields of the same type, such as `echo` and
  // `state_block`, could be swapped here without an error from the compiler.
  return Framing{row->packet_length, row->echo, row->state_block, row->reply_length, row->timed};
}

TEST(ProtocolTable, AgreesWithTheLibrarysRegistryOnEveryFirstByte) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const std::optional<Framing> library = library_framing(byte);
    const std::optional<Framing> robot = sim_framing(byte);
    ASSERT_EQ(library.has_value(), robot.has_value()) << "byte 0x" << std::hex << code;
    if (library) {
      EXPECT_EQ(*library, *robot) << "byte 0x" << std::hex << code;
    }
  }
  // The loop sees just one row for each byte, so a second row with the same code in one table
  // shows up only in the sizes.
  EXPECT_EQ(quomc::command_registry().size(), sim::command_table().size());
  EXPECT_EQ(quomc::kStateBlockBytes, sim::kStateBlockLength);
}

TEST(ProtocolTable, FindsEachRowByItsOwnCode) {
  for (const sim::CommandFraming &row : sim::command_table()) {
    // Compares addresses, not contents: if two rows shared a code, the search would return the
    // same one for both and the other would fail.
    EXPECT_EQ(sim::find_command(row.code), &row) << row.name;
  }
}

}  // namespace
