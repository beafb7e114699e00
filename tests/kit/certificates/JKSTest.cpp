/*
 * Tests reading and writing of JKS keystores without needing Java. Stored fixtures show that real
 * keystores are read correctly, and bodies assembled field by field reach the cases that a fixture
 * cannot offer. A store ends in a SHA-1 digest keyed by the password, and read checks it before
 * parsing the entries. Damage to the body is therefore reported as a wrong password unless seal
 * computes a new digest, which is how the structural tests get through to the parser. The write
 * tests read their output back or compare bytes at fixed offsets.
 */
#include "certificates/JKS.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unordered_set>

namespace vantrel::certificates::JKS {

// GoogleTest calls this to show a Failure in its messages, for instance as malformedKey("k") or
// unsupportedVersion(3).
void PrintTo(const Failure& f, std::ostream* os)
{
    // Indexed by the numeric value of the kind, so the names must stay in the order of the Kind
    // enumeration, and a new kind needs its name here.
    static const char* const names[] = { "notAKeystore", "truncated", "wrongPassword", "unsupportedVersion",
        "malformedString", "malformedKey", "keyPasswordDiffers", "aliasTooLong" };
    *os << names[static_cast<int>(f.kind)];
    if (f.kind == Failure::Kind::unsupportedVersion)
        *os << "(" << f.version << ")";
    if (!f.alias.empty())
        *os << "(\"" << f.alias << "\")";
}

namespace {

Bytes fixture(const std::string& name)
{
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/jks/" + name, std::ios::binary);
    // Reports a missing file by name. ASSERT_TRUE is not possible here, as it returns without a
    // value.
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Hashes the parts in order as if they were one joined block, with no separator between them.
Bytes sha1(std::initializer_list<std::span<const std::uint8_t>> parts)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
    for (auto part : parts)
        EVP_DigestUpdate(ctx.get(), part.data(), part.size());
    Bytes out(20);
    EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr);
    return out;
}

// High byte first, with no byte order mark and no terminator: 'p' becomes 00 70. A character
// beyond U+FFFF is two units and thus four bytes.
Bytes utf16be(std::u16string_view password)
{
    Bytes out;
    for (char16_t u : password) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u));
    }
    return out;
}

// Fixed text that the format puts between the password and the body in the store digest. Changing
// a single letter would make each sealed body fail as a wrong password.
const Bytes phrase { 'M', 'i', 'g', 'h', 't', 'y', ' ', 'A', 'p', 'h', 'r', 'o', 'd', 'i', 't', 'e' };

// The body followed by a valid integrity digest for `password`.
Bytes seal(Bytes body, std::u16string_view password)
{
    // Computed before the insert below, because the digest covers the body alone and is then
    // appended to that same vector.
    const Bytes digest = sha1({ utf16be(password), phrase, body });
    body.insert(body.end(), digest.begin(), digest.end());
    return body;
}

// Drops the 20 bytes of SHA-1 at the end. The input must be at least that long, or the subtraction
// would wrap around.
Bytes withoutDigest(Bytes data)
{
    data.resize(data.size() - 20);
    return data;
}

// A keystore body written field by field.
struct Body
{
    // Grows at the end with each call. The methods return the object itself, so a body reads as a
    // chain in file order.
    Bytes bytes;
    Body& u16(std::uint16_t v) { return put(v, 2); }
    Body& u32(std::uint32_t v) { return put(v, 4); }
    // The cast to unsigned keeps the two's complement bits, so negative dates come out right too.
    Body& i64(std::int64_t v) { return put(static_cast<std::uint64_t>(v), 8); }
    Body& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // The length in front counts coded bytes, not characters. The bytes are not checked, which
    // lets tests pass in broken encodings.
    Body& string(const Bytes& coded) { return u16(static_cast<std::uint16_t>(coded.size())).raw(coded); }
    Body& string(std::string_view ascii) { return string(Bytes(ascii.begin(), ascii.end())); }
    Body& header(std::uint32_t version, std::uint32_t count)
    {
        return u32(0xFEEDFEED).u32(version).u32(count);
    }
    // Entry tag 2, alias, date 0, certificate type, then the certificate with its length. Only
    // version 2 has the type string, so it is left out for other versions.
    Body& trusted(std::string_view alias, const Bytes& der, std::uint32_t version = 2)
    {
        u32(2).string(alias).i64(0);
        if (version == 2)
            string("X.509");
        return u32(static_cast<std::uint32_t>(der.size())).raw(der);
    }
    // Entry tag 1. The final zero is the number of certificates in the chain, so the entry is
    // complete without one.
    Body& key(std::string_view alias, const Bytes& protectedKey)
    {
        return u32(1)
            .string(alias)
            .i64(0)
            .u32(static_cast<std::uint32_t>(protectedKey.size()))
            .raw(protectedKey)
            .u32(0);
    }
    Body& put(std::uint64_t v, int width)
    {
        // Big-endian: a width of 2 shifts by 8 and then by 0, so 0x0102 is stored as 01 02.
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }
};

