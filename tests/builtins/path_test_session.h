#pragma once

// An engine session in the test process, as console_runner runs one: the built-ins and the
// path watcher started once, a VirtualMachine with a headless host, commands run one at a time
// to their end (the after-run sequence included), and the console text they printed.

#include "engine_services.h"

#include <QString>
#include <QStringList>

#include <memory>

class VirtualMachine;
class Variable;

namespace path_test {

// The search-path file of the test home: one directory a line (none: the file is removed).
void write_path_file(const QStringList &directories);
// The search-path file of the test home holding exactly `contents`, as a user may have edited it.
void write_path_file_bytes(const QByteArray &contents);
// Writes `content` to `path`, creating or replacing it, and gives it the modification time
// `secondsAgo` before now, so that two versions written within one tick differ in time.
void write_script(const QString &path, const QByteArray &content, int secondsAgo = 0);

class Session : public HeadlessHost
{
public:
    // Starts a VirtualMachine and connects the path watcher to it, which rescans the search
    // path of the file as it stands; what the rescan reported is in `console` afterwards.
    Session();
    ~Session() override;

    // Runs one console command to the end of its after-run sequence and returns what it
    // printed (also appended to `console`).
    QString command(const QString &text);
    // The value of a console variable; null when there is none.
    const Variable *variable(const char *name) const;

    VirtualMachine *vm() const { return _vm; }

    QString console;

private:
    void typeNextLine() override { ++_ends; }
    void printPages();

    std::unique_ptr<VirtualMachine> _owned;
    int _ends = 0;
    QString _printed;
};

} // namespace path_test
