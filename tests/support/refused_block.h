#pragma once

// The refusing heap of the searches over a whole process (refused_block.cpp): a program that
// links it may arm it itself, at a point of its own choosing, in place of an arming block, and
// disarm it for good where the search ends, or from some point on count only the blocks of
// operator new (which throws where a block can't be had, where the C library's heap returns null).
extern "C" void qrl_refuse_arm();
extern "C" void qrl_refuse_disarm();
extern "C" void qrl_refuse_new_only();
