// Reading a menu photo: the engine's report turned into words and rows, the picture's header
// size checked before any decoding, and the engine's run (its copy of the picture, its limits,
// its failures) through a stand-in engine.
#include "host/ocr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "host/image_header.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;

// Builds an ocrWord from its four numbers and text by aggregate initialisation. The numbers come
// in the same left, top, width, height order as the "|" word lines and the report's columns below.
ocrWord word(int64_t x, int64_t y, int64_t w, int64_t h, std::string t) { return {x, y, w, h, std::move(t)}; }

// Each case gives the words and the rows ocrRows must return. The cases pin how a row is chosen by
// vertical centre (top plus half the height) against a limit of 0.6 times the mean height. They
// also pin that words are ordered by their left edge and that a wide gap becomes three blanks. In
// the right-to-left case, "đá" ends at 85, so "45.000" at 300 is 215 away, which is far over 3 ×
// 20 and gives three blanks.
TEST(OcrRows, GroupsWordsIntoLinesInReadingOrder) {
  struct Case {
    const char* what;
    std::vector<ocrWord> words;
    std::vector<std::string> rows;
  } cases[] = {
      {"no words", {}, {}},
      // Centres 100 and 104 share a row (limit 12); 130 is 28 from that row's mean centre 102.
      {"rows by centre", {word(0, 90, 40, 20, "Phở"), word(50, 94, 40, 20, "bò"), word(0, 120, 40, 20, "Cơm")},
       {"Phở bò", "Cơm"}},
      {"a line read right to left comes out left to right",
       {word(300, 10, 60, 20, "45.000"), word(0, 12, 40, 20, "Trà"), word(45, 11, 40, 20, "đá")},
       {"Trà đá   45.000"}},
      // The gap is compared with three times the word's own height: 61 > 60 gives three blanks.
      {"a gap over three heights", {word(0, 0, 40, 20, "Bún"), word(101, 0, 50, 20, "30k")}, {"Bún   30k"}},
      {"a gap of three heights", {word(0, 0, 40, 20, "Bún"), word(100, 0, 50, 20, "30k")}, {"Bún 30k"}},
      // Mean height 20 gives a limit of 12: a centre exactly 12 away starts a new row.
      {"exactly the limit away", {word(0, 90, 40, 20, "A"), word(0, 102, 40, 20, "B")}, {"A", "B"}},
      {"just inside the limit", {word(0, 90, 40, 20, "A"), word(50, 101, 40, 20, "B")}, {"A B"}},
      // A word meets the row's mean centre (104), not its first word's (100, 14 away).
      {"the row's mean, not its first word",
       {word(0, 90, 10, 20, "a"), word(20, 98, 10, 20, "b"), word(40, 104, 10, 20, "c")},
       {"a b c"}},
  };
  // The case's label follows any failed comparison, so a failure names its case.
  for (auto& c : cases) EXPECT_EQ(ocrRows(c.words), c.rows) << c.what;
}

// A word line is kept only when it has five "|"-separated parts and the first four are whole
// numbers. Everything after the fourth "|" is the text, and lines whose text is blank after
// trimming are dropped. A single leading sign is accepted, so "+7" is read as 7. A doubled sign, a
// fraction and a value too large for the number type each drop the whole line rather than the
// field.
TEST(OcrWordLines, KeepsOnlyWholeLines) {
  EXPECT_EQ(parseWordLines("10|20|30|40|Phở bò\n"
                           "  1|2|3|4|  a|b|c  \r\n"   // the text keeps its "|"; both trimmed
                           "x|2|3|4|chữ\n"             // not a number
                           "1|2|3|chữ\n"               // four parts
                           "1|2|3|4|   \n"             // no text
                           "1.5|2|3|4|phân số\n"
                           "+7|-2|3|4|dấu\n"
                           "+-7|2|3|4|hai dấu\n"
                           "4294967296|2|3|4|quá lớn\n"
                           "\n"),
            (std::vector<ocrWord>{word(10, 20, 30, 40, "Phở bò"), word(1, 2, 3, 4, "a|b|c"), word(7, -2, 3, 4, "dấu")}));
  // Empty input gives no words and no error.
  EXPECT_TRUE(parseWordLines("").empty());
}

