#pragma once

namespace vantrel::coding {

// Selects a decoder by the type it returns: fromRawValue(text, Tag<T>{}), decodeFields(reader, Tag<T>{});
// and a record's field list: codingFields(Tag<T>{}).
template <class T>
struct Tag
{
};

} // namespace vantrel::coding
