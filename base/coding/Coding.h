#pragma once

// The one coding form of every value that crosses the engine boundary or is stored:
// - records are JSON objects keyed by field name, fields in declaration order; an optional field is
//   written only when present; every other key is required on reading (no defaults are filled);
// - tagged unions are an object with exactly one key, the case name, holding an object: "_0" for one
//   unlabelled payload, one key per label, or nothing;
// - enumerations with raw values are their raw text; lists are arrays;
// - bytes are standard Base64 text with padding; dates are seconds since 1970-01-01T00:00:00Z.
//
// How a type takes part:
// - a record defines, in its own namespace,
//       void encodeFields(coding::Writer&, const T&);
//       T decodeFields(const coding::Reader&, coding::Tag<T>);
// - an enumeration defines
//       std::string_view rawValue(T);
//       std::optional<T> fromRawValue(std::string_view, coding::Tag<T>);
// - a tagged union is a std::variant of case types: coding::Case<"name"> (no payload),
//   coding::Case<"name", Payload> (one unlabelled payload) or a struct of its own with a
//   static constexpr caseName and encodeFields/decodeFields for its labelled values;
// - any other type specializes encode<T> and decode<T> (written as its document, dumped).

#include "coding/Base64.h"
#include "coding/Cases.h"
#include "coding/Json.h"
#include "coding/Tag.h"
