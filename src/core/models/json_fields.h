#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "utils/json.h"

namespace tidelo {

using ordered_json = nlohmann::ordered_json;

// Typed reads of one member of a stored JSON object, shared by the records' fromMap/fromJson.
// A missing or null member gives the default; a member of another type throws FormatError, which
// rejects the whole record (a stored record that does not match its form is never half-read).
namespace jsonfield {

// The member `key` of an object, or nullptr when it is missing or null (or `map` is no object).
const ordered_json* member(const ordered_json& map, const char* key);
QString text(const ordered_json& map, const char* key, const QString& fallback);
// Whole JSON numbers only (2300, not 2300.0), within the range of int.
int integer(const ordered_json& map, const char* key, int fallback);
// Any JSON number, converted to real.
double real(const ordered_json& map, const char* key, double fallback);
std::optional<double> optionalReal(const ordered_json& map, const char* key);
bool boolean(const ordered_json& map, const char* key, bool fallback);
// A member that must be there as a text: missing, null or another type throws FormatError.
QString requiredText(const ordered_json& map, const char* key);

// Throws FormatError unless value is a JSON object; what names the record in the message.
void expectObject(const ordered_json& value, const char* what);
void expectArray(const ordered_json& value, const char* what);

// Parses a stored JSON text; throws FormatError naming the key when it is not JSON.
ordered_json parse(const QString& text, const QString& key);

inline std::string str(const QString& s) { return s.toStdString(); }

// JSON from outside the app (a server's answer, the model's text) may nest without bound, and
// copying, printing or comparing a value recurses once per level: a few hundred kilobytes of
// brackets would run the stack out. Readers of such text refuse it when it nests deeper than
// this, which no answer of ours comes near.
inline constexpr int kMaxNesting = 64;
// The offset of the bracket that opens level maxLevels + 1 (counting only brackets outside
// strings), or nullopt when the text stays within maxLevels. Says nothing else about the text.
std::optional<size_t> tooDeepAt(std::string_view text, int maxLevels = kMaxNesting);

}  // namespace jsonfield

}  // namespace tidelo
