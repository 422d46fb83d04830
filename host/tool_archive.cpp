/*
 * Pulls one named file out of a downloaded archive held in memory. unpackTool tells a zip from a
 * gzip stream by their first bytes. Zip entries are read through libzip from the buffer itself.
 * Gzip is inflated whole with zlib into a tar image, whose headers are then walked block by block.
 * Both readers match base names without regard to letter case and stop growing the output past
 * kMaxTool. Every failure comes back as Damaged with a reason in `err`; Missing means the archive
 * read fine but held no such file.
 */
#include "host/tool_archive.h"

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "core/text.h"

namespace brovi {
namespace {

// 512 MiB (536870912 bytes): the most either reader builds up of the unpacked tool or of the
// inflated tar.
constexpr size_t kMaxTool = size_t(512) << 20;

// Trailing slashes are dropped first, so "pkg/ngrok/" gives "ngrok" just as "pkg/ngrok" does.
std::string baseName(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool sameName(const std::string& entry, const std::string& name) {
  return text::lower(baseName(entry)) == text::lower(name);
}

Unpack fromZip(const std::string& archive, const std::string& name, std::string& out, std::string& err) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // With freep 0, libzip reads `archive` in place and does not free it. After a failed open the
  // source is still the caller's to free; after a successful one the zip owns it, and zip_discard
  // releases it.
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &zerr);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &zerr) : nullptr;
  if (!z) {
    err = zip_error_strerror(&zerr);
    if (src) zip_source_free(src);
    zip_error_fini(&zerr);
    return Unpack::Damaged;
  }
  zip_error_fini(&zerr);
  Unpack result = Unpack::Missing;
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name || !sameName(st.name, name)) continue;
    // A folder's base name matches too, because baseName strips the slash, so folder entries are
    // skipped here.
    if (std::string(st.name).back() == '/') continue;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) {
      err = zip_strerror(z);
      result = Unpack::Damaged;
      break;
    }
    char buf[65536];
    zip_int64_t got;
    out.clear();
    while ((got = zip_fread(f, buf, sizeof buf)) > 0 && out.size() <= kMaxTool) out.append(buf, static_cast<size_t>(got));
    result = got < 0 || out.size() > kMaxTool ? Unpack::Damaged : Unpack::Ok;
    if (result == Unpack::Damaged) err = got < 0 ? zip_file_strerror(f) : "tệp quá lớn";
    zip_fclose(f);
    break;
  }
  zip_discard(z);
  return result;
}

bool gunzip(const std::string& in, std::string& out, std::string& err) {
  z_stream zs{};
  // Adding 16 to MAX_WBITS makes zlib expect and check a gzip wrapper.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    err = "zlib";
    return false;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END && out.size() <= kMaxTool);
  inflateEnd(&zs);
  if (rc == Z_STREAM_END) return true;
  err = out.size() > kMaxTool ? "tệp quá lớn" : zs.msg ? zs.msg : "dữ liệu nén hỏng";
  return false;
}

// A tar header's octal number field.
bool octal(const char* p, size_t len, uint64_t& v) {
  // Leading spaces are skipped and digits are read up to the first other byte: "00000001750 "
  // gives 1000. A field with no octal digit fails.
  v = 0;
  size_t i = 0;
  while (i < len && p[i] == ' ') i++;
  bool any = false;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; i++, any = true) v = v * 8 + static_cast<uint64_t>(p[i] - '0');
  return any;
}

Unpack fromTar(const std::string& tar, const std::string& name, std::string& out, std::string& err) {
  // Headers sit in 512-byte blocks: the name at 0, the size at 124, the type at 156 and the ustar
  // prefix at 345.
  for (size_t at = 0; at + 512 <= tar.size();) {
    const char* h = tar.data() + at;
    if (h[0] == '\0') return Unpack::Missing;  // the end blocks
    uint64_t size = 0;
    // Bounding the size by the whole image keeps body + size from overflowing below.
    if (!octal(h + 124, 12, size) || size > tar.size()) {
      err = "tar header hỏng";
      return Unpack::Damaged;
    }
    std::string entry(h, strnlen(h, 100)), prefix(h + 345, strnlen(h + 345, 155));
    if (!prefix.empty()) entry = prefix + "/" + entry;
    char type = h[156];
    size_t body = at + 512;
    if (body + size > tar.size()) {
      err = "tar bị cắt";
      return Unpack::Damaged;
    }
    if ((type == '0' || type == '\0') && sameName(entry, name)) {
      out = tar.substr(body, size);
      return Unpack::Ok;
    }
    // Bodies are padded to whole blocks: a 1000-byte body takes 1024, so the next header starts
    // 1536 bytes after this one.
    at = body + (size + 511) / 512 * 512;
  }
  return Unpack::Missing;
}

}  // namespace

Unpack unpackTool(const std::string& archive, const std::string& name, std::string& out, std::string& err) {
  // A zip is told by its local-header signature and gzip by the bytes 1f 8b; anything else is
  // Damaged.
  if (archive.size() >= 4 && archive.compare(0, 4, "PK\x03\x04") == 0) return fromZip(archive, name, out, err);
  if (archive.size() >= 2 && static_cast<unsigned char>(archive[0]) == 0x1f && static_cast<unsigned char>(archive[1]) == 0x8b) {
    std::string tar;
    if (!gunzip(archive, tar, err)) return Unpack::Damaged;
    return fromTar(tar, name, out, err);
  }
  err = "không phải tệp zip hoặc tgz";
  return Unpack::Damaged;
}

}  // namespace brovi
