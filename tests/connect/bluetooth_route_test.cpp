// rConnect over Bluetooth against the fake adapter: discovery, the address given directly, the
// RFCOMM connection and every way it ends the process.
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "fake_adapter.h"
#include "run_to_exit.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

// Ties the fake adapter to a scripted board: the socket that rConnect obtains is the board's
// client end, so everything sent after connecting arrives in board_ and can be compared.
class BluetoothRoute : public testing::Test {
 protected:
  void SetUp() override {
    // The adapter's state is shared by the whole test program, so it is cleared before and after
    // each test. Otherwise a device list or an error number set by one test would reach the next.
    reset_fake_adapter();
    // The two name halves join to "Scribbler 7", the name that greeting() expects to see printed.
    board_.reply(0x4E, {'S', 'c', 'r', 'i', 'b', 'b', 'l', 'e'});
    board_.reply(0x40, {'r', ' ', '7', 0, 0, 0, 0, 0});
    rSetConnection(-1);  // only what rConnect stores can reach the board
    fake_adapter().link = board_.client_descriptor();
  }
  void TearDown() override { reset_fake_adapter(); }

  ScriptedPeer board_;
};

// The standard output of a successful connection, apart from the discovery line that precedes it
// for serial numbers. The name is the text as given to rConnect, including any trailing white
// space.
std::string greeting(const std::string &name) {
  return "Hello, I'm Scribbler 7\n     Connection established to " + name +
         "\nsetting scribbler forward\n";
}

TEST_F(BluetoothRoute, SerialNumberConnectsToTheFirstDeviceWhoseNameHoldsIt) {
  // The second and third devices both hold the serial, so taking the last match would connect to
  // the wrong address. No name contains "ZAKT-123456" in full, so the match has to come from part
  // of the argument, while the messages still print all of it.
  fake_adapter().devices = {{"00:11:22:33:44:55", "Scribbler 654321"},
                            {"00:1E:19:01:0B:81", "Scribbler-123456"},
                            {"00:1E:19:01:0C:99", "Scribbler-123456 too"}};
  int returned = 0;
  const Printed printed = capture_output([&] { returned = rConnect("ZAKT-123456"); });

  EXPECT_EQ(printed.out, "Using Bluetooth to find connection address for ZAKT-123456\n" +
                             greeting("ZAKT-123456"));
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(returned, board_.client_descriptor());
  EXPECT_EQ(socket_num, board_.client_descriptor());
  ASSERT_TRUE(fake_adapter().connection.has_value());
  EXPECT_EQ(fake_adapter().connection->address, "00:1E:19:01:0B:81");
  // The size is asserted first because the two lines below index into the list.
  ASSERT_EQ(fake_adapter().name_requests.size(), 2u) << "the search stops at the first match";
  EXPECT_EQ(fake_adapter().name_requests[0].address, "00:11:22:33:44:55");
  EXPECT_EQ(fake_adapter().name_requests[1].address, "00:1E:19:01:0B:81");
}

TEST_F(BluetoothRoute, InquiryScansTheWholeNeighbourhoodFromAFreshCache) {
  // A device number other than 0 shows that the adapter found by the route lookup is the one
  // opened and scanned, since a fixed 0 would fail here.
  fake_adapter().device = 3;
  fake_adapter().devices = {{"00:1E:19:01:0B:81", "Vimbo-0B81"}};
  capture_output([] { rConnect("0B81"); });

  const FakeAdapter &adapter = fake_adapter();
  EXPECT_TRUE(adapter.route_address_always_null);
  EXPECT_EQ(adapter.opened_device, 3);
  ASSERT_TRUE(adapter.inquiry.has_value());
  EXPECT_EQ(adapter.inquiry->device, 3);
  // BlueZ counts the inquiry length in units of 1.28 s, so 8 makes a scan of 10.24 s.
  EXPECT_EQ(adapter.inquiry->length, 8);
  EXPECT_EQ(adapter.inquiry->max_responses, 255);
  EXPECT_TRUE(adapter.inquiry->general_access_code);
  EXPECT_TRUE(adapter.inquiry->room_given);
  // Without the flush, the inquiry could also report devices remembered from an earlier scan.
  EXPECT_EQ(adapter.inquiry->flags, kInquiryCacheFlush);
  ASSERT_EQ(adapter.name_requests.size(), 1u);
  EXPECT_EQ(adapter.name_requests[0].handle, adapter.handle);
  // A Bluetooth device name can take up to 248 bytes, and a name of that length leaves no room for
  // a terminator.
  EXPECT_EQ(adapter.name_requests[0].length, 248);
  EXPECT_EQ(adapter.name_requests[0].timeout, 0);
  EXPECT_EQ(adapter.closed_handle, adapter.handle);
  // The flag is recorded at the moment of closing, because a closed descriptor can no longer be
  // asked.
  EXPECT_TRUE(adapter.handle_close_on_exec_when_closed);
}

