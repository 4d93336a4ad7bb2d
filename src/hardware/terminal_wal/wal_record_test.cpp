/*
 * Pins down the record rules in two groups. The first calls the text, hex, time and comparison
 * functions directly with values on both sides of each limit. The second seals real lines with the
 * fixture's protection, parses them, alters single members and decodes the result, so each refusal
 * is reached from an otherwise good envelope. Error texts are compared literally, in full or by
 * their beginning where a library or platform detail follows, so rewording a message breaks these
 * tests.
 */
#include "hardware/terminal_wal/wal_record.h"

#include <gtest/gtest.h>

#include "hardware/terminal_wal/testing/journal_fixture.h"

namespace kiosk::wal {
namespace {

using testing::JournalFixture;
using testing::with_first_byte_flipped;

TEST(WalRecordRules, ScopesAreExactAndCaseSensitive) {
  // The names are written out again instead of being taken from the code, so a changed or dropped
  // scope shows up here.
  for (const char* s : {"refund", "purchase", "cash-receipt", "purchase-archive",
                        "offline-order-queue", "offline-order-archive"})
    EXPECT_TRUE(is_wal_scope(s)) << s;
  // "purchases" and "purchase " would pass a prefix match, and a journal key is not a scope.
  for (const char* s : {"Purchase", "purchase ", "", "hq-event:x", "purchases"})
    EXPECT_FALSE(is_wal_scope(s)) << s;
}

TEST(WalRecordRules, UuidTextChecksOnlyShapeAndHexDigits) {
  EXPECT_TRUE(is_uuid_text("123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_TRUE(is_uuid_text("ABCDEF00-0000-0000-0000-00000000000F"));
  EXPECT_TRUE(is_uuid_text("00000000-0000-0000-0000-000000000000"));  // no version check
  EXPECT_FALSE(is_uuid_text("123e4567-e89b-12d3-a456-42661417400"));  // 35
  // The '+' stands at index 8, where a dash is required.
  EXPECT_FALSE(is_uuid_text("123e4567+e89b-12d3-a456-426614174000"));
  // Here the length and dashes are right, and the last character alone is not a hex digit.
  EXPECT_FALSE(is_uuid_text("123e4567-e89b-12d3-a456-42661417400g"));
  EXPECT_TRUE(is_journal_key("hq-event:123e4567-e89b-12d3-a456-426614174000"));
  // Too short for a key, so it is refused before the UUID part is looked at.
  EXPECT_FALSE(is_journal_key("hq-event:not-a-uuid"));
}

TEST(WalRecordRules, OperationIdRule) {
  struct Case {
    SortedJson record;
    const char* error;  // nullptr: accepted
  };
  // The lengths 128 and 129 sit on either side of kMaxOperationIdBytes. The row with U+3000 and
  // U+00A0 shows that blanks outside ASCII count as blank too. A number as id gets the same text
  // as a missing one.
  const Case cases[] = {
      {{{"operationId", std::string(128, 'a')}}, nullptr},
      {{{"operationId", " a1"}}, nullptr},
      {{{"operationId", std::string(129, 'a')}}, "terminal WAL record has an invalid operation id"},
      {{{"operationId", ""}}, "terminal WAL record has an invalid operation id"},
      {{{"operationId", "   "}}, "terminal WAL record has an invalid operation id"},
      {{{"operationId", "\u3000\u00a0\t"}}, "terminal WAL record has an invalid operation id"},
      {{{"operationId", 7}}, "terminal WAL record has no operation id"},
      {{{"other", "x"}}, "terminal WAL record has no operation id"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto id = operation_id(c.record, &error, "record");
    if (c.error == nullptr) {
      EXPECT_TRUE(id.has_value()) << c.record.dump();
    } else {
      EXPECT_FALSE(id.has_value()) << c.record.dump();
      EXPECT_EQ(error, c.error) << c.record.dump();
    }
  }
  std::string error;
  // The leading blank survives: trimming is part of the check, not of the result.
  EXPECT_EQ(*operation_id(SortedJson{{"operationId", " a1"}}, &error, "record"), " a1");
  // The label changes the text, so a caller can tell which record was at fault.
  operation_id(SortedJson{{"operationId", 1}}, &error, "live record");
  EXPECT_EQ(error, "terminal WAL live record has no operation id");
}

TEST(WalRecordRules, HexRoundTripAndErrors) {
  std::string bytes;
  // Failure is an optional error, so a false value means success.
  EXPECT_FALSE(decode_hex("00ff7A", &bytes));
  // The explicit length is needed because the first byte is zero and would end a plain C string.
  EXPECT_EQ(bytes, std::string("\x00\xff\x7a", 3));
  // Upper-case digits are accepted on reading, but writing gives lower case, so the text itself
  // need not round-trip.
  EXPECT_EQ(encode_hex(bytes), "00ff7a");
  EXPECT_EQ(*decode_hex("abc", &bytes), "terminal WAL protected payload has invalid hex length");
  // Four characters pass the length check, so it is the blank at index 2 that is refused.
  EXPECT_EQ(*decode_hex("ab c", &bytes), "terminal WAL protected payload contains invalid hex");
  EXPECT_EQ(*decode_hex("zz", &bytes), "terminal WAL protected payload contains invalid hex");
}

TEST(WalRecordRules, WrittenAtUsesShortestExactFraction) {
  const int64_t base = 1741310706LL * 1'000'000'000;  // 2025-03-07T01:25:06
  EXPECT_EQ(format_utc(base), "2025-03-07T01:25:06+00:00");
  EXPECT_EQ(format_utc(base + 123'000'000), "2025-03-07T01:25:06.123+00:00");
  EXPECT_EQ(format_utc(base + 123'456'000), "2025-03-07T01:25:06.123456+00:00");
  // 123456700 ns is not a whole number of microseconds, so all nine digits are written, trailing
  // zeros included.
  EXPECT_EQ(format_utc(base + 123'456'700), "2025-03-07T01:25:06.123456700+00:00");
  // The smallest step shows that leading zeros of the fraction are kept.
  EXPECT_EQ(format_utc(base + 1), "2025-03-07T01:25:06.000000001+00:00");
}

TEST(WalRecordRules, NumbersCompareByKind) {
  EXPECT_TRUE(same_json(SortedJson::parse(R"({"a":1,"b":[1.5]})"),
                        SortedJson::parse(R"({"b":[1.5],"a":1})")));
  // Parsing keeps 1 as an integer and 1.0 as a fractional number, and the two kinds do not match.
  EXPECT_FALSE(same_json(SortedJson::parse("1"), SortedJson::parse("1.0")));
  EXPECT_TRUE(same_json(SortedJson::parse("-1"), SortedJson(int64_t{-1})));
  // One side is stored unsigned and the other signed, which takes the mixed branch of same_json.
  EXPECT_TRUE(same_json(SortedJson(uint64_t{5}), SortedJson(int64_t{5})));
  // Each member of the first object is found in the second, so only the size check tells them
  // apart.
  EXPECT_FALSE(same_json(SortedJson::parse(R"({"a":1})"), SortedJson::parse(R"({"a":1,"b":2})")));
}

// Each test seals and opens through the same protection_, which comes from JournalFixture.
class SealTest : public JournalFixture {};

TEST_F(SealTest, EnvelopeIsCompactSortedAndProtected) {
  std::string line;
  // The members are given as b, then a; the decoded value at the end has them sorted.
  ASSERT_FALSE(seal_record(protection_, "purchase", SortedJson{{"b", 1}, {"a", "secret-card"}},
                           1741310706LL * 1'000'000'000, &line));
  EXPECT_EQ(line.find("secret-card"), std::string::npos);
  SortedJson env = SortedJson::parse(line);
  // seal_record puts the payload member in by hand, so dumping the parsed line again and getting
  // the same bytes proves it stands where the serializer would have put it.
  EXPECT_EQ(line, env.dump());  // compact, keys in byte order
  EXPECT_EQ(env["protection"], std::string(protection_.marker()));
  EXPECT_EQ(env["scope"], "purchase");
  EXPECT_EQ(env["version"], 1);
  EXPECT_EQ(env["writtenAt"], "2025-03-07T01:25:06+00:00");
  EXPECT_FALSE(env.contains("payload"));
  std::vector<std::string> keys;
  for (auto it = env.begin(); it != env.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"protectedPayload", "protection", "scope", "version",
                                            "writtenAt"}));
  DecodedRecord d = decode_record_payload(protection_, env, "purchase");
  ASSERT_EQ(d.kind, DecodedRecord::Kind::Value);
  EXPECT_EQ(d.value.dump(), R"({"a":"secret-card","b":1})");
}

TEST_F(SealTest, PayloadLimitIsInclusive) {
  // {"p":"..."} is 8 bytes of framing around the text.
  std::string line;
  // 524280 letters plus 8 bytes of framing make exactly 524288, which is still accepted.
  EXPECT_FALSE(seal_record(protection_, "refund",
                           SortedJson{{"p", std::string(kMaxPayloadBytes - 8, 'x')}}, 0, &line));
  // One letter more gives 524289 bytes and is refused.
  EXPECT_EQ(*seal_record(protection_, "refund",
                         SortedJson{{"p", std::string(kMaxPayloadBytes - 7, 'x')}}, 0, &line),
            "terminal WAL payload exceeds 512 KiB");
  // A lone 0xff byte is not valid UTF-8, so the serializer throws. rfind with position 0 tests
  // only the beginning, because the rest is the library's own wording.
  EXPECT_EQ(seal_record(protection_, "refund", SortedJson{{"p", std::string("\xff")}}, 0, &line)
                ->rfind("terminal WAL payload serialization failed: ", 0),
            0u);
}

TEST_F(SealTest, EveryDecodeErrorInItsOrder) {
  std::string line;
  ASSERT_FALSE(seal_record(protection_, "purchase", SortedJson{{"operationId", "A"}}, 0, &line));
  const SortedJson good = SortedJson::parse(line);
  // Both helpers change a copy, so `good` stays intact for the following rows.
  auto with = [&](const char* key, SortedJson v) {
    SortedJson e = good;
    e[key] = std::move(v);
    return e;
  };
  auto without = [&](const char* key) {
    SortedJson e = good;
    e.erase(key);
    return e;
  };
  std::string upper = good["protectedPayload"].get<std::string>();
  // The text holds hex digits only, so toupper gets no negative value.
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));

  struct Case {
    const char* name;
    SortedJson envelope;
    const char* scope;
    const char* error;  // prefix of the detail; nullptr = decodes
  };
  // The rows follow the order of the checks in decode_record_payload. The blank and bad-digit rows
  // have an even length, so they get past the length check. In the "other scope" row the envelope
  // still says "purchase"; the scope passed in is what makes opening fail.
  const Case cases[] = {
      {"null payload member", with("payload", nullptr), "purchase",
       "terminal WAL plaintext payload is forbidden on this platform"},
      {"payload before bad marker",
       [&] {
         // Two faults at once: the forbidden member has to win over the wrong marker.
         SortedJson e = with("payload", 1);
         e["protection"] = "x";
         return e;
       }(),
       "purchase", "terminal WAL plaintext payload is forbidden on this platform"},
      {"no protected payload", without("protectedPayload"), "purchase",
       "terminal WAL record has no readable payload"},
      {"protected payload not text", with("protectedPayload", 5), "purchase",
       "terminal WAL record has no readable payload"},
      {"missing marker", without("protection"), "purchase",
       "terminal WAL protection type does not match Windows DPAPI"},
      {"other marker", with("protection", "windows-dpapi-scope-v2"), "purchase",
       "terminal WAL protection type does not match Windows DPAPI"},
      {"odd hex", with("protectedPayload", "abc"), "purchase",
       "terminal WAL protected payload has invalid hex length"},
      {"blank in hex", with("protectedPayload", "ab  cd"), "purchase",
       "terminal WAL protected payload contains invalid hex"},
      {"bad hex digit", with("protectedPayload", "abcx"), "purchase",
       "terminal WAL protected payload contains invalid hex"},
      {"other scope", good, "refund", "terminal WAL DPAPI unprotect failed: "},
      {"flipped byte", with("protectedPayload", with_first_byte_flipped(upper)), "purchase",
       "terminal WAL DPAPI unprotect failed: "},
      {"upper-case hex", with("protectedPayload", upper), "purchase", nullptr},
  };
  for (const auto& c : cases) {
    DecodedRecord d = decode_record_payload(protection_, c.envelope, c.scope);
    if (c.error == nullptr) {
      EXPECT_EQ(d.kind, DecodedRecord::Kind::Value) << c.name;
      continue;
    }
    EXPECT_EQ(d.kind, DecodedRecord::Kind::Unreadable) << c.name;
    // The unprotect rows give only the beginning of the text, since the platform's message follows
    // it.
    EXPECT_EQ(d.error.rfind(c.error, 0), 0u) << c.name << ": " << d.error;
  }
}

TEST_F(SealTest, PlainBytesThatAreNotJsonAndTombstones) {
  std::string sealed;
  // Protects the bytes directly, because seal_record can only produce valid JSON. The entropy has
  // to be put together as the decoder does it, or opening would fail before the parser is reached.
  ASSERT_TRUE(
      protection_.protect("{not json", std::string(kEntropyPrefix) + "refund", &sealed).is_ok());
  // Version and write time are left out; decoding does not look at them.
  SortedJson env = {{"protectedPayload", encode_hex(sealed)},
                    {"protection", std::string(protection_.marker())},
                    {"scope", "refund"}};
  DecodedRecord d = decode_record_payload(protection_, env, "refund");
  EXPECT_EQ(d.kind, DecodedRecord::Kind::Unreadable);
  EXPECT_EQ(d.error.rfind("terminal WAL protected payload decode failed: ", 0), 0u) << d.error;

  // The blanks around null show that the tombstone is recognized after parsing, not by comparing
  // bytes.
  ASSERT_TRUE(
      protection_.protect(" null ", std::string(kEntropyPrefix) + "refund", &sealed).is_ok());
  env["protectedPayload"] = encode_hex(sealed);
  EXPECT_EQ(decode_record_payload(protection_, env, "refund").kind, DecodedRecord::Kind::Tombstone);
}

}  // namespace
}  // namespace kiosk::wal
