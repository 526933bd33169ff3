// Shared main of every test executable: settings and the program data directory go to a
// fresh temporary home, removed again when the tests have run.
#include "temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const QString home = qrl_test::temp_home();
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    QDir(home).removeRecursively();
    return rc;
}
