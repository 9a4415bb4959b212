// brackenvolde/json_value.hpp — the JSON value every module passes around, and the two rules
// that read one: the truth test and the text form used in messages and alert texts.
// Exported by libbv_core. Pure functions; safe from any thread. value_text and double_text
// throw only std::bad_alloc; is_truthy throws nothing.
#pragma once

#include <string>

#include <brackenvolde/export.hpp>

// nlohmann/json's exception classes get default visibility, so that one thrown in a shared
// library is caught as the same type in the program: libc++ matches a caught type by the
// address of its type_info, and hidden classes have one copy in every module. Defined
// inline, they have no one library to live in: each module that throws or catches one
// carries its type_info, and the dynamic linker binds them all to the first. Every file
// includes the library through this header.
#pragma GCC visibility push(default)
#include <nlohmann/json.hpp>
#pragma GCC visibility pop

namespace bv {

// Object keys keep their insertion order; integers stay apart from doubles.
using JsonValue = nlohmann::ordered_json;

// false, null, 0, 0.0, "", [] and {} are false; everything else (the string "false"
// included) is true.
bv_core_export bool is_truthy(const JsonValue& value) noexcept;

// A string is itself; an integer its digits; a double the shortest digits that read
// back to the same double: plain with at least one decimal (50.0, 0.1) when zero or
// 1e-4 <= |x| < 1e16, else exponent form (1e+16, 1.5e-05). Booleans, null, arrays and
// objects are written as in the file's text form ("true", "null", "[1, 2]").
bv_core_export std::string value_text(const JsonValue& value);

// The text of a double alone, by the rule above; nan and inf as "nan", "inf", "-inf".
bv_core_export std::string double_text(double value);

}  // namespace bv
