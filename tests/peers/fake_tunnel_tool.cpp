// A stand-in for the tunnel tools (cloudflared, ngrok) in the tunnel tests. It plays the script
// in the file beside it (its own path + ".script"), one command a line:
//   say TEXT    writes TEXT as a log line to standard output and standard error
//   long N      writes a log line of N letters
//   await PATH  waits until PATH exists (the test's cue)
//   exit N      ends with status N
// and then waits to be killed. What it was started with goes to its path + ".seen": each
// argument ("arg ...") and the tools' token variables ("env NAME=value").
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

void logLine(const std::string& s) {
  std::string out = s + "\n";
  ssize_t a = write(1, out.data(), out.size());
  ssize_t b = write(2, out.data(), out.size());
  (void)a;
  (void)b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  {
    std::ofstream seen(self + ".seen");
    for (int i = 1; i < argc; i++) seen << "arg " << argv[i] << "\n";
    for (char** e = environ; *e; e++) {
      std::string v = *e;
      if (v.rfind("TUNNEL_TOKEN=", 0) == 0 || v.rfind("NGROK_AUTHTOKEN=", 0) == 0) seen << "env " << v << "\n";
    }
  }
  std::ifstream script(self + ".script");
  std::string line;
  while (std::getline(script, line)) {
    auto sp = line.find(' ');
    std::string cmd = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (cmd == "say") {
      logLine(rest);
    } else if (cmd == "long") {
      logLine(std::string(std::strtoul(rest.c_str(), nullptr, 10), 'x'));
    } else if (cmd == "await") {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (access(rest.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > until) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (cmd == "exit") {
      return std::atoi(rest.c_str());
    }
  }
  for (;;) pause();
}
