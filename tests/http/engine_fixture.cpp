/*
 * Points standard error at a temporary file and back, and gives each test a fresh engine over an
 * empty directory. The receiver is registered before a test can start a transfer, and the engine
 * is dropped before its directory is removed. A test first waits until the engine no longer has a
 * transfer, then checks what the receiver recorded.
 */
#include "engine_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

StderrCapture::StderrCapture() {
  path_ = ::testing::TempDir() + "stderr-XXXXXX";
  const int fd = mkstemp(path_.data());
  // Text still buffered from before the capture goes to the old target, not into the file.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
  // A negative saved_ marks an ended capture, so the destructor does nothing after an explicit
  // finish().
  if (saved_ < 0) return {};
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text = readFile(path_);
  unlink(path_.c_str());
  return text;
}

void EngineTest::SetUp() {
  std::string pattern = ::testing::TempDir() + "downloads-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  directory_ = pattern;
  client_ = std::make_unique<HttpClientLinux>();
  client_->registerHandler(&receiver_);
}

void EngineTest::TearDown() {
  client_.reset();
  std::filesystem::remove_all(directory_);
}

std::vector<std::string> EngineTest::filesInDirectory() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

void EngineTest::expectOnlyFailure(int requestId, const std::string& location) const {
  EXPECT_EQ(receiver_.results(), 0);
  ASSERT_EQ(receiver_.failures(), 1);
  // The count asserted above guarantees an event here; taking the last one shows that nothing was
  // reported after the failure.
  const ReceivedEvent failure = receiver_.events().back();
  EXPECT_TRUE(failure.isFailure);
  EXPECT_EQ(failure.requestId, requestId);
  EXPECT_EQ(failure.type, "download");
  EXPECT_EQ(failure.location, location);
  EXPECT_NE(failure.thread, std::this_thread::get_id());
}

void EngineTest::waitUntilEnded(int requestId) {
  ASSERT_TRUE(eventually([&] { return !client_->hasTask(requestId); }))
      << "transfer " << requestId << " did not end";
}
