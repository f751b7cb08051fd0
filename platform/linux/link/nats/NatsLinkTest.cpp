#include "platform/linux/link/nats/NatsLink.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "platform/linux/store/spool/testing/FakeLinkSpool.h"
#include "platform/linux/testing/NoThreadsToHave.h"

namespace halvox::platform::linux_ {
namespace {

TEST(NatsLinkTest, WithoutAThreadThereAreNoServersAndMessagesAreRefused) {
  FakePlatform platform;
  const auto link = std::make_shared<NatsLink>(
      Configuration::Link{}, NatsEnvironment{platform.dispatch, platform.statistics});
  int answers = 0;
  std::optional<Array> servers = Array{"not asked"};
  std::optional<Error> error;

  {
    const NoThreadsToHave none;
    link->discover([&](const std::optional<Array>& found) {
      ++answers;
      servers = found;
    });
    EXPECT_EQ(answers, 0) << "answered from inside the call";
    error = link->send(OutgoingMessage());
  }
  platform.dispatch.advance(std::chrono::nanoseconds(0));
  const bool isEnded = link->close();

  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(servers.has_value());
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(error->description, testing::HasSubstr("cannot start the thread of the NATS link"));
  EXPECT_TRUE(isEnded);
}

// No server can be at these addresses: the library does not know their scheme.
Configuration::Link unreachable() {
  Configuration::Link options;
  options.servers = {"nowhere://one", "nowhere://two"};
  return options;
}

TEST(NatsLinkTest, WithASpoolASessionFindsTheConfiguredServersAtOnce) {
  FakePlatform platform;
  FakeLinkSpool spool;
  const auto link = std::make_shared<NatsLink>(
      unreachable(), NatsEnvironment{platform.dispatch, platform.statistics, &spool});
  link->resume();
  std::vector<std::optional<Array>> answers;

  {
    const NoThreadsToHave none;
    link->discover([&](const std::optional<Array>& found) { answers.push_back(found); });
  }
  EXPECT_TRUE(answers.empty()) << "answered from inside the call";
  platform.dispatch.advance(std::chrono::nanoseconds(0));

  const std::optional<Array> servers = Array{"nowhere://one", "nowhere://two"};
  EXPECT_THAT(answers, testing::ElementsAre(servers));
  EXPECT_TRUE(link->close());
}

TEST(NatsLinkTest, NoSessionLearnsThePasswordOfAServer) {
  FakePlatform platform;
  FakeLinkSpool spool;
  Configuration::Link options;
  options.servers = {"nowhere://user:pass@word@one:1", "nowhere://token@two"};
  const auto link = std::make_shared<NatsLink>(
      options, NatsEnvironment{platform.dispatch, platform.statistics, &spool});
  link->resume();
  std::optional<Array> answer;

  {
    const NoThreadsToHave none;
    link->discover([&](const std::optional<Array>& found) { answer = found; });
  }
  platform.dispatch.advance(std::chrono::nanoseconds(0));

  EXPECT_EQ(answer, (Array{"nowhere://one:1", "nowhere://two"}));
  EXPECT_TRUE(link->close());
}

TEST(NatsLinkTest, WithASpoolMessagesWithoutAServerAreKeptInOrder) {
  FakePlatform platform;
  FakeLinkSpool spool;
  const auto link = std::make_shared<NatsLink>(
      unreachable(), NatsEnvironment{platform.dispatch, platform.statistics, &spool});
  link->resume();
  for (const char* const identifier : {"1", "2", "3"}) {
    OutgoingMessage message;
    ASSERT_EQ(makeMessage("halvox.a", identifier, "{}", message), NATS_OK);
    EXPECT_FALSE(link->send(std::move(message)).has_value());
  }

  EXPECT_TRUE(link->close());

  EXPECT_THAT(spool.identifiers(), testing::ElementsAre("1", "2", "3"));
}

TEST(NatsLinkTest, WhileTheStoreFailsASessionWaitsForAServer) {
  FakePlatform platform;
  FakeLinkSpool spool;
  spool.setCanKeep(false);
  const auto link = std::make_shared<NatsLink>(
      unreachable(), NatsEnvironment{platform.dispatch, platform.statistics, &spool});
  link->resume();
  std::vector<std::optional<Array>> answers;

  {
    const NoThreadsToHave none;
    link->discover([&](const std::optional<Array>& found) { answers.push_back(found); });
  }
  platform.dispatch.advance(std::chrono::nanoseconds(0));

  EXPECT_THAT(answers, testing::ElementsAre(std::nullopt));
  EXPECT_TRUE(link->close());
}

TEST(NatsLinkTest, MessagesThatWaitForTheFirstConnectionAreKeptBeforeItEnds) {
  FakePlatform platform;
  FakeLinkSpool spool;
  const auto link = std::make_shared<NatsLink>(
      unreachable(), NatsEnvironment{platform.dispatch, platform.statistics, &spool});
  link->resume();
  OutgoingMessage message;
  ASSERT_EQ(makeMessage("halvox.a", "1", "{}", message), NATS_OK);

  {
    const NoThreadsToHave none;  // the thread that connects does nothing
    EXPECT_FALSE(link->send(std::move(message)).has_value());
  }
  EXPECT_THAT(spool.identifiers(), testing::IsEmpty());
  platform.dispatch.advance(OutgoingQueue::kMemoryTime);

  EXPECT_THAT(spool.identifiers(), testing::ElementsAre("1"));
  EXPECT_TRUE(link->close());
}

}  // namespace
}  // namespace halvox::platform::linux_
