#pragma once

#include "notifier.h"

#include <QStringList>

namespace qrl_test {

// Takes the place of the installed notifier while it lives and keeps every report, in order, as
// "critical: text" or "information: text".
class RecordingNotifier : public Notifier
{
public:
    RecordingNotifier() : _previous(set_notifier(this)) {}
    ~RecordingNotifier() override { set_notifier(_previous); }
    RecordingNotifier(const RecordingNotifier &) = delete;
    RecordingNotifier &operator=(const RecordingNotifier &) = delete;

    QStringList reports;

    void report(ReportKind kind, const QString &text) override
    {
        reports << QString(kind == ReportKind::Critical ? "critical: " : "information: ") + text;
    }

private:
    Notifier *_previous;
};

} // namespace qrl_test
