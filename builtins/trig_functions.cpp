// Trigonometric and hyperbolic built-ins.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {  0, "sin", builtin_placeholder, PLAIN_NAME},
    {  1, "cos", builtin_placeholder, PLAIN_NAME},
    {  2, "tan", builtin_placeholder, PLAIN_NAME},
    {  3, "cot", builtin_placeholder, PLAIN_NAME},
    {  4, "sec", builtin_placeholder, PLAIN_NAME},
    {  5, "csc", builtin_placeholder, PLAIN_NAME},
    {  6, "asin", builtin_placeholder, PLAIN_NAME},
    {  7, "acos", builtin_placeholder, PLAIN_NAME},
    {  8, "atan", builtin_placeholder, PLAIN_NAME},
    {  9, "acot", builtin_placeholder, PLAIN_NAME},
    { 10, "asec", builtin_placeholder, PLAIN_NAME},
    { 11, "acsc", builtin_placeholder, PLAIN_NAME},
    { 12, "sinh", builtin_placeholder, PLAIN_NAME},
    { 13, "cosh", builtin_placeholder, PLAIN_NAME},
    { 14, "tanh", builtin_placeholder, PLAIN_NAME},
    { 15, "coth", builtin_placeholder, PLAIN_NAME},
    { 16, "sech", builtin_placeholder, PLAIN_NAME},
    { 17, "csch", builtin_placeholder, PLAIN_NAME},
    { 18, "asinh", builtin_placeholder, PLAIN_NAME},
    { 19, "acosh", builtin_placeholder, PLAIN_NAME},
    { 20, "atanh", builtin_placeholder, PLAIN_NAME},
    { 21, "acoth", builtin_placeholder, PLAIN_NAME},
    { 22, "asech", builtin_placeholder, PLAIN_NAME},
    { 23, "acsch", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(trig_builtins, rows);
