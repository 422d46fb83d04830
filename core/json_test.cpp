/*
 * Tests the JSON codec's mapping of records, each of which lists its fields in a static fields()
 * tuple. F entries are always written. O entries are left out when zero, false or empty, although
 * a zero Time is still written. Writing is checked in the indented file form, in the compact reply
 * form that ends in a newline, and on a bare Writer. Reading is checked through decode, which
 * accepts a null document, and decodeBody, which takes exactly one object or array. The depth
 * tests tie the writer's limits to the reader's, so anything encodeFile accepts decodes again.
 */
#include "core/json.h"
#include "core/json_depth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brovi {
namespace {

struct Inner {
  int64_t n = 0;
  std::string s;
  // s is an O field, so in the reply test an Inner with an empty s is written as {"n":1}.
  static constexpr auto fields() { return std::tuple{F("n", &Inner::n), O("s", &Inner::s)}; }
};

struct Outer {
  std::string name;
  int64_t count = 0;
  double pct = 0;
  bool on = false;
  Time at;
  Time seen;
  std::vector<Inner> list;
  std::vector<std::string> tags;
  std::optional<std::vector<int64_t>> maybe;
  std::map<std::string, Inner> byKey;
  std::map<int64_t, double> byId;
  std::optional<double> vat;
  RawJSON raw;
  std::optional<Inner> extra;
  // Keys come out in this tuple's order, not sorted. Unset F fields such as maybe and vat are
  // written as null, while unset O fields drop out.
  static constexpr auto fields() {
    return std::tuple{F("name", &Outer::name),   F("count", &Outer::count), O("pct", &Outer::pct),
                      O("on", &Outer::on),       F("at", &Outer::at),       O("seen", &Outer::seen),
                      F("list", &Outer::list),   O("tags", &Outer::tags),   F("maybe", &Outer::maybe),
                      O("byKey", &Outer::byKey), O("byId", &Outer::byId),   F("vat", &Outer::vat),
                      F("raw", &Outer::raw),     O("extra", &Outer::extra)};
  }
};

TEST(JsonWrite, FileFormOfAnEmptyRecord) {
  Outer o;
  // A default Time renders as 0001-01-01T00:00:00Z, and it is written even for the O field seen.
  EXPECT_EQ(json::encodeFile(o),
            "{\n \"name\": \"\",\n \"count\": 0,\n \"at\": \"0001-01-01T00:00:00Z\",\n"
            " \"seen\": \"0001-01-01T00:00:00Z\",\n \"list\": [],\n \"maybe\": null,\n \"vat\": null,\n"
            " \"raw\": null\n}");
}

TEST(JsonWrite, ReplyFormIsCompactWithLineEnd) {
  Outer o;
  o.name = "a<b>&c";
  o.list = {{1, ""}, {2, "x"}};
  o.byId = {{10, 1.5}, {9, 2}};
  o.raw.text = "{\"b\":[1,{}],\"a\":[]}";
  std::string s = json::encodeReply(o);
  EXPECT_EQ(s,
            "{\"name\":\"a\\u003cb\\u003e\\u0026c\",\"count\":0,\"at\":\"0001-01-01T00:00:00Z\","
            "\"seen\":\"0001-01-01T00:00:00Z\",\"list\":[{\"n\":1},{\"n\":2,\"s\":\"x\"}],\"maybe\":null,"
            "\"byId\":{\"10\":1.5,\"9\":2},\"vat\":null,\"raw\":{\"b\":[1,{}],\"a\":[]}}\n");
}

// The compact raw text is laid out to the file's indentation one level below "raw". The comma,
// colon and brace inside the string "a,b:{" are left untouched.
TEST(JsonWrite, RawValueIsReindented) {
  Outer o;
  o.raw.text = "{\"k\":[1,2],\"e\":{},\"s\":\"a,b:{\"}";
  std::string s = json::encodeFile(o);
  EXPECT_NE(s.find(" \"raw\": {\n  \"k\": [\n   1,\n   2\n  ],\n  \"e\": {},\n  \"s\": \"a,b:{\"\n }"),
            std::string::npos)
      << s;
}

// Fixed notation is used from 1e-6 up to just below 1e21, and scientific outside that range. A
// negative exponent loses its leading zero, as in 1e-7. Infinity and NaN throw EncodeError instead
// of writing anything.
TEST(JsonWrite, Numbers) {
  struct Case { double v; const char* want; };
  const Case cases[] = {{8, "8"}, {0.1, "0.1"}, {-0.5, "-0.5"}, {1e-7, "1e-7"}, {1.5e-6, "0.0000015"},
                        {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {123456.789, "123456.789"},
                        {0, "0"}};
  for (const auto& c : cases) {
    std::string out;
    json::Writer w(out, 0);
    w.number(c.v);
    EXPECT_EQ(out, c.want) << c.v;
  }
  std::string out;
  json::Writer w(out, 0);
  EXPECT_THROW(w.number(std::numeric_limits<double>::infinity()), json::EncodeError);
  EXPECT_THROW(w.number(std::nan("")), json::EncodeError);
}

TEST(JsonWrite, Strings) {
  struct Case { std::string in, want; };
  const Case cases[] = {
      {"Bò lúc lắc", "\"Bò lúc lắc\""},
      {"a\"b\\c\n\t\r", "\"a\\\"b\\\\c\\n\\t\\r\""},
      {std::string("x\x01y", 3), "\"x\\u0001y\""},
      {"bad\xff", "\"bad\\ufffd\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xc3", "\"\\ufffd\""},
  };
  for (const auto& c : cases) {
    std::string out;
    json::Writer w(out, 0);
    w.string(c.in);
    EXPECT_EQ(out, c.want);
  }
}

// Byte-for-byte identity of the second encoding proves that decode keeps the time's offset and
// fraction, empty containers, map contents and the raw value's key order.
TEST(JsonRead, RoundTripKeepsEveryByte) {
  Outer o;
  o.name = "Phòng VIP <1>";
  o.count = -42;
  o.pct = 12.5;
  o.on = true;
  o.at = *Time::parse("2026-12-15T19:21:35.5+07:00");
  o.list = {{1, "a"}, {2, ""}};
  o.tags = {"x", "y"};
  o.maybe = std::vector<int64_t>{};
  o.byKey = {{"b", {1, ""}}, {"a", {2, "z"}}};
  o.byId = {{3, 0.25}};
  o.vat = 10;
  o.raw.text = "[1,\"\\u003c\",{\"z\":1,\"a\":2}]";
  o.extra = Inner{7, ""};
  std::string text = json::encodeFile(o);
  Outer back;
  json::decode(text, back);
  EXPECT_EQ(json::encodeFile(back), text);
}

TEST(JsonRead, Rules) {
  Outer o;
  // Unknown keys are ignored, keys match ignoring case, null is absent.
  json::decode(R"({"NAME":"a","zzz":[1,{"q":2}],"count":3,"pct":null,"list":null,"vat":5})", o);
  EXPECT_EQ(o.name, "a");
  EXPECT_EQ(o.count, 3);
  EXPECT_TRUE(o.list.empty());
  ASSERT_TRUE(o.vat.has_value());
  EXPECT_EQ(*o.vat, 5);
  // An exact key wins over one that matches only ignoring case.
  Outer p;
  json::decode(R"({"Count":1,"count":2})", p);
  EXPECT_EQ(p.count, 2);
}

// Integers refuse fractions, quoted digits, exponents and values past int64. A bool refuses 1, and
// a Time refuses month 13. Documents that are empty, truncated, followed by text, a bare scalar or
// a broken literal are all refused.
TEST(JsonRead, Refusals) {
  const char* bad[] = {
      R"({"count":1.5})",  R"({"count":"1"})", R"({"count":1e3})", R"({"on":1})",
      R"({"name":5})",     R"({"list":{}})",   R"({"at":"2026-13-01T00:00:00Z"})",
      R"({"count":99999999999999999999})",   "",  "{", R"({"a":1} x)", "5", "not json", "nul",
  };
  for (const char* b : bad) {
    Outer o;
    EXPECT_THROW(json::decode(b, o), json::DecodeError) << b;
  }
}

TEST(JsonRead, ErrorNamesTheField) {
  Outer o;
  try {
    json::decode(R"({"list":[{"n":1},{"n":"x"}]})", o);
    FAIL();
  } catch (const json::DecodeError& e) {
    // The error path joins field names with dots and gives each list index in brackets.
    EXPECT_EQ(e.path, "list[1].n");
  }
}

// Invalid bytes and lone surrogate escapes in the input each become U+FFFD instead of being
// refused. A proper surrogate pair joins into one four-byte character.
TEST(JsonRead, BrokenTextIsRepairedBeforeItCountsAsDamaged) {
  Outer o;
  json::decode("{\"name\":\"a\xff" "b\",\"tags\":[\"\\ud800x\",\"\\udc00\",\"\\ud83d\\ude00\"]}", o);
  EXPECT_EQ(o.name, "a\xEF\xBF\xBD" "b");
  ASSERT_EQ(o.tags.size(), 3u);
  EXPECT_EQ(o.tags[0], "\xEF\xBF\xBDx");
  EXPECT_EQ(o.tags[1], "\xEF\xBF\xBD");
  EXPECT_EQ(o.tags[2], "\xF0\x9F\x98\x80");
}

// a and b are F fields, so a null List is still written as null. c is an O field and is left out
// while null.
struct WithLists {
  List<int64_t> a, b, c;
  static constexpr auto fields() {
    return std::tuple{F("a", &WithLists::a), F("b", &WithLists::b), O("c", &WithLists::c)};
  }
};

TEST(JsonRead, ListsKeepNullApartFromEmpty) {
  WithLists w;
  EXPECT_TRUE(w.a.isNull());
  // A default List is null, not empty, so both F fields write null.
  EXPECT_EQ(json::encodeCompact(w), R"({"a":null,"b":null})");
  json::decode(R"({"a":[],"b":null,"c":[1]})", w);
  EXPECT_FALSE(w.a.isNull());
  EXPECT_TRUE(w.b.isNull());
  EXPECT_EQ(json::encodeCompact(w), R"({"a":[],"b":null,"c":[1]})");
  WithLists missing;
  json::decode("{}", missing);
  EXPECT_TRUE(missing.a.isNull());
}

// A null document is accepted by decode and leaves every field at its default.
TEST(JsonRead, NullDocumentLeavesRecordEmpty) {
  Outer o;
  json::decode("null", o);
  EXPECT_EQ(o.name, "");
}

TEST(JsonRead, BodyIsExactlyOneObjectOrArray) {
  Outer ok;
  json::decodeBody(" {\"count\":4}\n", ok);
  EXPECT_EQ(ok.count, 4);
  // decodeBody, unlike decode, refuses a null document and anything after the first value, even a
  // second object.
  const char* bad[] = {"", "null", " null ", "{", R"({"count":4} trailing)", R"({"count":4}{})", "5", "not json"};
  for (const char* b : bad) {
    Outer o;
    EXPECT_THROW(json::decodeBody(b, o), json::DecodeError) << b;
  }
}

// nested(3) gives "[[[1]]]": `levels` brackets on each side of `inner`.
std::string nested(int levels, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
}

// Where a body's value is kept raw: the whole body nests one level more than the value.
TEST(JsonDepth, BodiesAndFilesHaveTheirBounds) {
  struct Case {
    int levels;
    bool body;
    bool ok;
  };
  // Each bound is exact. One level under kBodyDepth or kFileDepth is read and kept as raw text
  // unchanged, while reaching the constant itself is refused.
  const Case cases[] = {
      {json::kBodyDepth - 1, true, true},   {json::kBodyDepth, true, false},
      {json::kFileDepth - 1, false, true},  {json::kFileDepth, false, false},
      {1000000, true, false},               {1000000, false, false},
  };
  for (const auto& c : cases) {
    std::string text = "{\"raw\":" + nested(c.levels) + "}";
    Outer o;
    auto read = [&] { c.body ? json::decodeBody(text, o) : json::decode(text, o); };
    if (c.ok) {
      EXPECT_NO_THROW(read()) << c.levels;
      EXPECT_EQ(o.raw.text, nested(c.levels)) << c.levels;
    } else {
      EXPECT_THROW(read(), json::DecodeError) << c.levels;
    }
  }
  // A record or list field deep inside the text is bounded the same way.
  std::string list = "{\"list\":[{\"n\":1}],\"maybe\":" + nested(1000000) + "}";
  Outer o;
  EXPECT_THROW(json::decode(list, o), json::DecodeError);
  // compactRaw on its own applies a bound as well.
  EXPECT_THROW(json::compactRaw(nested(1000000)), json::DecodeError);
}

TEST(JsonDepth, WriterRefusesWhatTheFileCouldNotReadBack) {
  Outer o;
  // The deepest raw value a file may hold still encodes and reads back unchanged. One more level
  // makes encodeFile refuse.
  o.raw.text = nested(json::kFileDepth - 1);
  std::string file = json::encodeFile(o);
  Outer back;
  json::decode(file, back);
  EXPECT_EQ(back.raw.text, o.raw.text);
  o.raw.text = nested(json::kFileDepth);
  EXPECT_THROW(json::encodeFile(o), json::EncodeError);
  // A reply may hold the file's deepest value a few levels down.
  EXPECT_NO_THROW(json::encodeReply(std::vector<Outer>{o}));
  std::string out;
  json::Writer w(out, 0);
  // A compact Writer starts at depth 0. The loop opens kReplyDepth + 1 arrays, and only the last
  // of these passes the limit.
  EXPECT_THROW(for (int i = 0; i <= json::kReplyDepth; i++) w.beginArray(), json::EncodeError);
}

}  // namespace
}  // namespace brovi
