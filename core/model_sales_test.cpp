/*
 * Checks that every record type of the shop's data file survives a decode and re-encode unchanged.
 * Each Case pairs a record's label with reencode instantiated for its type, so one array can mix
 * record types. The loop feeds each text through json::decode into a default record, back out
 * through json::encodeFile, and compares the output with the input byte for byte. The first test
 * fills every key and the second leaves the optional keys empty. Together they pin down the key
 * order, indentation, escaping, number and time forms, and which keys the encoder leaves out.
 */
#include <gtest/gtest.h>

#include "core/model_floor.h"
#include "core/model_menu.h"
#include "core/model_orders.h"
#include "core/model_prices.h"

namespace brovi {
namespace {

// Reads a record from the data file's text and writes it back in the file's form.
template <class T>
std::string reencode(std::string_view text) {
  // Starts from a default record, so a key the text lacks keeps its default and still appears in
  // the output in its default form. A passing case therefore also shows that the text holds only
  // keys the record writes back.
  T r;
  // A text the record cannot read throws json::DecodeError; gtest reports that as a failure of the
  // whole test, not of one case.
  json::decode(text, r);
  // The file form is exactly what the expected texts show: one space of indent per level and no
  // trailing newline after the closing brace.
  return json::encodeFile(r);
}

// One round-trip case.
struct Case {
  // Only a label, passed to SCOPED_TRACE.
  const char* record;
  // A plain function pointer to reencode<T>, which hides the record type so cases of different
  // types fit in one array.
  std::string (*reencode)(std::string_view);
  // Serves both as input and as the exact expected output, so it must already be in file form.
  const char* text;
};

// Every key of every record filled, as a busy karaoke café's file holds them after a day:
// an open room with a timed line, a split and later voided bill, a spa package item.
TEST(ShopDataFile, RecordsOfAnEarlierSaveComeBackByteForByte) {
  const Case cases[] = {
      {"Order", reencode<Order>, R"json({
 "tableId": 1012,
 "openedAt": "2026-12-15T19:05:12.25+07:00",
 "openedBy": "Nguyễn Thị Lan",
 "guests": 4,
 "lines": [
  {
   "id": 1101,
   "itemId": 301,
   "name": "Trà sữa trân châu (L)",
   "price": 42000,
   "qty": 1.5,
   "sent": 0.5,
   "note": "Ít đá \u0026 ít đường",
   "station": "bep",
   "stations": [
    "bar",
    "bep"
   ],
   "addedBy": "Trần Văn Minh",
   "timed": true,
   "start": "2026-12-15T19:06:00+07:00",
   "end": "2026-12-15T21:36:30.125+07:00",
   "blockMin": 15,
   "minMin": 60,
   "slots": [
    {
     "from": "18:00",
     "to": "23:59",
     "price": 150000
    }
   ],
   "discType": "pct",
   "discValue": 12.5,
   "size": "L",
   "hol": 3000,
   "holName": "Tết Dương lịch",
   "holLine": true,
   "list": "pl2001",
   "rate": {
    "id": "r1",
    "name": "Phòng VIP",
    "lineName": "Tiền giờ phòng VIP",
    "blockMin": 15,
    "minMin": 60,
    "firstMin": 60,
    "firstPrice": 180000,
    "days": {
     "wd": {
      "price": 150000,
      "slots": [
       {
        "from": "18:00",
        "to": "02:00",
        "price": 200000
       }
      ]
     },
     "we": {
      "price": 180000,
      "slots": []
     }
    },
    "pkgs": [
     60,
     120
    ],
    "minSpend": 500000
   },
   "room": true,
   "pauses": [
    {
     "from": "2026-12-15T20:00:00+07:00",
     "to": "2026-12-15T20:15:00+07:00"
    }
   ],
   "pkg": 120,
   "pkgEnd": "continue",
   "freeMin": 30,
   "staff": "Lê Thu Hà",
   "where": "Phòng VIP 1",
   "cardId": 4001,
   "req": true
  }
 ],
 "discountType": "pct",
 "discountValue": 7.5,
 "note": "Khách quen, ưu tiên phục vụ",
 "billTotal": 585000,
 "customerId": 2051,
 "redeem": 120,
 "vouchers": [
  "TET2026",
  "KM50K"
 ],
 "paid": [
  {
   "method": "deposit",
   "amount": 200000,
   "ref": "Cọc đặt bàn #3051"
  }
 ],
 "bookingId": 3051,
 "payCode": "BRV1012A7",
 "invNo": "HD2612-0042",
 "bankIn": 150000,
 "bankRefs": [
  "FT26349A1B2C"
 ]
})json"},
      {"CancelLog", reencode<CancelLog>, R"json({
 "time": "2026-12-15T20:10:05+07:00",
 "table": "Bàn 5",
 "item": "Lẩu thái hải sản",
 "qty": 0.5,
 "user": "Phạm Quốc Huy",
 "reason": "Khách đổi món (duyệt: Quản lý)"
})json"},
      {"Invoice", reencode<Invoice>, R"json({
 "id": 5001,
 "no": "HD2612-0042",
 "tableName": "Phòng VIP 1",
 "areaName": "Sân vườn",
 "lines": [
  {
   "unit": "ly",
   "timeInfo": "2 giờ 30 phút",
   "segs": [
    {
     "from": "19:06",
     "to": "21:36",
     "min": 150,
     "price": 150000,
     "amount": 375000,
     "label": "Giờ đầu"
    }
   ],
   "mins": 150,
   "room": true,
   "staff": "Lê Thu Hà",
   "comm": 18750,
   "where": "Phòng VIP 1",
   "itemId": 301,
   "catId": 21,
   "catName": "Trà sữa",
   "name": "Trà sữa trân châu (L)",
   "price": 42000,
   "qty": 1.5,
   "amount": 63000,
   "disc": 6300,
   "note": "Ít đá · KTV: Lê Thu Hà",
   "hol": 3000,
   "holLine": true,
   "cost": 12500,
   "cardId": 4001,
   "cardNo": "LT000123",
   "val": 250000,
   "cards": [
    "LT000124",
    "LT000125"
   ],
   "req": true
  }
 ],
 "subtotal": 620000,
 "discount": 46500,
 "service": 28675,
 "shiftId": 801,
 "sur": 30000,
 "surName": "Phụ thu Tết Dương lịch",
 "vatLines": [
  {
   "rate": 8,
   "base": 602175,
   "amount": 48174
  }
 ],
 "vat": 48174,
 "total": 650349,
 "method": "mixed",
 "pays": [
  {
   "method": "cash",
   "amount": 300349
  },
  {
   "method": "transfer",
   "amount": 350000,
   "ref": "FT26349A1B2C"
  }
 ],
 "promo": 20000,
 "promos": [
  {
   "id": "tier",
   "name": "Hạng Vàng giảm 5%",
   "amount": 20000
  }
 ],
 "split": true,
 "customerId": 2051,
 "customerName": "Võ Minh Tuấn",
 "customerPhone": "0903123456",
 "pointsEarned": 65,
 "pointsUsed": 120,
 "received": 700349,
 "change": 50000,
 "cashier": "Nguyễn Thị Lan",
 "openedAt": "2026-12-15T19:05:12.25+07:00",
 "paidAt": "2026-12-15T21:40:00+07:00",
 "guests": 0,
 "void": true,
 "voidBy": "Quản lý",
 "voidNote": "Khách trả lại, thu sai bàn"
})json"},
      {"Category", reencode<Category>, R"json({
 "id": 21,
 "name": "Trà sữa",
 "vatRate": 8,
 "station": "bar",
 "stations": [
  "bar",
  "bep2"
 ],
 "sort": 3,
 "names": {
  "en": "Milk tea",
  "ko": "밀크티"
 }
})json"},
      {"MenuItem", reencode<MenuItem>, R"json({
 "id": 301,
 "code": "TS01",
 "name": "Trà sữa trân châu",
 "catId": 21,
 "price": 35000,
 "unit": "ly",
 "active": true,
 "recipe": [
  {
   "ingId": 501,
   "qty": 0.02
  },
  {
   "ingId": 502,
   "qty": 1
  }
 ],
 "image": "ts01.jpg",
 "timed": true,
 "blockMin": 15,
 "minMin": 60,
 "slots": [
  {
   "from": "09:00",
   "to": "17:00",
   "price": 30000
  }
 ],
 "names": {
  "en": "Bubble milk tea",
  "ja": "タピオカミルクティー"
 },
 "sizes": [
  {
   "name": "M",
   "price": 35000
  },
  {
   "name": "L",
   "price": 42000
  }
 ],
 "openPrice": true,
 "stockTrack": true,
 "freeMin": 30,
 "staffAsk": true,
 "rate": "r1",
 "commPct": 7.5,
 "kind": "pkg",
 "dur": 90,
 "commAmt": 20000,
 "parts": [
  {
   "itemId": 302,
   "sessions": 10
  }
 ],
 "validDays": 180,
 "gapDays": 30
})json"},
      {"OptGroup", reencode<OptGroup>, R"json({
 "id": "g42130",
 "name": "Topping",
 "choices": [
  "Trân châu đen",
  "Thạch dừa",
  "Pudding"
 ],
 "required": true,
 "multi": true,
 "def": "Trân châu đen",
 "prices": {
  "Pudding": 8000,
  "Thạch dừa": 5000,
  "Trân châu đen": 5000
 },
 "cats": [
  21
 ],
 "items": [
  305,
  306
 ]
})json"},
      {"Ingredient", reencode<Ingredient>, R"json({
 "id": 501,
 "name": "Bột trà sữa",
 "unit": "kg",
 "stock": 12.75,
 "minStock": 2.5,
 "cost": 185000
})json"},
      {"StockMove", reencode<StockMove>, R"json({
 "id": 6001,
 "time": "2026-12-15T08:30:00+07:00",
 "ingId": 501,
 "name": "Bột trà sữa",
 "type": "nhap",
 "qty": 5.5,
 "price": 185000,
 "note": "Nhập hàng đầu tuần",
 "user": "Nguyễn Thị Lan",
 "ref": "PN2612-007"
})json"},
      {"Area", reencode<Area>, R"json({
 "id": 11,
 "name": "Sân vườn",
 "sort": 2,
 "timedItemId": 309,
 "timed": true,
 "priceList": "pl2001",
 "rate": "r1",
 "timedName": "Tiền giờ sân vườn",
 "timedPrice": 120000,
 "blockMin": 15,
 "minMin": 60,
 "slots": [
  {
   "from": "18:00",
   "to": "23:00",
   "price": 150000
  }
 ],
 "decor": [
  {
   "id": "d1",
   "label": "Quầy bar",
   "kind": "box",
   "x": 12.5,
   "y": 40,
   "w": 220,
   "h": 60.5
  }
 ]
})json"},
      {"Table", reencode<Table>, R"json({
 "id": 1012,
 "areaId": 11,
 "name": "Phòng VIP 1",
 "seats": 8,
 "x": 340.5,
 "y": 120,
 "w": 160,
 "h": 110.5,
 "shape": "rect",
 "timedItemId": -309,
 "timedMode": 2,
 "rate": "r1",
 "dirty": true,
 "relay": {
  "type": "tasmota",
  "ip": "192.168.1.50",
  "outlet": 1,
  "onUrl": "",
  "offUrl": "",
  "auto": true
 },
 "timedPrice": 150000,
 "qrKey": "q7Hk2pLm",
 "guestSess": "s9f3a1",
 "placed": true
})json"},
      {"PriceList", reencode<PriceList>, R"json({
 "id": "pl2001",
 "name": "Giá phòng VIP",
 "prices": {
  "301": 38000,
  "301|L": 45000,
  "302": 9999999999
 }
})json"},
      {"Holiday", reencode<Holiday>, R"json({
 "id": "hd2002",
 "name": "Tết Dương lịch",
 "on": true,
 "from": "2026-12-31",
 "to": "2027-01-01",
 "kind": "pct",
 "value": 12.5,
 "round": 1000,
 "cats": [
  21,
  22
 ],
 "areas": [
  11
 ],
 "line": true,
 "items": {
  "301": 40000,
  "301|L": 48000
 }
})json"},
  };
  // Every case is checked even after an earlier one fails, because EXPECT_EQ does not stop the
  // test.
  for (const auto& c : cases) {
    // Tags any failure inside this iteration with the record's label; otherwise the loop gives no
    // hint which case broke.
    SCOPED_TRACE(c.record);
    // On a mismatch gtest prints both texts, so the first key that differs can be found.
    EXPECT_EQ(c.reencode(c.text), c.text);
  }
}

