/*
 * Checks the masking of plain strings and the key lookup through tables of inputs and expected
 * results. Masked samples cover the length limits, separators and neighbouring text; the others
 * must come back unchanged.
 */
#include "hardware/payment/card_numbers.h"

#include <gtest/gtest.h>

namespace kiosk::payment {
namespace {

TEST(CardNumbers, RunsThatPassLuhnKeepSixAndFourDigits) {
  struct Case {
    const char* what;
    std::string text;
    std::string masked;
  };
  // In "followed by a year" the two runs make 20 digits, over the limit, so only the first is
  // masked. In "15 digits" the first six are 3782 82 and the last four 0005, which leaves five
  // stars spread over two groups.
  const Case cases[] = {
      {"16 digits alone", "4111111111111111", "411111******1111"},
      {"in a card name", "신한카드 4111111111111111", "신한카드 411111******1111"},
      {"blanks between groups", "카드 4111 1111 1111 1111 승인", "카드 4111 11** **** 1111 승인"},
      {"dashes between groups", "no.4111-1111-1111-1111.", "no.4111-11**-****-1111."},
      {"blank and dash", "4111 - 1111 - 1111 - 1111", "4111 - 11** - **** - 1111"},
      {"15 digits", "AMEX 3782 822463 10005", "AMEX 3782 82**** *0005"},
      {"13 digits", "4222222222222", "422222***2222"},
      {"19 digits", "6221260000000000001", "622126*********0001"},
      {"followed by a year", "4111111111111111 2025", "411111******1111 2025"},
      {"after an amount", "4,500원 6011000990139424", "4,500원 601100******9424"},
      {"two numbers", "4111111111111111/6011000990139424", "411111******1111/601100******9424"},
      {"glued to letters", "CARD4111111111111111X", "CARD411111******1111X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mask_card_numbers(c.text), c.masked);
    EXPECT_EQ(mask_card_numbers(c.masked), c.masked);  // masking twice changes nothing
  }
}

TEST(CardNumbers, OtherNumbersStay) {
  // The date and time gives a chain of ten digits, since the colon ends it. In the number already
  // masked, the stars part the digits into runs of six and four, both too short.
  for (std::string text : {
           "4111111111111112",                // fails the check
           "000000123455",                    // 12 digits
           "41111111111111110000",            // 20 digits in one run: an id
           "949019******1234",                // already masked by the agent
           "2025-01-02 03:04:07",             // a date and time
           "010-1234-5678",                   // a telephone number
           "승인번호 12345678 금액 4,500원",  // approval number and amount
           "",
       })
    EXPECT_EQ(mask_card_numbers(text), text);
}

TEST(CardNumbers, KeysOfNumbersAndIds) {
  for (const char* key :
       {"RQ07", "RS07", "RS08", "RS09", "approval_no", "Transaction_Id", "transaction_date"})
    EXPECT_TRUE(holds_number_or_id(key)) << key;
  // RS070 shows that the whole key must match, not just its beginning.
  for (const char* key : {"RQ04", "RS12", "MSG", "card_name", "message", "RS070"})
    EXPECT_FALSE(holds_number_or_id(key)) << key;
}

}  // namespace
}  // namespace kiosk::payment
