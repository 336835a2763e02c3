// --web with plain clients: the URL line, the one page and every request it refuses, the
// stream of frames while the robot drives, the limit of viewers, the token of an address that
// other machines reach, and a viewer that stops reading.
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "picture_tools.h"
#include "process_usage.h"
#include "processes.h"
#include "virtual_robot.h"
#include "web_client.h"

using nlohmann::json;
using quomc_test::endpoint_of;
using quomc_test::http_request;
using quomc_test::RawLine;
using quomc_test::StreamViewer;
using quomc_test::VirtualRobot;
using quomc_test::WebEndpoint;
using namespace std::chrono_literals;

namespace {

// quomc-sim --web ADDRESS and the URL it prints after the device path.
struct WebSim {
  // The constructor returns only once the URL line has been read, so a test can connect straight
  // away.
  explicit WebSim(const std::string &address = "0", std::vector<std::string> more = {})
      : robot(arguments(address, std::move(more))),
        url(robot.read_line()),
        where(endpoint_of(url)) {}

  static std::vector<std::string> arguments(const std::string &address,
                                            std::vector<std::string> more) {
    // The web option goes in front of the further arguments: address "0" with {"--world", file}
    // gives --web 0 --world file.
    more.insert(more.begin(), {"--web", address});
    return more;
  }