// Complete DER element with tag 06 and length 0A, followed by ten bytes of content.
// protectedKeyShape expects its oid argument in this form, tag and length included.
const Bytes keyProtectorOID { 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x2A, 0x02, 0x11, 0x01, 0x01 };

// EncryptedPrivateKeyInfo { { oid, NULL }, OCTET STRING of `octets` bytes } with short lengths.
Bytes protectedKeyShape(std::size_t octets, Bytes oid = keyProtectorOID)
{
    // The 2 stands for the NULL element 05 00. With the default identifier of 12 bytes the length
    // is 14, or 0x0E.
    Bytes algorithm { 0x30, static_cast<std::uint8_t>(oid.size() + 2) };
    algorithm.insert(algorithm.end(), oid.begin(), oid.end());
    algorithm.insert(algorithm.end(), { 0x05, 0x00 });
    Bytes content = algorithm;
    content.push_back(0x04);
    // One length byte in short form, so both this count and the total below must stay under 128.
    // For 41 octets the total is 16 + 2 + 41 = 59.
    content.push_back(static_cast<std::uint8_t>(octets));
    content.insert(content.end(), octets, 0x5A);
    Bytes out { 0x30, static_cast<std::uint8_t>(content.size()) };
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Points into the given contents, so they must outlive the result. Null means that no key has this
// alias.
const KeyEntry* keyNamed(const Contents& c, const std::string& alias)
{
    auto it = std::find_if(c.keys.begin(), c.keys.end(), [&](const KeyEntry& e) { return e.alias == alias; });
    return it == c.keys.end() ? nullptr : &*it;
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Null when the bytes are not valid PKCS#8. The parsed structure is freed on return, while the key
// made from it lives on with the caller.
PKey pkcs8Key(const Bytes& der)
{
    const unsigned char* p = der.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())), PKCS8_PRIV_KEY_INFO_free);
    return PKey(info ? EVP_PKCS82PKEY(info.get()) : nullptr, EVP_PKEY_free);
}

// The key opens and belongs to the certificate.
void expectKeyOfCertificate(const Bytes& pkcs8, const Bytes& certificate)
{
    PKey key = pkcs8Key(pkcs8);
    ASSERT_TRUE(key) << "not a PKCS#8 key";
    const unsigned char* p = certificate.data();
    std::unique_ptr<X509, decltype(&X509_free)> x509(
        d2i_X509(nullptr, &p, static_cast<long>(certificate.size())), X509_free);
    ASSERT_TRUE(x509);
    // Compares the public half in the certificate with the key, which shows that the decrypted
    // bytes are the right key and not just a readable one.
    EXPECT_EQ(X509_check_private_key(x509.get(), key.get()), 1);
}

// The entries that the tests expect in mixed.jks, built from the separate key and certificate
// files.
Contents mixedContents()
{
    Contents c;
    c.keys.push_back({ "server", fixture("server.pk8"), { fixture("server.der"), fixture("ca.der") } });
    c.keys.push_back({ "ec-key", fixture("ec-key.pk8"), { fixture("ec.der") } });
    c.trusted.push_back({ "root", fixture("ca.der") });
    return c;
}

