// The record's fields by name, in record order, and their text form
// (`name = value` lines) used by kovax-cli and the --set options.
#pragma once

#include "config/ConfigRecord.h"

#include <cstdint>
#include <span>
#include <string>

namespace lv {

enum class FieldKind : uint8_t { Text, U8, U32, Palette, AttrColor };

struct ConfigField {
    const char* name;
    uint16_t offset;
    uint16_t elementWidth;  // bytes of one element
    uint8_t count;          // 1 for a plain field, else the array length
    FieldKind kind;
    uint32_t min;  // value range of a number (each part of a colour)
    uint32_t max;
};

std::span<const ConfigField> ConfigFields();
const ConfigField* FindConfigField(const std::string& name);

// Every field, one `name = value` line each (arrays one line per element).
std::string FormatConfigRecord(const ConfigRecord& record);

// The value of one element in the text form: 12, "text", 0,0,255 or 7,0.
std::string FormatFieldValue(const ConfigRecord& record, const ConfigField& field, int index);

// Text in double quotes with C escapes; \xHH for bytes outside 0x20-0x7E.
std::string QuoteText(const std::string& bytes);
// The reverse of QuoteText; false on a malformed text.
bool UnquoteText(const std::string& quoted, std::string& bytes);

// Applies one "name=value" or "name[i]=value". On failure the record is
// untouched and error says why.
bool SetConfigField(ConfigRecord& record, const std::string& assignment, std::string& error);

}  // namespace lv
