// Which system calls the library makes on a socket link, seen from inside the benchmark binary,
// which interposes the read-side and write-side calls of libc. The floors replay the same
// kinds of call (with the same flags), so that a cheaper call is not mistaken for less overhead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quomc_bench {

enum class WriteCall { Write, Send, SendTo, SendMsg, WriteV };
enum class ReadCall { Read, Recv, RecvFrom, RecvMsg, ReadV };

// The calls one command made on the watched descriptor.
struct CallCounts {
  int writes_by_kind[5] = {};
  int reads_by_kind[5] = {};
  int write_flags = 0;  // of the last send-like call
  int read_flags = 0;   // of the last recv-like call
};

struct LinkCalls {
  WriteCall write = WriteCall::Write;
  ReadCall read = ReadCall::Read;
  int write_flags = 0;
  int read_flags = 0;
  CallCounts per_beep;  // what one rBeep did, for the report
};

// What the library does today, found once by watching one rBeep on a socketpair.
const LinkCalls &library_link_calls();

// The names of the calls, "write" or "send", "read" or "recv".
const char *write_call_name(WriteCall call);
const char *read_call_name(ReadCall call);

// One line describing library_link_calls(), for instance "write x1, read x20 per rBeep".
std::string describe(const LinkCalls &calls);

// The floor's own I/O, through the same kind of call as the library's.
void floor_write(int fd, const void *data, std::size_t size);
std::uint8_t floor_read_byte(int fd);

}  // namespace quomc_bench
