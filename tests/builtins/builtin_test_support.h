#pragma once

// The built-ins' tests start the engine's services once per process, as every host does (each
// test runs in a process of its own), so the built-in names hold their fixed identifiers.
void start_builtins_once();
