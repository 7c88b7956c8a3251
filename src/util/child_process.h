#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Child processes are started from an argument vector, never through a
// shell. argv[0] is looked up on PATH when it has no "/". Standard input is
// /dev/null, so no child ever waits for an answer. Processes are watched
// and signalled through pidfds, so a pid the system has given to another
// process since is never signalled.

// Starts the program and returns its pid, or -1.
pid_t StartProcess(const std::vector<std::string>& argv);

// Runs the program to its end: its exit status, or -1 when it could not
// start or did not exit normally.
int RunAndWait(const std::vector<std::string>& argv);

// Runs the program and waits for it at most `patience`. A program still
// running then goes on on its own; a thread of its own reaps it when it
// ends. No call blocks longer than `patience`.
void RunAndWaitAtMost(const std::vector<std::string>& argv, std::chrono::milliseconds patience);

// SIGTERM, SIGKILL when it still runs 5 s later, then reaps it. A process
// that outlives SIGKILL by 2 s is logged and left.
void TerminateProcess(pid_t pid);

// Stops every process of this user whose executable is named `name` the
// way TerminateProcess does, all of them at once, and returns when they are
// gone (or logged).
void StopUserProcessesNamed(const std::string& name);
