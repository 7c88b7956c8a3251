#include "util/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

extern char** environ;

pid_t StartProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The GTK main loop blocks no signals a child should see, but reset the
  // mask and dispositions anyway so every child starts clean.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

static int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAndWait(const std::vector<std::string>& argv) {
  const pid_t pid = StartProcess(argv);
  return pid < 0 ? -1 : WaitForExit(pid);
}

void TerminateProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitForExit(pid);
}

namespace {

std::vector<pid_t> UserProcessesNamed(const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  const uid_t me = getuid();
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    struct stat info;
    if (stat(dir.c_str(), &info) != 0 || info.st_uid != me) continue;
    char target[PATH_MAX];
    const ssize_t length = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    std::string exe(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    if (exe.substr(exe.rfind('/') + 1) == name) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

bool Gone(pid_t pid) {
  // Our own children would linger as zombies: reap them.
  waitpid(pid, nullptr, WNOHANG);
  if (kill(pid, 0) != 0) return true;
  char state = 0;
  if (FILE* stat_file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    std::fscanf(stat_file, "%*d %*s %c", &state);
    std::fclose(stat_file);
  }
  return state == 'Z';
}

}  // namespace

void StopUserProcessesNamed(const std::string& name) {
  const auto pids = UserProcessesNamed(name);
  for (pid_t pid : pids) kill(pid, SIGTERM);
  // A server that ignores SIGTERM must not hang our start-up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool killed = false;
  for (pid_t pid : pids) {
    while (!Gone(pid)) {
      if (!killed && std::chrono::steady_clock::now() > deadline) {
        for (pid_t other : pids) kill(other, SIGKILL);
        killed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}
