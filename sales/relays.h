// The rooms' wifi switches: checking a switch's set-up and sending it one command.
#pragma once

#include <string>

#include <spdlog/logger.h>

#include "core/model_floor.h"

namespace brovi {

struct RelayPorts;

// Checks a switch's set-up and tidies it in place; the sentence of the first fault, or "".
std::string cleanRelay(Relay& r);
// Sends one command (on or off) and waits for the answer, at most 4 seconds, without retry;
// the sentence of a failure, or "". Touches no shop data: call it without the data lock.
std::string relaySend(bool on, const Relay& r, const RelayPorts& ports, spdlog::logger& log);

}  // namespace brovi
