#pragma once

// Puts the operator functions of this library into the engine's operator table, replacing the
// engine's "Operation not supported" defaults. Called once at start, before the first run.
void install_operators();
