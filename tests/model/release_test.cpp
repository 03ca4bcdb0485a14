/*
 * Covers two readers used for game builds: parseRelease for the description of a build and
 * parseManifestEnvelope for a manifest with its signature and key id. Both require some keys to be
 * present and give the rest defaults. Their refusals name the record and the field, and rows with
 * more than one fault show which field is read first.
 */
#include "model/release.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::readOk;

TEST(ReleaseReader, ReadsReleases) {
    // With just the two required keys, the optional texts are empty, required is false, and time
    // and size are 0.
    EXPECT_EQ(readOk(parseRelease, R"({"build_id": "b1", "version": "1.0.0"})"),
              (Release{"b1", "1.0.0", "", "", "", false, 0, 0}));
    // Required means present and not null. Empty text satisfies it, so the result equals a default
    // Release.
    EXPECT_EQ(readOk(parseRelease, R"({"build_id": "", "version": ""})"), Release{});
    // The size, 5 * 2^30, does not fit in 32 bits, so it checks that the field keeps 64. The
    // release time arrives as text and is stored as seconds.
    EXPECT_EQ(readOk(parseRelease, R"({"build_id": "b", "version": "2", "channel": "beta", "platform": "linux-x64",
        "manifest_url": "/m", "required": true, "released_at": "2024-01-01T00:00:00Z", "size_bytes": 5368709120})"),
              (Release{"b", "2", "beta", "linux-x64", "/m", true, 1704067200, 5368709120LL}));
    // A size written with a zero fraction is still whole and is accepted; the time is given
    // directly in seconds this time.
    EXPECT_EQ(readOk(parseRelease, R"({"build_id": "b", "version": "v", "size_bytes": 1048576.0, "released_at": 1700000000})")
                  .size_bytes,
              1048576);
}

TEST(ReleaseReader, Refuses) {
    // An empty object lacks both required keys but reports build_id, the first one read. A null
    // build_id gives the same message as a missing one, while a version of the wrong type gets its
    // own.
    expectProblems(parseRelease, {
        {R"([])", "release: expected an object"},
        {R"({"version": "1"})", "release.build_id: missing required field"},
        {R"({"build_id": null, "version": "1"})", "release.build_id: missing required field"},
        {R"({})", "release.build_id: missing required field"},
        {R"({"build_id": "b"})", "release.version: missing required field"},
        {R"({"build_id": "b", "version": 2})", "release.version: expected a string"},
        {R"({"build_id": "b", "version": "1", "required": "yes"})", "release.required: expected a boolean"},
        // "required" is read before "manifest_url".
        {R"({"build_id": "b", "version": "1", "manifest_url": 1, "required": "yes"})", "release.required: expected a boolean"},
        {R"({"build_id": "b", "version": "1", "released_at": "last week"})", "release.released_at: malformed RFC 3339 timestamp"},
        {R"({"build_id": "b", "version": "1", "size_bytes": 1.5})", "release.size_bytes: expected an integer"},
        {R"({"build_id": "b", "version": "1", "size_bytes": -1})", "release.size_bytes: expected a non-negative integer"},
        {R"({"build_id": "b", "version": "1", "size_bytes": 18446744073709551615})", "release.size_bytes: integer out of range"},
    });
}

TEST(ManifestEnvelopeReader, ReadsAndRefuses) {
    // Manifest and signature come back exactly as sent; the reader does not decode them.
    EXPECT_EQ(readOk(parseManifestEnvelope, R"({"manifest": "bQ==", "signature": "cw==", "key_id": "k1"})"),
              (ManifestEnvelope{"bQ==", "cw==", "k1", "", "", 0}));
    // All three required texts are empty and still pass, as presence is what counts. The small
    // number 9 is taken as seconds.
    EXPECT_EQ(readOk(parseManifestEnvelope, R"({"manifest": "", "signature": "", "key_id": "", "chunk_base_url": "u",
        "chunk_token": "t", "token_expires_at": 9})"),
              (ManifestEnvelope{"", "", "", "u", "t", 9}));
    // Missing and null give one message, a number in place of text another. A boolean expiry is
    // refused as a timestamp, not as an integer, because the field also takes date text.
    expectProblems(parseManifestEnvelope, {
        {R"({"signature": "s", "key_id": "k"})", "manifest_envelope.manifest: missing required field"},
        {R"({"manifest": null, "signature": "s", "key_id": "k"})", "manifest_envelope.manifest: missing required field"},
        {R"({"manifest": "m", "signature": 42, "key_id": "k"})", "manifest_envelope.signature: expected a string"},
        {R"({"manifest": "m", "signature": "s"})", "manifest_envelope.key_id: missing required field"},
        {R"({"manifest": "m", "signature": "s", "key_id": "k", "token_expires_at": true})",
         "manifest_envelope.token_expires_at: expected an RFC 3339 timestamp"},
    });
}

} // namespace
} // namespace zg::model