// tsvWordLines keeps only level-5 rows that carry every column. It writes them as
// left|top|width|height|text and strips the trailing "\r". The header row, the page row (level 1),
// the line row (level 4) and the short last row are all dropped.
TEST(OcrWordLines, TakesTheWordRowsOfTheEnginesReport) {
  const std::string tsv =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t1000\t800\t-1\t\n"
      "4\t1\t1\t1\t1\t0\t40\t50\t400\t30\t-1\t\n"
      "5\t1\t1\t1\t1\t1\t40\t50\t90\t30\t96.1\tCà\n"
      "5\t1\t1\t1\t1\t2\t140\t52\t80\t28\t95\tphê|sữa\r\n"
      "5\t1\t1\t1\t1\t3\t300\t50\t10\t30\t-1\t \n"
      "5\t1\t1\t1\t1\t4\t300\t50\n";
  std::string lines = tsvWordLines(tsv);
  // The word whose text is a single blank still becomes a line here. It is parseWordLines that
  // drops it.
  EXPECT_EQ(lines, "40|50|90|30|Cà\n140|52|80|28|phê|sữa\n300|50|10|30| \n");
  // The blank-text word is gone from the rows, and the "|" inside the second word survives into
  // the row text.
  EXPECT_EQ(ocrRows(parseWordLines(lines)), std::vector<std::string>{"Cà phê|sữa"});
}

// A real PNG of `w` × `h` one-bit pixels whose few bytes of picture data unpack to all of them.
std::string pngOf(uint32_t w, uint32_t h) {
  // Encodes a 32-bit value most significant byte first, the integer order PNG uses.
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // A PNG chunk is the data length, then the type and data, then a CRC-32 over type plus data. A
  // wrong CRC would make the file invalid before its size is ever considered.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be(uint32_t(data.size())) + body + be(uint32_t(crc));
  };
  std::string rows(size_t(std::min<uint32_t>(h, 64)) * (1 + (w + 7) / 8), '\0');
  std::string packed(compressBound(uLong(rows.size())), '\0');
  uLongf len = uLongf(packed.size());
  compress2(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(rows.data()),
            uLong(rows.size()), 9);
  packed.resize(len);
  std::string ihdr = be(w) + be(h) + std::string{1, 0, 0, 0, 0};  // 1 bit, grey
  // The eight-byte PNG signature, then the header, data and end chunks.
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Turns a list of byte values into a string, so headers can be written with zero bytes in them.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(char(c));
  return s;
}

