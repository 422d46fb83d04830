// The network printer peer as a program, for the browser tests: listens on HOST:PORT (0: a
// free port), prints "port N" once it listens, and writes each job it received to
// DIR/job-<process id>-<n>.bin (written under a temporary name first, so a job file is always
// whole; a peer started again on the same port adds files of its own).
// Usage: brovi_printer_peer HOST PORT DIR. Runs until it is terminated.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/peers/printer_peer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST PORT DIR\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  brovi::testkit::PrinterPeer peer(argv[1], std::stoi(argv[2]));
  std::filesystem::path dir = argv[3];
  std::printf("port %d\n", peer.port());
  std::fflush(stdout);
  std::thread writer([&] {
    for (size_t n = 1;; n++) {
      auto jobs = peer.waitJobs(n);
      if (jobs.size() < n) {
        n--;
        continue;
      }
      std::string name = "job-" + std::to_string(getpid()) + "-" + std::to_string(n);
      auto tmp = dir / (name + ".tmp");
      std::ofstream(tmp, std::ios::binary) << jobs[n - 1];
      std::filesystem::rename(tmp, dir / (name + ".bin"));
    }
  });
  writer.detach();
  int sig = 0;
  sigwait(&stop, &sig);
  // Ends at once: the writer still waits on the peer, which must not be torn down under it.
  std::_Exit(0);
}