// A record whose optional keys are all empty: the file keeps only the keys that are always
// written (zero values, empty lists, null VAT rate, zero times) and none of the others. An
// untimed invoice line keeps its cost of 0; a timed one has no cost at all.
TEST(ShopDataFile, EmptyValuesLeaveOutOnlyTheOptionalKeys) {
  // Here the always-written keys show their empty forms: 0, "", false, [], {} for the PriceList
  // prices, a null vatRate and the zero time in UTC form. Optional keys such as station, hol,
  // label or customerId are left out. The two invoice lines differ only in whether "cost" is
  // present. Decoding must therefore keep whether that key was there, not just its value of 0, or
  // both lines would come back alike.
  const Case cases[] = {
      {"Order", reencode<Order>, R"json({
 "tableId": 0,
 "openedAt": "0001-01-01T00:00:00Z",
 "openedBy": "",
 "guests": 0,
 "lines": [
  {
   "id": 0,
   "itemId": 0,
   "name": "",
   "price": 0,
   "qty": 0,
   "sent": 0,
   "note": "",
   "stations": [],
   "addedBy": "",
   "timed": false,
   "start": "0001-01-01T00:00:00Z",
   "end": "0001-01-01T00:00:00Z",
   "blockMin": 0,
   "minMin": 0,
   "slots": []
  }
 ],
 "discountType": "",
 "discountValue": 0,
 "note": ""
})json"},
      {"CancelLog", reencode<CancelLog>, R"json({
 "time": "0001-01-01T00:00:00Z",
 "table": "",
 "item": "",
 "qty": 0,
 "user": "",
 "reason": ""
})json"},
      {"Invoice", reencode<Invoice>, R"json({
 "id": 0,
 "no": "",
 "tableName": "",
 "areaName": "",
 "lines": [
  {
   "itemId": 0,
   "catId": 0,
   "catName": "",
   "name": "",
   "price": 0,
   "qty": 0,
   "amount": 0,
   "note": "",
   "cost": 0
  },
  {
   "itemId": 0,
   "catId": 0,
   "catName": "",
   "name": "",
   "price": 0,
   "qty": 0,
   "amount": 0,
   "note": ""
  }
 ],
 "subtotal": 0,
 "discount": 0,
 "service": 0,
 "vat": 0,
 "total": 0,
 "method": "cash",
 "pays": [
  {
   "method": "cash",
   "amount": 0
  }
 ],
 "received": 0,
 "change": 0,
 "cashier": "",
 "openedAt": "0001-01-01T00:00:00Z",
 "paidAt": "0001-01-01T00:00:00Z",
 "guests": 0,
 "void": false
})json"},
      {"Category", reencode<Category>, R"json({
 "id": 0,
 "name": "",
 "vatRate": null,
 "stations": [],
 "sort": 0
})json"},
      {"MenuItem", reencode<MenuItem>, R"json({
 "id": 0,
 "code": "",
 "name": "",
 "catId": 0,
 "price": 0,
 "unit": "",
 "active": false,
 "recipe": [
  {
   "ingId": 0,
   "qty": 0
  }
 ],
 "image": "",
 "timed": false,
 "blockMin": 0,
 "minMin": 0,
 "slots": []
})json"},
      {"OptGroup", reencode<OptGroup>, R"json({
 "id": "",
 "name": "",
 "choices": [],
 "cats": [],
 "items": []
})json"},
      {"Ingredient", reencode<Ingredient>, R"json({
 "id": 0,
 "name": "",
 "unit": "",
 "stock": 0,
 "minStock": 0,
 "cost": 0
})json"},
      {"StockMove", reencode<StockMove>, R"json({
 "id": 0,
 "time": "0001-01-01T00:00:00Z",
 "ingId": 0,
 "name": "",
 "type": "",
 "qty": 0,
 "price": 0,
 "note": "",
 "user": ""
})json"},
      {"Area", reencode<Area>, R"json({
 "id": 0,
 "name": "",
 "sort": 0,
 "timed": false,
 "timedName": "",
 "timedPrice": 0,
 "blockMin": 0,
 "minMin": 0,
 "slots": [],
 "decor": [
  {
   "id": "",
   "label": "",
   "kind": "",
   "x": 0,
   "y": 0,
   "w": 0,
   "h": 0
  }
 ]
})json"},
      {"Table", reencode<Table>, R"json({
 "id": 0,
 "areaId": 0,
 "name": "",
 "seats": 0,
 "x": 0,
 "y": 0,
 "w": 0,
 "h": 0,
 "shape": "",
 "timedMode": 0,
 "timedPrice": 0,
 "placed": false
})json"},
      {"PriceList", reencode<PriceList>, R"json({
 "id": "",
 "name": "",
 "prices": {}
})json"},
      {"Holiday", reencode<Holiday>, R"json({
 "id": "",
 "name": "",
 "on": false,
 "from": "",
 "to": "",
 "kind": "",
 "value": 0,
 "round": 0
})json"},
  };
  // Same check as the first test. Here a failure usually means an optional key was written while
  // empty, or an always-written key was dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // Both the zero-valued keys and the null must come back exactly, as the text is compared
    // whole.
    EXPECT_EQ(c.reencode(c.text), c.text);
  }
}

}  // namespace
}  // namespace brovi