TEST_F(BluetoothRoute, RfcommSocketIsCloseOnExecAndConnectsOnChannelOne) {
  capture_output([] { rConnect("00:1E:19:01:0B:81"); });

  ASSERT_TRUE(fake_adapter().socket_call.has_value());
  // Asking for close-on-exec in the socket call itself leaves no moment in which another thread
  // could start a program that inherits the link.
  EXPECT_EQ(fake_adapter().socket_call->type, SOCK_STREAM | SOCK_CLOEXEC);
  EXPECT_EQ(fake_adapter().socket_call->protocol, kRfcommProtocol);
  ASSERT_TRUE(fake_adapter().connection.has_value());
  const ConnectCall &connection = *fake_adapter().connection;
  EXPECT_EQ(connection.descriptor, board_.client_descriptor());
  EXPECT_EQ(connection.family, AF_BLUETOOTH);
  EXPECT_EQ(connection.address, "00:1E:19:01:0B:81");
  EXPECT_EQ(connection.channel, 1);
  // The ten bytes are the RFCOMM address structure: two for the family, six for the address, one
  // for the channel and one of padding.
  EXPECT_EQ(connection.length, 10u);
}

// The board hears the greeting, and nothing before it.
TEST_F(BluetoothRoute, GreetingIsTheFirstThingSentOverTheLink) {
  capture_output([] { rConnect("00:1E:19:01:0B:81"); });

  // Five beeps of 30 ms at 784, 880, 698, 349 and 523 Hz, the name, scribbler-forward.
  const std::vector<Bytes> expected = {{0x71, 0x00, 0x1E, 0x03, 0x10, 0xFF, 0, 0, 0},
                                       {0x71, 0x00, 0x1E, 0x03, 0x70, 0xFF, 0, 0, 0},
                                       {0x71, 0x00, 0x1E, 0x02, 0xBA, 0xFF, 0, 0, 0},
                                       {0x71, 0x00, 0x1E, 0x01, 0x5D, 0xFF, 0, 0, 0},
                                       {0x71, 0x00, 0x1E, 0x02, 0x0B, 0xFF, 0, 0, 0},
                                       {0x4E, 0, 0, 0, 0, 0, 0, 0, 0},
                                       {0x40, 0, 0, 0, 0, 0, 0, 0, 0},
                                       {0x80, 0x00}};
  // Comparing the whole list also catches extra, missing or reordered packets. In the first beep
  // 30 ms is 0x001E and 784 Hz is 0x0310.
  EXPECT_EQ(board_.packets(), expected);
}

struct AddressCase {
  const char *what;
  const char *name;
};

// The parameter comes through WithParamInterface because BluetoothRoute already derives from
// testing::Test, and TestWithParam would bring in a second copy of that base.
class GivenAddress : public BluetoothRoute, public testing::WithParamInterface<AddressCase> {};

TEST_P(GivenAddress, ConnectsWithoutDiscovery) {
  const char *name = GetParam().name;
  const Printed printed = capture_output([&] { rConnect(name); });

  EXPECT_EQ(printed.out, greeting(name));
  // No route lookup and no inquiry means that a complete address goes straight to the connection.
  EXPECT_EQ(fake_adapter().route_calls, 0);
  EXPECT_FALSE(fake_adapter().inquiry.has_value());
  ASSERT_TRUE(fake_adapter().connection.has_value());
  // All the spellings must reach the same address, so letter case and trailing white space make no
  // difference to the connection.
  EXPECT_EQ(fake_adapter().connection->address, "00:1E:19:01:0B:81");
}

// The last case is 21 characters long, so white space has to be dropped before the 17-character
// limit is applied.
INSTANTIATE_TEST_SUITE_P(Connect, GivenAddress,
                         testing::Values(AddressCase{"upper case", "00:1E:19:01:0B:81"},
                                         AddressCase{"lower case", "00:1e:19:01:0b:81"},
                                         AddressCase{"trailing white space dropped",
                                                     "00:1E:19:01:0B:81 \t\r\n"}),
                         CaseName());

struct NameCase {
  const char *what;
  std::string remote_name;
};

class FullLengthRemoteName : public BluetoothRoute, public testing::WithParamInterface<NameCase> {};

// 248 bytes without terminator: the serial is found in its very last bytes, and nothing past
// them is read (AddressSanitizer watches the buffer).
TEST_P(FullLengthRemoteName, IsSearchedToItsLastByteOnly) {
  // With no terminator in the name, the search has to be bounded by the length; a search for a C
  // string would run on past the buffer.
  fake_adapter().devices = {{"00:1E:19:01:0B:81", GetParam().remote_name}};
  // Guards the table below: 242 filler characters plus the six of the serial make 248.
  ASSERT_EQ(GetParam().remote_name.size(), 248u);
  capture_output([] { rConnect("123456"); });

  ASSERT_TRUE(fake_adapter().connection.has_value());
  EXPECT_EQ(fake_adapter().connection->address, "00:1E:19:01:0B:81");
}