TEST(JKSRead, KeytoolKeystore)
{
    const auto read = JKS::read(fixture("mixed.jks"), "changeit");
    ASSERT_TRUE(read.ok()) << testing::PrintToString(read.error());
    ASSERT_EQ(read->keys.size(), 2u);
    ASSERT_EQ(read->trusted.size(), 1u);
    EXPECT_EQ(read->trusted[0], (TrustedEntry { "root", fixture("ca.der") }));

    // Looked up by alias, so the test does not depend on the order in which keytool wrote the
    // keys.
    const KeyEntry* server = keyNamed(*read, "server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->chain, (std::vector<Bytes> { fixture("server.der"), fixture("ca.der") }));
    expectKeyOfCertificate(server->pkcs8, server->chain[0]);
    EXPECT_EQ(EVP_PKEY_eq(pkcs8Key(server->pkcs8).get(), pkcs8Key(fixture("server.pk8")).get()), 1);

    const KeyEntry* ec = keyNamed(*read, "ec-key");
    ASSERT_NE(ec, nullptr);
    EXPECT_EQ(ec->chain, std::vector<Bytes> { fixture("ec.der") });
    expectKeyOfCertificate(ec->pkcs8, ec->chain[0]);
    EXPECT_EQ(EVP_PKEY_eq(pkcs8Key(ec->pkcs8).get(), pkcs8Key(fixture("ec-key.pk8")).get()), 1);
}

TEST(JKSRead, NonASCIIPasswordAndAlias)
{
    // The euro sign lies outside Latin-1, so a reader that took one byte per character could not
    // produce the right password bytes.
    const auto read = JKS::read(fixture("unicode.jks"), "p\u00e4ssw\u00f6rt\u20ac");
    ASSERT_TRUE(read.ok()) << testing::PrintToString(read.error());
    ASSERT_EQ(read->trusted.size(), 1u);
    EXPECT_EQ(read->trusted[0].alias, "zertifikat-\u00fc\u20ac");
    EXPECT_EQ(read->trusted[0].certificate, fixture("ca.der"));

    // The password is UTF-16: its Latin-1 or UTF-8 bytes are another password.
    EXPECT_EQ(JKS::read(fixture("unicode.jks"), "p\xe4ssw\xf6rt\x80").error(), Failure::wrongPassword());
}

TEST(JKSRead, VersionOneReadsLikeVersionTwo)
{
    const auto v1 = JKS::read(fixture("v1.jks"), "changeit");
    const auto v2 = JKS::read(fixture("mixed.jks"), "changeit");
    ASSERT_TRUE(v1.ok()) << testing::PrintToString(v1.error());
    ASSERT_TRUE(v2.ok());
    // Version 1 entries carry no certificate type. Neither the version nor that string may leave a
    // trace in Contents, or the two would differ in value or hash.
    EXPECT_EQ(*v1, *v2);
    EXPECT_EQ(std::hash<Contents> {}(*v1), std::hash<Contents> {}(*v2));
}

TEST(JKSRead, WrongPasswords)
{
    // Near misses in case, length and a trailing space, to show that the password is neither
    // trimmed nor folded.
    for (const char* password : { "", "changeiT", "changeit ", "changei", "wrong" }) {
        SCOPED_TRACE(password);
        EXPECT_EQ(JKS::read(fixture("mixed.jks"), password).error(), Failure::wrongPassword());
    }
}

TEST(JKSRead, FlippedByteAnywhereIsRefused)
{
    const Bytes good = fixture("mixed.jks");
    for (std::size_t at = 0; at < good.size(); ++at) {
        Bytes bad = good;
        // A single changed bit. Flips in the version at bytes 4 to 7 also end as a wrong password,
        // since the digest is checked before the version is judged.
        bad[at] ^= 0x01;
        const auto read = JKS::read(bad, "changeit");
        ASSERT_FALSE(read.ok()) << "byte " << at;
        // Inside the magic number the file is not a keystore; anywhere else the digest catches it.
        ASSERT_EQ(read.error(), at < 4 ? Failure::notAKeystore() : Failure::wrongPassword()) << "byte " << at;
    }
}

TEST(JKSRead, CutShortAtEveryLengthIsRefused)
{
    const Bytes good = fixture("mixed.jks");
    for (std::size_t n = 0; n < good.size(); ++n) {
        const auto read = JKS::read(std::span(good.data(), n), "changeit");
        ASSERT_FALSE(read.ok()) << "length " << n;
        // Magic number and version take 8 bytes, and the digest needs another 20, hence 28. From
        // that length on, the last 20 bytes are taken for a digest, and in a cut file they do not
        // match.
        const Failure expected = n < 8 ? Failure::notAKeystore()
            : n < 28                   ? Failure::truncated()
                                       : Failure::wrongPassword();
        ASSERT_EQ(read.error(), expected) << "length " << n;
    }
}

// With the digest made good again, damage reaches the parser itself.
TEST(JKSRead, ResealedBodyCutAtEveryLength)
{
    const Bytes body = withoutDigest(fixture("mixed.jks"));
    for (std::size_t n = 0; n < body.size(); ++n) {
        // Sealing adds 20 bytes, so a cut below 4 puts digest bytes where the magic number should
        // be. Cuts of 4 to 7 give 24 to 27 bytes, still under the minimum of 28; from 8 on the
        // digest is good and the parser itself runs out of data.
        const auto read = JKS::read(seal(Bytes(body.begin(), body.begin() + n), u"changeit"), "changeit");
        ASSERT_FALSE(read.ok()) << "length " << n;
        ASSERT_EQ(read.error(), n < 4 ? Failure::notAKeystore() : Failure::truncated()) << "length " << n;
    }
}

TEST(JKSRead, ResealedBodyWithAnyByteChangedNeverCrashes)
{
    const Bytes body = withoutDigest(fixture("mixed.jks"));
    std::size_t refused = 0;
    // Starts after the magic number, whose damage is covered by the flipped byte test.
    for (std::size_t at = 4; at < body.size(); ++at) {
        for (std::uint8_t value : { std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(body[at] ^ 0x80) }) {
            Bytes bad = body;
            bad[at] = value;
            const auto read = JKS::read(seal(bad, u"changeit"), "changeit");
            // Some changes are harmless: the new value can equal the old one, or fall into bytes
            // that are not interpreted, such as a date.
            if (read.ok())
                continue;
            ++refused;
            // The digest is good, so the failure names the structure, never the password.
            ASSERT_NE(read.error().kind, Failure::Kind::wrongPassword) << "byte " << at;
            ASSERT_NE(read.error().kind, Failure::Kind::aliasTooLong) << "byte " << at;
        }
    }
    // Without this the test would also pass if the reader accepted each damaged body.
    EXPECT_GT(refused, 0u);
}

TEST(JKSRead, SealedBodiesWithBrokenStructure)
{
    const Bytes cert { 0x30, 0x03, 0x02, 0x01, 0x05 };
    // The length field still says 5 while only 4 bytes of the certificate remain.
    Bytes truncatedCertificate = Body().header(2, 1).trusted("a", cert).bytes;
    truncatedCertificate.pop_back();
    struct Row
    {
        const char* name;
        Bytes body;
        Failure expected;
    };
    // A huge count has to end at the end of the data, with the one real entry read first. An
    // unknown tag counts as not a keystore even after a good header. Protected keys hold a 20-byte
    // salt, the encrypted key and a 20-byte check digest, so 40 octets leave no room for a key and
    // are malformed. With 41 the shape is acceptable, and the failure moves on to the check
    // digest. Five length bytes are refused although their value is only 2.
    const Row rows[] = {
        { "version 3", Body().header(3, 0).bytes, Failure::unsupportedVersion(3) },
        { "version 0", Body().header(0, 0).bytes, Failure::unsupportedVersion(0) },
        { "version ffffffff", Body().header(0xFFFFFFFF, 0).bytes, Failure::unsupportedVersion(0xFFFFFFFF) },
        { "count claims more", Body().header(2, 2).trusted("a", cert).bytes, Failure::truncated() },
        { "huge count", Body().header(2, 0xFFFFFFFF).trusted("a", cert).bytes, Failure::truncated() },
        { "certificate cut short", truncatedCertificate, Failure::truncated() },
        { "certificate length past the end",
            Body().header(2, 1).u32(2).string("a").i64(0).string("X.509").u32(0xFFFFFFFF).raw(cert).bytes,
            Failure::truncated() },
        { "alias length past the end", Body().header(2, 1).u32(2).u16(500).raw({ 'a' }).bytes,
            Failure::truncated() },
        { "tag 3", Body().header(2, 1).u32(3).string("a").i64(0).bytes, Failure::notAKeystore() },
        { "tag 0", Body().header(2, 1).u32(0).string("a").i64(0).bytes, Failure::notAKeystore() },
        { "lone continuation byte", Body().header(2, 1).u32(2).string(Bytes { 'a', 0x80 }).i64(0).bytes,
            Failure::malformedString() },
        { "four-byte lead", Body().header(2, 1).u32(2).string(Bytes { 0xF0, 0x9F, 0x94, 0x91 }).i64(0).bytes,
            Failure::malformedString() },
        { "missing continuation", Body().header(2, 1).u32(2).string(Bytes { 'a', 0xE2, 0x82 }).i64(0).bytes,
            Failure::malformedString() },
        { "wrong continuation", Body().header(2, 1).u32(2).string(Bytes { 0xC3, 0x41 }).i64(0).bytes,
            Failure::malformedString() },
        { "bad certificate type",
            Body().header(2, 1).u32(2).string("a").i64(0).string(Bytes { 0xFF }).u32(0).bytes,
            Failure::malformedString() },
        { "octet string of 40 bytes", Body().header(2, 1).key("k", protectedKeyShape(40)).bytes,
            Failure::malformedKey("k") },
        { "other algorithm",
            Body().header(2, 1).key("k", protectedKeyShape(60, { 0x06, 0x03, 0x2B, 0x06, 0x01 })).bytes,
            Failure::malformedKey("k") },
        { "not a sequence", Body().header(2, 1).key("k", Bytes { 0x04, 0x01, 0x00 }).bytes,
            Failure::malformedKey("k") },
        { "empty protected key", Body().header(2, 1).key("k", Bytes {}).bytes, Failure::malformedKey("k") },
        { "indefinite length", Body().header(2, 1).key("k", Bytes { 0x30, 0x80, 0x30, 0x00 }).bytes,
            Failure::malformedKey("k") },
        { "five length bytes",
            Body().header(2, 1).key("k", Bytes { 0x30, 0x85, 0, 0, 0, 0, 2, 0x30, 0x00 }).bytes,
            Failure::malformedKey("k") },
        { "content past the end",
            Body().header(2, 1).key("k", Bytes { 0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x30, 0x00 }).bytes,
            Failure::malformedKey("k") },
        { "random check digest", Body().header(2, 1).key("k", protectedKeyShape(41)).bytes,
            Failure::keyPasswordDiffers("k") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same password on both sides lets the digest pass, so the expected failure can only
        // come from the structure of the body.
        const auto read = JKS::read(seal(row.body, u"pw"), "pw");
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), row.expected);
    }
}

