// The sample shop of a new installation, the repairs applied to every database that is read
// or built, and the clean helpers for sizes, languages and translated names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"

namespace brovi {

struct App;

// The languages the program knows, in order.
inline const std::vector<std::string> kLangCodes = {"vi", "en", "zh", "ko", "ja"};

DB seed(App& app);
// Completes and repairs the database in place; never fails. Caller holds the data lock when
// `db` is the live database.
void normalize(App& app, DB& db);
// The administrator account of a new shop.
User adminAccount(const App& app, int64_t id);

// Sample menu pieces with the next ids: a category at `sort` with its stations, an active item.
Category sampleCategory(DB& db, const std::string& name, std::vector<std::string> stations, int64_t sort);
MenuItem sampleItem(DB& db, const std::string& code, const std::string& name, int64_t catId, int64_t price,
                    const std::string& unit);

std::optional<List<ItemSize>> cleanSizes(const List<ItemSize>& sizes);
List<std::string> cleanLangs(const List<std::string>& langs, size_t max);
std::optional<std::map<std::string, std::string>> cleanNames(const std::map<std::string, std::string>& names);

// The default mail server of the backup e-mail.
inline constexpr const char* kDefaultSmtpHost = "smtp.gmail.com";

}  // namespace brovi
