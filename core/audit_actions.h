// The audit entries of actions: a snapshot of a table's order before an action, compared with
// one after it. Functions here run inside the action route with the data lock held.
#pragma once

#include <map>
#include <string>

#include "core/model_action.h"
#include "core/model_users.h"

namespace brovi {

struct App;

struct LineSnap {
  std::string name;
  double qty = 0, sent = 0;
  int64_t price = 0;
  std::string discType;
  double discValue = 0;
  std::string note;
  bool timed = false;
  Time start, end;
  int64_t pkg = 0;
};

struct OrderSnap {
  bool exists = false;
  std::string tableName;
  std::map<int64_t, LineSnap> lines;
  std::string discountType;
  double discountValue = 0;
  int64_t billTotal = 0;
  int64_t total = 0;
  std::string note;
};

OrderSnap snapOrder(App& app, int64_t tableId);
// The name of the registered device with that id, as audit entries name it; empty when none.
std::string deviceName(const App& app, const std::string& id);
// Writes the entries of a successful action (result: its compact JSON, "" for none).
void auditAfter(App& app, const User* user, const std::string& result, const Action& a, const OrderSnap& before);

}  // namespace brovi
