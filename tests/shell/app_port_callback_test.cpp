/*
 * Checks which reply the message port callback gives for an id, with and without an application
 * object, and how the port's name and socket path are built from a process id.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/app_instance.h"
#include "shell/message_port_callback.h"
#include "shell/message_port_name.h"

namespace {

TEST(MessagePortCallBack, NoReplyBeforeTheApplicationObjectExists) {
  // m_app is shared by the whole process, so it is cleared here instead of relying on what ran
  // before.
  m_app.reset();
  EXPECT_EQ(MessagePortCallBack(0), std::nullopt);
  EXPECT_EQ(MessagePortCallBack(1), std::nullopt);
  EXPECT_EQ(MessagePortCallBack(2), std::nullopt);
}

TEST(MessagePortCallBack, AnswersOneForShowAndMinimiseAndZeroForTheRest) {
  // Without a browser client ShowLastWindow changes nothing; the answers
  // stay the same.
  m_app = std::make_shared<SimpleApp>();
  // Besides the two ids answered with "1", the table takes the neighbours on both sides and the
  // extremes of the type.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "1"}, {1, "1"}, {2, "0"}, {-1, "0"}, {INT32_MAX, "0"}, {INT32_MIN, "0"}};
  for (const auto& [id, reply] : cases) EXPECT_EQ(MessagePortCallBack(id), reply) << id;
  m_app.reset();
}

TEST(MessagePortName, CarriesTheProcessId) {
  EXPECT_EQ(MessagePortName(4711), "com.peliora.app.port.server.4711");
  // The path is the runtime directory, a slash and the same name as above.
  setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(MessagePortPath(4711), "/run/user/1234/com.peliora.app.port.server.4711");
}

}  // namespace