TEST(JKSRead, ShortInputsAndLeftovers)
{
    // Right magic number, but one byte short of a whole version field.
    const Bytes seven { 0xFE, 0xED, 0xFE, 0xED, 0x00, 0x00, 0x00 };
    EXPECT_FALSE(looksLikeKeystore(seven));
    EXPECT_EQ(JKS::read(seven, "").error(), Failure::notAKeystore());
    // Enough to be recognised as a keystore, yet without the 20 bytes of digest that read
    // requires.
    const Bytes eight { 0xFE, 0xED, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x02 };
    EXPECT_TRUE(looksLikeKeystore(eight));
    EXPECT_EQ(JKS::read(eight, "").error(), Failure::truncated());
    // 28 bytes are long enough to hold a digest, so the wrong magic number is what gets reported.
    EXPECT_EQ(JKS::read(Bytes(28, 0x00), "").error(), Failure::notAKeystore());

    // A count that claims fewer entries ignores the rest of the body; so does an empty store.
    const Bytes cert { 0x30, 0x00 };
    // The digest still covers the second entry and the three loose bytes, although none of them
    // shows up in the result.
    const auto fewer = JKS::read(
        seal(Body().header(2, 1).trusted("a", cert).trusted("b", cert).raw({ 1, 2, 3 }).bytes, u""), "");
    ASSERT_TRUE(fewer.ok());
    EXPECT_EQ(*fewer, (Contents { {}, { { "a", cert } } }));
    const auto none = JKS::read(seal(Body().header(1, 0).bytes, u"x"), "x");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, Contents {});
}

