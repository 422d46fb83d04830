// The sample restaurant for the tests of table service, moving and payment: tables 3..14
// ("Bàn 1".."Bàn 12", area "Tầng 1"), 16..21 ("SV 1".."SV 6", "Sân vườn"), items 33..41, with
// cashier shifts switched off and a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/errors.h"
#include "sales/engine.h"
#include "tests/testkit.h"

namespace brovi::testing {

// Tables, items and ingredients of the sample shop.
enum : int64_t {
  kTable1 = 3,
  kTable2 = 4,
  kTable3 = 5,
  kGarden1 = 16,
  kBeef = 30,        // ingredient "Thịt bò", 10 kg
  kBoLucLac = 33,    // 145,000, 0.2 kg of beef
  kComChien = 34,    // 75,000
  kLau = 35,         // 250,000
  kCoca = 38,        // 20,000
  kTraDa = 39,       // 5,000
  kCaPhe = 40,       // sizes M 25,000, L 30,000, XL 35,000
  kTraSua = 41,      // sizes M 15,000, L 20,000, XL 25,000
};

// Tenders as "cash 185000, transfer 5000 #ref".
inline std::string paysText(const List<Pay>& pays) {
  std::string out;
  for (const auto& p : pays) {
    if (!out.empty()) out += ", ";
    out += p.method + " " + std::to_string(p.amount) + (p.ref.empty() ? "" : " #" + p.ref);
  }
  return out;
}

inline Action act(const std::string& type, int64_t table = 0) {
  Action a;
  a.type = type;
  a.tableId = table;
  return a;
}

// A save operation: its raw data and, where it edits a record, the record's id.
inline Action withData(const std::string& type, const std::string& data, int64_t id = 0) {
  Action a = act(type);
  a.data.text = data;
  a.id = id;
  return a;
}

inline Action add(int64_t table, int64_t item, double qty = 1, const std::string& note = "", const std::string& size = "") {
  Action a = act("order.add", table);
  a.itemId = item;
  a.qty = qty;
  a.note = note;
  a.size = size;
  return a;
}

struct Shop : testkit::TestApp {
  explicit Shop(const std::string& edition = "") : TestApp(edition) {
    loadServer();
    std::lock_guard<std::mutex> g(app->mu);
    app->db.settings.shiftOff = true;
    fixed = app->now();
    app->clock = [this] { return fixed; };
    admin = app->db.users[0];
  }
  Time fixed;
  User admin;

  User user(const std::string& name, const std::string& role) { return testkit::addUser(*app, name, role); }
  // Runs an action; gives its result, or "!" and the refusal's sentence.
  std::string run(const User& u, Action a) {
    std::lock_guard<std::mutex> g(app->mu);
    User copy = u;
    try {
      return doAction(*app, copy, a);
    } catch (const Refusal& r) {
      return std::string("!") + r.what();
    }
  }
  std::string run(Action a) { return run(admin, std::move(a)); }
  DB& db() { return app->db; }
  Order* order(int64_t table) { return app->db.findOrder(table).first; }
  OrderLine& line(int64_t table, size_t i) { return order(table)->lines.at(i); }
  // Sends the table's order to the kitchen.
  void send(int64_t table) { ASSERT_EQ(run(act("order.send", table)).substr(0, 8), "{\"sent\":"); }
};

}  // namespace brovi::testing
