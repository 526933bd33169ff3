#pragma once

#include <QString>

namespace qrl_test {

// The temporary folder that HOME and XDG_CONFIG_HOME point at for this test process.
const QString &temp_home();

}