TEST(JKSRead, ModifiedUTF8Aliases)
{
    struct Row
    {
        const char* name;
        Bytes coded;
        std::string expected;
    };
    // Java's coding writes U+0000 as C0 80 and larger characters as two surrogates of three bytes
    // each: ED A0 BD is D83D and ED B4 91 is DD11, together U+1F511. The reader is lenient with a
    // plain zero byte and with the overlong C1 81, which is 1 * 64 + 1 = 65, or 'A'. A surrogate
    // without its partner becomes U+FFFD, so the alias stays valid UTF-8. Explicit lengths keep
    // the zero characters inside the expected strings.
    const Row rows[] = {
        { "two-byte nul", { 'a', 0xC0, 0x80, 'b' }, std::string("a\0b", 3) },
        { "plain nul byte", { 0x00 }, std::string("\0", 1) },
        { "overlong two-byte A", { 0xC1, 0x81 }, "A" },
        { "two-byte u-umlaut", { 0xC3, 0xBC }, "\u00fc" },
        { "three-byte euro", { 0xE2, 0x82, 0xAC }, "\u20ac" },
        { "surrogate pair", { 0xED, 0xA0, 0xBD, 0xED, 0xB4, 0x91 }, "\U0001F511" },
        { "lone high surrogate", { 'x', 0xED, 0xA0, 0xBD, 'y' }, "x\ufffdy" },
        { "lone low surrogate", { 0xED, 0xB4, 0x91 }, "\ufffd" },
        { "empty", {}, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The certificate has length 0 and is accepted, so read passes certificate bytes on
        // without parsing them.
        const auto read = JKS::read(
            seal(Body().header(2, 1).u32(2).string(row.coded).i64(0).string("X.509").u32(0).bytes, u"p"),
            "p");
        ASSERT_TRUE(read.ok()) << testing::PrintToString(read.error());
        ASSERT_EQ(read->trusted.size(), 1u);
        EXPECT_EQ(read->trusted[0].alias, row.expected);
    }
}

TEST(JKSWrite, EmptyStore)
{
    const auto written = JKS::write({}, {}, "changeit", Date { 0 });
    ASSERT_TRUE(written.ok());
    // Magic number, version 2 and a count of zero. Output is in version 2 even when there are no
    // entries, and the digest follows directly.
    const Bytes header { 0xFE, 0xED, 0xFE, 0xED, 0, 0, 0, 2, 0, 0, 0, 0 };
    EXPECT_EQ(*written, seal(header, u"changeit"));
}

TEST(JKSWrite, RoundTripsTheFixtureContents)
{
    const Contents contents = mixedContents();
    // The last character of the password needs two UTF-16 units, so the round trip covers
    // surrogates in the digest as well.
    const auto written = JKS::write(contents.keys, contents.trusted, "n\u00e9w \U0001F511", Date { 1.7e9 });
    ASSERT_TRUE(written.ok());
    EXPECT_TRUE(looksLikeKeystore(*written));
    const auto read = JKS::read(*written, "n\u00e9w \U0001F511");
    ASSERT_TRUE(read.ok()) << testing::PrintToString(read.error());
    // Compares whole vectors, so the order of the entries must survive along with their bytes.
    EXPECT_EQ(*read, contents);
    EXPECT_EQ(JKS::read(*written, "changeit").error(), Failure::wrongPassword());
}

TEST(JKSWrite, SaltsDifferBetweenWrites)
{
    const Contents contents = mixedContents();
    const auto first = JKS::write({ contents.keys[1] }, {}, "pw", Date { 0 });
    const auto second = JKS::write({ contents.keys[1] }, {}, "pw", Date { 0 });
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    // Entry, password and date are the same in both calls, so only the random salt and what is
    // derived from it can make the difference.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(JKS::read(*first, "pw")->keys, JKS::read(*second, "pw")->keys);

    // Two entries of one write get their own salts too: the protected keys differ.
    const auto twice = JKS::write({ contents.keys[1], contents.keys[1] }, {}, "pw", Date { 0 });
    ASSERT_TRUE(twice.ok());
    const auto read = JKS::read(*twice, "pw");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->keys[0], read->keys[1]);
}

