/*
 * Reads what an X509_ALGOR carries: its OID as an OpenSSL NID, and its parameters decoded into the
 * structure an ASN1_ITEM describes, handed back in an owning pointer.
 */
#pragma once

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

namespace vantrel::engine {

template <class T, void (*Free)(T*)> struct Freeing
{
    void operator()(T* object) const { Free(object); }
};
template <class T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Freeing<T, Free>>;

// The algorithm's parameters decoded as `item`; none when they are not that structure.
template <class Params, void (*Free)(Params*)>
Owned<Params, Free> unpacked(const ASN1_ITEM* item, const X509_ALGOR* algorithm)
{
    if (!algorithm || !algorithm->parameter || algorithm->parameter->type != V_ASN1_SEQUENCE)
        return nullptr;
    // A failed decode leaves entries in OpenSSL's error queue. The mark lets the pop below drop
    // just those, so errors queued earlier survive.
    ERR_set_mark();
    Owned<Params, Free> params(static_cast<Params*>(ASN1_TYPE_unpack_sequence(item, algorithm->parameter)));
    ERR_pop_to_mark();
    return params;
}

inline int nidOf(const X509_ALGOR* algorithm)
{
    if (!algorithm)
        return NID_undef;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return object ? OBJ_obj2nid(object) : NID_undef;
}

} // namespace vantrel::engine
