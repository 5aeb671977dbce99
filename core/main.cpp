/*
 * Hands the arguments to RunProgram, whose return value becomes the exit status.
 */
#include "core/startup.h"

int main(int argc, char** argv) { return qb::RunProgram(argc, argv); }