TEST(JKSWrite, KeyUnderAnotherPassword)
{
    const Contents contents = mixedContents();
    // One password protects both the keys and the store here; the next step separates the two.
    const auto written = JKS::write({ contents.keys[1] }, { contents.trusted }, "key password", Date { 0 });
    ASSERT_TRUE(written.ok());
    // A new digest changes the store password and leaves the key under the old one. The store then
    // opens, and the error must name the entry, not claim a wrong store password.
    const Bytes resealed = seal(withoutDigest(*written), u"store password");
    EXPECT_EQ(JKS::read(resealed, "store password").error(), Failure::keyPasswordDiffers("ec-key"));
}

TEST(JKSWrite, AliasLimits)
{
    const Bytes cert { 0x30, 0x00 };
    struct Row
    {
        const char* name;
        std::string alias;
        bool fits;
    };
    // U+0800 is the lowest character that takes three bytes. 21846 of them make 65538 bytes, too
    // many for a 16-bit length; cutting three bytes off removes one character and leaves exactly
    // 65535.
    std::string threeByteUnits;
    for (int i = 0; i < 21846; ++i)
        threeByteUnits += "\u0800";
    // Each zero character is coded as two bytes: 32767 of them need 65534 and fit, one more needs
    // 65536 and does not. The limit thus applies to the coded form, not to the length of the
    // string.
    std::string nulUnits(32767, '\0');
    const Row rows[] = {
        { "65535 ascii", std::string(65535, 'a'), true },
        { "65536 ascii", std::string(65536, 'a'), false },
        { "21845 three-byte units", threeByteUnits.substr(3), true },
        { "21846 three-byte units", threeByteUnits, false },
        { "32767 nul characters as two bytes each", nulUnits, true },
        { "32768 nul characters", nulUnits + std::string(1, '\0'), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto written = JKS::write({}, { { row.alias, cert } }, "pw", Date { 0 });
        if (!row.fits) {
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error(), Failure::aliasTooLong(row.alias));
            continue;
        }
        ASSERT_TRUE(written.ok());
        const auto read = JKS::read(*written, "pw");
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->trusted[0].alias, row.alias);
    }

    // Key aliases are checked first, and nothing is written on failure.
    const std::string longA(70000, 'a'), longB(70000, 'b');
    // Both aliases are too long, so the one in the error tells which list was looked at first.
    const auto both = JKS::write({ { longA, Bytes { 1 }, {} } }, { { longB, cert } }, "pw", Date { 0 });
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error(), Failure::aliasTooLong(longA));
}

