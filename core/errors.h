// A refusal: the Vietnamese sentence the client shows, and the HTTP status of the answer.
// Thrown where the fault is found; route handlers answer {"error": sentence}.
#pragma once

#include <stdexcept>
#include <string>

namespace brovi {

struct Refusal : std::runtime_error {
  int status;
  explicit Refusal(const std::string& sentence, int status = 400) : std::runtime_error(sentence), status(status) {}
};

// The sentence of operations that are not built into this version yet.
inline constexpr const char* kNotBuiltYet = "Chức năng này chưa có trong phiên bản này";

}  // namespace brovi
