/*
 * Pins down how parseCloudSaves turns a JSON document into a CloudSaves record, and with what text
 * it refuses one. Accepted documents go through readOk, which parses the text, runs the reader and
 * returns the record for field checks. Refused ones go through expectProblems, which compares the
 * whole message, so wording and nesting prefixes are part of the contract.
 */
#include "model/cloud_saves.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::readOk;

TEST(CloudSavesReader, ReadsSlotsAndQuota) {
    EXPECT_EQ(readOk(parseCloudSaves, R"({})"), CloudSaves{});
    // The slots cover four forms of a revision: integer, text, negative integer and null. Size
    // 1024.0 has no fraction and so reads as 1024; keys that are null or left out end as empty
    // text or zero.
    CloudSaves s = readOk(parseCloudSaves, R"({"items": [
            {"slot": "auto", "revision": 42, "sha256": "ab", "device_name": "Desk", "size": 1024.0, "updated_at": 7},
            {"slot": "manual", "revision": "r-3", "size": 0, "updated_at": null},
            {"slot": "old", "revision": -7},
            {"slot": "none", "revision": null}],
        "quota_bytes": 100, "used_bytes": 200})");
    // Ends the test on a wrong count, because the indexing below would otherwise run past the end
    // of the vector.
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[0], (CloudSave{"auto", "42", "ab", "Desk", 1024, 7}));
    EXPECT_EQ(s.items[1], (CloudSave{"manual", "r-3", "", "", 0, 0}));
    EXPECT_EQ(s.items[2].revision, "-7");
    EXPECT_EQ(s.items[3].revision, "");
    // Usage above the quota is kept as sent.
    EXPECT_EQ(s.quota_bytes, 100);
    EXPECT_EQ(s.used_bytes, 200);
    // The largest signed 64-bit value must survive digit for digit. A detour through double would
    // round it up to 9223372036854775808.
    EXPECT_EQ(readOk(parseCloudSaves, R"({"items": [{"slot": "a", "revision": 9223372036854775807}]})").items[0].revision,
              "9223372036854775807");
}

TEST(CloudSavesReader, Refuses) {
    // Rows with two faults fix the reading order: a bad slot inside items is reported ahead of
    // quota_bytes -1, and quota_bytes ahead of used_bytes.
    expectProblems(parseCloudSaves, {
        {R"(3)", "cloud_saves: expected an object"},
        {R"({"items": {}})", "cloud_saves.items: expected an array"},
        {R"({"items": [1]})", "cloud_saves.items: cloud_save: expected an object"},
        {R"({"items": [{"size": 1}]})", "cloud_saves.items: cloud_save.slot: missing required field"},
        {R"({"items": [{"slot": "a", "revision": 4.5}]})", "cloud_saves.items: cloud_save.revision: expected a string or integer"},
        {R"({"items": [{"slot": "a", "revision": true}]})", "cloud_saves.items: cloud_save.revision: expected a string or integer"},
        // A revision beyond the signed range is refused, never shown wrapped.
        {R"({"items": [{"slot": "a", "revision": 18446744073709551615}]})",
         "cloud_saves.items: cloud_save.revision: integer out of range"},
        {R"({"items": [{"slot": "a", "size": -1}]})", "cloud_saves.items: cloud_save.size: expected a non-negative integer"},
        {R"({"items": [{"slot": "a", "size": 1.5}]})", "cloud_saves.items: cloud_save.size: expected an integer"},
        {R"({"items": [{"slot": "a", "updated_at": "now"}]})",
         "cloud_saves.items: cloud_save.updated_at: malformed RFC 3339 timestamp"},
        {R"({"items": [{"slot": 1}], "quota_bytes": -1})", "cloud_saves.items: cloud_save.slot: expected a string"},
        {R"({"quota_bytes": -1, "used_bytes": -1})", "cloud_saves.quota_bytes: expected a non-negative integer"},
        {R"({"used_bytes": -5})", "cloud_saves.used_bytes: expected a non-negative integer"},
    });
}

} // namespace
} // namespace zg::model
