/*
 * Cleans, trims, case-maps and normalises UTF-8 text, and decodes IDNA labels. The trimming
 * functions first pass their input through validUTF8, which decodes to scalars and encodes them
 * again. Case mapping goes through ICU's UTF-16 strings instead, by way of toICU and fromICU. The
 * only state kept between calls is the IDNA handle.
 */
#include "dns/UnicodeText.h"

#include "basics/TextRules.h"
#include "basics/Utf8.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uidna.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace vantrel::dns::unicode {

std::u32string scalars(std::string_view utf8Text)
{
    return vantrel::utf8::scalars(utf8Text);
}

std::string utf8(std::u32string_view text)
{
    return vantrel::utf8::encoded(text);
}

// A round trip through scalars: valid text comes back unchanged, while bad input can grow, as
// U+FFFD takes three bytes in UTF-8.
std::string validUTF8(std::string_view bytes)
{
    return utf8(scalars(bytes));
}

namespace {

icu::UnicodeString toICU(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string trimmedWhitespaceAndNewlines(std::string_view input)
{
    return text::trimmingWhitespaceAndNewlines(validUTF8(input));
}

std::string trimmedBlanks(std::string_view input)
{
    return text::trimmingSpacesAndTabs(validUTF8(input));
}

// The root locale keeps the result independent of the machine's language: "I" becomes "i" even
// under a Turkish default. NFC comes last because lower-casing can change which characters
// compose. If ICU's normaliser fails, the lower-cased text is returned unnormalised.
std::string lowercasedNFC(std::string_view text)
{
    icu::UnicodeString s = toICU(text);
    s.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return fromICU(s);
    icu::UnicodeString normalised = nfc->normalize(s, status);
    return U_FAILURE(status) ? fromICU(s) : fromICU(normalised);
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString s = toICU(text);
    s.toUpper(icu::Locale::getRoot());
    return fromICU(s);
}

std::optional<std::string> idnaUnicodeLabel(std::string_view aLabel)
{
    struct Closer
    {
        void operator()(UIDNA* idna) const { uidna_close(idna); }
    };
    // Opened once, on the first call, and then shared. If opening fails the null pointer stays,
    // and later calls return none without another try.
    static const std::unique_ptr<UIDNA, Closer> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII
                                            | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        return std::unique_ptr<UIDNA, Closer>(U_SUCCESS(status) ? opened : nullptr);
    }();
    if (!idna)
        return std::nullopt;

    char buffer[512];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_labelToUnicodeUTF8(idna.get(), aLabel.data(), static_cast<int32_t>(aLabel.size()),
                                                    buffer, sizeof buffer, &info, &status);
    // Rule violations in the label arrive in info.errors while status still reports success, so
    // both need checking.
    if (U_FAILURE(status) || info.errors != 0 || length < 0 || length > static_cast<int32_t>(sizeof buffer))
        return std::nullopt;
    std::string label(buffer, static_cast<std::size_t>(length));
    for (char32_t c : scalars(label)) {
        const auto scalar = static_cast<UChar32>(c);
        // The joiner check accepts U+200D in some contexts; as a default-ignorable character it is
        // still refused here.
        if (c == U'\uFFFD' || u_hasBinaryProperty(scalar, UCHAR_BIDI_CONTROL)
            || u_hasBinaryProperty(scalar, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return std::nullopt;
    }
    return label;
}

} // namespace vantrel::dns::unicode