// imageHeaderSize reads the declared size without decoding, and recognisableImage decides whether
// the picture may go on. The PNG cases show a size can be reported and still be refused, either by
// its sides or by its area alone. A missing or cut header gives no size at all.
TEST(ImageHeader, ReadsTheSizeOfEachAcceptedKind) {
  const std::string jfif = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}) + std::string(14, 'j');
  const std::string sof0 = bytes({0xFF, 0xC0, 0, 17, 8, 0x03, 0x20, 0x04, 0xB0, 3}) + std::string(9, 0);  // 1200 × 800
  const std::string riff = std::string("RIFF") + bytes({0x40, 0, 0, 0}) + "WEBP";
  const std::string gif = std::string("GIF89a") + bytes({0x40, 0x01, 0xF0, 0x00, 0, 0, 0});  // 320 × 240, no table
  const std::string frame = bytes({0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xF0, 0x00, 0, 2, 1, 0, 0});
  auto bmp = [](int32_t w, int32_t h) {
    std::string b = std::string("BM") + std::string(12, 0) + bytes({40, 0, 0, 0});
    for (int32_t v : {w, h})
      for (int i = 0; i < 4; i++) b.push_back(char(uint32_t(v) >> (8 * i)));
    return b + std::string(16, 0);
  };
  struct Case {
    const char* what;
    std::string data;
    // Zero in both means imageHeaderSize must give no size for that input.
    uint32_t w, h;  // 0: no size
    bool recognisable;
  } cases[] = {
      {"PNG", pngOf(640, 480), 640, 480, true},
      {"PNG bomb: small file, 3.6 gigapixels", pngOf(60000, 60000), 60000, 60000, false},
      {"PNG over the area but not the sides", pngOf(10000, 10000), 10000, 10000, false},
      {"PNG of 0 rows", pngOf(640, 0), 0, 0, false},
      {"PNG cut inside its header", pngOf(640, 480).substr(0, 20), 0, 0, false},
      {"JPEG frame after other segments", jfif + sof0, 1200, 800, true},
      {"progressive JPEG", jfif + bytes({0xFF, 0xFF, 0xC2, 0, 11, 8, 0, 10, 0, 20, 1, 0, 0, 0}), 20, 10, true},
      {"JPEG whose scan comes before any frame", jfif + bytes({0xFF, 0xDA, 0, 2}) + sof0, 0, 0, false},
      {"JPEG whose height comes later", jfif + bytes({0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 20, 1, 0, 0, 0}), 0, 0, false},
      {"JPEG cut in a segment", jfif.substr(0, 8), 0, 0, false},
      {"WebP lossy", riff + "VP8 " + bytes({0x30, 0, 0, 0, 0, 0, 0, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0xE0, 0x01}), 640, 480,
       true},
      {"WebP lossless", riff + "VP8L" + bytes({0x30, 0, 0, 0, 0x2F, 0x7F, 0xC2, 0x77, 0, 0, 0, 0, 0, 0}), 640, 480, true},
      {"WebP extended, huge canvas", riff + "VP8X" + bytes({0x30, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0}),
       65536, 65536, false},
      {"GIF", gif + frame + bytes({0x3B}), 320, 240, true},
      {"GIF frame larger than its screen", gif + bytes({0x21, 0xF9, 4, 0, 0, 0, 0, 0}) + frame + frame.substr(0, 5) +
                                               bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 1, 0, 0, 0x3B}),
       65535, 65535, false},
      {"GIF without a frame", gif + bytes({0x3B}), 0, 0, false},
      {"BMP", bmp(800, 600), 800, 600, true},
      {"BMP stored top down", bmp(800, -600), 800, 600, true},
      {"BMP of negative width", bmp(-800, 600), 0, 0, false},
      {"TIFF is not taken", std::string("II*\0", 4) + std::string(40, 0), 0, 0, false},
      {"text", "<svg width='1' height='1'/>", 0, 0, false},
  };
  // A missing size is compared as 0 × 0, so the cases with no size need no separate check.
  for (auto& c : cases) {
    auto s = imageHeaderSize(c.data);
    EXPECT_EQ(s ? s->width : 0, c.w) << c.what;
    EXPECT_EQ(s ? s->height : 0, c.h) << c.what;
    EXPECT_EQ(recognisableImage(c.data), c.recognisable) << c.what;
  }
  // The picture that declares 3.6 gigapixels is under 2000 bytes, so only the header check can
  // stop it before a decoder sees it.
  EXPECT_LT(pngOf(60000, 60000).size(), 2000u);
}

// A stand-in for the engine: a shell script that lists the languages it is given and otherwise
// runs `body` with the picture's path as $1.
struct FakeEngine {
  // The scratch folder holds the engine script and, under "tmp", the private copies of the
  // picture.
  testkit::TempDir dir;
  OcrEngine engine;
  // The script answers "--list-langs" with a title line followed by the given languages. This
  // means the language check must skip a line that is not a language. Any other call runs `body`
  // with the engine's arguments.
  FakeEngine(const std::string& body, const std::string& langs = "eng\nvie") {
    fs::create_directories(dir / "tmp");
    testkit::writeFile(dir / "engine", "#!/bin/sh\nif [ \"$1\" = --list-langs ]; then printf 'List of languages:\\n" +
                                           langs + "\\n'; exit 0; fi\n" + body + "\n");
    // Owner read, write and execute, so the script can be started as a program.
    fs::permissions(dir / "engine", fs::perms::owner_all);
    engine.program = (dir / "engine").string();
    // Pointing the copies at their own folder lets copiesGone see whether the copy was removed.
    engine.tempDir = dir / "tmp";
    // 5000 ms becomes a CPU limit of 5 seconds after rounding up, which the limits test reads
    // back.
    engine.limit = std::chrono::milliseconds(5000);
  }
  // True when no copy of the picture is left after ocrImage returns.
  bool copiesGone() const { return fs::is_empty(dir.path() / "tmp"); }
};