INSTANTIATE_TEST_SUITE_P(
    Connect, FullLengthRemoteName,
    testing::Values(NameCase{"serial at the end", std::string(242, 'x') + "123456"},
                    NameCase{"serial at the start", "123456" + std::string(242, 'x')}),
    CaseName());

// The script changes the adapter just before rConnect runs. Both outputs are compared in full, so
// an empty out also shows that discovery was not announced.
struct FailureCase {
  const char *what;
  std::string name;
  std::function<void(FakeAdapter &)> script;
  std::string out;
  std::string err;
};

// No scripted board is needed, since every case ends before a greeting could be sent.
class ConnectFailure : public testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override { reset_fake_adapter(); }
  void TearDown() override { reset_fake_adapter(); }
};

TEST_P(ConnectFailure, EndsTheProcessWithItsMessage) {
  const FailureCase &c = GetParam();
  const Ended ended = run_to_exit([&] {
    // Stands in for the link in the cases that get as far as asking for a socket.
    fake_adapter().link = open("/dev/null", O_RDWR);
    fake_adapter().devices = {{"00:11:22:33:44:55", "Scribbler 654321"},
                              {"00:1E:19:01:0B:81", "Vimbo-0B81"}};
    // Runs after the defaults are in place, so a case can override them, as the one that clears
    // the device list does.
    c.script(fake_adapter());
    rConnect(c.name.c_str());
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, c.out);
  EXPECT_EQ(ended.err, c.err);
}

const std::string kDiscovering = "Using Bluetooth to find connection address for ";

// Keeps the two default devices and lets every adapter call succeed, for cases where the argument
// alone causes the failure.
const auto kAsIs = [](FakeAdapter &) {};

// The cases also fix how the argument is sorted. A slash makes it a device path even when a serial
// number follows, as in /nowhere/123456. A colon makes it an address, so "robot:1" fails without a
// discovery line. The remaining names are searched for, and only those print that line first.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectFailure,
    testing::Values(
        FailureCase{
            "device path that cannot be opened", "./no-such-port", kAsIs, "",
            "error opening communication channel ./no-such-port\n./no-such-port: No such file or "
            "directory\n"},
        FailureCase{
            "slash wins over a serial number", "/nowhere/123456", kAsIs, "",
            "error opening communication channel /nowhere/123456\n/nowhere/123456: No such file or "
            "directory\n"},
        FailureCase{"no adapter", "123456", [](FakeAdapter &a) { a.route_errno = ENODEV; },
                    kDiscovering + "123456\n", "error opening socket: No such device\n"},
        FailureCase{"adapter cannot be opened", "123456",
                    [](FakeAdapter &a) { a.open_errno = EPERM; }, kDiscovering + "123456\n",
                    "error opening socket: Operation not permitted\n"},
        FailureCase{"inquiry fails", "123456", [](FakeAdapter &a) { a.inquiry_errno = EIO; },
                    kDiscovering + "123456\n",
                    "error in Bluetoon hci_inquiry\n: Input/output error\n"},
        FailureCase{"nobody around", "123456", [](FakeAdapter &a) { a.devices.clear(); },
                    kDiscovering + "123456\n", "Scribbler serial number 123456 not available\n"},
        FailureCase{"no name holds the serial", "ZAKT-111111", kAsIs,
                    kDiscovering + "ZAKT-111111\n",
                    "Scribbler serial number ZAKT-111111 not available\n"},
        FailureCase{"names are searched case-sensitively", "Vimbo 0b81", kAsIs,
                    kDiscovering + "Vimbo 0b81\n",
                    "Scribbler serial number Vimbo 0b81 not available\n"},
        FailureCase{"one colon", "robot:1", kAsIs, "",
                    "cannot find Bluetooth channel for robot:1\n"},
        FailureCase{"address longer than 17 characters", "00:1E:19:01:0B:81:22", kAsIs, "",
                    "cannot find Bluetooth channel for 00:1E:19:01:0B:81:22\n"},
        FailureCase{"address with more than white space after it", "00:1E:19:01:0B:81 x", kAsIs, "",
                    "cannot find Bluetooth channel for 00:1E:19:01:0B:81 x\n"},
        FailureCase{"connection refused", "00:1E:19:01:0B:81",
                    [](FakeAdapter &a) { a.connect_errno = ECONNREFUSED; }, "",
                    "error in establishing a connection\n: Connection refused\n"},
        FailureCase{"no RFCOMM socket", "00:1E:19:01:0B:81",
                    [](FakeAdapter &a) { a.socket_errno = EAFNOSUPPORT; }, "",
                    "error in establishing a connection\n: Address family not supported by "
                    "protocol\n"}),
    CaseName());

}  // namespace
}  // namespace quomc_test
