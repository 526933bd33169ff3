#include "install_operators.h"
#include "operator_table.h"

#include <gtest/gtest.h>

namespace {

// After the install no slot of the table keeps its "Operation not supported" default.
TEST(InstallOperators, FillsEverySlot)
{
    reset_operator_table();
    OperatorTable defaults = operatorTable;
    install_operators();
#define QRL_CHECK_SLOT(name) EXPECT_NE(operatorTable.name, defaults.name) << #name;
    QRL_OPERATOR_SLOTS(QRL_CHECK_SLOT)
#undef QRL_CHECK_SLOT
    reset_operator_table();
}

} // namespace