TEST(JKSWrite, AliasesInModifiedUTF8)
{
    const auto written
        = JKS::write({}, { { std::string("k\0\U0001F511", 6), Bytes { 0x30, 0x00 } } }, "", Date { 0 });
    ASSERT_TRUE(written.ok());
    // u16 length 9: 'k', C0 80 for U+0000, then the two surrogate halves as three bytes each.
    const Bytes expected { 0x00, 0x09, 'k', 0xC0, 0x80, 0xED, 0xA0, 0xBD, 0xED, 0xB4, 0x91 };
    // The alias starts after 12 bytes of header and the 4-byte tag, and its length field is part
    // of the comparison.
    EXPECT_EQ(Bytes(written->begin() + 16, written->begin() + 16 + expected.size()), expected);
}

TEST(JKSWrite, DatesAsMilliseconds)
{
    struct Row
    {
        const char* name;
        double seconds;
        Bytes expected;
    };
    // Seconds become whole milliseconds: 1.0009 gives 1000.9, cut to 1000 or 0x03E8, and -1.5
    // gives -1500, which ends in FA 24. Rounding down would turn -0.0009 into -1 instead of 0.
    // Values beyond 64 bits are clamped to the largest or smallest number, since converting them
    // directly is undefined in C++.
    const Row rows[] = {
        { "epoch", 0, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "truncated toward zero", 1.0009, { 0, 0, 0, 0, 0, 0, 0x03, 0xE8 } },
        { "before 1970", -1.5, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA, 0x24 } },
        { "negative truncated toward zero", -0.0009, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "2023-11-14T22:13:20Z", 1.7e9, { 0, 0, 0x01, 0x8B, 0xCF, 0xE5, 0x68, 0x00 } },
        { "beyond the field", 1e300, { 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } },
        { "far before the field", -1e300, { 0x80, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto written = JKS::write({}, { { "a", Bytes { 0x30, 0x00 } } }, "", Date { row.seconds });
        ASSERT_TRUE(written.ok());
        // header 12, tag 4, alias 2 + 1
        EXPECT_EQ(Bytes(written->begin() + 19, written->begin() + 27), row.expected);
    }
}

TEST(JKSWrite, ProtectedKeyShape)
{
    // A size chosen to need longer length forms: salt, key and check digest make 20 + 200 + 20 =
    // 240 octets, which takes 81 F0, and the outer sequence takes 82 01 03.
    const Bytes pkcs8(200, 0x42);
    const auto written = JKS::write({ { "k", pkcs8, {} } }, {}, "pw", Date { 0 });
    ASSERT_TRUE(written.ok());
    // header 12, tag 4, alias 3, date 8, then the protected key's u32 length.
    const Bytes& w = *written;
    const std::size_t at = 27;
    // Joins the four big-endian bytes of the length field.
    const std::size_t length = (std::size_t(w[at]) << 24) | (w[at + 1] << 16) | (w[at + 2] << 8) | w[at + 3];
    // 30 82 01 03 { 30 0e { oid 10, 05 00 }, 04 81 f0 { 240 } }: shortest lengths.
    const Bytes head { 0x30, 0x82, 0x01, 0x03, 0x30, 0x0E, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x2A,
        0x02, 0x11, 0x01, 0x01, 0x05, 0x00, 0x04, 0x81, 0xF0 };
    // The content is 16 bytes of algorithm, 3 of octet string header and 240 octets, so 259, plus
    // 4 bytes of outer header. It is fatal because the slices below rely on this size.
    ASSERT_EQ(length, 263u);
    EXPECT_EQ(Bytes(w.begin() + at + 4, w.begin() + at + 4 + head.size()), head);
    // The check digest at the end is SHA-1 over the password bytes and the plain key.
    const Bytes check(w.begin() + at + 4 + 263 - 20, w.begin() + at + 4 + 263);
    // Unlike the store digest, this one has no fixed phrase in the middle. As it covers the plain
    // key, it tells a reader whether decryption gave the right bytes.
    EXPECT_EQ(check, sha1({ utf16be(u"pw"), pkcs8 }));
}

TEST(JKS, RecordsHashByContent)
{
    const Contents a = mixedContents();
    Contents b = a;
    EXPECT_EQ(std::hash<Contents> {}(a), std::hash<Contents> {}(b));
    // Shortens a chain deep inside one key entry, so equality has to look into the nested vectors
    // and not only at aliases.
    b.keys[0].chain.pop_back();
    EXPECT_NE(a, b);
    // Only the exact repeat is merged. The same alias with another certificate, and the same
    // certificate under another alias, remain separate entries.
    std::unordered_set<TrustedEntry> set { { "a", { 1 } }, { "a", { 1 } }, { "a", { 2 } }, { "b", { 1 } } };
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace vantrel::certificates::JKS
