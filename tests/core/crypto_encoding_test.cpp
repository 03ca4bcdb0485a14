/*
 * Checks hashing, text encodings, constant-time comparison, random tokens and signature
 * verification against fixed vectors and against each other. The hash test compares incremental
 * hashing with the one-shot call, so a fault at a split shows as a mismatch. The decoders return
 * an optional, and the tests keep an empty result apart from a refused input. Signatures are made
 * directly with OpenSSL from a fresh key, so the verifier is tested against another
 * implementation's output.
 */
#include "core/bytes.h"
#include "core/ed25519.h"
#include "core/encoding.h"
#include "core/random.h"
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <memory>
#include <openssl/evp.h>

namespace {

using zg::asBytes;

TEST(Sha256, StandardVectorsAndSplits) {
    EXPECT_EQ(zg::sha256Hex(std::string_view{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(zg::sha256Hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    zg::Sha256 h;
    h.update("a", 1);
    h.update("b", 1);
    h.update("c", 1);
    EXPECT_EQ(zg::toHex(h.final()), zg::sha256Hex(std::string_view("abc")));
    // The object starts afresh after final().
    h.update("abc", 3);
    EXPECT_EQ(zg::toHex(h.final()), zg::sha256Hex(std::string_view("abc")));

    std::string big(1000003, 'x');
    zg::Sha256 parts;
    // 4099 is 64 * 64 + 3, so each piece moves the split three bytes further through SHA-256's
    // 64-byte block. The last piece is shorter: 243 full pieces cover 996057 bytes and leave 3946,
    // hence the min.
    for (std::size_t at = 0; at < big.size(); at += 4099) parts.update(big.data() + at, std::min<std::size_t>(4099, big.size() - at));
    EXPECT_EQ(zg::toHex(parts.final()), zg::sha256Hex(big));
}

TEST(Hex, RoundTripAndRejects) {
    EXPECT_EQ(zg::toHex(asBytes("\x01\xab\xff")), "01abff");
    EXPECT_EQ(*zg::fromHex("ABcd"), (zg::Bytes{0xab, 0xcd}));
    // Every digit of both cases, each as the high and as the low half of a byte.
    EXPECT_EQ(zg::fromHex("0123456789abcdefABCDEF"),
              (zg::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xab, 0xcd, 0xef}));
    EXPECT_EQ(zg::fromHex("fEdCbA98"), (zg::Bytes{0xfe, 0xdc, 0xba, 0x98}));
    // Empty text is valid and yields zero bytes; the odd length, the non-digit and the space below
    // yield no value at all.
    EXPECT_TRUE(zg::fromHex("")->empty());
    EXPECT_FALSE(zg::fromHex("abc"));
    EXPECT_FALSE(zg::fromHex("0g"));
    EXPECT_FALSE(zg::fromHex("0 "));
}

TEST(Base64, EncodeDecodeTable) {
    EXPECT_EQ(zg::base64Encode(asBytes("")), "");
    EXPECT_EQ(zg::base64Encode(asBytes("A")), "QQ==");
    EXPECT_EQ(zg::base64Encode(asBytes("AB")), "QUI=");
    EXPECT_EQ(zg::base64Encode(asBytes("ABC")), "QUJD");
    // The bits 11111011 11111111 regroup as 62, 63 and 60, which are '+', '/' and '8', so this
    // pair reaches both symbols that the URL-safe alphabet replaces.
    EXPECT_EQ(zg::base64Encode(zg::Bytes{0xfb, 0xff}), "+/8=");

    struct Case { const char* text; std::optional<zg::Bytes> bytes; };
    // Padding may be missing or excessive at the end, but not in the middle. A lone character past
    // a group of four carries only 6 bits, too few for a byte, so "Q" and "QUJDR" are refused.
    const Case cases[] = {
        {"QQ", zg::Bytes{0x41}},
        {"QQ==", zg::Bytes{0x41}},
        {"QQ=====", zg::Bytes{0x41}},
        {"", zg::Bytes{}},
        {"===", zg::Bytes{}},
        {"-_8", zg::Bytes{0xfb, 0xff}},
        {"+/8", zg::Bytes{0xfb, 0xff}},
        {"Q", std::nullopt},
        {"QUJDR", std::nullopt},
        {"QU JD", std::nullopt},
        {"QU=JD", std::nullopt},
        {"QUJD\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zg::base64Decode(c.text), c.bytes) << c.text;
}

TEST(ConstantTimeEqual, LengthsAndContents) {
    EXPECT_TRUE(zg::constantTimeEqual({}, {}));
    EXPECT_FALSE(zg::constantTimeEqual(asBytes("abc"), asBytes("abcd")));
    EXPECT_FALSE(zg::constantTimeEqual(asBytes("abc"), asBytes("abd")));
    EXPECT_TRUE(zg::constantTimeEqual(asBytes("abc"), asBytes("abc")));
}

TEST(Random, HexTokens) {
    const auto a = zg::randomHex(16);
    const auto b = zg::randomHex(16);
    // The argument counts bytes, and each gives two digits. Two equal 128-bit tokens are too
    // improbable to make the inequality below flaky.
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_EQ(zg::randomHex(0), "");
}

TEST(Ed25519, AcceptsOnlyAValidSignatureOfTheSameBytes) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    ASSERT_TRUE(key);
    zg::Bytes pub(32);
    size_t publen = pub.size();
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &publen), 1);
    const std::string message = "manifest bytes";
    zg::Bytes sig(64);
    size_t siglen = sig.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a named
    // digest here and signs only in one shot.
    ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), 1);
    ASSERT_EQ(EVP_DigestSign(ctx.get(), sig.data(), &siglen, reinterpret_cast<const unsigned char*>(message.data()), message.size()), 1);

    EXPECT_TRUE(zg::verifyEd25519(pub, sig, asBytes(message)));
    EXPECT_FALSE(zg::verifyEd25519(pub, sig, asBytes("manifest bytez")));
    // Changing a copy keeps sig valid, so the short-key and short-signature checks below fail for
    // their length alone.
    auto flipped = sig;
    flipped[10] ^= 1;
    EXPECT_FALSE(zg::verifyEd25519(pub, flipped, asBytes(message)));
    EXPECT_FALSE(zg::verifyEd25519(zg::ByteSpan(pub).first(31), sig, asBytes(message)));
    EXPECT_FALSE(zg::verifyEd25519(pub, zg::ByteSpan(sig).first(63), asBytes(message)));
}

} // namespace
