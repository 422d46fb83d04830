// One change a till, phone or kitchen screen asks of the shop data: the body of "/api/action".
// Each operation reads only the members it needs; missing ones are zero.
#pragma once

#include "core/json.h"
#include "core/model_orders.h"

namespace brovi {

struct Action {
  std::string type;
  int64_t id = 0;
  int64_t tableId = 0, toTableId = 0, itemId = 0, lineId = 0;
  double qty = 0;
  std::string note;
  std::string method;
  int64_t received = 0;
  std::string discountType;
  double discountValue = 0;
  bool print = false;
  std::string paper;
  int64_t price = 0;
  std::string moveType;
  int64_t guests = 0;
  RawJSON data;
  std::string size;
  std::map<std::string, List<std::string>> catMap;
  std::string device;
  bool fromRemote = false;  // set by the route from the listener the request came through; never read
  Time start, end;
  bool running = false;
  bool reprice = false;
  std::string till;
  std::string tillKey;  // the till's key, given to the browser that opened the till's shift
  List<Pay> pays;
  std::map<std::string, double> split;
  std::string approve;
  int64_t approveId = 0;
  int64_t pkg = 0;
  std::string pkgEnd;
  std::string op;
  std::string staff;
  bool req = false;

  static constexpr auto fields() {
    using A = Action;
    return std::tuple{F("type", &A::type), F("id", &A::id), F("tableId", &A::tableId),
                      F("toTableId", &A::toTableId), F("itemId", &A::itemId), F("lineId", &A::lineId),
                      F("qty", &A::qty), F("note", &A::note), F("method", &A::method),
                      F("received", &A::received), F("discountType", &A::discountType),
                      F("discountValue", &A::discountValue), F("print", &A::print), F("paper", &A::paper),
                      F("price", &A::price), F("moveType", &A::moveType), F("guests", &A::guests),
                      F("data", &A::data), F("size", &A::size), F("catMap", &A::catMap),
                      F("device", &A::device), F("start", &A::start), F("end", &A::end),
                      F("running", &A::running), F("reprice", &A::reprice), F("till", &A::till),
                      O("tillKey", &A::tillKey),                      F("pays", &A::pays), F("split", &A::split), O("approve", &A::approve),
                      O("approveId", &A::approveId), F("pkg", &A::pkg), F("pkgEnd", &A::pkgEnd),
                      F("op", &A::op), F("staff", &A::staff), F("req", &A::req)};
  }
};

// A request for a manager's approval of a reduction: the complete action to carry out once
// approved.
struct VoidReq {
  int64_t id = 0;
  Time time;
  int64_t userId = 0;
  std::string user;
  int64_t tableId = 0;
  std::string table;
  std::string desc;
  std::string reason;
  Action act;
  std::string status;  // "wait", "ok", "no", "err"
  std::string by;
  Time doneAt;
  std::string err;
  bool used = false;
  static constexpr auto fields() {
    using V = VoidReq;
    return std::tuple{F("id", &V::id),         F("time", &V::time),     F("userId", &V::userId),
                      F("user", &V::user),     F("tableId", &V::tableId), F("table", &V::table),
                      F("desc", &V::desc),     O("reason", &V::reason), F("act", &V::act),
                      F("status", &V::status), O("by", &V::by),         F("doneAt", &V::doneAt),
                      O("err", &V::err),       O("used", &V::used)};
  }
};

// Amounts and quantities from a browser are finite and within what a shop can mean:
// quantities up to a million, money up to a trillion đồng.
bool actionNumbersSane(const Action& a);

}  // namespace brovi
