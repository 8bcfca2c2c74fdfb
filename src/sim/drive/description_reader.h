// Reading a drive's part of a description (a machine description's "drives", or the
// ASPI test double's drive file): each error names the source and the field.
#pragma once

#include <cstdio>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/core/config_error.h"
#include "sim/core/json_text.h"
#include "sim/drive/drive_types.h"

namespace sim {

// Reads one part of the description, naming the source and the field in errors.
class DescriptionReader {
public:
    // `where_` is the dotted path of this part, e.g. "drives", and prefixes every field named in
    // an error.
    DescriptionReader(const std::string& source, std::string where)
        : source_(source), where_(std::move(where)) {}
    // Example: a reader at "drives" gives Sub("0") the path "drives.0", so its errors read
    // "source: drives.0.field: what".
    DescriptionReader Sub(const std::string& part) const {
        return DescriptionReader(source_, where_ + "." + part);
    }

    // Always throws ConfigError as "source: where.field: what"; an empty field leaves out ".field"
    // and names only the part.
    [[noreturn]] void Fail(const std::string& field, const std::string& what) const {
        throw ConfigError(source_ + ": " + where_ + (field.empty() ? "" : "." + field) + ": " + what);
    }
    // Checks only that no key falls outside `allowed`; it does not require any allowed key to be
    // present.
    void Keys(const nlohmann::json& object, const std::set<std::string>& allowed) const {
        if (!object.is_object()) {
            Fail("", "expected an object");
        }
        // The first unknown key ends the check, so an error names only one of several unknown
        // keys.
        for (const auto& [key, value] : object.items()) {
            if (!allowed.contains(key)) {
                Fail(PrintableKey(key), "unknown field");
            }
        }
    }
    // The limit is inclusive and counts bytes of the string, not characters.
    std::string Text(const nlohmann::json& object, const std::string& field, std::size_t maxLength) const {
        const nlohmann::json& value = object[field];
        if (!value.is_string()) {
            Fail(field, "expected a string");
        }
        const std::string text = value.get<std::string>();
        if (text.size() > maxLength) {
            Fail(field, "longer than " + std::to_string(maxLength) + " characters");
        }
        return text;
    }
    // Only a JSON boolean passes; 0, 1 or "true" fail.
    bool Flag(const nlohmann::json& object, const std::string& field) const {
        if (!object[field].is_boolean()) {
            Fail(field, "expected true or false");
        }
        return object[field].get<bool>();
    }
    // Both bounds are inclusive, and a non-integral number such as 3.0 fails even when it lies in
    // range.
    std::int64_t Number(const nlohmann::json& object, const std::string& field, std::int64_t low,
                        std::int64_t high) const {
        const nlohmann::json& value = object[field];
        if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
            value.get<std::int64_t>() > high) {
            Fail(field,
                 "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        }
        return value.get<std::int64_t>();
    }
    std::string Choice(const nlohmann::json& object, const std::string& field,
                       const std::set<std::string>& choices) const {
        // The choice text itself may be at most 64 bytes long.
        const std::string text = Text(object, field, 64);
        if (!choices.contains(text)) {
            std::string list;
            for (const auto& choice : choices) {
                // The error lists the choices in the set's sorted order, e.g. "cd-rom", "cd-rw".
                list += (list.empty() ? "\"" : ", \"") + choice + "\"";
            }
            Fail(field, "expected one of " + list);
        }
        return text;
    }
    // Hex bytes, spaces allowed: "3C 01" or "C2201400".
    std::vector<std::uint8_t> Hex(const nlohmann::json& object, const std::string& field) const {
        std::string digits;
        for (char c : Text(object, field, 64)) {
            if (c == ' ') {
                continue;
            }
            // Any character other than a space or a hex digit fails the whole field.
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                Fail(field, "expected hexadecimal bytes");
            }
            digits += c;
        }
        // Digit pairs only, at most 24 digits: "3C 0" has three digits and fails, and 13 bytes
        // fail too.
        if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 24) {
            Fail(field, "expected 1 to 12 hexadecimal bytes");
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            // Each pair becomes one byte in order: "C2201400" gives C2 20 14 00.
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }
    // Reads exactly four bytes as a big-endian value: "C2 20 14 00" gives 0xC2201400.
    std::uint32_t Id(const nlohmann::json& object, const std::string& field) const {
        const auto bytes = Hex(object, field);
        if (bytes.size() != 4) {
            Fail(field, "expected 4 hexadecimal bytes");
        }
        // The first byte is widened to 32 bits before the shift by 24; the other bytes promote to
        // int, and their shifted values fit.
        return (std::uint32_t{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    }
    // Parses "KK/AA/QQ" into a sense; the key is a 4-bit sense key, so values above 0F fail.
    Sense SenseText(const nlohmann::json& object, const std::string& field) const {
        const std::string text = Text(object, field, 8);
        unsigned key = 0;
        unsigned asc = 0;
        unsigned ascq = 0;
        char end = 0;
        // The trailing %c makes the count 4 whenever anything follows the third value, so "02/4/01
        // " is rejected even though it has 8 characters.
        if (text.size() != 8 || std::sscanf(text.c_str(), "%2x/%2x/%2x%c", &key, &asc, &ascq, &end) != 3 ||
            key > 0x0F) {
            Fail(field, "expected sense as \"KK/AA/QQ\" in hexadecimal");
        }
        return Sense{static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(asc),
                     static_cast<std::uint8_t>(ascq)};
    }
    // Accepts 0 to 86,400,000 milliseconds, one day at most, and scales by kMillisecond.
    Time Milliseconds(const nlohmann::json& object, const std::string& field) const {
        return Number(object, field, 0, 24LL * 3600 * 1000) * kMillisecond;
    }

private:
    // Held by reference: the string given to the constructor must outlive this reader and every
    // Sub made from it.
    const std::string& source_;
    std::string where_;
};

} // namespace sim