  // The order of these three fields matters. Members are initialised as they are declared, and url
  // is read from robot, then where is worked out from url.
  VirtualRobot robot;
  std::string url;
  // Its query is empty for a loopback address and "?token=..." otherwise, so "/" + query is the
  // page's target in both cases.
  WebEndpoint where;
};

// Sets both wheels: 200 is full speed forwards, 100 stands still and values below 100 run
// backwards. The ASSERT leaves only this helper, so after a short reply the test is marked as
// failed but runs on.
void motors(RawLine &line, std::uint8_t first, std::uint8_t second) {
  ASSERT_EQ(line.exchange({0x6D, first, second, 0, 0, 0, 0, 0, 0}, 20).size(), 20u);
}

// Returns the outcome instead of asserting it, so that a test can also count the answers over many
// queries. A reply of any length but 10 bytes gives false.
bool stall_answered(RawLine &line) {
  return line.exchange({0x4F, 0, 0, 0, 0, 0, 0, 0, 0}, 10).size() == 10u;
}

// An empty message becomes a null json, which callers can test with is_null(). Calling value() on
// that null throws, so a test that goes straight on to read the type fails there instead of
// passing by chance.
json next_json(StreamViewer &viewer) {
  const std::string message = viewer.next();
  return message.empty() ? json() : json::parse(message);
}

// ---- The URL and the page ------------------------------------------------------------------

TEST(WebView, PrintsItsUrlAsTheLineAfterTheDevicePath) {
  WebSim sim;
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with the prefix.
  EXPECT_EQ(sim.robot.device_path().rfind("/dev/pts/", 0), 0u);
  EXPECT_TRUE(std::regex_match(sim.url, std::regex(R"(http://127\.0\.0\.1:[0-9]+/)"))) << sim.url;
  // The port is taken from the printed URL, so this also shows that the sim prints the port it
  // really got and not the 0 it was asked for.
  EXPECT_NE(sim.where.port, 0) << "--web 0 picks a free port";
  EXPECT_EQ(sim.robot.stop(), 0);
}

struct AddressCase {
  const char *what;
  const char *address;
  const char *url;  // up to the port
};

class WebAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(WebAddress, IsWhereTheUrlPoints) {
  WebSim sim(GetParam().address);
  EXPECT_EQ(sim.url.rfind(GetParam().url, 0), 0u) << sim.url;
  // What follows the prefix has to be a port and a slash and nothing more, so a token in the URL
  // of one of these loopback addresses would fail here too.
  EXPECT_TRUE(
      std::regex_match(sim.url.substr(std::strlen(GetParam().url)), std::regex(R"(:[0-9]+/)")))
      << sim.url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WebAddress,
    testing::Values(AddressCase{"port alone", "0", "http://127.0.0.1"},
                    AddressCase{"localhost", "localhost:0", "http://127.0.0.1"},
                    AddressCase{"another loopback address", "127.0.0.2:0", "http://127.0.0.2"},
                    AddressCase{"IPv6 loopback", "[::1]:0", "http://[::1]"}),
    quomc_test::CaseName());

TEST(WebView, ServesOnePageThatLoadsNothingFromElsewhere) {
  WebSim sim;
  const quomc_test::HttpReply page = http_request(sim.where, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  for (const char *part : {"<canvas", "<script>", "<style>"}) {
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  }
  for (const char *outside : {"src=", "href=", "<link", "@import", "url(", "://"}) {
    EXPECT_EQ(page.body.find(outside), std::string::npos) << outside;
  }
}

TEST(WebView, RefusesAPortThatIsTakenWithAMessage) {
  WebSim first;
  // first has to stay alive until the second sim has run, as it is what holds the port.
  const std::string port = std::to_string(first.where.port);
  // The order of the redirections matters: standard error goes to the captured output first, and
  // only then is standard output thrown away. The echo comes after the semicolon, so its status
  // line is still captured.
  const std::string printed = quomc_test::output_of(std::string(QUOMC_SIM_PATH) + " --web " + port +
                                                    " 2>&1 >/dev/null; echo \"status $?\"");
  // The message shows the full address although only the port was given.
  EXPECT_EQ(printed, "quomc-sim: --web 127.0.0.1:" + port +
                         ": cannot listen there: Address already in use\nstatus 1\n");
}

struct RefusedCase {
  const char *what;
  std::string request;  // sent as it is
  int status;
};

// One sim serves all the cases of this suite, so a request that upset it would also show in the
// cases that follow. It is started before the first case and deleted after the last.
class RefusedRequest : public testing::TestWithParam<RefusedCase> {
 protected:
  static void SetUpTestSuite() { sim_ = new WebSim(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  static WebSim *sim_;
};
WebSim *RefusedRequest::sim_ = nullptr;

// Each header in more_headers has to bring its own "\r\n", because the blank line that ends the
// request follows directly.
std::string get(const std::string &target, const std::string &more_headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: HOST\r\n" + more_headers + "\r\n";
}

// The request with HOST replaced by the view's own host and port.
std::string addressed(std::string request, const WebEndpoint &where,
                      const std::string &host = "127.0.0.1") {
  for (std::size_t at; (at = request.find("HOST")) != std::string::npos;) {
    request.replace(at, 4, host + ":" + std::to_string(where.port));
  }
  return request;
}

TEST_P(RefusedRequest, GetsItsErrorStatusAndTheSimGoesOn) {
  // The Host has to be the view's own. With another one the answer would be 421, as the HostCheck
  // cases show, and the fault this case is about would never be reached.
  const quomc_test::HttpReply reply =
      quomc_test::raw_request(sim_->where, addressed(GetParam().request, sim_->where));
  EXPECT_EQ(reply.status, GetParam().status) << reply.body;
  EXPECT_EQ(http_request(sim_->where, "/").status, 200) << "the page is still served";
}

// The requests are raw text so that they arrive exactly as written; a client library might tidy
// "/../etc/passwd" or refuse to send "HTTP/9". The post has an empty body, so its 405 is for the
// method, while the GET with five bytes of body gets 413.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequest,
    testing::Values(
        RefusedCase{"unknown path", get("/robot.json"), 404},
        RefusedCase{"path out of the root", get("/../etc/passwd"), 404},
        RefusedCase{"file name of the page", get("/index.html"), 404},
        RefusedCase{"favicon", get("/favicon.ico"), 404},
        RefusedCase{"stream without upgrade", get("/stream"), 400},
        RefusedCase{"oversized header", get("/", "X-Filler: " + std::string(20000, 'a') + "\r\n"),
                    431},
        RefusedCase{"post", "POST / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 0\r\n\r\n", 405},
        RefusedCase{"request with a body",
                    "GET / HTTP/1.1\r\nHost: HOST\r\nContent-Length: 5\r\n\r\nhello", 413},
        RefusedCase{"not http", "HELLO ROBOT\r\n\r\n", 400},
        RefusedCase{"bad version", "GET / HTTP/9\r\nHost: HOST\r\n\r\n", 400}),
    quomc_test::CaseName());

struct HostCase {
  const char *what;
  std::string host;  // PORT stands for the view's port
  std::string target;
  int status;
};

// The cases share one sim, and its port is known only once it runs. That is why the table says
// PORT and the test fills it in.
class HostCheck : public testing::TestWithParam<HostCase> {
 protected:
  static void SetUpTestSuite() { sim_ = new WebSim(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  static WebSim *sim_;
};
WebSim *HostCheck::sim_ = nullptr;

// The headers that turn a GET into a WebSocket handshake. A fixed key will do, since the tests
// that use it look only at the status of the reply. Every line ends in "\r\n", so more headers can
// be added behind it.
const std::string kUpgrade =
    "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// A page of another site whose name now points at 127.0.0.1 sends its own name as the Host,
// and its own origin, which matches it.
TEST_P(HostCheck, OnlyTheViewsOwnNamesAreServed) {
  std::string host = GetParam().host;
  if (const std::size_t at = host.find("PORT"); at != std::string::npos) {
    host.replace(at, 4, std::to_string(sim_->where.port));
  }
  // In the case no_host the header is still sent, with an empty value.
  std::string request = "GET " + GetParam().target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (GetParam().target == "/stream") {
    // The Origin is built from the same host, so the two agree in each stream case and a refusal
    // can only come from the name. A foreign Origin with the right Host is tried in
    // TheStreamIsRefusedToPagesOfOtherSites.
    request += kUpgrade + "Origin: http://" + host + "\r\n";
  }
  const quomc_test::HttpReply reply = quomc_test::raw_request(sim_->where, request + "\r\n");
  EXPECT_EQ(reply.status, GetParam().status) << reply.body;
}

// The host is judged before the path: "/x" under a foreign name gives 421, not 404. Case does not
// matter in the name, but the port has to be there and be the right one. 101 means that the
// handshake was accepted.
INSTANTIATE_TEST_SUITE_P(
    Requests, HostCheck,
    testing::Values(HostCase{"rebound_name_page", "robots.example:PORT", "/", 421},
                    HostCase{"rebound_name_stream", "robots.example:PORT", "/stream", 421},
                    HostCase{"rebound_name_elsewhere", "robots.example:PORT", "/x", 421},
                    HostCase{"localhost_without_the_port", "localhost", "/", 421},
                    HostCase{"another_port", "127.0.0.1:1", "/", 421},
                    HostCase{"no_host", "", "/", 421},
                    HostCase{"the_address", "127.0.0.1:PORT", "/", 200},
                    HostCase{"localhost", "localhost:PORT", "/", 200},
                    HostCase{"localhost_in_capitals", "LOCALHOST:PORT", "/", 200},
                    HostCase{"loopback_ipv6", "[::1]:PORT", "/", 200},
                    HostCase{"the_stream", "localhost:PORT", "/stream", 101}),
    quomc_test::CaseName());

// A connection that sends one byte of a request and then nothing.
class IdleConnection {
 public:
  explicit IdleConnection(const WebEndpoint &where) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(where.port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The byte is written only if the connection was made. A failure of socket, connect or write
    // leaves connected_ false, which the tests check before they rely on the connection.
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                 write(fd_, "G", 1) == 1;
  }
  ~IdleConnection() { close(fd_); }
  IdleConnection(const IdleConnection &) = delete;
  IdleConnection &operator=(const IdleConnection &) = delete;

  bool connected() const { return connected_; }
  // Whether the server closed it (or answered) within timeout.
  bool ended_within(std::chrono::milliseconds timeout) const {
    // POLLIN comes both for data and for the end of the connection, so the two are not told apart.
    // A timeout makes poll return 0 and an error -1, and both give false.
    pollfd watched{fd_, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(timeout.count())) == 1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// 200 idle connections are far more than the 32 viewers the stream takes, so they would fill every
// place if they were counted as viewers.
TEST(WebHeldConnections, KeepNoViewerWithTheTokenOut) {
  WebSim sim("0.0.0.0:0");
  WebEndpoint local = sim.where;
  local.host = "127.0.0.1";
  // The connections are closed when this vector goes, so it has to outlive the requests below.
  std::vector<std::unique_ptr<IdleConnection>> held;
  for (int i = 0; i < 200; ++i) {
    held.push_back(std::make_unique<IdleConnection>(local));
    ASSERT_TRUE(held.back()->connected());
  }
  // The pause also has to stay well under the 3 s after which idle connections are closed, or the
  // requests below would meet a sim that had already got rid of them.
  usleep(200'000);  // all of them accepted
  EXPECT_EQ(http_request(local, "/" + sim.where.query).status, 200);
  StreamViewer viewer(local, sim.where.query);
  ASSERT_TRUE(viewer.open()) << viewer.refused_status();
  EXPECT_EQ(next_json(viewer).value("type", ""), "arena");
}

TEST(WebHeldConnections, AConnectionThatSendsNoWholeRequestIsClosedWithinSeconds) {
  WebSim sim;
  const IdleConnection idle(sim.where);
  ASSERT_TRUE(idle.connected());
  // The limit is 3 s; a loaded machine may take a little longer to close it.
  EXPECT_TRUE(idle.ended_within(std::chrono::milliseconds(8000)));
}

// ---- The stream ---------------------------------------------------------------------------

TEST(WebStream, SendsTheArenaOnceThenFramesAtTwentyASecondOrMoreWhileTheRobotDrives) {
  WebSim sim;
  StreamViewer viewer(sim.where, "");
  ASSERT_TRUE(viewer.open()) << viewer.refused_status();
  const json arena = next_json(viewer);
  ASSERT_EQ(arena.value("type", ""), "arena");
  // Exact comparison is fine here: 2.0 and 1.5 have exact binary values.
  EXPECT_EQ(arena["width"], 2.0);
  EXPECT_EQ(arena["depth"], 1.5);
  EXPECT_EQ(arena["floor"], json({225, 222, 210}));
  EXPECT_EQ(arena["blocks"].size(), 8u) << "four boxes and the four walls round the arena";
  EXPECT_EQ(arena["robots"].size(), 1u);

  RawLine line(sim.robot.device_path());
  motors(line, 200, 200);
  std::vector<json> frames;
  const auto start = std::chrono::steady_clock::now();
  // There is no sleep in the loop: waiting for the next message sets its pace, so the count
  // measures the rate at which the sim sends.
  while (std::chrono::steady_clock::now() - start < 2s) {
    frames.push_back(next_json(viewer));
  }
  const double seconds = quomc_test::seconds_since(start);
  // The stop is sent after the last frame was taken. That is why the last frame below still shows
  // both wheels at 200 and the drive command as its latest.
  motors(line, 100, 100);
  ASSERT_GT(frames.size(), 2u);
  // The time is measured rather than taken as 2 s, since the last message may come a little later.
  // 60 frames in 2.0 s make 30 a second; 40 would just pass.
  EXPECT_GE(frames.size() / seconds, 20) << frames.size() << " frames in " << seconds << " s";

  // The path comes in pieces that have to join without a hole or an overlap. If the first frame
  // brings 3 points from 0 and the second brings 2 from 3, the third has to start at 5. Sequence
  // numbers need only rise, so they may skip.
  std::size_t path_points = 0;
  std::uint64_t last_sequence = 0;
  for (const json &frame : frames) {
    ASSERT_EQ(frame.value("type", ""), "frame") << "the arena is sent only once";
    EXPECT_GT(frame["seq"].get<std::uint64_t>(), last_sequence);
    last_sequence = frame["seq"];
    const json &trail = frame["trails"][0];
    EXPECT_EQ(trail["path_from"], path_points) << "each frame carries the path from where the "
                                                  "one before it ended";
    path_points += trail["path"].size();
  }
  const json &first = frames.front()["robots"][0];
  const json &last = frames.back()["robots"][0];
  // At 0.3 m/s two seconds make about 0.6 m; asking for half of that leaves room for a slow start.
  EXPECT_GT(last["pose"][0].get<double>() - first["pose"][0].get<double>(), 0.3)
      << "full speed along +x for about 2 s";
  EXPECT_GT(path_points, 100u);
  EXPECT_EQ(last["notes"]["name"], "Scribbler Sim");
  EXPECT_EQ(last["notes"]["wheels"], json({200, 200}));
  EXPECT_EQ(last["cones"].size(), 8u) << "obstacle, infrared and light sensors";
  EXPECT_EQ(last["notes"]["commands"].back()[1],
            "motors: first wheel 200 (speed 1.00), second "
            "wheel 200 (speed 1.00)");
  EXPECT_EQ(sim.robot.stop(), 0);
}

TEST(WebStream, GivesTheLatestAnswerToEachQueryInWords) {
  WebSim sim;
  StreamViewer viewer(sim.where, "");
  RawLine line(sim.robot.device_path());
  ASSERT_TRUE(stall_answered(line));
  ASSERT_EQ(line.exchange({0x59}, 2).size(), 2u);  // battery
  json notes;
  // The result is not looked at here: if the time runs out, the comparison below fails and prints
  // the answers that did come. The arena message comes first and is passed over, as it has no
  // notes.
  quomc_test::eventually(
      [&] {
        const json frame = next_json(viewer);
        if (frame.value("type", "") == "frame") {
          notes = frame["robots"][0]["notes"];
        }
        return notes.is_object() && notes["answers"].size() == 2;
      },
      5s);
  // A braced list of pairs that each begin with a string becomes a json object, so the order of
  // the two answers does not matter.
  EXPECT_EQ(notes["answers"], json({{"stall sensor", "stall 1"}, {"battery", "battery raw 154"}}));
}

// Each robot of an arena of two in its colour, with its own pose, cones and notes: only the
// one that is driven moves, and only its card tells its commands.
TEST(WebStream, ShowsEveryRobotOfTheArenaWithItsOwnReadings) {
  // With false the test reads the device lines itself: red's, then blue's, then the URL.
  VirtualRobot sim({"--world", quomc_test::world_file("two_robots.json"), "--web", "0"}, false);
  const std::string red_line = sim.read_line(), blue_line = sim.read_line();
  // Both prefixes are asserted because the device path is cut out behind them further down.
  ASSERT_EQ(blue_line.rfind("robot blue on ", 0), 0u) << blue_line;
  ASSERT_EQ(red_line.rfind("robot red on ", 0), 0u) << red_line;
  StreamViewer viewer(endpoint_of(sim.read_line()), "");
  ASSERT_TRUE(viewer.open()) << viewer.refused_status();
  const json arena = next_json(viewer);
  ASSERT_EQ(arena["robots"].size(), 2u);
  EXPECT_EQ(arena["robots"][0]["colour"], json({210, 40, 40}));
  EXPECT_EQ(arena["robots"][1]["colour"], json({40, 70, 210}));
  EXPECT_EQ(arena["robots"][1]["start"][0], 1.5);

  RawLine blue(blue_line.substr(std::strlen("robot blue on ")));
  motors(blue, 50, 50);  // backwards along its heading of 180 degrees: towards +x
  ASSERT_TRUE(stall_answered(blue));
  std::this_thread::sleep_for(500ms);
  motors(blue, 100, 100);
  json frame;
  quomc_test::eventually(
      [&] {
        frame = next_json(viewer);
        // Three commands are the drive, the stall query and the stop. Waiting for all of them
        // ensures that the frame is from after the stop, so its wheels read 100 and not 50.
        return frame.value("type", "") == "frame" &&
               frame["robots"][1]["notes"]["commands"].size() == 3;
      },
      5s);
  const json &red_robot = frame["robots"][0], &blue_robot = frame["robots"][1];
  EXPECT_EQ(red_robot["notes"]["name"], "red");
  EXPECT_EQ(blue_robot["notes"]["name"], "blue");
  EXPECT_EQ(red_robot["pose"][0], 0.5) << "red was not driven";
  // Half speed backwards is about 0.15 m/s, which in 0.5 s takes blue some 0.075 m, from 1.5 to
  // about 1.575.
  EXPECT_GT(blue_robot["pose"][0].get<double>(), 1.55);
  EXPECT_GT(blue_robot["cones"][0][1].get<double>(), 1.4) << "blue's cones go with blue";
  EXPECT_LT(red_robot["cones"][0][1].get<double>(), 0.7);
  EXPECT_TRUE(red_robot["notes"]["commands"].empty());
  EXPECT_EQ(blue_robot["notes"]["wheels"], json({100, 100}));
  EXPECT_TRUE(blue_robot["notes"]["answers"].contains("stall sensor"));
  EXPECT_TRUE(red_robot["notes"]["answers"].empty());
  EXPECT_EQ(sim.stop(), 0);
}

// The next frame that says how the goals stand, null when none came within timeout; without
// counts the frames before it that did not.
json next_goals(StreamViewer &viewer, int &without, std::chrono::milliseconds timeout = 10s) {
  // The time is checked only between messages, so one slow message can carry the wait past
  // timeout. A null result means either that the time ran out or that next_json got no message.
  without = 0;
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < give_up) {
    json message = next_json(viewer);
    // The arena message has a "goals" field as well, so it has to be read before this is called,
    // or it would be returned as if it were a frame.
    if (message.is_null() || message.contains("goals")) {
      return message;
    }
    without += message.value("type", "") == "frame" ? 1 : 0;
  }
  return nullptr;
}

void expect_point(const json &point, double x, double y) {
  // The size is asserted first so that the two reads below stay inside the array. The ASSERT ends
  // only this helper, not the test that called it.
  ASSERT_EQ(point.size(), 2u) << point;
  EXPECT_NEAR(point[0].get<double>(), x, 1e-9) << point;
  EXPECT_NEAR(point[1].get<double>(), y, 1e-9) << point;
}

// Each goal's areas and points come once with the arena; how the goals stand comes in a
// viewer's first frame and after that only in the frames where it changed, also when only
// time passed; a viewer that comes later gets them as they stand then.
TEST(WebStream, SendsTheGoalsOnceAndHowTheyStandOnlyWhenThatChanges) {
  WebSim sim("0", {"--world", quomc_test::world_file("goals_to_watch.json")});
  StreamViewer viewer(sim.where, "");
  ASSERT_TRUE(viewer.open()) << viewer.refused_status();
  const json arena = next_json(viewer);
  ASSERT_EQ(arena.value("type", ""), "arena");
  // Sizes are asserted before elements are used, because operator[] on a const json does not check
  // that the element is there.
  ASSERT_EQ(arena["goals"].size(), 4u);
  const json &mark = arena["goals"][0];
  EXPECT_EQ(mark["name"], "reach the mark");
  EXPECT_EQ(mark["kind"], "reach");
  EXPECT_EQ(mark["points"], 2.0);
  ASSERT_EQ(mark["regions"].size(), 1u);
  expect_point(mark["regions"][0]["at"], 0.45, 0.3);
  EXPECT_EQ(mark["regions"][0]["radius"], 0.08);
  // A goal without a target still has the field, set to null. In the same way the picture goal
  // below has an empty list of regions, so the page can read both fields from any of these goals.
  EXPECT_TRUE(mark["target"].is_null());
  const json &bays = arena["goals"][2];
  EXPECT_EQ(bays["kind"], "visit");
  EXPECT_EQ(bays["points"], 1.0) << "a goal's points are 1 unless given";
  ASSERT_EQ(bays["regions"].size(), 2u) << "in their order";
  expect_point(bays["regions"][0]["at"], 1.0, 1.2);
  EXPECT_EQ(bays["regions"][0]["width"], 0.3);
  EXPECT_EQ(bays["regions"][0]["depth"], 0.2);
  EXPECT_FALSE(bays["regions"][0].contains("radius"));
  expect_point(bays["regions"][1]["at"], 1.6, 0.3);
  const json &picture = arena["goals"][3];
  EXPECT_EQ(picture["kind"], "picture");
  EXPECT_EQ(picture["points"], 1.5);
  EXPECT_TRUE(picture["regions"].empty());
  expect_point(picture["target"], 1.9, 0.8);
  for (const char *state : {"met", "pending", "missed"}) {
    EXPECT_EQ(arena["goal_colours"][state].size(), 3u) << state;
  }
  EXPECT_NE(arena["goal_colours"]["met"], arena["goal_colours"]["missed"]);
  const json &camera = arena["camera"];
  expect_point(camera["at"], -0.09, 0.0);
  // acos(-1) is pi: the camera looks towards -x, the side on which it sits.
  EXPECT_NEAR(camera["direction"].get<double>(), std::acos(-1.0), 1e-9) << "the board's side";
  EXPECT_NEAR(camera["field"].get<double>(), std::acos(-1.0) / 3, 1e-9) << "60 degrees across";
  EXPECT_EQ(camera["reach"], 1.5);

  // Standing still: the far corner's half second passes, and that alone changes how it stands.
  int without = 0;
  const json first = next_goals(viewer, without);
  ASSERT_FALSE(first.is_null()) << "the first frame says how the goals stand";
  EXPECT_EQ(without, 0);
  ASSERT_EQ(first["goals"].size(), 4u);
  // Goal 1 is left out because its half second may already have passed before this viewer got its
  // first frame. Both outcomes are handled below.
  for (std::size_t goal : {0u, 2u, 3u}) {
    EXPECT_EQ(first["goals"][goal], json({"pending", 0})) << goal;
  }
  // If it is still pending, the next report has to be the miss, and its time cannot be under 0.5.
  // If it was missed already, the first frame has to say so.
  if (first["goals"][1][0] == "pending") {
    const json missed = next_goals(viewer, without);
    ASSERT_FALSE(missed.is_null()) << "within passed while the robot stood still";
    EXPECT_EQ(missed["goals"][1], json({"missed", 0}));
    EXPECT_GE(missed["time"].get<double>(), 0.5);
  } else {
    EXPECT_EQ(first["goals"][1], json({"missed", 0}));
  }

  // Driving onto the mark meets it; the frames on the way there say nothing of the goals.
  RawLine line(sim.robot.device_path());
  motors(line, 200, 200);
  // The miss has been taken in by now, so the next report can only come from the drive. The stop
  // is sent before anything is asserted, so the robot halts even if the mark was not reached.
  const json reached = next_goals(viewer, without);
  motors(line, 100, 100);
  ASSERT_FALSE(reached.is_null()) << "the mark was reached";
  EXPECT_GT(without, 0) << "frames while the robot drove";
  EXPECT_EQ(reached["goals"],
            json::parse(R"([["met", 2], ["missed", 0], ["pending", 0], ["pending", 0]])"));
  const json nothing_new = next_goals(viewer, without, 1s);
  EXPECT_TRUE(nothing_new.is_null()) << nothing_new.dump();
  // The null above could also mean that the stream had gone quiet. More than 5 frames within that
  // second show that it was running and simply had nothing to say of the goals.
  EXPECT_GT(without, 5);

  StreamViewer later(sim.where, "");
  ASSERT_EQ(next_json(later).value("type", ""), "arena");
  const json joined = next_goals(later, without);
  EXPECT_EQ(without, 0);
  EXPECT_EQ(joined["goals"], reached["goals"]);
  EXPECT_EQ(sim.robot.stop(), 0);
}

TEST(WebStream, RefusesTheThirtyThirdViewerWith503) {
  WebSim sim;
  std::vector<std::unique_ptr<StreamViewer>> viewers;
  for (int i = 0; i < 32; ++i) {
    viewers.push_back(std::make_unique<StreamViewer>(sim.where, ""));
    ASSERT_TRUE(viewers.back()->open()) << "viewer " << i + 1;
  }
  // This viewer is a temporary and is gone at the end of the statement, so it takes no place from
  // the checks that follow.
  EXPECT_EQ(StreamViewer(sim.where, "").refused_status(), 503);
  EXPECT_EQ(http_request(sim.where, "/").status, 200) << "the page itself is still served";
  viewers.pop_back();
  // The sim may need a moment to notice that a viewer has left, so opening is tried again until it
  // works or 5 s have passed.
  EXPECT_TRUE(quomc_test::eventually([&] { return StreamViewer(sim.where, "").open(); }, 5s))
      << "a viewer that leaves makes room";
}

// ---- Who may watch ------------------------------------------------------------------------

TEST(WebToken, AnAddressOtherMachinesReachWarnsAndPutsATokenInTheUrl) {
  // Only standard error is captured, as the warning goes there. The command given after -- ends at
  // once, so the run ends by itself.
  const std::string printed = quomc_test::output_of(std::string(QUOMC_SIM_PATH) +
                                                    " --web 0.0.0.0:0 -- true {} 2>&1 >/dev/null");
  EXPECT_EQ(printed,
            "quomc-sim: warning: --web 0.0.0.0:0 can be reached from other machines; only "
            "requests with the token in its URL are served\n");
  WebSim sim("0.0.0.0:0");
  // The host is left open, since the printed address depends on the machine. The token has to be
  // exactly 32 lower-case hex digits with nothing behind them.
  EXPECT_TRUE(std::regex_match(sim.url, std::regex(R"(http://[^/]+:[0-9]+/\?token=[0-9a-f]{32})")))
      << sim.url;
}

struct TokenCase {
  const char *what;
  std::string target;  // TOKEN stands for the sim's token
  int status;
};

class TokenCheck : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenCheck, GivesForbiddenWithoutIt) {
  WebSim sim("0.0.0.0:0");
  WebEndpoint local = sim.where;
  local.host = "127.0.0.1";  // the wildcard address takes connections on every address
  std::string target = GetParam().target;
  if (const std::size_t at = target.find("TOKEN"); at != std::string::npos) {
    // substr(7) drops the seven characters of "?token=" and leaves the token alone.
    target.replace(at, 5, sim.where.query.substr(7));
  }
  EXPECT_EQ(http_request(local, target).status, GetParam().status);
}

// The token is judged before the path: an unknown path gives 403 without it and 404 only with it.
// The field is found by its name, not by its place in the query.
INSTANTIATE_TEST_SUITE_P(
    Requests, TokenCheck,
    testing::Values(TokenCase{"page without token", "/", 403},
                    TokenCase{"page with a wrong token", "/?token=0123", 403},
                    TokenCase{"page with an empty token", "/?token=", 403},
                    TokenCase{"unknown path without token", "/../etc/passwd", 403},
                    TokenCase{"page with the token", "/?token=TOKEN", 200},
                    TokenCase{"token among other fields", "/?x=1&token=TOKEN", 200},
                    TokenCase{"unknown path with the token", "/robot?token=TOKEN", 404}),
    quomc_test::CaseName());

TEST(WebToken, TheStreamNeedsItToo) {
  WebSim sim("0.0.0.0:0");
  WebEndpoint local = sim.where;
  local.host = "127.0.0.1";
  EXPECT_EQ(StreamViewer(local, "").refused_status(), 403);
  StreamViewer viewer(local, sim.where.query);
  ASSERT_TRUE(viewer.open()) << viewer.refused_status();
  EXPECT_EQ(next_json(viewer).value("type", ""), "arena");
}

TEST(WebToken, EveryLoopbackAddressCountsAsThisMachineAndNeedsNone) {
  WebSim sim("127.0.0.2:0");
  EXPECT_EQ(sim.where.query, "");
  EXPECT_EQ(http_request(sim.where, "/").status, 200);
}

TEST(WebToken, TheStreamIsRefusedToPagesOfOtherSites) {
  WebSim sim;
  // The handshake is complete, and the same headers with the view's own Origin get 101 in
  // HostCheck, so the 403 here is for the foreign Origin.
  EXPECT_EQ(http_request(sim.where, "/stream", "GET",
                         {{"Connection", "Upgrade"},
                          {"Upgrade", "websocket"},
                          {"Sec-WebSocket-Version", "13"},
                          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                          {"Origin", "http://robots.example"}})
                .status,
            403);
}

// ---- A viewer that stops reading ------------------------------------------------------------

TEST(WebStalledViewer, LosesFramesWithoutHoldingUpTheRobotOrTheOtherViewers) {
  WebSim sim;
  // Nothing is read from this viewer until the loop below is over.
  StreamViewer stalled(sim.where, "", 4096);
  StreamViewer reading(sim.where, "");
  ASSERT_TRUE(stalled.open() && reading.open());
  RawLine line(sim.robot.device_path());
  motors(line, 200, 160);  // a wide circle: the path keeps growing
  // Measured after both viewers are connected, so the difference covers the drive and not the cost
  // of opening the streams.
  const long memory_before = quomc_test::resident_kilobytes(sim.robot.pid());
  int frames = 0;
  int asked = 0;
  int answers = 0;
  const auto start = std::chrono::steady_clock::now();
  // Each turn takes one frame and sends one query. If the stalled viewer held up the sim, either
  // the frame rate or the answers would suffer.
  while (std::chrono::steady_clock::now() - start < 3s) {
    frames += next_json(reading).value("type", "") == "frame" ? 1 : 0;
    ++asked;
    answers += stall_answered(line) ? 1 : 0;
  }
  const double seconds = quomc_test::seconds_since(start);
  const long memory_after = quomc_test::resident_kilobytes(sim.robot.pid());
  motors(line, 100, 100);
  EXPECT_GE(frames / seconds, 20) << "the other viewer keeps its frames";
  EXPECT_EQ(answers, asked) << "the robot answers every query";
  // The limit is 16 MB of growth. Frames piling up for the stalled viewer would show here.
  EXPECT_LT(memory_after - memory_before, 16 * 1024) << "kilobytes";

  // Now it reads: it finds frames missing, not a backlog of every one.
  std::uint64_t previous = 0;
  bool gap = false;
  // The first messages may still be consecutive, as they were under way before the viewer fell
  // behind. After 42, a 43 is no gap but a 60 is. previous is 0 until a frame has come, so the
  // first one never counts. 200 messages without a gap end the search, and the check below fails.
  for (int i = 0; i < 200 && !gap; ++i) {
    const json message = next_json(stalled);
    ASSERT_FALSE(message.is_null()) << "the stalled viewer is still served";
    if (message.value("type", "") == "frame") {
      const auto sequence = message["seq"].get<std::uint64_t>();
      gap = previous != 0 && sequence > previous + 1;
      previous = sequence;
    }
  }
  EXPECT_TRUE(gap) << "frames were dropped for the stalled viewer";
}

}  // namespace
