/*
 * Exercises the argument readers and the helpers that find members given twice in a JSON text.
 * Most tests build a small object, wrap it in Args and check either the value read or the key and
 * wording of the ArgError. Args refers to the object and the list of repeats without copying them,
 * so both are kept alive for as long as a reader uses them. The last record tests join the two
 * halves by passing the output of repeated_keys to Args.
 */
#include <gtest/gtest.h>

#include "bridge/command.h"
#include "bridge/repeated_keys.h"

namespace kiosk::bridge {
namespace {

using json = OrderedJson;

struct IntegerCase {
  const char* name;
  json args;
  bool accepted;
  // Compared only when the case is accepted; refused cases carry 0 as a filler.
  uint32_t value;
};

TEST(ArgsInteger, AcceptsOnlyWholeNumbersInU32Range) {
  const IntegerCase cases[] = {
      {"zero", {{"baudRate", 0}}, true, 0},
      {"typical", {{"baudRate", 9600}}, true, 9600},
      {"max", {{"baudRate", 4294967295ull}}, true, 4294967295u},
      {"whole float", {{"baudRate", 9600.0}}, true, 9600},
      {"fraction", {{"baudRate", 9600.5}}, false, 0},
      {"negative", {{"baudRate", -1}}, false, 0},
      {"too large", {{"baudRate", 4294967296ull}}, false, 0},
      {"string", {{"baudRate", "9600"}}, false, 0},
      {"boolean", {{"baudRate", true}}, false, 0},
      {"null", {{"baudRate", nullptr}}, false, 0},
      {"absent", json::object(), false, 0},
  };
  for (const auto& c : cases) {
    Args args(c.args);
    if (c.accepted) {
      EXPECT_EQ(args.integer("baudRate"), c.value) << c.name;
    } else {
      try {
        args.integer("baudRate");
        // This records the failure without leaving the test, so the remaining cases still run.
        ADD_FAILURE() << c.name << " was accepted";
      } catch (const ArgError& e) {
        EXPECT_EQ(e.key(), "baudRate") << c.name;
      }
    }
  }
}

TEST(ArgsOptional, AbsentAndNullAreNoneButWrongTypesAreRejected) {
  json a = {{"prompt", nullptr}, {"flag", "true"}};
  Args args(a);
  EXPECT_FALSE(args.opt_text("prompt").has_value());
  EXPECT_FALSE(args.opt_integer("timeoutSec").has_value());
  // The text "true" is not taken for a boolean, and being optional does not excuse a wrong type.
  EXPECT_THROW(args.opt_boolean("flag"), ArgError);
}

TEST(ArgsValue, NullIsPassedOnButAbsenceIsRejected) {
  json a = {{"record", nullptr}};
  // The Args object is a temporary, but the reference returned leads into the named object and
  // stays valid.
  EXPECT_TRUE(Args(a).value("record").is_null());
  EXPECT_THROW(Args(json::object()).value("record"), ArgError);
}

TEST(ArgsTexts, RejectsMixedArrays) {
  EXPECT_EQ(Args(json{{"ids", {"a", "b"}}}).texts("ids"), (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW(Args(json{{"ids", {"a", 1}}}).texts("ids"), ArgError);
  EXPECT_THROW(Args(json{{"ids", "a"}}).texts("ids"), ArgError);
}

TEST(ArgsRecord, FieldErrorsNameTheArgumentKey) {
  // The type is spelled out because record deduces T from a std::function, which it cannot do from
  // a bare lambda.
  std::function<uint32_t(const json&)> read = [](const json& v) {
    return field::integer(v, "amount");
  };
  json ok = {{"request", {{"amount", 1000}}}};
  EXPECT_EQ(Args(ok).record("request", read), 1000u);
  json bad = {{"request", {{"amount", "1000"}}}};
  try {
    Args(bad).record("request", read);
    FAIL();
  } catch (const ArgError& e) {
    // The reader fails on "amount", yet the error carries "request": record catches the FieldError
    // and throws it again under the argument's own key.
    EXPECT_EQ(e.key(), "request");
  }
}

TEST(RepeatedKeys, EveryMemberGivenTwiceIsNamedByItsPlace) {
  // The order follows where each second occurrence stands in the text, so the inner x comes before
  // the outer a.
  EXPECT_EQ(repeated_keys(R"({"a":1,"b":{"x":1,"x":2},"a":3})"),
            (std::vector<std::string>{"/b/x", "/a"}));
  // Array positions count as path steps, and the slash and tilde in a name are escaped so that
  // they do not read as separators.
  EXPECT_EQ(repeated_keys(R"([{"k":1},{"k":[{"m/~":1,"m/~":2}],"k":0}])"),
            (std::vector<std::string>{"/1/k/0/m~1~0", "/1/k"}));
  EXPECT_TRUE(repeated_keys(R"({"a":{"b":1},"c":{"b":1}})").empty());
  EXPECT_TRUE(repeated_keys(R"({"a":1,"a":)").empty());  // not JSON
  // Only paths below "/args/" are kept, with that prefix cut off; "/argsx/y" merely starts with
  // the same letters.
  EXPECT_EQ(repeated_keys_under({"/args/request/amount", "/argsx/y", "/args", "/id"}, "/args"),
            std::vector<std::string>{"/request/amount"});
}

// The host reads each message once: the value must be the one the sorted
// reader makes of the same text (key order, last of a repeat), number kinds
// and nesting included, and the repeats the ones repeated_keys names.
TEST(ReadSortedJson, IsTheSortedReadersValueWithItsRepeats) {
  const char* texts[] = {
      R"({"b":1,"a":{"z":[1,-2,3.5,true,null,"x"],"y":{}},"a2":[]})",
      R"({"a":1,"b":{"x":1,"x":2},"a":3})",
      R"([{"k":1},{"k":[{"m/~":1,"m/~":2}],"k":0}])",
      R"({"é":1,"e":2,"E":3,"":{"":[{"q":1,"q":2,"q":3}]}})",
      R"("text")",
      R"(18446744073709551615)",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The old entry must be gone after the call, since the list is compared whole with that of
    // repeated_keys.
    std::vector<std::string> repeated = {"stale"};
    std::optional<OrderedJson> read = read_sorted_json(text, &repeated);
    ASSERT_TRUE(read.has_value());
    // Comparing the printed text also checks the order of the keys at each level.
    EXPECT_EQ(read->dump(), SortedJson::parse(text).dump());
    EXPECT_EQ(OrderedJson(SortedJson::parse(text)), *read);
    EXPECT_EQ(repeated, repeated_keys(text));
  }
  std::vector<std::string> repeated;
  read_sorted_json(R"({"a":{"q":1,"q":2,"q":3}})", &repeated);
  // A member given three times is named twice, once for each occurrence after the first.
  EXPECT_EQ(repeated, (std::vector<std::string>{"/a/q", "/a/q"}));
  EXPECT_FALSE(read_sorted_json(R"({"a":1,"a":)").has_value());
  EXPECT_FALSE(read_sorted_json("").has_value());
}

// The reader keeps the second value; a record must refuse the text instead of
// charging whichever amount came last.
TEST(ArgsRecord, RefusesAMemberGivenTwiceAnywhereInsideIt) {
  std::function<uint32_t(const json&)> read = [](const json& v) {
    return field::integer(v, "amount");
  };
  const std::string text = R"({"request":{"amount":5,"amount":7},"other":{"a":1,"a":2}})";
  const json args = json::parse(text);
  const std::vector<std::string> repeated = repeated_keys(text);
  try {
    Args(args, &repeated).record("request", read);
    FAIL() << "accepted";
  } catch (const ArgError& e) {
    EXPECT_EQ(e.key(), "request");
    EXPECT_STREQ(e.what(), "duplicate field `amount`");
  }
  // The same object without the list gives the last amount, 7, so the refusal above comes from the
  // list alone.
  EXPECT_EQ(Args(args).record("request", read), 7u);  // nothing known about the text
  // A repeat two levels down refuses the record too. The object has no such member: the check
  // looks only at the paths.
  const std::vector<std::string> nested = {"/request/card/owner"};
  EXPECT_THROW(Args(args, &nested).record("request", read), ArgError);
  const std::vector<std::string> elsewhere = {"/other/a", "/requests/amount"};
  EXPECT_EQ(Args(args, &elsewhere).record("request", read), 7u);
}

TEST(ArgsRecord, NullReachesTheReaderAndAbsenceIsAMissingKey) {
  std::function<uint32_t(const json&)> read = [](const json& v) -> uint32_t {
    // The reader has to handle null itself, because record hands it over where text or integer
    // would refuse it.
    if (!v.is_object()) throw field::invalid_type(v, "struct PaymentRequest");
    return 0;
  };
  try {
    Args(json{{"request", nullptr}}).record("request", read);
    FAIL() << "accepted";
  } catch (const ArgError& e) {
    EXPECT_FALSE(e.missing());
    EXPECT_STREQ(e.what(), "invalid type: null, expected struct PaymentRequest");
  }
  try {
    Args(json::object()).record("request", read);
    FAIL() << "accepted";
  } catch (const ArgError& e) {
    EXPECT_TRUE(e.missing());
  }
}

}  // namespace
}  // namespace kiosk::bridge
