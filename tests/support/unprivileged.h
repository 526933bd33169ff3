#pragma once

#include <QString>

#include <functional>

namespace qrl_test {

// Runs `body`, a check of what the program does where permissions refuse it (an unreadable
// script, a read-only history, a folder that can't be searched), as a user whom permissions stop.
// `body` gets a fresh folder of the test's temporary home to work in, owned by the user it runs as.
//
// An ordinary user runs `body` here. Root passes every permission check, so for root `body` runs
// in a forked child that has given up root for good (setgroups, setgid, setuid) for the
// unprivileged id "nobody"; the temporary home (HOME, the program folder, the settings) is handed
// over to that id first, so the child finds the same folders the test set up, and a failed check
// in the child, a crash or a sanitizer report fails the test. The test is skipped only when it
// runs as root and the system has no unprivileged id.
//
// Call it when no other thread of the test runs (no engine or window open in the parent): the
// child has only the thread that forked it, so `body` makes its own.
void run_without_privileges(const std::function<void(const QString &folder)> &body);

}
