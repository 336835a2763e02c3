// A newcomer on a machine without Bluetooth gets, after the library's own line ("error opening
// socket: Address family not supported by protocol"), a second one in words: what is missing,
// and the form of ROBOT that works without it.
#pragma once

#include <string>

namespace quomc_tool {

// After a failure: prints that line when robot is not a device path and this machine's kernel
// has no Bluetooth sockets.
void advise_on_missing_bluetooth(const std::string &robot, const std::string &command);

}  // namespace quomc_tool
