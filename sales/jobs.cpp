// The print-job queue. Printing is pulled: every ticket waits in the shop database as print jobs
// until the browser of the server machine, or a device that prints its own bills, claims it,
// prints it and confirms it. A claim leases a job for 90 seconds, so a ticket whose printing
// failed is claimed again once its lease runs out; jobs an hour old leave the queue when the next
// job is queued.
#include <optional>

#include "core/app.h"
#include "core/state.h"
#include "core/http.h"
#include "core/users.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

constexpr int64_t kLeaseNanos = 90LL * 1000000000;
constexpr int64_t kKeepNanos = 3600LL * 1000000000;
constexpr size_t kDoneBodyCap = 64 * 1024;

int64_t clampCopies(int64_t n) { return n < 1 ? 1 : n > 5 ? 5 : n; }

// Who asks for jobs: the device id of the query value "d" and whether the request came from
// the server machine itself.
struct Caller {
  std::string d;
  bool local = false;
  const Device* dev = nullptr;
  // Only the server machine and devices that print their own bills take jobs.
  bool prints() const { return local || (dev && dev->printBill); }
  // The claim hands a job to the device it was queued for, and the server machine's own jobs
  // to the server machine.
  bool owns(const PrintJob& j) const { return (!j.device.empty() && j.device == d) || (local && j.device.empty()); }
};

Caller callerOf(const App& app, const Request& req) {
  Caller c;
  c.d = req.query("d");
  c.local = isLocal(req);
  c.dev = findDevice(app, c.d);
  return c;
}

// "/api/jobs/claim?d=<device id>": the caller's jobs, leased to it for 90 seconds. The whole
// claim holds the data lock, so two browsers of one device never get the same job at once.
void handleClaim(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  const Caller caller = callerOf(app, req);
  const Device* dev = caller.dev;
  if (!currentUser(app, req) || !caller.prints()) return fail(res, 403, "Máy này không nhận lệnh in");
  Time now = app.now();
  List<PrintJob> out = List<PrintJob>::none();
  for (auto& j : app.db.printJobs) {
    if (!caller.owns(j)) continue;
    if (!j.claimedAt.isZero() && Time::nanosBetween(j.claimedAt, now) <= kLeaseNanos) continue;
    j.claimedAt = now;  // reaches the file with the next save
    out.push_back(j);
  }
  std::optional<Device> device;
  if (dev) device = *dev;
  Obj o;
  o.set("jobs", out).set("settings", withoutSecrets(app.db.settings)).set("device", device);
  writeObj(res, 200, o);
}

struct DoneBody {
  int64_t id = 0;
  static constexpr auto fields() { return std::tuple{F("ID", &DoneBody::id)}; }
};

// "/api/jobs/done?d=<device id>" {"ID": job id}: a printed job leaves the queue. Confirming a
// job that is gone already is no error. Only the printer the claim hands the job to confirms it:
// the server machine its own jobs (every kitchen ticket among them), a device the jobs queued
// for it, so no other phone or till can make a ticket vanish before it is printed.
void handleDone(App& app, Request& req, Response& res) {
  auto body = req.body(kDoneBodyCap);  // read before the lock, so a slow upload holds nobody up
  DoneBody in;
  if (body) {
    try {
      json::decodeBody(*body, in);
    } catch (const json::DecodeError&) {
      body.reset();  // unreadable: refused below, after the session check
    }
  }
  std::lock_guard<std::mutex> g(app.mu);
  if (!currentUser(app, req)) return fail(res, 401, "Chưa đăng nhập");
  if (!body) return fail(res, 400, "Dữ liệu không hợp lệ");
  auto& jobs = app.db.printJobs;
  const Caller caller = callerOf(app, req);
  for (auto it = jobs.begin(); it != jobs.end(); ++it) {
    if (it->id != in.id) continue;
    if (!caller.prints()) return fail(res, 403, "Máy này không nhận lệnh in");
    if (!caller.owns(*it)) return fail(res, 403, "Lệnh in này thuộc máy khác");
    jobs.erase(it);
    save(app);
    break;
  }
  Obj o;
  o.set("ok", true);
  writeObj(res, 200, o);
}

}  // namespace

void addJobDev(App& app, const std::string& device, const Ticket& ticket, const Time& now) {
  const Settings& s = app.db.settings;
  Ticket t = ticket;
  if (t.time.isZero()) t.time = now;
  std::vector<Ticket> pieces;
  int64_t copies = 1;
  if (t.kind == "kitchen") {
    const Kitchen* k = findKitchen(app, t.station);
    if (!k || k->type == "label") {
      pieces.push_back(std::move(t));
    } else {
      pieces = splitKitchen(app, *k, t);
      copies = clampCopies(k->copies);
    }
  } else {
    if (t.kind == "bill")
      copies = clampCopies(s.preBillCopies);
    else if (t.kind == "receipt")
      copies = t.reprint ? 1 : clampCopies(s.billCopies);
    pieces.push_back(std::move(t));
  }
  auto& jobs = app.db.printJobs;
  // Each piece with all its copies, then the next piece.
  for (auto& p : pieces) {
    for (int64_t j = 1; j <= copies; j++) {
      if (copies > 1) {
        p.copy = j;
        p.copyOf = copies;
      }
      PrintJob job;
      job.id = app.db.newID();
      job.device = device;
      job.created = now;
      job.ticket = p;
      jobs.push_back(std::move(job));
    }
  }
  // A ticket that leaves the queue unprinted is named in the log, so the shop can find out what
  // the kitchen or the cashier never got.
  std::erase_if(jobs, [&](const PrintJob& j) {
    if (Time::nanosBetween(j.created, now) < kKeepNanos) return false;
    if (app.log) {
      const Ticket& d = j.ticket;
      app.log->info("Bỏ phiếu in quá 1 giờ chưa in: #{} {} \"{}\" bàn \"{}\" máy \"{}\"", j.id, d.kind, d.title,
                    d.table, j.device.empty() ? "máy chủ" : j.device);
    }
    return true;
  });
}

void addJob(App& app, const Ticket& t, const Time& now) { addJobDev(app, "", t, now); }

std::string billDevice(const App& app, const std::string& deviceId) {
  const Device* d = findDevice(app, deviceId);
  return d && d->printBill ? deviceId : std::string();
}

const Device* findDevice(const App& app, const std::string& id) {
  if (id.empty()) return nullptr;
  for (const auto& d : app.db.devices)
    if (d.id == id) return &d;
  return nullptr;
}

// The rows of the route table for claiming and confirming print jobs.
void jobsHandlers(App& app, Routes& r) {
  r.add("/api/jobs/claim", [&app](Request& q, Response& a) { handleClaim(app, q, a); });
  r.add("/api/jobs/done", [&app](Request& q, Response& a) { handleDone(app, q, a); });
}

}  // namespace brovi
