#pragma once

// Type of a script value (`Variable`) and of matrix elements (`Vector`, values 0 to 4 only).
enum VariableType : unsigned {
    UNDEFINED_TYPE = 0,
    BOOLEAN_TYPE = 1,
    INTEGER_TYPE = 2,
    DOUBLE_TYPE = 3,
    STRING_TYPE = 4,
    VECTOR_TYPE = 5,
};
