/*
 * Creates the process's temporary home on the first call and redirects the environment to it, so
 * code that reads HOME must run after that call.
 */
#include "temp_home.h"

#include <QByteArray>
#include <QDir>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace qrl_test {

namespace {

QString make_temp_home()
{
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    // mkdtemp overwrites the X's in place, so templ then holds the real path.
    std::string templ = base.toStdString() + "/qrl-test-home-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a temporary home folder");
    const QString home = QString::fromStdString(templ);
    QDir().mkpath(home + "/.config");
    setenv("HOME", templ.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (templ + "/.config").c_str(), 1);
    return home;
}

} // namespace

const QString &temp_home()
{
    // If making it throws, the next call tries again.
    static const QString home = make_temp_home();
    return home;
}

} // namespace qrl_test
