#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "http/httpclientimpllinux.h"
#include "recording_receiver.h"
#include "test_http_server.h"

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string patternText(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = patternByte(i);
  return text;
}

// Collects what the process writes to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Ends the capture and returns what was written.
  std::string finish();

 private:
  std::string path_;
  int saved_ = -1;
};

// One local server, one receiver registered on a fresh engine, and an empty
// download directory. Tests wait for their transfers to end before they
// look at what the receiver heard: a transfer runs until its last callback
// has returned.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string destination(const std::string& name) const {
    return directory_ + "/" + name;
  }
  // Names in the download directory, hidden ones included.
  std::vector<std::string> filesInDirectory() const;
  // Waits until no transfer carrying `requestId` runs any more.
  void waitUntilEnded(int requestId);
  // The transfer `requestId` into `location` has ended in one failure
  // notice, from an engine thread and after everything else it reported.
  void expectOnlyFailure(int requestId, const std::string& location) const;

  TestHttpServer server_;
  RecordingReceiver receiver_;
  std::unique_ptr<HttpClientLinux> client_;
  std::string directory_;
};
