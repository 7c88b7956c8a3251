#include "util/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "util/log.h"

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

namespace {

// How long a process has to end after SIGTERM, and after SIGKILL.
constexpr std::chrono::seconds kTermPatience{5};
constexpr std::chrono::seconds kKillPatience{2};

// A process held by its pidfd: whatever becomes of its pid, the pidfd
// names this process only.
struct WatchedProcess {
  pid_t pid;
  int pidfd;
};

// The pidfd of `pid`, or -1 when it has ended or cannot be watched (logged).
int OpenPidfd(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0 && errno != ESRCH) LogLine("cannot watch process %d: %s", pid, std::strerror(errno));
  return pidfd;
}

// A process that has ended already takes no signal: nothing to do then.
void Signal(const WatchedProcess& process, int signal) {
  syscall(SYS_pidfd_send_signal, process.pidfd, signal, nullptr, 0);
}

// Reaps the process if it is a child of ours that has ended, and lets go
// of its pidfd.
void Release(const WatchedProcess& process) {
  siginfo_t info{};
  waitid(P_PIDFD, static_cast<id_t>(process.pidfd), &info, WEXITED | WNOHANG);
  close(process.pidfd);
}

// A child of ours that still runs: a thread of its own reaps it once it ends.
void ReapWhenEnded(const WatchedProcess& process) {
  std::thread([process] {
    siginfo_t info{};
    while (waitid(P_PIDFD, static_cast<id_t>(process.pidfd), &info, WEXITED) < 0 && errno == EINTR) {
    }
    close(process.pidfd);
  }).detach();
}

// Waits until each of `processes` has ended or `patience` has passed. The
// ones that ended are released and dropped; the rest still run.
void WaitForEnd(std::vector<WatchedProcess>& processes, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!processes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    std::vector<pollfd> ends;
    for (const auto& process : processes) ends.push_back({process.pidfd, POLLIN, 0});
    if (poll(ends.data(), ends.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) return;
    std::vector<WatchedProcess> running;
    for (size_t i = 0; i < processes.size(); ++i) {
      if (ends[i].revents != 0)
        Release(processes[i]);
      else
        running.push_back(processes[i]);
    }
    processes = std::move(running);
  }
}

// SIGTERM; SIGKILL for those still running kTermPatience later; a log line
// for each one that outlives that by kKillPatience, which is left then.
void EndProcesses(std::vector<WatchedProcess> processes) {
  for (const auto& process : processes) Signal(process, SIGTERM);
  WaitForEnd(processes, kTermPatience);
  for (const auto& process : processes) {
    LogLine("process %d ignored SIGTERM for %lld s: SIGKILL", process.pid,
            static_cast<long long>(kTermPatience.count()));
    Signal(process, SIGKILL);
  }
  WaitForEnd(processes, kKillPatience);
  for (const auto& process : processes) {
    LogLine("process %d still runs %lld s after SIGKILL; going on without waiting for it", process.pid,
            static_cast<long long>(kKillPatience.count()));
    Release(process);
  }
}

// Whether process `pid` belongs to this user and runs an executable named
// `name` (one deleted since counts).
bool IsUserProcessNamed(pid_t pid, const std::string& name) {
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || info.st_uid != getuid()) return false;
  char target[PATH_MAX];
  const ssize_t length = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  std::string exe(target, static_cast<size_t>(length));
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  return exe.substr(exe.rfind('/') + 1) == name;
}

std::vector<pid_t> UserProcessesNamed(const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    if (IsUserProcessNamed(static_cast<pid_t>(pid), name)) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

}  // namespace

void RunAndWaitAtMost(const std::vector<std::string>& argv, std::chrono::milliseconds patience) {
  const pid_t pid = StartProcess(argv);
  if (pid < 0) return;
  const int pidfd = OpenPidfd(pid);
  if (pidfd < 0) return;
  std::vector<WatchedProcess> processes{{pid, pidfd}};
  WaitForEnd(processes, patience);
  for (const auto& process : processes) ReapWhenEnded(process);
}

void TerminateProcess(pid_t pid) {
  if (pid <= 0) return;
  // A child keeps its pid until it is reaped; its pidfd bounds the wait.
  const int pidfd = OpenPidfd(pid);
  if (pidfd >= 0) EndProcesses({{pid, pidfd}});
}

void StopUserProcessesNamed(const std::string& name) {
  std::vector<WatchedProcess> processes;
  for (const pid_t pid : UserProcessesNamed(name)) {
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0) continue;
    // The process found may have ended, and its pid gone to another
    // process, before the pidfd was opened: check the one it holds. Should
    // that one end before the check, signals through its pidfd reach no one.
    if (IsUserProcessNamed(pid, name))
      processes.push_back({pid, pidfd});
    else
      close(pidfd);
  }
  EndProcesses(std::move(processes));
}
