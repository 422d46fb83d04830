// The records of printing, the host and the shop's services must read a data file written
// by an earlier version and write it back unchanged, and must leave out exactly the keys
// that the file leaves out when they are empty.
#include <gtest/gtest.h>

#include "core/model_host.h"
#include "core/model_print.h"
#include "core/model_services.h"

namespace brovi {
namespace {

// The file text written again after reading it; a refused read gives its reason instead,
// so one faulty record does not hide the others.
template <class T>
std::string reencode(std::string_view text) {
  // The record starts from its defaults, so any key the text leaves out keeps its zero or empty
  // value. This is what lets an input of "{}" come back as the defaults in the form the file
  // writes them.
  T r;
  // A failed read is caught here, for each record on its own. One case that cannot be read then
  // fails only its own comparison, and the loop goes on to check the other records.
  try {
    json::decode(text, r);
  } catch (const json::DecodeError& e) {
    // The prefixed reason can never equal any expected text, so EXPECT_EQ fails and prints the
    // decoder's message beside the record name from SCOPED_TRACE.
    return std::string("không đọc được: ") + e.what();
  }
  // Writes in the file's form, as the expected texts show it: one space of indent per level, keys
  // in the order of the record's fields() tuple, and keys marked O dropped when empty. For
  // example, an empty Device loses paddr, baud and flow but keeps port as 0.
  return json::encodeFile(r);
}

// A row for each record type, holding the name shown on failure, the decoder for that type and
// three texts to compare.
struct Case {
  const char* record;
  // A pointer to the reencode instance for the row's type, so that one plain array can hold
  // records of different types.
  std::string (*reencode)(std::string_view);
  // This text must come back byte for byte. Every key, space and number form, such as qty 2.62 or
  // the ".5" fraction in a time, must be exactly what encodeFile writes for it.
  const char* full;      // every field set, in the file's form
  // Each list holds one empty element so that the element's own optional keys are checked too. For
  // example, KdsTicket's "lines":[{}] comes back with only name and qty.
  const char* emptyIn;   // a record with nothing set (lists hold one empty element)
  // The zero time is written as "0001-01-01T00:00:00Z". A list that the input leaves out is
  // written as null, as vatLines in PrintJob and staffs in SpaCfg show. A list given with one
  // empty element keeps that element.
  const char* emptyOut;  // how the file writes it
};

// Both tests run over every row. A new record type from these headers needs its own row here to be
// checked.
const Case kCases[] = {
    {"PrintJob", reencode<PrintJob>,
     R"j({
 "id": 1042,
 "device": "dt-k3x9qa",
 "created": "2026-03-21T19:42:07.318+07:00",
 "claimedAt": "2026-03-21T19:42:08.5+07:00",
 "ticket": {
  "kind": "receipt",
  "station": "bill",
  "title": "HÓA ĐƠN THANH TOÁN",
  "table": "Phòng VIP 2",
  "area": "Tầng 2",
  "staff": "Nguyễn Thị Lan",
  "time": "2026-03-21T19:42:07+07:00",
  "openedAt": "2026-03-21T17:05:00+07:00",
  "invoiceNo": "HD000125",
  "lines": [
   {
    "unit": "giờ",
    "timeInfo": "17:05 - 19:42 (2 giờ 37 phút)",
    "segs": [
     {
      "from": "17:05",
      "to": "18:05",
      "min": 60,
      "price": 120000,
      "amount": 120000,
      "label": "Giờ đầu"
     }
    ],
    "name": "Giờ hát phòng VIP",
    "qty": 2.62,
    "price": 150000,
    "amount": 393000,
    "disc": 49125,
    "discPct": 12.5,
    "note": "Khách quen",
    "cancel": true,
    "edit": true,
    "size": "L"
   }
  ],
  "subtotal": 393000,
  "discount": 69125,
  "vat": 24310,
  "vatPct": 7.5,
  "service": 16195,
  "servicePct": 5,
  "sur": 30000,
  "surName": "Phụ thu Lễ 30/4",
  "promo": 20000,
  "promos": [
   {
    "id": "tier",
    "name": "Hạng Vàng",
    "amount": 20000
   }
  ],
  "pays": [
   {
    "method": "transfer",
    "amount": 450000,
    "ref": "Ban VIP2 HD000125"
   }
  ],
  "payCode": "HD000125",
  "cust": "Trần Thị Mai - 0987654321",
  "ptsEarned": 37,
  "ptsUsed": 20,
  "ptsLeft": 412,
  "vatLines": [
   {
    "rate": 8,
    "base": 303875,
    "amount": 24310
   }
  ],
  "total": 374380,
  "method": "transfer",
  "received": 500000,
  "change": 125620,
  "reprint": true,
  "guests": 6,
  "paper": "A5",
  "orderNote": "Khách đặt trước, mang bánh kem",
  "flow": "thin",
  "copy": 2,
  "copyOf": 3,
  "part": 1,
  "parts": 4,
  "cards": [
   "Thẻ LT000012 - Gói massage 10 buổi",
   "  Massage body: còn 8/10 buổi"
  ]
 }
})j",
     R"j({"ticket":{"lines":[{}]}})j",
     R"j({
 "id": 0,
 "device": "",
 "created": "0001-01-01T00:00:00Z",
 "claimedAt": "0001-01-01T00:00:00Z",
 "ticket": {
  "kind": "",
  "station": "",
  "title": "",
  "table": "",
  "area": "",
  "staff": "",
  "time": "0001-01-01T00:00:00Z",
  "openedAt": "0001-01-01T00:00:00Z",
  "invoiceNo": "",
  "lines": [
   {
    "name": "",
    "qty": 0,
    "price": 0,
    "amount": 0,
    "note": "",
    "cancel": false
   }
  ],
  "subtotal": 0,
  "discount": 0,
  "vat": 0,
  "vatPct": 0,
  "service": 0,
  "servicePct": 0,
  "vatLines": null,
  "total": 0,
  "method": "",
  "received": 0,
  "change": 0,
  "reprint": false,
  "guests": 0
 }
})j"},

    {"Kitchen", reencode<Kitchen>,
     R"j({
 "id": "tem",
 "name": "Máy in tem trà sữa",
 "mode": "com",
 "ip": "192.168.1.201",
 "port": 9100,
 "addr": "COM4",
 "baud": 9600,
 "flow": "line",
 "lang": "en",
 "type": "label",
 "labelSize": "50x30",
 "labelGap": 2.5,
 "labelCmd": "escpos",
 "labelPrice": true,
 "labelFlip": true,
 "labelInv": true,
 "split": "qty",
 "copies": 2
})j",
     "{}",
     R"j({
 "id": "",
 "name": "",
 "mode": "",
 "ip": "",
 "port": 0
})j"},

    {"PrinterCfg", reencode<PrinterCfg>,
     R"j({
 "mode": "lan",
 "ip": "192.168.1.200",
 "port": 9100,
 "addr": "XP-80C",
 "baud": 19200,
 "flow": "one"
})j",
     "{}",
     R"j({
 "mode": "",
 "ip": "",
 "port": 0
})j"},

    {"KdsTicket", reencode<KdsTicket>,
     R"j({
 "id": 2077,
 "time": "2026-03-21T12:15:03.5+07:00",
 "station": "bep",
 "table": "Bàn 7",
 "area": "Sân vườn",
 "staff": "Lê Thu Hà",
 "note": "Khách đang vội",
 "lines": [
  {
   "name": "Gà luộc lá chanh",
   "qty": 0.5,
   "note": "Chặt nhỏ",
   "size": "Lớn",
   "cancel": true,
   "edit": true,
   "done": true
  }
 ],
 "done": true,
 "doneAt": "2026-03-21T12:27:40+07:00",
 "doneBy": "Phạm Văn Tùng"
})j",
     R"j({"lines":[{}]})j",
     R"j({
 "id": 0,
 "time": "0001-01-01T00:00:00Z",
 "station": "",
 "table": "",
 "lines": [
  {
   "name": "",
   "qty": 0
  }
 ],
 "doneAt": "0001-01-01T00:00:00Z"
})j"},

    {"Device", reencode<Device>,
     R"j({
 "id": "pc-quay-thu-ngan",
 "name": "Quầy thu ngân",
 "kind": "pc",
 "addr": "192.168.1.23",
 "lastSeen": "2026-03-21T19:40:12.75+07:00",
 "printBill": true,
 "mode": "com",
 "ip": "192.168.1.202",
 "port": 9100,
 "paddr": "COM3",
 "baud": 115200,
 "flow": "thin"
})j",
     "{}",
     R"j({
 "id": "",
 "name": "",
 "kind": "",
 "addr": "",
 "lastSeen": "0001-01-01T00:00:00Z",
 "printBill": false,
 "mode": "",
 "ip": "",
 "port": 0
})j"},

    {"RemoteCfg", reencode<RemoteCfg>,
     R"j({
 "enabled": true,
 "mode": "ngrok",
 "ngrokToken": "2abcXyZ5kqNgrokAuthToken",
 "ngrokDomain": "quan-pho-hanh.ngrok-free.app",
 "token": "eyJhIjoiY2YtdHVubmVsIn0",
 "publicUrl": "https://banhang.quanphohanh.vn"
})j",
     "{}",
     R"j({
 "enabled": false,
 "mode": "",
 "ngrokDomain": "",
 "publicUrl": ""
})j"},

    {"PairKey", reencode<PairKey>,
     R"j({
 "id": 318,
 "name": "iPhone của chị Hạnh",
 "dev": "app-7f3c9a21",
 "userId": 4,
 "hash": "bfa4e7b441c615466a2970283d095c83ff744f3114fc4c62445793183a0e2b6e",
 "created": "2026-02-14T08:30:00+07:00",
 "lastUsed": "2026-03-21T21:15:44.209+07:00",
 "lastIp": "113.161.72.5"
})j",
     "{}",
     R"j({
 "id": 0,
 "name": "",
 "userId": 0,
 "hash": "",
 "created": "0001-01-01T00:00:00Z",
 "lastUsed": "0001-01-01T00:00:00Z"
})j"},

    {"AuditLog", reencode<AuditLog>,
     R"j({
 "time": "2026-03-21T20:03:11.482+07:00",
 "user": "Trần Văn Minh",
 "device": "Máy tính bảng tầng 1",
 "kind": "giam_mon",
 "table": "Bàn 5",
 "item": "Bò lúc lắc",
 "qty": -1.5,
 "price": 125000,
 "amount": -187500,
 "content": "Giảm Bò lúc lắc: 3 → 1,5",
 "flag": "Giảm món đã gửi bếp"
})j",
     "{}",
     R"j({
 "time": "0001-01-01T00:00:00Z",
 "user": "",
 "kind": "",
 "content": ""
})j"},

    {"Loyalty", reencode<Loyalty>,
     R"j({
 "on": true,
 "earnPer": 10000,
 "pointValue": 1000,
 "minRedeem": 50,
 "tiers": [
  {
   "name": "Bạc",
   "minSpent": 2000000,
   "discPct": 2.5
  },
  {
   "name": "Vàng",
   "minSpent": 10000000,
   "discPct": 5
  }
 ]
})j",
     R"j({"tiers":[{}]})j",
     R"j({
 "on": false,
 "earnPer": 0,
 "pointValue": 0,
 "minRedeem": 0,
 "tiers": [
  {
   "name": "",
   "minSpent": 0,
   "discPct": 0
  }
 ]
})j"},

    {"BankAuto", reencode<BankAuto>,
     R"j({
 "on": true,
 "provider": "sepay",
 "token": "SPX7K2M9QW4R8T1Y",
 "account": "0071001234567",
 "autoClose": true,
 "lastId": "s92837465",
 "lastOk": "14:05:09 21/03",
 "lastErr": "Gọi quá nhiều lần, tạm chờ"
})j",
     "{}",
     R"j({
 "on": false,
 "provider": ""
})j"},

    {"SelfOrder", reencode<SelfOrder>,
     R"j({
 "on": true,
 "approve": true,
 "hello": "Chào mừng quý khách đến Quán Phở Hạnh!",
 "noCall": true,
 "host": "http://192.168.1.10:8978"
})j",
     "{}",
     R"j({
 "on": false,
 "approve": false
})j"},

    {"BackupCfg", reencode<BackupCfg>,
     R"j({
 "hour": 22,
 "keep": 45,
 "folder": "D:\\My Drive\\SaoLuu-BanHang",
 "media": true,
 "emailOn": true,
 "emailTo": "chuquan@gmail.com, ketoan@gmail.com",
 "smtpHost": "smtp.gmail.com",
 "smtpPort": 587,
 "smtpUser": "quanphohanh@gmail.com",
 "smtpPass": "abcdefghijklmnop",
 "password": "PhoHanh@2026",
 "zaloRemind": true
})j",
     "{}",
     R"j({
 "hour": 0,
 "keep": 0,
 "folder": "",
 "media": false,
 "emailOn": false,
 "emailTo": "",
 "smtpHost": "",
 "smtpPort": 0,
 "smtpUser": "",
 "zaloRemind": false
})j"},

    {"BackupState", reencode<BackupState>,
     R"j({
 "day": "2026-03-21",
 "last": "2026-03-21T22:00:20.125+07:00",
 "file": "SaoLuu-20260321-2200.xbk",
 "size": 5242880,
 "err": "Không tạo được file sao lưu: ổ đĩa đầy",
 "folderAt": "2026-03-20T22:00:24+07:00",
 "folderErr": "Không tạo được thư mục E:\\SaoLuu-BanHang (ổ USB đã rút? chưa cấp quyền?)",
 "emailAt": "2026-03-20T22:00:31+07:00",
 "emailErr": "Gửi thư sao lưu lỗi: hết thời gian chờ"
})j",
     "{}",
     R"j({
 "day": "",
 "last": "0001-01-01T00:00:00Z",
 "file": "",
 "size": 0,
 "err": "",
 "folderAt": "0001-01-01T00:00:00Z",
 "folderErr": "",
 "emailAt": "0001-01-01T00:00:00Z",
 "emailErr": ""
})j"},

    {"SpaCfg", reencode<SpaCfg>,
     R"j({
 "staffs": [
  "Ngọc Anh",
  "Thu Trang"
 ],
 "needStaff": true,
 "cardPrefix": "LT",
 "expWarn": 14
})j",
     "{}",
     R"j({
 "staffs": null,
 "needStaff": false,
 "cardPrefix": "",
 "expWarn": 0
})j"},
};

// Every key is set in the full text, so no optional key may be dropped. A field that is missing
// from fields(), spelled differently or written in another form makes the output differ from the
// input.
TEST(DataFilePrintingAndServices, RecordsOfAnEarlierVersionWriteBackByteForByte) {
  for (const auto& c : kCases) {
    // Both tests check all records in a single loop, so the trace is what names the record type
    // that failed.
    SCOPED_TRACE(c.record);
    EXPECT_EQ(c.reencode(c.full), c.full);
  }
}

// Checks which keys count as optional. A field marked F where the file uses O, or the other way
// round, adds or removes a key in the empty output.
TEST(DataFilePrintingAndServices, EmptyRecordsLeaveOutExactlyTheOptionalKeys) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record);
    // For example, Kitchen read from "{}" writes only id, name, mode, ip and port. Its other keys,
    // from addr to copies, are left out when empty. RemoteCfg likewise drops both secret tokens.
    EXPECT_EQ(c.reencode(c.emptyIn), c.emptyOut);
  }
}

}  // namespace
}  // namespace brovi
