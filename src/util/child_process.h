#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Child processes are started from an argument vector, never through a
// shell. argv[0] is looked up on PATH when it has no "/". Standard input is
// /dev/null, so no child ever waits for an answer.

// Starts the program and returns its pid, or -1.
pid_t StartProcess(const std::vector<std::string>& argv);

// Runs the program to its end: its exit status, or -1 when it could not
// start or did not exit normally.
int RunAndWait(const std::vector<std::string>& argv);

// SIGTERM, then reaps it.
void TerminateProcess(pid_t pid);

// Stops (SIGTERM) every process of this user whose executable is named
// `name` and waits until they are gone; SIGKILL after a few seconds.
void StopUserProcessesNamed(const std::string& name);
