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
// - a record lists its fields once, in declaration order, in its own namespace:
//       constexpr auto codingFields(coding::Tag<T>)
//       {
//           return coding::fields(coding::field("name", &T::name), ...);
//       }
//   and both directions follow from the list (the record is value-initialized, then each key read in
//   list order). A record whose coding is more than its fields (keys of its own, checks, computed
//   values, defaults for old stored files) defines the pair by hand instead:
//       void encodeFields(coding::Writer&, const T&);
//       T decodeFields(const coding::Reader&, coding::Tag<T>);
// - an enumeration defines
//       std::string_view rawValue(T);
//       std::optional<T> fromRawValue(std::string_view, coding::Tag<T>);
// - a tagged union is a std::variant of case types: coding::Case<"name"> (no payload),
//   coding::Case<"name", Payload> (one unlabelled payload) or a struct of its own with a
//   static constexpr caseName and its labelled values coded as a record's fields;
// - any other type specializes encode<T> and decode<T> (written as its document, dumped).

#include "coding/Base64.h"
#include "coding/Cases.h"
#include "coding/Fields.h"
#include "coding/Json.h"
#include "coding/Tag.h"
