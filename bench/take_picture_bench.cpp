// rTakePicture end to end: the camera command and its 49152-byte reply, read one byte per read,
// from a peer thread on the far end of a socketpair, then the conversion.
#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuomC.h"
#include "camera_conversion.h"

namespace {

// Answers every camera command with one raw image until the library's end is closed.
class CameraPeer {
 public:
  CameraPeer() : image_(quomc::kCameraImageBytes) {
    for (std::size_t i = 0; i < image_.size(); ++i) {
      image_[i] = static_cast<std::uint8_t>(i * 37);
    }
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    library_end_ = ends[0];
    peer_end_ = ends[1];
    rSetConnection(library_end_);
    thread_ = std::thread([this] { serve(); });
  }
  ~CameraPeer() {
    shutdown(library_end_, SHUT_RDWR);
    thread_.join();
    close(library_end_);
    close(peer_end_);
  }

 private:
  void serve() {
    std::uint8_t command;
    while (read(peer_end_, &command, 1) == 1) {
      std::size_t sent = 0;
      while (sent < image_.size()) {
        const ssize_t n = send(peer_end_, image_.data() + sent, image_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          return;
        }
        sent += static_cast<std::size_t>(n);
      }
    }
  }

  std::vector<std::uint8_t> image_;
  int library_end_ = -1;
  int peer_end_ = -1;
  std::thread thread_;
};

void BM_TakePicture(benchmark::State &state) {
  CameraPeer peer;
  auto picture = std::make_unique<Picture>();
  for (auto _ : state) {
    *picture = rTakePicture();
    benchmark::DoNotOptimize(picture->pixels[0][0]);
  }
  state.SetBytesProcessed(state.iterations() * quomc::kCameraImageBytes);
}
BENCHMARK(BM_TakePicture)->Unit(benchmark::kMillisecond);

}  // namespace
