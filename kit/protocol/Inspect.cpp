/*
 * Turns one inspected object into its title, kind name and PEM text by looking at which variant
 * alternative it holds. A new alternative needs a handler in title, or the visit does not compile,
 * and an entry in the kindName table.
 */
#include "protocol/Inspect.h"

namespace vantrel::protocol {

namespace {

// Joins several lambdas into one callable, so that std::visit picks the handler by the type of the
// alternative.
template <class... Fs>
struct Overload : Fs...
{
    using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

std::string subjectTitle(const certificates::DistinguishedName& subject)
{
    if (auto cn = subject.commonName())
        return *cn;
    return subject.oneLine;
}

} // namespace

std::string title(const InspectedObject& object)
{
    return std::visit(Overload{
                          [](const coding::Case<"certificate", certificates::CertificateInfo>& c) {
                              return subjectTitle(c.value.subject);
                          },
                          [](const coding::Case<"privateKey", certificates::KeyInfo>& c) {
                              return c.value.publicKey.algorithmName + " private key";
                          },
                          [](const coding::Case<"certificateRequest", certificates::CSRInfo>& c) {
                              return subjectTitle(c.value.subject);
                          },
                          [](const coding::Case<"publicKey", certificates::PublicKeyInfo>& c) {
                              return c.value.algorithmName + " public key";
                          },
                      },
                      object);
}

std::string_view kindName(const InspectedObject& object)
{
    // The order must match the alternatives of InspectedObject, since the index selects the entry:
    // index 1, "privateKey", gives "Private Key".
    static constexpr std::string_view names[] = {"Certificate", "Private Key", "Certificate Request",
                                                 "Public Key"};
    return names[object.index()];
}

const std::string& pem(const InspectedObject& object)
{
    // The explicit return type keeps this a reference into the object; a deduced one would copy
    // the string and leave the result dangling.
    return std::visit([](const auto& c) -> const std::string& { return c.value.pem; }, object);
}

} // namespace vantrel::protocol