// One word row of the engine's report.
std::string row(const std::string& text) { return "printf '5\\t1\\t1\\t1\\t1\\t1\\t0\\t0\\t10\\t10\\t90\\t%s\\n' " + text; }

// Each printed row reports one fact as a word. Those facts are the copy's name prefix (first 11
// characters), its mode, its contents, the environment, the limits and the arguments after the
// picture path.
TEST(OcrImage, RunsTheEngineOnAPrivateCopyUnderLimits) {
  FakeEngine f(row("\"$(basename \"$1\" | cut -c1-11)\"") + "\n" + row("\"$(stat -c %a \"$1\")\"") + "\n" +
               row("\"$(cat \"$1\")\"") + "\n" + row("\"omp=$OMP_THREAD_LIMIT lang=$TESSDATA_PREFIX\"") + "\n" +
               row("\"mem=$(ulimit -v) cpu=$(ulimit -t)\"") + "\n" + row("\"$2 $3 $4 $5 $6 $7\""));
  // An extra variable from the engine settings must reach the child alongside OMP_THREAD_LIMIT=1.
  f.engine.env = {"TESSDATA_PREFIX=/srv/tessdata"};
  // 1 GiB is shown by "ulimit -v" in KiB: 1073741824 / 1024 = 1048576.
  f.engine.memoryLimit = 1ull << 30;
  OcrResult r = ocrImage("bức ảnh", f.engine);
  ASSERT_EQ(r.error, "");
  std::vector<std::string> texts;
  for (auto& w : r.words) texts.push_back(w.T);
  EXPECT_EQ(texts, (std::vector<std::string>{"brovi-menu-", "600", "bức ảnh", "omp=1 lang=/srv/tessdata",
                                             "mem=1048576 cpu=5", "stdout -l vie --psm 11 tsv"}));
  EXPECT_TRUE(f.copiesGone());
}

// The language list is asked for only after a failed run. That is why "exit 0" with no Vietnamese
// listed is no error, and why "vie_old" or "viet" still count as missing. A timeout throws away
// the words read before it, and 300 ms is reported rounded up to 1 second.
TEST(OcrImage, ReportsEachFailureAndLeavesNoCopy) {
  struct Case {
    const char* what;
    std::string body, langs;
    int limitMs;
    std::string error;
    size_t words;
  } cases[] = {
      {"no Vietnamese", "exit 1", "eng\nosd", 5000, "NOLANG", 0},
      {"a language only like it", "exit 1", "vie_old\nviet", 5000, "NOLANG", 0},
      {"a photo without words needs no language list", "exit 0", "eng", 5000, "", 0},
      {"failed with nothing read", "exit 3", "vie", 5000, "Máy chủ không đọc được ảnh: exit status 3", 0},
      {"failed after reading words", row("Phở") + "\nexit 3", "vie", 5000, "", 1},
      {"read nothing", "printf 'level\\tpage_num\\n'", "vie", 5000, "", 0},
      {"killed at the time limit", row("Phở") + "\nexec sleep 30", "vie", 300, "Máy chủ không đọc được ảnh: quá 1 giây",
       0},
  };
  for (auto& c : cases) {
    FakeEngine f(c.body, c.langs);
    f.engine.limit = std::chrono::milliseconds(c.limitMs);
    OcrResult r = ocrImage("ảnh", f.engine);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.words.size(), c.words) << c.what;
    EXPECT_TRUE(f.copiesGone()) << c.what;
  }
  // A program name that cannot be found gives "NOWIN" before any copy is made.
  OcrEngine none;
  none.program = "brovi-no-such-engine";
  EXPECT_EQ(ocrImage("ảnh", none).error, "NOWIN");
}

}  // namespace
}  // namespace brovi
