#pragma once

#include <QByteArray>
#include <QCoreApplication>

namespace qrl_test {

// Makes the process's application object, of kind App (QCoreApplication, QGuiApplication or
// QApplication, whose header the caller includes), named `name`, unless one exists. It lives
// until the process ends, as the tests of one program share it.
template<class App>
void ensure_application(const char *name)
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static QByteArray program(name);
    static char *argv[] = {program.data(), nullptr};
    new App(argc, argv);
}

}
