#pragma once

#include "hang_guard.h"

#include <QByteArray>
#include <QString>

namespace qrl_test {

// Waits until another process has written the file at `path` whole, that is until it exists
// and ends in a line break (the stand-in programs of the tests write whole lines), and returns
// its contents; an empty array when that hasn't happened within `timeoutMs`. The wait is woken
// by the kernel's notices on the file's folder, not by polling.
QByteArray wait_for_written_file(const QString &path, int timeoutMs = hang_guard_ms);

}
