// Checkout: the tender rules of a payment and the clean-up after a bill is paid in full. The
// operations themselves (order.pay, invoice.void, invoice.reprint) are registered with the
// engine. Everything here runs with the data lock held by the caller.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/db.h"
#include "core/money_text.h"
#include "core/model_action.h"

namespace brovi {

struct App;


struct PayOutcome {
  List<Pay> pays;        // one tender per method, cash booked at what stays in the till
  int64_t received = 0;  // all tenders with the cash handed over
  int64_t change = 0;
};

// The tenders of paying `due` for `bill` (the order itself for a full payment, else the part
// paid now), from the action's `pays`, or from its `method` and `received`. A full payment
// counts the bill's advance payments first. A "deposit" tender the action names is only money
// the order holds: `depositHeld` is what the order holds in deposits beyond those already
// counted (0 for a full payment). Throws `Refusal`.
PayOutcome buildPays(App& app, const Order& bill, int64_t due, bool full, const Action& a, int64_t depositHeld);

// The part of the bill a split pays: the chosen quantity of each line (at most what it has),
// with its share of an amount discount, the order discount only when it is a percentage. Sets
// `whole` when every line is chosen in full. Throws `Refusal` for a timed line or nothing chosen.
Order splitPart(const Order& o, const std::map<std::string, double>& split, bool& whole);

// After a full payment: the seated booking is done, the table's guest-ordering session ends
// and its handled guest requests are dropped.
void afterFullPay(App& app, const Order& o);

}  // namespace brovi
