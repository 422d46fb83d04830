// How deep objects and arrays may nest in the JSON the server reads and writes, so that no
// input can exhaust the stack. A request body holds up to kBodyDepth levels. The shop's file
// keeps body values a few levels down (an approval request keeps the whole action), so it is
// read and written up to kFileDepth: whatever a body brings in can be saved and read back.
// Compact text (replies) may place a value of the file a few levels deeper still.
#pragma once

namespace brovi::json {

constexpr int kBodyDepth = 64;
constexpr int kFileDepth = 256;
constexpr int kReplyDepth = 2 * kFileDepth;

}  // namespace brovi::json
