#include <gtest/gtest.h>

#include "calls/office_chat.hpp"

namespace ruvovi::calls {
namespace {

struct SendCase {
  const char* name;
  std::optional<ChatChannelStatus> channel;
  std::string operation;
  std::optional<std::string> text;
  std::string refusal;  // empty: the text may go out
};

class ChatSendRules : public testing::TestWithParam<SendCase> {};

TEST_P(ChatSendRules, RefusesInTheirOrder) {
  const SendCase& c = GetParam();
  const auto checked = check_chat_send(c.channel, c.operation, c.text);
  if (c.refusal.empty()) {
    EXPECT_TRUE(checked.has_value()) << checked.error();
  } else {
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), c.refusal);
  }
}

const ChatChannelStatus kOpen{true, 0};
const std::string kLimit(8000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatSendRules,
    testing::Values(
        // A missing channel comes first, even before an unknown operation.
        SendCase{"NoChannel", std::nullopt, "send", "hi", "native-data-missing"},
        SendCase{"NoChannelUnknownOperation", std::nullopt, "shout", std::nullopt,
                 "native-data-missing"},
        SendCase{"UnknownOperation", kOpen, "shout", "hi", "native-data-operation"},
        SendCase{"OperationIsCaseSensitive", kOpen, "Send", "hi", "native-data-operation"},
        SendCase{"NoText", kOpen, "send", std::nullopt, "native-data-empty"},
        SendCase{"NoTextOnClosedChannel", ChatChannelStatus{false, 0}, "send", std::nullopt,
                 "native-data-empty"},
        SendCase{"EmptyTextGoesOut", kOpen, "send", "", ""},
        SendCase{"ExactlyTheLimit", kOpen, "send", kLimit, ""},
        SendCase{"OneByteOver", kOpen, "send", kLimit + "x", "native-data-unavailable"},
        // 2,667 three-byte characters are 8,001 bytes.
        SendCase{"BytesNotCharacters", kOpen, "send",
                 [] {
                   std::string s;
                   for (int i = 0; i < 2667; ++i) s += "€";
                   return s;
                 }(),
                 "native-data-unavailable"},
        SendCase{"NotOpen", ChatChannelStatus{false, 0}, "send", "hi", "native-data-unavailable"},
        SendCase{"BufferAtLimit", ChatChannelStatus{true, 64000}, "send", "hi", ""},
        SendCase{"BufferOverLimit", ChatChannelStatus{true, 64001}, "send", "hi",
                 "native-data-unavailable"}),
    [](const testing::TestParamInfo<SendCase>& info) { return info.param.name; });

TEST(ReceivedChatText, DropsBinaryTooLongAndInvalidUtf8) {
  EXPECT_EQ(received_chat_text("ciao", false), "ciao");
  EXPECT_EQ(received_chat_text("", false), "");
  EXPECT_EQ(received_chat_text(kLimit, false), kLimit);
  EXPECT_EQ(received_chat_text(kLimit + "x", false), std::nullopt);
  EXPECT_EQ(received_chat_text("ciao", true), std::nullopt);
  EXPECT_EQ(received_chat_text("\xff\xfe", false), std::nullopt);
  EXPECT_EQ(received_chat_text("\xe2\x82", false), std::nullopt);
}

}  // namespace
}  // namespace ruvovi::calls
